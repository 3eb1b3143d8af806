// A program's own peak resident memory: the high-water mark of its address space (VmHWM), read
// under ptrace as it exits, while its memory is still mapped. What wait4 or /usr/bin/time report
// is more: a forked child starts as a copy of its launcher, and exec keeps that copy's peak.
//
// Usage: peak FILE PROGRAM [ARGUMENT...]
// Runs PROGRAM with this process's environment and standard streams, writes its peak in KiB to
// FILE, and exits with PROGRAM's status; with 1 and a message where it could not tell the peak.
#define _GNU_SOURCE
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

// The VmHWM line of PID's status, in KiB, or -1.
static long peak_of(pid_t pid) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
    FILE* status = fopen(path, "r");
    if (status == NULL) {
        return -1;
    }
    char line[256];
    long peak = -1;
    while (fgets(line, sizeof line, status) != NULL) {
        if (sscanf(line, "VmHWM: %ld kB", &peak) == 1) {
            break;
        }
    }
    fclose(status);
    return peak;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fputs("usage: peak FILE PROGRAM [ARGUMENT...]\n", stderr);
        return 2;
    }
    const pid_t child = fork();
    if (child < 0) {
        perror("peak: fork");
        return 1;
    }
    if (child == 0) {
        // Stopped until the tracer has set its options, so that it sees the exec and the exit.
        if (ptrace(PTRACE_TRACEME, 0, NULL, NULL) != 0 || raise(SIGSTOP) != 0) {
            perror("peak: ptrace");
            _exit(127);
        }
        execv(argv[2], argv + 2);
        fprintf(stderr, "peak: %s: %s\n", argv[2], strerror(errno));
        _exit(127);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFSTOPPED(status) ||
        ptrace(PTRACE_SETOPTIONS, child, NULL, PTRACE_O_TRACEEXEC | PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL) != 0) {
        perror("peak: ptrace");
        return 1;
    }
    long peak = -1;
    int execed = 0;
    int signal = 0;
    for (;;) {
        if (ptrace(PTRACE_CONT, child, NULL, signal) != 0) {
            perror("peak: ptrace");
            return 1;
        }
        signal = 0;
        if (waitpid(child, &status, 0) != child) {
            perror("peak: waitpid");
            return 1;
        }
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            break;
        }
        if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXEC << 8))) {
            execed = 1;
        } else if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            // Only the program's own exit: the child's, where exec failed, has the launcher's.
            if (execed) {
                peak = peak_of(child);
            }
        } else if (WIFSTOPPED(status)) {
            signal = WSTOPSIG(status);
        }
    }
    if (peak < 0) {
        fprintf(stderr, "peak: no peak read of %s\n", argv[2]);
        return 1;
    }
    FILE* out = fopen(argv[1], "w");
    if (out == NULL || fprintf(out, "%ld\n", peak) < 0 || fclose(out) != 0) {
        fprintf(stderr, "peak: %s: %s\n", argv[1], strerror(errno));
        return 1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
