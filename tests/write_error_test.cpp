// Output that cannot be written fails a program, whatever fails and however: the output itself
// (a full device, a closed descriptor, a terminal gone away, a file that may grow no more), one
// write(2) or close(2) that strace makes fail, or a read as well. The failure is reported on
// standard error, a line in one write, and the exit status is 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "expected.hpp"
#include "programs.hpp"
#include "subprocess.hpp"
#include "traced.hpp"

namespace {

using programs::Program;
using subprocess::Input;
using subprocess::Output;
using traced::Call;
using traced::Fault;

struct Case {
    std::string name;
    Program program = Program::tarvo;
    Output output = Output::pipe;
    Input input = Input::pipe;
    int status = 1;
    std::string typed = "3\n4\n";  // standard input: what a pipe is sent, or holds if non-blocking
    std::optional<std::size_t> fileCap = std::nullopt;  // how large the output file may grow
    std::vector<Fault> faults = {};                     // calls that fail, under strace
    std::string diagnostic = "";  // standard error, <EIO> as the C library says it
    std::optional<std::string> written = std::nullopt;  // standard output, where it is checked
    // In a run that fails none: how many calls write to standard output, and close it.
    std::optional<std::size_t> writesWhenNoneFail = std::nullopt;
    std::optional<std::size_t> closesWhenNoneFail = std::nullopt;
    bool oneWriteALine = false;  // each line of the diagnostic leaves in one write(2)
};

class WriteError : public testing::TestWithParam<Case> {};

TEST_P(WriteError, FailsTheProgram) {
    const auto& c = GetParam();
    const bool stopsAllWrites = std::any_of(c.faults.begin(), c.faults.end(),
                                            [](const Fault& fault) { return fault.fromThenOn; });
    if (stopsAllWrites && subprocess::sanitized) {
        GTEST_SKIP() << "the sanitizers' runtime makes writes of its own, and dies when they fail";
    }
    const subprocess::Options options{.output = c.output, .input = c.input, .fileCap = c.fileCap};
    subprocess::Outcome outcome;
    if (c.faults.empty() && !c.oneWriteALine) {
        outcome = subprocess::run(programs::launch(c.program, options), c.typed);
    } else {
        const auto run = traced::run(c.program, options, c.typed, c.faults);
        outcome = run.outcome;
        if (c.writesWhenNoneFail) {
            EXPECT_EQ(run.cleanWritesToOutput, *c.writesWhenNoneFail)
                << "writes to standard output in a run that fails none";
        }
        if (c.closesWhenNoneFail) {
            EXPECT_EQ(run.cleanClosesOfOutput, *c.closesWhenNoneFail)
                << "closes of standard output in a run that fails none";
        }
        if (c.oneWriteALine) {
            EXPECT_EQ(run.writesToError, static_cast<std::size_t>(std::count(
                                             outcome.err.begin(), outcome.err.end(), '\n')))
                << outcome.err;
        }
    }
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.err, programs::inWords(c.diagnostic));
    if (c.written) {
        EXPECT_EQ(outcome.out, *c.written);
    }
}

std::string_view upTo(std::string_view text, std::size_t size) {
    return text.substr(0, size);
}

// Part of tarvo's last write, which a file that fills up in the middle of it takes.
constexpr std::size_t tarvoInTheLastWrite =
    expected::tarvoLinesOneAndTwo + expected::tarvoWrites.back().size() / 2;

