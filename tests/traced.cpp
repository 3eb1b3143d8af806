/*
 * Runs a program under strace and reads the log back to count its writes and closes by descriptor.
 * When faults are asked for, a run without them comes first: its log turns each fault's position
 * among the calls on standard output into the per-name number that strace counts by, and a second
 * run injects those. This holds only if both runs make the same calls in the same order up to the
 * fault, so both get the same program, options and input.
 */
#include "traced.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

namespace traced {
namespace {

// One traced system call: its name, its descriptor, and its number among the calls of that name,
// counted from 1 as strace's `when` counts them.
struct Traced {
    std::string name;
    int fd;
    int number;
};

// strace, as the tests run it: the calls that write or close, with their whole text, and the
// faults to inject. LeakSanitizer cannot run under ptrace, and in other builds the variable
// means nothing.
std::vector<std::string> strace(std::string log, const std::vector<std::string>& injected) {
    std::vector<std::string> command{
        STRACE_PATH, "-qq",          "-s", "1000",
        "-o",        std::move(log), "-e", "trace=write,writev,close",
        "-e",        "signal=none",  "-E", "ASAN_OPTIONS=detect_leaks=0"};
    for (const auto& fault : injected) {
        command.insert(command.end(), {"-e", "inject=" + fault});
    }
    return command;
}

// Reads strace's log: the calls that write or close, in order.
std::vector<Traced> calls(const std::string& log) {
    std::vector<Traced> result;
    std::ifstream lines(log);
    std::map<std::string, int> counts;
    for (std::string line; std::getline(lines, line);) {
        const auto open = line.find('(');
        if (open == std::string::npos) {
            continue;
        }
        std::string name = line.substr(0, open);
        if (name == "write" || name == "writev" || name == "close") {
            // Counted over all descriptors: after a write to 2, the first write to 1 is number 2.
            const int number = ++counts[name];
            int descriptor = -1;
            // Parsing stops at the first character that is no digit, so "close(1)" gives 1; where
            // no number follows the parenthesis, the descriptor stays -1 and matches no stream.
            std::from_chars(line.data() + open + 1, line.data() + line.size(), descriptor);
            result.push_back({std::move(name), descriptor, number});
        }
    }
    return result;
}

std::vector<Traced> on(const std::vector<Traced>& all, int fd, Call call) {
    std::vector<Traced> result;
    for (const auto& traced : all) {
        // Whatever is not a close counts as a write, so write and writev share one sequence in log
        // order.
        if (traced.fd == fd && (traced.name == "close") == (call == Call::close)) {
            result.push_back(traced);
        }
    }
    return result;
}

struct Once {
    subprocess::Outcome outcome;
    std::vector<Traced> calls;
};

Once once(programs::Program program, subprocess::Options options, std::string_view typed,
          const std::vector<std::string>& injected) {
    std::string log = testing::TempDir() + "calls-XXXXXX";
    const int fd = ::mkstemp(log.data());
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(), "mkstemp");
    }
    ::close(fd);
    options.runUnder = strace(log, injected);
    // Braces evaluate their elements from left to right, so the program has run before its log is
    // read.
    Once result{subprocess::run(programs::launch(program, options), typed), calls(log)};
    (void)std::remove(log.c_str());
    return result;
}

}  // namespace

Run run(programs::Program program, const subprocess::Options& options, std::string_view typed,
        const std::vector<Fault>& faults) {
    Run result;
    std::vector<std::string> injected;
    if (!faults.empty()) {
        const auto clean = once(program, options, typed, {}).calls;
        result.cleanWritesToOutput = on(clean, STDOUT_FILENO, Call::write).size();
        result.cleanClosesOfOutput = on(clean, STDOUT_FILENO, Call::close).size();
        for (const auto& fault : faults) {
            const auto those = on(clean, STDOUT_FILENO, fault.call);
            // Checked before the subtraction below, which would wrap around for 0.
            if (fault.number < 1 || fault.number > those.size()) {
                throw std::out_of_range("no such call on standard output in a run that fails none");
            }
            const auto& failed = those[fault.number - 1];
            // For example, a first write to standard output that was the third writev, failing
            // with EIO from then on, gives "writev:error=EIO:when=3+".
            injected.push_back(failed.name + ":error=" + fault.error + ":when=" +
                               std::to_string(failed.number) + (fault.fromThenOn ? "+" : ""));
        }
    }
    // Without faults nothing is injected, and this is the only run.
    auto [outcome, made] = once(program, options, typed, injected);
    result.outcome = std::move(outcome);
    result.writesToOutput = on(made, STDOUT_FILENO, Call::write).size();
    result.closesOfOutput = on(made, STDOUT_FILENO, Call::close).size();
    result.writesToError = on(made, STDERR_FILENO, Call::write).size();
    return result;
}

}  // namespace traced
