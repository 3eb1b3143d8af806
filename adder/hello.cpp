#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

int main() {
    // A read that stores nothing (end of input, a read that failed, or any read after a failed
    // one) leaves its number at 0, so such a number adds nothing to the sum.
    int first = 0;
    int second = 0;

    // Input that could not be read (a directory, a closed descriptor) must not pass for success
    // any more than lost output; the end of input is no error. errno tells why a call failed
    // only until the next call fails, so each step's failures are noted right after it. A read
    // flushes the prompt before it reads: when both fail in one step, errno is the read's, and
    // the write's reason is lost.
    bool readFailed = false;
    bool writeFailed = false;
    int readError = 0;
    int writeError = 0;
    // On a line-buffered stream the C library may drop a failed write's bytes and report
    // success, so its error flag is the one record that stays.
    const auto outputFailed = [] { return !std::cout || std::ferror(stdout) != 0; };
    const auto noteFailures = [&] {
        const int error = errno;
        if (!readFailed && std::ferror(stdin) != 0) {
            readFailed = true;
            readError = error;
            writeFailed = writeFailed || outputFailed();
        } else if (!writeFailed && outputFailed()) {
            writeFailed = true;
            writeError = error;
        }
    };

    // No explicit flush before the reads: std::cin is tied to std::cout, so each read shows the
    // pending prompt first.
    std::cout << "input the first number \n";
    noteFailures();
    std::cin >> first;
    noteFailures();
    std::cout << "input the second number \n";
    noteFailures();
    std::cin >> second;
    noteFailures();

    // Signed overflow is undefined; unsigned arithmetic wraps modulo 2^32, and converting the
    // result back to int keeps those 32 bits.
    const int sum = static_cast<int>(static_cast<unsigned>(first) + static_cast<unsigned>(second));
    std::cout << "result is: " << sum << std::endl;
    noteFailures();
    std::cout << "Hello C++ \n";
    noteFailures();

    // Some filesystems (NFS, FUSE) report a lost write only when the file is closed, so the
    // descriptor is closed once everything is flushed. The FILE stays open, for the flush at
    // exit that then has nothing left to write. The kernel is asked directly: musl's close()
    // reports EINTR as success, where the file system's report is lost all the same.
    if (!writeFailed &&
        (!std::cout.flush() || outputFailed() || ::syscall(SYS_close, STDOUT_FILENO) != 0)) {
        writeFailed = true;
        writeError = errno;
    }

    // Each line in one write: lines of programs that share standard error stay whole.
    const auto report = [](const char* what, int error) {
        std::array<char, 256> line{};
        const int length = error != 0
                               ? std::snprintf(line.data(), line.size(), "hello: %s: %s\n", what,
                                               std::strerror(error))
                               : std::snprintf(line.data(), line.size(), "hello: %s\n", what);
        std::cerr.write(line.data(), std::clamp(length, 0, static_cast<int>(line.size()) - 1));
    };
    if (readFailed) {
        report("read error", readError);
    }
    if (writeFailed) {
        report("write error", writeError);
    }
    return readFailed || writeFailed ? 1 : 0;
}