// Outputs that fail, and reads that fail with them.
std::vector<Case> failingOutputs() {
    return {
        {.name = "TarvoToAFullDevice",
         .output = Output::full,
         .diagnostic = "tarvo: write error: No space left on device\n",
         .written = ""},
        {.name = "TarvoToAClosedOutput",
         .output = Output::closed,
         .diagnostic = "tarvo: write error: Bad file descriptor\n",
         .written = ""},
        {.name = "TarvoToAHungUpTerminal",
         .output = Output::hungUpTerminal,
         .diagnostic = "tarvo: write error: <EIO>\n",
         .written = ""},
        // The file fills up at the flush that ends line 4, which carries line 3 with it.
        {.name = "TarvoToAFileFullAfterLineTwo",
         .output = Output::file,
         .fileCap = expected::tarvoLinesOneAndTwo,
         .diagnostic = "tarvo: write error: File too large\n",
         .written = std::string(upTo(expected::tarvo, expected::tarvoLinesOneAndTwo))},
        // Part of the last write fits; the rest fails when the library goes on with it.
        {.name = "TarvoToAFileFullInTheLastWrite",
         .output = Output::file,
         .fileCap = tarvoInTheLastWrite,
         .diagnostic = "tarvo: write error: File too large\n",
         .written = std::string(upTo(expected::tarvo, tarvoInTheLastWrite))},
        {.name = "HelloToAFullDevice",
         .program = Program::hello,
         .output = Output::full,
         .diagnostic = "hello: write error: No space left on device\n",
         .written = ""},
        {.name = "HelloToAClosedOutput",
         .program = Program::hello,
         .output = Output::closed,
         .diagnostic = "hello: write error: Bad file descriptor\n",
         .written = ""},
        {.name = "HelloToAHungUpTerminal",
         .program = Program::hello,
         .output = Output::hungUpTerminal,
         .diagnostic = "hello: write error: <EIO>\n",
         .written = ""},
        // Only the closing line is lost: it fails at the final flush, not before.
        {.name = "HelloToAFileFullAfterTheResultLine",
         .program = Program::hello,
         .output = Output::file,
         .fileCap = expected::helloUpToTheResultLine.size(),
         .diagnostic = "hello: write error: File too large\n",
         .written = std::string(expected::helloUpToTheResultLine)},
        // Reading a number out of range must not lend the output its reason (ERANGE).
        {.name = "HelloToAFullDeviceAfterANumberOutOfRange",
         .program = Program::hello,
         .output = Output::full,
         .typed = "99999999999999999999\n5\n",
         .diagnostic = "hello: write error: No space left on device\n",
         .written = ""},
        // Both fail, one line each. The second read flushes the second prompt, which fails, then
        // fails itself: errno is the read's, and the write's reason is lost.
        {.name = "HelloToAFileFullAfterTheFirstPromptFromAPipeThatRunsDry",
         .program = Program::hello,
         .output = Output::file,
         .input = Input::nonBlockingPipe,
         .typed = "3\n",
         .fileCap = expected::firstPrompt.size(),
         .diagnostic = "hello: read error: Resource temporarily unavailable\nhello: write error\n",
         .written = std::string(expected::firstPrompt)},
        // The output fails at the first flush and the input only at the second read, each with its
        // own reason.
        {.name = "HelloToAFullDeviceFromAPipeThatRunsDryAfterTheFirstNumber",
         .program = Program::hello,
         .output = Output::full,
         .input = Input::nonBlockingPipe,
         .typed = "3\n",
         .diagnostic = "hello: read error: Resource temporarily unavailable\n"
                       "hello: write error: No space left on device\n",
         .written = ""},
        // Here the output fails only at the final flush, after the read, so its reason is known.
        {.name = "HelloToAFileFullAfterTheResultLineFromADirectory",
         .program = Program::hello,
         .output = Output::file,
         .input = Input::directory,
         .fileCap = expected::helloUpToTheResultLine.size(),
         .diagnostic = "hello: read error: Is a directory\nhello: write error: File too large\n",
         .written = expected::hello("0").substr(0, expected::helloUpToTheResultLine.size())},
        // A terminal writes the first prompt at once, and it fails before the first read does.
        {.name = "HelloToAHungUpTerminalFromADirectory",
         .program = Program::hello,
         .output = Output::hungUpTerminal,
         .input = Input::directory,
         .diagnostic = "hello: read error: Is a directory\nhello: write error: <EIO>\n",
         .written = ""},
        // Both prompts fit and the second read fails; the result line's failure comes after it,
        // with a reason of its own.
        {.name = "HelloToAFileFullAfterThePromptsFromAPipeThatRunsDry",
         .program = Program::hello,
         .output = Output::file,
         .input = Input::nonBlockingPipe,
         .typed = "3\n",
         .fileCap = expected::helloPrompts.size(),
         .diagnostic = "hello: read error: Resource temporarily unavailable\n"
                       "hello: write error: File too large\n",
         .written = std::string(expected::helloPrompts)},
        // Standard error is often shared (a build log, parallel jobs): a diagnostic line that
        // leaves in pieces can be torn apart by another program's.
        {.name = "TarvoWithItsDiagnosticInOneWrite",
         .output = Output::full,
         .diagnostic = "tarvo: write error: No space left on device\n",
         .oneWriteALine = true},
        {.name = "HelloWithItsDiagnosticsInOneWriteEach",
         .program = Program::hello,
         .output = Output::full,
         .input = Input::nonBlockingPipe,
         .typed = "3\n",
         .diagnostic = "hello: read error: Resource temporarily unavailable\n"
                       "hello: write error: No space left on device\n",
         .oneWriteALine = true},
        // Like any filter, a program whose reader has gone away is ended by SIGPIPE, not left to
        // carry on.
        {.name = "TarvoToABrokenPipe", .output = Output::brokenPipe, .status = 128 + SIGPIPE},
        {.name = "HelloToABrokenPipe",
         .program = Program::hello,
         .output = Output::brokenPipe,
         .status = 128 + SIGPIPE},
    };
}

INSTANTIATE_TEST_SUITE_P(Outputs, WriteError, testing::ValuesIn(failingOutputs()),
                         [](const auto& row) { return row.param.name; });

