#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "expected.hpp"
#include "programs.hpp"
#include "subprocess.hpp"

namespace {

using programs::Program;
using subprocess::Input;
using subprocess::Output;

constexpr std::string_view tarvoOutput = expected::tarvo;
constexpr std::size_t tarvoLinesOneAndTwo = expected::tarvoLinesOneAndTwo;
// hello's output for 3 and 4 up to its closing line, which is still buffered when the program
// ends.
constexpr std::string_view helloOutput = expected::helloFor3And4;
constexpr std::string_view helloUpToTheResultLine =
    helloOutput.substr(0, expected::helloUpToTheResultLine);
constexpr std::string_view helloPrompts = helloOutput.substr(0, 49);

struct WriteErrorCase {
    const char* name;
    Program program;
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
    const auto outcome =
        subprocess::run(programs::path(c.program), c.typed,
                        {.output = c.output, .input = c.input, .fileCap = c.fileCap});
    EXPECT_EQ(outcome.err, programs::inWords(c.diagnostic));
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, c.written);
}

constexpr WriteErrorCase writeErrorCases[] = {
    {"TarvoToAFullDevice", Program::tarvo, "tarvo: write error: No space left on device\n",
     Output::full},
    {"TarvoToAClosedOutput", Program::tarvo, "tarvo: write error: Bad file descriptor\n",
     Output::closed},
    {"TarvoToAHungUpTerminal", Program::tarvo, "tarvo: write error: <EIO>\n",
     Output::hungUpTerminal},
    // The file fills up at the flush that ends line 4, which carries line 3 with it.
    {"TarvoToAFileFullAfterLineTwo", Program::tarvo, "tarvo: write error: File too large\n",
     Output::file, Input::pipe, tarvoLinesOneAndTwo, tarvoOutput.substr(0, tarvoLinesOneAndTwo)},
    // Part of the last write fits; the rest fails when the library goes on with it.
    {"TarvoToAFileFullInTheLastWrite", Program::tarvo, "tarvo: write error: File too large\n",
     Output::file, Input::pipe, 27, tarvoOutput.substr(0, 27)},
    {"HelloToAFullDevice", Program::hello, "hello: write error: No space left on device\n",
     Output::full},
    {"HelloToAClosedOutput", Program::hello, "hello: write error: Bad file descriptor\n",
     Output::closed},
    {"HelloToAHungUpTerminal", Program::hello, "hello: write error: <EIO>\n",
     Output::hungUpTerminal},
    // Only the closing line is lost: it fails at the final flush, not before.
    {"HelloToAFileFullAfterTheResultLine", Program::hello, "hello: write error: File too large\n",
     Output::file, Input::pipe, helloUpToTheResultLine.size(), helloUpToTheResultLine},
    // Reading a number out of range must not lend the output its reason (ERANGE).
    {"HelloToAFullDeviceAfterANumberOutOfRange",
     Program::hello,
     "hello: write error: No space left on device\n",
     Output::full,
     Input::pipe,
     {},
     "",
     "99999999999999999999\n5\n"},
    // Both fail, one line each. The second read flushes the second prompt, which fails, then
    // fails itself: errno is the read's, and the write's reason is lost.
    {"HelloToAFileFullAfterTheFirstPromptFromAPipeThatRunsDry", Program::hello,
     "hello: read error: Resource temporarily unavailable\nhello: write error\n", Output::file,
     Input::nonBlockingPipe, expected::firstPrompt.size(), expected::firstPrompt, "3\n"},
    // The output fails at the first flush and the input only at the second read, each with its
    // own reason.
    {"HelloToAFullDeviceFromAPipeThatRunsDryAfterTheFirstNumber",
     Program::hello,
     "hello: read error: Resource temporarily unavailable\n"
     "hello: write error: No space left on device\n",
     Output::full,
     Input::nonBlockingPipe,
     {},
     "",
     "3\n"},
    // Here the output fails only at the final flush, after the read, so its reason is known.
    {"HelloToAFileFullAfterTheResultLineFromADirectory", Program::hello,
     "hello: read error: Is a directory\nhello: write error: File too large\n", Output::file,
     Input::directory, helloUpToTheResultLine.size(),
     "input the first number \ninput the second number \nresult is: 0\n"},
    // A terminal writes the first prompt at once, and it fails before the first read does.
    {"HelloToAHungUpTerminalFromADirectory", Program::hello,
     "hello: read error: Is a directory\nhello: write error: <EIO>\n", Output::hungUpTerminal,
     Input::directory},
    // Both prompts fit and the second read fails; the result line's failure comes after it, with
    // a reason of its own.
    {"HelloToAFileFullAfterThePromptsFromAPipeThatRunsDry", Program::hello,
     "hello: read error: Resource temporarily unavailable\nhello: write error: File too large\n",
     Output::file, Input::nonBlockingPipe, helloPrompts.size(), helloPrompts, "3\n"},
};

