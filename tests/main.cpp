// The test driver: GoogleTest's options, then what to test, so that a driver built for this
// machine can test programs built for another one:
//   tests [GOOGLETEST OPTIONS] --tarvo PATH --hello PATH --eio WORDS
//         [--launcher WORD]... [--launcher-reserve BYTES]
// where each --launcher adds a word to the command that runs the programs.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "programs.hpp"

namespace {

struct Given {
    std::string tarvo;
    std::string hello;
    std::string eio;
    std::vector<std::string> launcher;
    std::size_t launcherReserve = 0;
};

Given& given() {
    static Given value;
    return value;
}

}  // namespace

namespace programs {

const std::string& path(Program program) {
    return program == Program::tarvo ? given().tarvo : given().hello;
}

std::string inWords(std::string_view diagnostic) {
    std::string text(diagnostic);
    constexpr std::string_view placeholder = "<EIO>";
    if (const auto at = text.find(placeholder); at != std::string::npos) {
        text.replace(at, placeholder.size(), given().eio);
    }
    return text;
}

subprocess::Launch launch(Program program, subprocess::Options options) {
    const auto& launcher = given().launcher;
    std::vector<std::string> command;
    if (!launcher.empty() && options.addressSpaceCap) {
        command = {"env", "QEMU_RESERVED_VA=" +
                              std::to_string(*options.addressSpaceCap + given().launcherReserve)};
        options.addressSpaceCap.reset();
    }
    command.insert(command.end(), launcher.begin(), launcher.end());
    command.push_back(path(program));
    return {std::move(command), std::move(options)};
}

}  // namespace programs

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    Given& options = given();
    bool understood = argc % 2 == 1;
    for (int i = 1; understood && i + 1 < argc; i += 2) {
        const std::string_view name = argv[i];
        std::string value = argv[i + 1];
        if (name == "--tarvo") {
            options.tarvo = std::move(value);
        } else if (name == "--hello") {
            options.hello = std::move(value);
        } else if (name == "--eio") {
            options.eio = std::move(value);
        } else if (name == "--launcher") {
            options.launcher.push_back(std::move(value));
        } else if (name == "--launcher-reserve") {
            options.launcherReserve = std::stoull(value);
        } else {
            understood = false;
        }
    }
    // Listing the tests, as CTest does to find them, needs none of it.
    const bool complete =
        understood && !options.tarvo.empty() && !options.hello.empty() && !options.eio.empty();
    if (!complete && !GTEST_FLAG_GET(list_tests)) {
        (void)std::fprintf(stderr,
                           "usage: %s [GOOGLETEST OPTIONS] --tarvo PATH --hello PATH --eio WORDS "
                           "[--launcher WORD]... [--launcher-reserve BYTES]\n",
                           argv[0]);
        return 2;
    }
    return RUN_ALL_TESTS();
}
