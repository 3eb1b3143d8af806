// What the tests run, as the test driver's command line names it (see main.cpp): the programs,
// the C library's words for EIO, and a command (qemu-user) that runs a program built for another
// machine.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace programs {

enum class Program { tarvo, hello };

const std::string& path(Program program);

// A diagnostic that may hold "<EIO>", with the programs' C library's words for EIO in its place.
std::string inWords(std::string_view diagnostic);

// Empty when the programs run on this machine, else an emulator (qemu-user) and its options.
const std::vector<std::string>& launcher();

// The address space that the launcher takes from a program's under QEMU_RESERVED_VA: the
// addresses below the program and the stack it gives the program.
std::size_t launcherReserve();

}  // namespace programs