INSTANTIATE_TEST_SUITE_P(Programs, WriteError, testing::ValuesIn(writeErrorCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Any one write(2) failing must fail the program, whatever the output is: a line-buffered
// terminal, where the C library may drop a failed line and report success, or a pipe or a file.
struct FailedWriteCase {
    std::string name;
    Program program;
    Output output;
    std::size_t writes;  // how many write(2) calls the program makes to standard output
    int write;           // which of them fails first
    bool fromThenOn;     // and all after it, those to standard error included
    const char* error;   // as strace names it
    std::string diagnostic;
};

std::vector<FailedWriteCase> failedWriteCases() {
    struct Subject {
        const char* name;
        Program program;
        int writesToATerminal;  // one a line
        int writesOtherwise;    // one a flush
    };
    const Subject subjects[] = {
        {"Tarvo", Program::tarvo, 4, 3},
        {"Hello", Program::hello, 4, 4},
    };
    // A write that a signal interrupts fails too: the C library does not try it again.
    const std::pair<const char*, const char*> errors[] = {{"EIO", "<EIO>"},
                                                          {"EINTR", "Interrupted system call"}};
    const std::pair<const char*, Output> outputs[] = {
        {"Terminal", Output::terminal}, {"Pipe", Output::pipe}, {"File", Output::file}};
    std::vector<FailedWriteCase> cases;
    for (const auto& subject : subjects) {
        for (const auto& [outputName, output] : outputs) {
            const int writes =
                output == Output::terminal ? subject.writesToATerminal : subject.writesOtherwise;
            for (int write = 1; write <= writes; ++write) {
                for (const auto& [error, reason] : errors) {
                    for (const bool fromThenOn : {false, true}) {
                        if (fromThenOn && std::string_view(error) != "EIO") {
                            continue;  // when nothing can be written, the reason is not seen
                        }
                        const std::string program =
                            subject.program == Program::tarvo ? "tarvo" : "hello";
                        cases.push_back(
                            {std::string(subject.name) + "To" + outputName + "Write" +
                                 std::to_string(write) + (fromThenOn ? "OnFails" : "Fails") +
                                 (std::string_view(error) == "EIO" ? ""
                                                                   : "With" + std::string(error)),
                             subject.program, output, static_cast<std::size_t>(writes), write,
                             fromThenOn, error,
                             fromThenOn ? "" : program + ": write error: " + reason + "\n"});
                    }
                }
            }
        }
    }
    return cases;
}

// strace, as the tests run it: the calls that write or close, with their whole text, and the
// faults to inject. LeakSanitizer cannot run under ptrace, and in other builds the variable
// means nothing.
std::vector<std::string> strace(std::string log, const std::vector<std::string>& faults) {
    std::vector<std::string> command{
        STRACE_PATH, "-qq",          "-s", "1000",
        "-o",        std::move(log), "-e", "trace=write,writev,close",
        "-e",        "signal=none",  "-E", "ASAN_OPTIONS=detect_leaks=0"};
    for (const auto& fault : faults) {
        command.insert(command.end(), {"-e", "inject=" + fault});
    }
    return command;
}

// One traced system call: its name, its descriptor, and its number among the calls of that name,
// counted from 1 as strace's `when` counts them.
struct Call {
    std::string name;
    int fd;
    int number;
};

struct Traced {
    subprocess::Outcome outcome;
    std::vector<Call> calls;  // in order
};

// Runs `program` under strace, injecting `faults`.
Traced traced(Program program, subprocess::Options options, std::string_view typed = "3\n4\n",
              const std::vector<std::string>& faults = {}) {
    std::string log = testing::TempDir() + "calls-XXXXXX";
    const int fd = ::mkstemp(log.data());
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(), "mkstemp");
    }
    ::close(fd);
    options.runUnder = strace(log, faults);
    Traced result{subprocess::run(programs::path(program), typed, options), {}};
    std::ifstream lines(log);
    std::map<std::string, int> counts;
    for (std::string line; std::getline(lines, line);) {
        const auto open = line.find('(');
        if (open == std::string::npos) {
            continue;
        }
        std::string name = line.substr(0, open);
        if (name == "write" || name == "writev" || name == "close") {
            const int number = ++counts[name];
            int descriptor = -1;
            std::from_chars(line.data() + open + 1, line.data() + line.size(), descriptor);
            result.calls.push_back({std::move(name), descriptor, number});
        }
    }
    (void)std::remove(log.c_str());
    return result;
}

