// Linked as tarvo and hello are: an exception must find its handler, which in the release build
// depends on how the unwinder finds the program's unwind tables. Exits 0 only if it does; an
// exception that finds no handler ends the program by SIGABRT.
#include <stdexcept>

namespace {

[[gnu::noinline]] void fail() {
    throw std::runtime_error("thrown");
}

}  // namespace

int main() {
    try {
        fail();
    } catch (const std::runtime_error&) {
        return 0;
    }
    return 1;
}
