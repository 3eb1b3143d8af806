// Runs a program under strace, to see which system calls write to its standard streams and
// close them, and to make some of those calls fail, as a full disk or a file system that reports
// a lost write only at close would.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "programs.hpp"
#include "subprocess.hpp"

namespace traced {

enum class Call { write, close };

// A call that fails: the `number`th of the program's calls of that kind on standard output,
// counted from 1, with `error` as strace names it (EIO, ENOSPC...), and with `fromThenOn`, every
// call of its system call's name after it too, on any descriptor.
struct Fault {
    Call call = Call::write;
    std::size_t number = 1;
    const char* error = "EIO";
    bool fromThenOn = false;
};

struct Run {
    subprocess::Outcome outcome;
    std::size_t writesToOutput = 0;  // the calls that wrote to standard output
    std::size_t closesOfOutput = 0;
    std::size_t writesToError = 0;
    // With faults: the calls of a run that failed none, which the faults' numbers count.
    std::size_t cleanWritesToOutput = 0;
    std::size_t cleanClosesOfOutput = 0;
};

// Runs `program` under strace with `typed` as its standard input; with faults, a first run
// fails none, to tell which calls are the faults' (a sanitizer's runtime writes too, and each C
// library has its own system call for writing), and a second fails those.
Run run(programs::Program program, const subprocess::Options& options, std::string_view typed,
        const std::vector<Fault>& faults = {});

}  // namespace traced
