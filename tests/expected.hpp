// What the programs write, byte for byte, from expected-output (expected-output.hpp), and the
// parts of it that the tests name.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "expected-output.hpp"

namespace expected {

// hello's prompts, and the line that closes its output.
constexpr std::string_view firstPrompt = helloWrites.front();
constexpr std::string_view secondPrompt = helloWrites.at(1);
constexpr std::string_view closingLine = helloWrites.back();
// Both prompts, and all but the closing line, which is still buffered when hello ends.
constexpr std::string_view helloPrompts =
    helloFor3And4.substr(0, firstPrompt.size() + secondPrompt.size());
constexpr std::string_view helloUpToTheResultLine =
    helloFor3And4.substr(0, helloFor3And4.size() - closingLine.size());
// tarvo's first two lines, each flushed by itself.
constexpr std::size_t tarvoLinesOneAndTwo = tarvoWrites.at(0).size() + tarvoWrites.at(1).size();

// Everything hello writes when the result line shows `sum`, and what follows its first prompt.
inline std::string hello(std::string_view sum) {
    return std::string(helloBeforeSum) + std::string(sum) + std::string(helloAfterSum);
}
inline std::string helloAfterTheFirstPrompt(std::string_view sum) {
    return hello(sum).substr(firstPrompt.size());
}

}  // namespace expected