// The calls on `fd` of one kind: those that write to it, or those that close it.
enum class Kind { writes, closes };
std::vector<Call> callsOn(const Traced& run, int fd, Kind kind) {
    std::vector<Call> calls;
    std::copy_if(run.calls.begin(), run.calls.end(), std::back_inserter(calls),
                 [fd, kind](const Call& call) {
                     return call.fd == fd && (call.name == "close") == (kind == Kind::closes);
                 });
    return calls;
}

// strace's fault for one call, and for every call of its name after it when `fromThenOn`.
std::string failing(const Call& call, const char* error, bool fromThenOn = false) {
    return call.name + ":error=" + error + ":when=" + std::to_string(call.number) +
           (fromThenOn ? "+" : "");
}

class FailedWrite : public testing::TestWithParam<FailedWriteCase> {};

// Which calls write to standard output comes from a run that fails none: a sanitizer's runtime
// makes writes of its own, and each C library has its own system call for writing.
TEST_P(FailedWrite, FailsTheProgram) {
    const auto& c = GetParam();
    if (c.fromThenOn && subprocess::sanitized) {
        GTEST_SKIP() << "the sanitizers' runtime makes writes of its own, and dies when they fail";
    }
    const auto writes =
        callsOn(traced(c.program, {.output = c.output}), STDOUT_FILENO, Kind::writes);
    ASSERT_EQ(writes.size(), c.writes) << "writes to standard output in a run that fails none";
    const auto& failed = writes[static_cast<std::size_t>(c.write - 1)];
    const auto outcome =
        traced(c.program, {.output = c.output}, "3\n4\n", {failing(failed, c.error, c.fromThenOn)})
            .outcome;
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, programs::inWords(c.diagnostic));
}

INSTANTIATE_TEST_SUITE_P(Programs, FailedWrite, testing::ValuesIn(failedWriteCases()),
                         [](const auto& row) { return row.param.name; });

// A write that fails around a read that fails: each failure keeps its own reason.
struct FailedWriteAndReadCase {
    const char* name;
    Input input;
    std::string_view typed;  // what a non-blocking pipe holds
    const char* diagnostic;
};

class FailedWriteAndRead : public testing::TestWithParam<FailedWriteAndReadCase> {};

TEST_P(FailedWriteAndRead, ReportsBothWithTheirReasons) {
    const auto& c = GetParam();
    const subprocess::Options options{.output = Output::terminal, .input = c.input};
    const auto writes =
        callsOn(traced(Program::hello, options, c.typed), STDOUT_FILENO, Kind::writes);
    ASSERT_EQ(writes.size(), 4U) << "one write a line to a terminal";
    const auto outcome =
        traced(Program::hello, options, c.typed, {failing(writes[1], "EIO")}).outcome;
    EXPECT_EQ(outcome.err, programs::inWords(c.diagnostic));
    EXPECT_EQ(outcome.status, 1);
}

const FailedWriteAndReadCase failedWriteAndReadCases[] = {
    // The first read has failed when the second prompt does.
    {"SecondPromptAfterAFailedRead", Input::directory, "",
     "hello: read error: Is a directory\nhello: write error: <EIO>\n"},
    // The second prompt fails, then the second read.
    {"SecondPromptBeforeAFailedRead", Input::nonBlockingPipe, "3\n",
     "hello: read error: Resource temporarily unavailable\nhello: write error: <EIO>\n"},
};

