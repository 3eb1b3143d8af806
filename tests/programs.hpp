// What the tests run, as the test driver's command line names it (see main.cpp): the programs,
// the C library's words for EIO, and a command that runs a program built for another machine.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace programs {

enum class Program { tarvo, hello };

const std::string& path(Program program);

// A diagnostic that may hold "<EIO>", with the programs' C library's words for EIO in its place.
std::string inWords(std::string_view diagnostic);

// Empty when the programs run on this machine, such as qemu-aarch64-static otherwise.
const std::vector<std::string>& launcher();

}  // namespace programs