// Any one write(2) failing must fail the program, whatever the output is: a line-buffered
// terminal, where the C library may drop a failed line and report success, or a pipe or a file.
// A write that a signal interrupts fails too: the C library does not try it again.
std::vector<Case> failedWrites() {
    struct Subject {
        const char* name;
        Program program;
        std::size_t writesToATerminal;  // one a line
        std::size_t writesOtherwise;    // one a flush
    };
    const Subject subjects[] = {
        {"Tarvo", Program::tarvo, expected::tarvoLines, expected::tarvoWrites.size()},
        {"Hello", Program::hello, expected::helloLines, expected::helloWrites.size()}};
    const std::pair<const char*, Output> outputs[] = {
        {"Terminal", Output::terminal}, {"Pipe", Output::pipe}, {"File", Output::file}};
    const std::pair<const char*, const char*> errors[] = {{"EIO", "<EIO>"},
                                                          {"EINTR", "Interrupted system call"}};
    std::vector<Case> cases;
    for (const auto& subject : subjects) {
        const std::string program = subject.program == Program::tarvo ? "tarvo" : "hello";
        for (const auto& [outputName, output] : outputs) {
            const std::size_t writes =
                output == Output::terminal ? subject.writesToATerminal : subject.writesOtherwise;
            for (std::size_t write = 1; write <= writes; ++write) {
                const std::string name =
                    std::string(subject.name) + "To" + outputName + "Write" + std::to_string(write);
                for (const auto& [error, reason] : errors) {
                    const bool eio = std::string_view(error) == "EIO";
                    cases.push_back(
                        {.name = name + "Fails" + (eio ? "" : std::string("With") + error),
                         .program = subject.program,
                         .output = output,
                         .faults = {{.number = write, .error = error}},
                         .diagnostic = program + ": write error: " + reason + "\n",
                         .writesWhenNoneFail = writes});
                }
                // And every write after it, those to standard error too: nothing is said.
                cases.push_back({.name = name + "OnFails",
                                 .program = subject.program,
                                 .output = output,
                                 .faults = {{.number = write, .fromThenOn = true}},
                                 .writesWhenNoneFail = writes});
            }
        }
    }
    // A write that fails around a read that fails: each failure keeps its own reason. The first
    // read has failed when the second prompt does; or the second prompt fails, then the read.
    cases.push_back({.name = "HelloToTerminalSecondPromptAfterAFailedRead",
                     .program = Program::hello,
                     .output = Output::terminal,
                     .input = Input::directory,
                     .typed = "",
                     .faults = {{.number = 2}},
                     .diagnostic = "hello: read error: Is a directory\nhello: write error: <EIO>\n",
                     .writesWhenNoneFail = expected::helloLines});
    cases.push_back({.name = "HelloToTerminalSecondPromptBeforeAFailedRead",
                     .program = Program::hello,
                     .output = Output::terminal,
                     .input = Input::nonBlockingPipe,
                     .typed = "3\n",
                     .faults = {{.number = 2}},
                     .diagnostic = "hello: read error: Resource temporarily unavailable\n"
                                   "hello: write error: <EIO>\n",
                     .writesWhenNoneFail = expected::helloLines});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(FailedWrites, WriteError, testing::ValuesIn(failedWrites()),
                         [](const auto& row) { return row.param.name; });

// Some filesystems (NFS, FUSE) take every write and report the loss only when the file is
// closed, once, after all the output: that close is a write error like any other.
std::vector<Case> failedCloses() {
    const std::pair<const char*, const char*> errors[] = {
        {"EIO", "<EIO>"},
        {"ENOSPC", "No space left on device"},
        // Linux has released the descriptor, but what the file system reported is lost all
        // the same.
        {"EINTR", "Interrupted system call"}};
    std::vector<Case> cases;
    for (const auto& [name, program, written] :
         {std::tuple{"Tarvo", Program::tarvo, expected::tarvo},
          std::tuple{"Hello", Program::hello, expected::helloFor3And4}}) {
        for (const auto& [error, reason] : errors) {
            cases.push_back(
                {.name = std::string(name) + "With" + error,
                 .program = program,
                 .output = Output::file,
                 .faults = {{.call = Call::close, .error = error}},
                 .diagnostic = std::string(program == Program::tarvo ? "tarvo" : "hello") +
                               ": write error: " + reason + "\n",
                 .written = std::string(written),
                 .closesWhenNoneFail = 1});
        }
    }
    // The last flush fails first; that is the reason, whatever a close would say.
    cases.push_back({.name = "TarvoWithEioAfterAFailedWrite",
                     .output = Output::file,
                     .faults = {{.call = Call::close},
                                {.number = expected::tarvoWrites.size(), .error = "ENOSPC"}},
                     .diagnostic = "tarvo: write error: No space left on device\n",
                     .written = std::string(upTo(expected::tarvo, expected::tarvoLinesOneAndTwo)),
                     .closesWhenNoneFail = 1});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(FailedCloses, WriteError, testing::ValuesIn(failedCloses()),
                         [](const auto& row) { return row.param.name; });

}  // namespace
