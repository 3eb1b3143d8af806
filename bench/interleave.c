// Wall time of short programs, measured side by side: each round starts every program once, so
// that a change in the machine's load moves all of them alike, and in a new random order, so
// that none of them always follows the same one (a program runs slower after one that fills the
// caches with other things). Prints each program's median in nanoseconds, one line each, in
// argument order.
//
// Usage: interleave ROUNDS PROGRAM INPUT [PROGRAM INPUT]...
// Each PROGRAM runs with no arguments, an empty environment, INPUT as standard input and
// standard output on /dev/null; a run that does not exit with status 0 ends the measurement.
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { warmup_rounds = 20, max_programs = 64 };

// xorshift64, with a fixed seed: the same orders on every run of the bench.
static unsigned long long next_random(void) {
    static unsigned long long state = 0x9e3779b97f4a7c15ULL;
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

static long long now_ns(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000 + t.tv_nsec;
}

static long long run_once(const char* program, const char* input, int null_out) {
    int in = open(input, O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        perror(input);
        exit(1);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, null_out, STDOUT_FILENO);
    char* argv[] = {(char*)program, NULL};
    char* envp[] = {NULL};

    const long long start = now_ns();
    pid_t pid;
    int status = 0;
    const int spawned = posix_spawn(&pid, program, &actions, NULL, argv, envp);
    if (spawned == 0 && waitpid(pid, &status, 0) != pid) {
        perror("waitpid");
        exit(1);
    }
    const long long took = now_ns() - start;

    posix_spawn_file_actions_destroy(&actions);
    close(in);
    if (spawned != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "interleave: %s did not run and exit with status 0\n", program);
        exit(1);
    }
    return took;
}

static int by_value(const void* a, const void* b) {
    const long long x = *(const long long*)a;
    const long long y = *(const long long*)b;
    return (x > y) - (x < y);
}

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? atoi(argv[1]) : 0;
    const int programs = (argc - 2) / 2;
    if (rounds < 1 || programs < 1 || programs > max_programs || argc % 2 != 0) {
        fprintf(stderr, "usage: interleave ROUNDS PROGRAM INPUT [PROGRAM INPUT]...\n");
        return 2;
    }
    const int null_out = open("/dev/null", O_WRONLY | O_CLOEXEC);
    long long* times = calloc((size_t)rounds * (size_t)programs, sizeof *times);
    if (null_out < 0 || times == NULL) {
        perror("interleave");
        return 1;
    }

    int order[max_programs];
    for (int i = 0; i < programs; ++i) {
        order[i] = i;
    }
    for (int round = -warmup_rounds; round < rounds; ++round) {
        for (int i = programs - 1; i > 0; --i) {
            const int j = (int)(next_random() % (unsigned long long)(i + 1));
            const int swap = order[i];
            order[i] = order[j];
            order[j] = swap;
        }
        for (int i = 0; i < programs; ++i) {
            const int p = order[i];
            const long long took = run_once(argv[2 + 2 * p], argv[3 + 2 * p], null_out);
            if (round >= 0) {
                times[(size_t)p * (size_t)rounds + (size_t)round] = took;
            }
        }
    }

    for (int p = 0; p < programs; ++p) {
        long long* mine = times + (size_t)p * (size_t)rounds;
        qsort(mine, (size_t)rounds, sizeof *mine, by_value);
        printf("%lld\n", mine[rounds / 2]);
    }
    free(times);
    return 0;
}