INSTANTIATE_TEST_SUITE_P(Hello, FailedWriteAndRead, testing::ValuesIn(failedWriteAndReadCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Some filesystems (NFS, FUSE) take every write and report the loss only when the file is
// closed: that close is a write error like any other.
struct FailedCloseCase {
    const char* name;
    Program program;
    const char* error;
    const char* diagnostic;
    std::string_view written;
    // A write to standard output that fails first, counted from 1, and its error: then the
    // write's reason is the one to report.
    std::size_t failedWrite = 0;
    const char* writeError = "";
};

class FailedClose : public testing::TestWithParam<FailedCloseCase> {};

TEST_P(FailedClose, FailsTheProgramAfterAllItsOutput) {
    const auto& c = GetParam();
    const subprocess::Options options{.output = Output::file};
    const auto clean = traced(c.program, options);
    const auto closes = callsOn(clean, STDOUT_FILENO, Kind::closes);
    ASSERT_EQ(closes.size(), 1U) << "standard output is closed once, after the last write";
    std::vector<std::string> faults{failing(closes[0], c.error)};
    if (c.failedWrite > 0) {
        const auto writes = callsOn(clean, STDOUT_FILENO, Kind::writes);
        ASSERT_GE(writes.size(), c.failedWrite);
        faults.push_back(failing(writes[c.failedWrite - 1], c.writeError));
    }
    const auto outcome = traced(c.program, options, "3\n4\n", faults).outcome;
    EXPECT_EQ(outcome.out, c.written);
    EXPECT_EQ(outcome.err, programs::inWords(c.diagnostic));
    EXPECT_EQ(outcome.status, 1);
}

constexpr FailedCloseCase failedCloseCases[] = {
    {"TarvoWithEio", Program::tarvo, "EIO", "tarvo: write error: <EIO>\n", tarvoOutput},
    {"TarvoWithEnospc", Program::tarvo, "ENOSPC", "tarvo: write error: No space left on device\n",
     tarvoOutput},
    // Linux has released the descriptor, but what the file system reported is lost all the same.
    {"TarvoWithEintr", Program::tarvo, "EINTR", "tarvo: write error: Interrupted system call\n",
     tarvoOutput},
    // The last flush fails first; that is the reason, whatever a close would say.
    {"TarvoWithEioAfterAFailedWrite", Program::tarvo, "EIO",
     "tarvo: write error: No space left on device\n", tarvoOutput.substr(0, tarvoLinesOneAndTwo), 3,
     "ENOSPC"},
    {"HelloWithEio", Program::hello, "EIO", "hello: write error: <EIO>\n", helloOutput},
    {"HelloWithEnospc", Program::hello, "ENOSPC", "hello: write error: No space left on device\n",
     helloOutput},
    {"HelloWithEintr", Program::hello, "EINTR", "hello: write error: Interrupted system call\n",
     helloOutput},
};

INSTANTIATE_TEST_SUITE_P(Programs, FailedClose, testing::ValuesIn(failedCloseCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Standard error is often shared (a build log, parallel jobs): a diagnostic line that leaves in
// pieces can be torn apart by another program's.
struct DiagnosticCase {
    const char* name;
    Program program;
    subprocess::Options options;
    std::size_t lines;
};

class Diagnostics : public testing::TestWithParam<DiagnosticCase> {};

TEST_P(Diagnostics, LeaveInOneWriteALine) {
    const auto& c = GetParam();
    const auto run = traced(c.program, c.options);
    ASSERT_EQ(std::count(run.outcome.err.begin(), run.outcome.err.end(), '\n'), c.lines)
        << run.outcome.err;
    EXPECT_EQ(callsOn(run, STDERR_FILENO, Kind::writes).size(), c.lines) << run.outcome.err;
}

const DiagnosticCase diagnosticCases[] = {
    {"TarvoWriteError", Program::tarvo, {.output = Output::full}, 1},
    {"HelloReadAndWriteErrors",
     Program::hello,
     {.output = Output::full, .input = Input::closed},
     2},
};

INSTANTIATE_TEST_SUITE_P(Programs, Diagnostics, testing::ValuesIn(diagnosticCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Like any filter, a program whose reader has gone away is ended by SIGPIPE, not left to carry on.
TEST(BrokenPipe, EndsTheProgramBySigpipe) {
    for (const auto program : {Program::tarvo, Program::hello}) {
        const auto& path = programs::path(program);
        const auto outcome = subprocess::run(path, "3\n4\n", {.output = Output::brokenPipe});
        EXPECT_EQ(outcome.status, 128 + SIGPIPE) << path;
        EXPECT_EQ(outcome.err, "") << path;
    }
}

}  // namespace
