#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

int main() {
    // A read that stores nothing (end of input, or any read after a failed one) leaves its
    // number at 0, so such a number adds nothing to the sum.
    int first = 0;
    int second = 0;

    // No explicit flush before the reads: std::cin is tied to std::cout, so each read shows the
    // pending prompt first.
    std::cout << "input the first number \n";
    std::cin >> first;
    std::cout << "input the second number \n";
    std::cin >> second;

    // Signed overflow is undefined; unsigned arithmetic wraps modulo 2^32, and converting the
    // result back to int keeps those 32 bits.
    const int sum = static_cast<int>(static_cast<unsigned>(first) + static_cast<unsigned>(second));
    std::cout << "result is: " << sum << std::endl;
    std::cout << "Hello C++ \n";

    // A full disk or a closed standard output must not pass for success.
    if (!std::cout.flush()) {
        const int error = errno;
        std::cerr << "hello: write error";
        // errno is the output's reason, unless a failed read of the input has set it since.
        if (error != 0 && std::ferror(stdin) == 0) {
            std::cerr << ": " << std::strerror(error);
        }
        std::cerr << '\n';
        return 1;
    }
    return 0;
}
