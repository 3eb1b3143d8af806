// What the tests run, as the test driver's command line names it (see main.cpp): the programs,
// the C library's words for EIO, and a command (qemu-user) that runs a program built for another
// machine, with what it takes of a program's address space.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "subprocess.hpp"

namespace programs {

enum class Program { tarvo, hello };

const std::string& path(Program program);

// A diagnostic that may hold "<EIO>", with the programs' C library's words for EIO in its place.
std::string inWords(std::string_view diagnostic);

// How to start `program` with `options` here: its path, after the launcher of a program built
// for another machine (an emulator, qemu-user). A limit of the address space would limit the
// emulator too, which needs far more than the program, so under one the cap is its setting
// instead: QEMU_RESERVED_VA, the cap and what the emulator itself takes of the program's.
subprocess::Launch launch(Program program, subprocess::Options options = {});

}  // namespace programs
