#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

int main() {
    // A read that stores nothing (end of input, a read that failed, or any read after a failed
    // one) leaves its number at 0, so such a number adds nothing to the sum.
    int first = 0;
    int second = 0;
    // Why the input could not be read. errno tells it right after the failed read, and only
    // until a write fails.
    int readError = 0;

    // No explicit flush before the reads: std::cin is tied to std::cout, so each read shows the
    // pending prompt first.
    std::cout << "input the first number \n";
    std::cin >> first;
    if (std::ferror(stdin) != 0) {
        readError = errno;
    }
    std::cout << "input the second number \n";
    std::cin >> second;
    // After a failed read std::cin reads no more, so a reason already taken stays the first one.
    if (std::ferror(stdin) != 0 && readError == 0) {
        readError = errno;
    }

    // Signed overflow is undefined; unsigned arithmetic wraps modulo 2^32, and converting the
    // result back to int keeps those 32 bits.
    const int sum = static_cast<int>(static_cast<unsigned>(first) + static_cast<unsigned>(second));
    std::cout << "result is: " << sum << std::endl;
    std::cout << "Hello C++ \n";

    // Input that could not be read (a directory, a closed descriptor) must not pass for success
    // any more than lost output; the end of input is no error.
    const bool readFailed = std::ferror(stdin) != 0;
    // errno is the output's reason when only writes can have set it: no read failed, or the
    // final flush failed itself.
    int writeError = readFailed ? 0 : errno;
    errno = 0;
    const bool flushed = static_cast<bool>(std::cout.flush());
    if (!flushed && errno != 0) {
        writeError = errno;
    }
    // On a line-buffered stream the C library may drop a failed write's bytes and report
    // success, so its error flag is the one record that stays.
    const bool writeFailed = !flushed || std::ferror(stdout) != 0;

    if (readFailed) {
        std::cerr << "hello: read error";
        if (readError != 0) {
            std::cerr << ": " << std::strerror(readError);
        }
        std::cerr << '\n';
    }
    if (writeFailed) {
        std::cerr << "hello: write error";
        if (writeError != 0) {
            std::cerr << ": " << std::strerror(writeError);
        }
        std::cerr << '\n';
    }
    return readFailed || writeFailed ? 1 : 0;
}
