#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

int add(int first, int second);
int sumArray(int* values, int count);

void hi() {
    std::cout << "hi\n";
}

int main() {
    std::cout << "Hello vostrand" << std::endl;
    std::cout << add(2, 3) << std::endl;
    hi();

    int values[6] = {1, 2, 3, 4, 5, 6};
    const int sum = sumArray(values, 6);
    std::cout << "sum of array is: " << sum;
    std::cout << std::endl;

    // A full disk, a closed standard output or a terminal that has gone away must not pass for
    // success. On a line-buffered stream the C library may drop a failed write's bytes and report
    // success, so its error flag is the one record that stays. Some filesystems (NFS, FUSE)
    // report a lost write only when the file is closed, so the descriptor is closed here, once
    // everything is flushed; the FILE stays open, for the flush at exit that then has nothing
    // left to write. The kernel is asked directly: musl's close() reports EINTR as success,
    // where the file system's report is lost all the same. tarvo reads nothing, so whatever
    // errno holds was left by the output.
    if (!std::cout.flush() || std::ferror(stdout) != 0 ||
        ::syscall(SYS_close, STDOUT_FILENO) != 0) {
        const int error = errno;
        // The whole line in one write: lines of programs that share standard error stay whole.
        std::array<char, 256> line{};
        const int length = error != 0
                               ? std::snprintf(line.data(), line.size(), "tarvo: write error: %s\n",
                                               std::strerror(error))
                               : std::snprintf(line.data(), line.size(), "tarvo: write error\n");
        std::cerr.write(line.data(), std::clamp(length, 0, static_cast<int>(line.size()) - 1));
        return 1;
    }
    return 0;
}

int add(int first, int second) {
    // Signed overflow is undefined; unsigned arithmetic wraps modulo 2^32, and converting the
    // result back to int keeps those 32 bits.
    return static_cast<int>(static_cast<unsigned>(first) + static_cast<unsigned>(second));
}

int sumArray(int* values, int count) {
    int sum = 0;
    for (int index = 0; index < count; ++index) {
        sum = add(sum, values[index]);
    }
    return sum;
}
