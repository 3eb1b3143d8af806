// What the programs write, byte for byte: the one place the tests take it from.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace expected {

// tarvo's four lines, 40 bytes.
constexpr std::string_view tarvo = "Hello vostrand\n5\nhi\nsum of array is: 21\n";
static_assert(tarvo.size() == 40);
constexpr std::size_t tarvoLinesOneAndTwo = 17;

// hello's prompts, and the line that closes its output.
constexpr std::string_view firstPrompt = "input the first number \n";
constexpr std::string_view secondPrompt = "input the second number \n";
constexpr std::string_view closingLine = "Hello C++ \n";

// Everything hello writes when the result line shows `sum`.
inline std::string hello(std::string_view sum) {
    return std::string(firstPrompt) + std::string(secondPrompt) + "result is: " + std::string(sum) +
           "\n" + std::string(closingLine);
}

// hello's output for 3 and 4, 73 bytes, and how much of it comes before the closing line.
constexpr std::string_view helloFor3And4 =
    "input the first number \ninput the second number \nresult is: 7\nHello C++ \n";
static_assert(helloFor3And4.size() == 73);
constexpr std::size_t helloUpToTheResultLine = 62;

}  // namespace expected
