// Linked as tarvo and hello are: an exception must find its handler, which in the release build
// depends on how the unwinder finds the program's unwind tables, and must still be thrown when
// malloc fails, from the runtime's emergency pool, two at once. Exits 0 only if both hold, 2 if
// malloc could not be made to fail; an exception that finds no handler, or no memory, ends the
// program by SIGABRT.
#include <sys/resource.h>

#include <cstdlib>
#include <stdexcept>
#include <string_view>

namespace {

[[gnu::noinline]] void fail() {
    throw std::runtime_error("thrown");
}

// Needs no memory of its own, unlike runtime_error's message.
struct Plain {
    int code;
};

[[gnu::noinline]] void failPlainly(int code) {
    throw Plain{code};
}

}  // namespace

int main() {
    try {
        fail();
    } catch (const std::runtime_error& error) {
        if (std::string_view(error.what()) != "thrown") {
            return 1;
        }
    }

    // No more memory for the data segment or anonymous mappings: malloc fails from here on. An
    // emulator may keep that limit to itself (qemu-user does) and give the program a small address
    // space instead (QEMU_RESERVED_VA): then the program uses it up, in blocks that it never
    // touches or frees. After 4 GiB, malloc cannot be made to fail.
    const rlimit none{0, 0};
    if (setrlimit(RLIMIT_DATA, &none) != 0) {
        return 2;
    }
    std::size_t taken = 0;
    for (std::size_t block = std::size_t{1} << 20U; block >= 64; block /= 2) {
        while (std::malloc(block) != nullptr) {
            taken += block;
            if (taken > std::size_t{4} << 30U) {
                return 2;
            }
        }
    }
    // A second exception, thrown while the first is alive in its handler, must get memory of its
    // own from the pool, not the first one's.
    try {
        failPlainly(42);
    } catch (const Plain& first) {
        try {
            failPlainly(7);
        } catch (const Plain& second) {
            return first.code == 42 && second.code == 7 ? 0 : 1;
        }
    }
    return 1;
}
