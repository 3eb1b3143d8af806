#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "subprocess.hpp"

namespace {

using subprocess::Input;
using subprocess::Output;

struct WriteErrorCase {
    const char* name;
    const char* program;
    const char* diagnostic;
    Output output;
    Input input = Input::pipe;
};

class WriteError : public testing::TestWithParam<WriteErrorCase> {};

TEST_P(WriteError, IsReportedOnStandardErrorWithStatus1) {
    const auto& c = GetParam();
    const auto outcome = subprocess::run(c.program, "3\n4\n", c.output, c.input);
    EXPECT_EQ(outcome.err, c.diagnostic);
    EXPECT_EQ(outcome.status, 1);
}

constexpr WriteErrorCase writeErrorCases[] = {
    {"TarvoToAFullDevice", TARVO_PATH, "tarvo: write error: No space left on device\n",
     Output::full},
    {"TarvoToAClosedOutput", TARVO_PATH, "tarvo: write error: Bad file descriptor\n",
     Output::closed},
    {"HelloToAFullDevice", HELLO_PATH, "hello: write error: No space left on device\n",
     Output::full},
    {"HelloToAClosedOutput", HELLO_PATH, "hello: write error: Bad file descriptor\n",
     Output::closed},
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
