#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "subprocess.hpp"

namespace {

using subprocess::Input;
using subprocess::Output;

constexpr std::string_view tarvoOutput = "Hello vostrand\n5\nhi\nsum of array is: 21\n";
constexpr std::size_t tarvoLinesOneAndTwo = 17;
// hello's output for 3 and 4 up to its closing line, which is still buffered when the program
// ends.
constexpr std::string_view helloUpToTheResultLine =
    "input the first number \ninput the second number \nresult is: 7\n";
static_assert(helloUpToTheResultLine.size() == 62);

struct WriteErrorCase {
    const char* name;
    const char* program;
    const char* diagnostic;
    Output output;
    Input input = Input::pipe;
    std::optional<std::size_t> fileCap = {};  // how large the output file may grow
    std::string_view written = "";            // what standard output holds at the end
};

class WriteError : public testing::TestWithParam<WriteErrorCase> {};

TEST_P(WriteError, IsReportedOnStandardErrorWithStatus1) {
    const auto& c = GetParam();
    const auto outcome = subprocess::run(c.program, "3\n4\n", c.output, c.input, c.fileCap);
    EXPECT_EQ(outcome.err, c.diagnostic);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, c.written);
}

constexpr WriteErrorCase writeErrorCases[] = {
    {"TarvoToAFullDevice", TARVO_PATH, "tarvo: write error: No space left on device\n",
     Output::full},
    {"TarvoToAClosedOutput", TARVO_PATH, "tarvo: write error: Bad file descriptor\n",
     Output::closed},
    // The file fills up at the flush that ends line 4, which carries line 3 with it.
    {"TarvoToAFileFullAfterLineTwo", TARVO_PATH, "tarvo: write error: File too large\n",
     Output::file, Input::pipe, tarvoLinesOneAndTwo, tarvoOutput.substr(0, tarvoLinesOneAndTwo)},
    // Part of the last write fits; the rest fails when the library goes on with it.
    {"TarvoToAFileFullInTheLastWrite", TARVO_PATH, "tarvo: write error: File too large\n",
     Output::file, Input::pipe, 27, tarvoOutput.substr(0, 27)},
    {"HelloToAFullDevice", HELLO_PATH, "hello: write error: No space left on device\n",
     Output::full},
    {"HelloToAClosedOutput", HELLO_PATH, "hello: write error: Bad file descriptor\n",
     Output::closed},
    // Only the closing line is lost: it fails at the final flush, not before.
    {"HelloToAFileFullAfterTheResultLine", HELLO_PATH, "hello: write error: File too large\n",
     Output::file, Input::pipe, helloUpToTheResultLine.size(), helloUpToTheResultLine},
    // The failed read of the input may have replaced the output's reason.
    {"HelloToAFullDeviceFromAClosedInput", HELLO_PATH, "hello: write error\n", Output::full,
     Input::closed},
};

INSTANTIATE_TEST_SUITE_P(Programs, WriteError, testing::ValuesIn(writeErrorCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Like any filter, a program whose reader has gone away is ended by SIGPIPE, not left to carry on.
TEST(BrokenPipe, EndsTheProgramBySigpipe) {
    for (const std::string program : {TARVO_PATH, HELLO_PATH}) {
        const auto outcome = subprocess::run(program, "3\n4\n", Output::brokenPipe);
        EXPECT_EQ(outcome.status, 128 + SIGPIPE) << program;
        EXPECT_EQ(outcome.err, "") << program;
    }
}

}  // namespace
