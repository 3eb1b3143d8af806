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
    // success, so its error flag is the one record that stays. tarvo reads nothing, so whatever
    // errno holds was left by the output.
    if (!std::cout.flush() || std::ferror(stdout) != 0) {
        const int error = errno;
        std::cerr << "tarvo: write error";
        if (error != 0) {
            std::cerr << ": " << std::strerror(error);
        }
        std::cerr << '\n';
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
