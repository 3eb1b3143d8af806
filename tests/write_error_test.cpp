#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "subprocess.hpp"

namespace {

using subprocess::Input;
using subprocess::Output;

struct WriteErrorCase {
    const char* name;
    std::string program;
    Output output;
    std::string diagnostic;
    Input input = Input::pipe;
};

class WriteError : public testing::TestWithParam<WriteErrorCase> {};

TEST_P(WriteError, IsReportedOnStandardErrorWithStatus1) {
    const auto& c = GetParam();
    const auto outcome = subprocess::run(c.program, "3\n4\n", c.output, c.input);
    EXPECT_EQ(outcome.err, c.diagnostic);
    EXPECT_EQ(outcome.status, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, WriteError,
    testing::Values(WriteErrorCase{"TarvoToAFullDevice", TARVO_PATH, Output::full,
                                   "tarvo: write error: No space left on device\n"},
                    WriteErrorCase{"TarvoToAClosedOutput", TARVO_PATH, Output::closed,
                                   "tarvo: write error: Bad file descriptor\n"},
                    WriteErrorCase{"HelloToAFullDevice", HELLO_PATH, Output::full,
                                   "hello: write error: No space left on device\n"},
                    WriteErrorCase{"HelloToAClosedOutput", HELLO_PATH, Output::closed,
                                   "hello: write error: Bad file descriptor\n"},
                    // The failed read of the input may have replaced the output's reason.
                    WriteErrorCase{"HelloToAFullDeviceFromAClosedInput", HELLO_PATH, Output::full,
                                   "hello: write error\n", Input::closed}),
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
