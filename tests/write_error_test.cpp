#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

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
    std::string_view typed = "3\n4\n";        // standard input, when it is a pipe
};

class WriteError : public testing::TestWithParam<WriteErrorCase> {};

TEST_P(WriteError, IsReportedOnStandardErrorWithStatus1) {
    const auto& c = GetParam();
    const auto outcome = subprocess::run(
        c.program, c.typed, {.output = c.output, .input = c.input, .fileCap = c.fileCap});
    EXPECT_EQ(outcome.err, c.diagnostic);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, c.written);
}

constexpr WriteErrorCase writeErrorCases[] = {
    {"TarvoToAFullDevice", TARVO_PATH, "tarvo: write error: No space left on device\n",
     Output::full},
    {"TarvoToAClosedOutput", TARVO_PATH, "tarvo: write error: Bad file descriptor\n",
     Output::closed},
    {"TarvoToAHungUpTerminal", TARVO_PATH, "tarvo: write error: Input/output error\n",
     Output::hungUpTerminal},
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
    {"HelloToAHungUpTerminal", HELLO_PATH, "hello: write error: Input/output error\n",
     Output::hungUpTerminal},
    // Only the closing line is lost: it fails at the final flush, not before.
    {"HelloToAFileFullAfterTheResultLine", HELLO_PATH, "hello: write error: File too large\n",
     Output::file, Input::pipe, helloUpToTheResultLine.size(), helloUpToTheResultLine},
    // Reading a number out of range must not lend the output its reason (ERANGE).
    {"HelloToAFullDeviceAfterANumberOutOfRange",
     HELLO_PATH,
     "hello: write error: No space left on device\n",
     Output::full,
     Input::pipe,
     {},
     "",
     "99999999999999999999\n5\n"},
    // Both fail, one line each. The first write failed before the read did, and the read's
    // errno has replaced its reason since.
    {"HelloToAFullDeviceFromAClosedInput", HELLO_PATH,
     "hello: read error: Bad file descriptor\nhello: write error\n", Output::full, Input::closed},
    // Here the output fails only at the final flush, after the read, so its reason is known.
    {"HelloToAFileFullAfterTheResultLineFromADirectory", HELLO_PATH,
     "hello: read error: Is a directory\nhello: write error: File too large\n", Output::file,
     Input::directory, 62, "input the first number \ninput the second number \nresult is: 0\n"},
};

INSTANTIATE_TEST_SUITE_P(Programs, WriteError, testing::ValuesIn(writeErrorCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Any one write(2) failing must fail the program, whatever the output is: a line-buffered
// terminal, where the C library may drop a failed line and report success, or a pipe or a file.
struct FailedWriteCase {
    std::string name;
    const char* program;
    Output output;
    std::size_t writes;  // how many write(2) calls the program makes to standard output
    int write;           // which of them fails first
    bool fromThenOn;     // and all after it, those to standard error included
    const char* diagnostic;
};

std::vector<FailedWriteCase> failedWriteCases() {
    struct Program {
        const char* name;
        const char* path;
        const char* diagnostic;
        int writesToATerminal;  // one a line
        int writesOtherwise;    // one a flush
    };
    const Program programs[] = {
        {"Tarvo", TARVO_PATH, "tarvo: write error: Input/output error\n", 4, 3},
        {"Hello", HELLO_PATH, "hello: write error: Input/output error\n", 4, 4},
    };
    const std::pair<const char*, Output> outputs[] = {
        {"Terminal", Output::terminal}, {"Pipe", Output::pipe}, {"File", Output::file}};
    std::vector<FailedWriteCase> cases;
    for (const auto& program : programs) {
        for (const auto& [outputName, output] : outputs) {
            const int writes =
                output == Output::terminal ? program.writesToATerminal : program.writesOtherwise;
            for (int write = 1; write <= writes; ++write) {
                for (const bool fromThenOn : {false, true}) {
                    cases.push_back({std::string(program.name) + "To" + outputName + "Write" +
                                         std::to_string(write) + (fromThenOn ? "OnFails" : "Fails"),
                                     program.path, output, static_cast<std::size_t>(writes), write,
                                     fromThenOn, fromThenOn ? "" : program.diagnostic});
                }
            }
        }
    }
    return cases;
}

class FailedWrite : public testing::TestWithParam<FailedWriteCase> {};

// strace, as the tests run it: LeakSanitizer cannot run under ptrace, and in other builds the
// variable means nothing.
std::vector<std::string> strace(std::string log, const std::string& inject = {}) {
    std::vector<std::string> command{
        STRACE_PATH,   "-qq", "-o",          std::move(log), "-e",
        "trace=write", "-e",  "signal=none", "-E",           "ASAN_OPTIONS=detect_leaks=0"};
    if (!inject.empty()) {
        command.insert(command.end(), {"-e", "inject=write:error=EIO:when=" + inject});
    }
    return command;
}

// Which of all the write(2) calls that a program makes go to standard output, counted from 1: a
// sanitizer's runtime makes writes of its own.
std::vector<int> writesToStandardOutput(const char* program, Output output) {
    std::string log = testing::TempDir() + "writes-XXXXXX";
    const int fd = ::mkstemp(log.data());
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(), "mkstemp");
    }
    ::close(fd);
    subprocess::run(program, "3\n4\n", {.output = output, .runUnder = strace(log)});
    std::ifstream lines(log);
    std::vector<int> numbers;
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("write(")) {
            ++number;
            if (line.starts_with("write(1,")) {
                numbers.push_back(number);
            }
        }
    }
    (void)std::remove(log.c_str());
    return numbers;
}

TEST_P(FailedWrite, FailsTheProgram) {
    const auto& c = GetParam();
    if (c.fromThenOn && subprocess::sanitized) {
        GTEST_SKIP() << "the sanitizers' runtime makes writes of its own, and dies when they fail";
    }
    const auto writes = writesToStandardOutput(c.program, c.output);
    ASSERT_EQ(writes.size(), c.writes) << "writes to standard output in a run that fails none";
    const std::string when =
        std::to_string(writes[static_cast<std::size_t>(c.write - 1)]) + (c.fromThenOn ? "+" : "");
    const auto outcome = subprocess::run(
        c.program, "3\n4\n", {.output = c.output, .runUnder = strace("/dev/null", when)});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, c.diagnostic);
}

INSTANTIATE_TEST_SUITE_P(Programs, FailedWrite, testing::ValuesIn(failedWriteCases()),
                         [](const auto& row) { return row.param.name; });

// Like any filter, a program whose reader has gone away is ended by SIGPIPE, not left to carry on.
TEST(BrokenPipe, EndsTheProgramBySigpipe) {
    for (const std::string program : {TARVO_PATH, HELLO_PATH}) {
        const auto outcome = subprocess::run(program, "3\n4\n", {.output = Output::brokenPipe});
        EXPECT_EQ(outcome.status, 128 + SIGPIPE) << program;
        EXPECT_EQ(outcome.err, "") << program;
    }
}

}  // namespace
