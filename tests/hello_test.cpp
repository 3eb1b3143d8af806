#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "expected.hpp"
#include "programs.hpp"
#include "subprocess.hpp"

namespace {

using namespace std::chrono_literals;
using subprocess::Input;
using subprocess::Output;

struct InputCase {
    const char* name;
    std::string_view input;
    const char* sum;  // as the result line shows it
    Input kind = Input::pipe;
    const char* diagnostic = "";  // with one, the exit status is 1
};

class HelloInput : public testing::TestWithParam<InputCase> {};

TEST_P(HelloInput, WritesAllFourLines) {
    const auto& c = GetParam();
    const auto outcome =
        subprocess::run(programs::launch(programs::Program::hello, {.input = c.kind}), c.input);
    EXPECT_EQ(outcome.out, expected::hello(c.sum)) << "input: " << testing::PrintToString(c.input);
    EXPECT_EQ(outcome.err, c.diagnostic);
    EXPECT_EQ(outcome.status, std::string_view(c.diagnostic).empty() ? 0 : 1);
}

constexpr InputCase inputCases[] = {
    {"NumbersOnTwoLines", "3\n4\n", "7"},
    {"NumbersOnOneLine", "3 4\n", "7"},
    {"CrlfLineEnds", "3\r\n4\r\n", "7"},
    {"OtherWhiteSpaceAndNoFinalLineEnd", "\t\v\f 3\r\n\n \t4", "7"},
    {"NegativeNumber", "-5\n2\n", "-3"},
    {"PlusSignAndLeadingZerosAreDecimal", "+8\n007\n", "15"},
    {"WrapsUpward", "2147483647\n1\n", "-2147483648"},
    {"WrapsDownward", "-2147483648\n-1\n", "2147483647"},
    // An out-of-range number stores the nearest limit and fails the stream, so the second read
    // stores nothing and the number after it is never taken.
    {"FirstAboveRangeStoresMaximum", "2147483648\n5\n", "2147483647"},
    {"FirstBelowRangeStoresMinimum", "-99999999999999999999\n5\n", "-2147483648"},
    {"SecondAboveRangeStoresMaximumAndWraps", "1\n99999999999\n", "-2147483648"},
    {"TextAfterTheSecondNumberIsNotRead", "3 4five 6\n", "7"},
    {"WordAsSecondNumber", "5\nfive\n", "5"},
    {"WordAsFirstNumber", "five\n4\n", "0"},
    {"SignWithoutDigits", "-\n4\n", "0"},
    {"HexadecimalIsNotRead", "0x1F\n2\n", "0"},
    {"SingleNumberThenEndOfInput", "42", "42"},
    {"EmptyInput", "", "0"},
    // Input that cannot be read at all is no end of input: it is reported, after all four lines.
    {"UnreadableDirectory", "", "0", Input::directory, "hello: read error: Is a directory\n"},
    {"UnreadableClosedInput", "", "0", Input::closed, "hello: read error: Bad file descriptor\n"},
    {"UnreadableWriteOnlyInput", "", "0", Input::writeOnly,
     "hello: read error: Bad file descriptor\n"},
    {"UnreadableEmptyNonBlockingPipe", "", "0", Input::nonBlockingPipe,
     "hello: read error: Resource temporarily unavailable\n"},
    // The input fails at the second read: the first number counts, and the failure is reported.
    {"UnreadableAfterTheFirstNumber", "3\n", "3", Input::nonBlockingPipe,
     "hello: read error: Resource temporarily unavailable\n"},
};

INSTANTIATE_TEST_SUITE_P(Hello, HelloInput, testing::ValuesIn(inputCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Input that cannot be read fails hello, with its reason, wherever its output goes; all four
// lines are written all the same.
struct ReadErrorCase {
    const char* name;
    Input input;
    std::string_view preloaded;  // what a non-blocking pipe holds
    const char* sum;
    const char* reason;
};

constexpr ReadErrorCase readErrorCases[] = {
    {"Directory", Input::directory, "", "0", "Is a directory"},
    {"ClosedInput", Input::closed, "", "0", "Bad file descriptor"},
    {"WriteOnlyInput", Input::writeOnly, "", "0", "Bad file descriptor"},
    {"EmptyNonBlockingPipe", Input::nonBlockingPipe, "", "0", "Resource temporarily unavailable"},
    {"NonBlockingPipeDryAfterANumber", Input::nonBlockingPipe, "3\n", "3",
     "Resource temporarily unavailable"},
};

class HelloReadError
    : public testing::TestWithParam<std::tuple<ReadErrorCase, std::pair<const char*, Output>>> {};

TEST_P(HelloReadError, FailsWithStatus1AfterAllFourLines) {
    const auto& [c, output] = GetParam();
    const auto outcome = subprocess::run(
        programs::launch(programs::Program::hello, {.output = output.second, .input = c.input}),
        c.preloaded);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, std::string("hello: read error: ") + c.reason + "\n");
    EXPECT_EQ(outcome.out, expected::hello(c.sum));
}

INSTANTIATE_TEST_SUITE_P(
    Hello, HelloReadError,
    testing::Combine(testing::ValuesIn(readErrorCases),
                     testing::Values(std::pair{"ToAPipe", Output::pipe},
                                     std::pair{"ToAFile", Output::file},
                                     std::pair{"ToATerminal", Output::terminal})),
    [](const auto& row) {
        return std::string(std::get<0>(row.param).name) + std::get<1>(row.param).first;
    });

class HelloOutput : public testing::TestWithParam<Output> {};

TEST_P(HelloOutput, IsExactlyItsFourLines) {
    const auto outcome = subprocess::run(
        programs::launch(programs::Program::hello, {.output = GetParam()}), "3\n4\n");
    EXPECT_EQ(outcome.out, expected::helloFor3And4);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
}

INSTANTIATE_TEST_SUITE_P(Hello, HelloOutput, testing::Values(Output::file, Output::terminal),
                         [](const auto& row) {
                             return row.param == Output::file ? "ToAFile" : "ToATerminal";
                         });

// A number is read digit by digit without keeping the digits, so memory stays the same however
// long it is. A library that kept them would fail its allocation here and read 0.
TEST(Hello, ReadsAHugeNumberInBoundedMemory) {
    if (subprocess::sanitized) {
        GTEST_SKIP() << "AddressSanitizer reserves far more address space than the limit";
    }
    std::string digits;
    digits.resize(20'000'000, '9');
    const auto outcome =
        subprocess::run(programs::launch(programs::Program::hello, {.addressSpaceCap = 32U << 20U}),
                        digits + "\n1\n");
    EXPECT_EQ(outcome.out, expected::hello("2147483647"));
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
}

// Standard input stays open, as a terminal's would, and standard output is a pipe, which the
// library buffers fully: a prompt shows only if the read itself flushes it.
constexpr auto arrives = 10'000ms;  // generous, for slow sanitizer builds
constexpr auto quiet = 300ms;       // long enough for a wrongly eager program to show itself

TEST(HelloSession, ShowsEachPromptBeforeWaitingForItsNumber) {
    subprocess::Child hello(programs::launch(programs::Program::hello));
    EXPECT_EQ(hello.read(expected::firstPrompt.size(), arrives), expected::firstPrompt);
    EXPECT_EQ(hello.read(1, quiet), "") << "went on before the first number was given";

    hello.write("3\n");
    EXPECT_EQ(hello.read(expected::secondPrompt.size(), arrives), expected::secondPrompt);
    EXPECT_EQ(hello.read(1, quiet), "") << "went on before the second number was given";

    hello.write("4\n");
    const auto rest = expected::helloFor3And4.substr(expected::helloPrompts.size());
    EXPECT_EQ(hello.read(rest.size(), arrives), rest);
    const auto outcome = hello.finish(arrives);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
}

struct SessionCase {
    const char* name;
    std::string_view typed;  // the whole input, sent after the first prompt
    const char* sum;         // as the result line then shows it
};

class HelloSessionEnd : public testing::TestWithParam<SessionCase> {};

// Once the input can tell no more, hello writes the rest and ends while standard input is still
// open: it waits for nothing it does not need.
TEST_P(HelloSessionEnd, EndsWithoutWaitingForMoreInput) {
    const auto& c = GetParam();
    subprocess::Child hello(programs::launch(programs::Program::hello));
    EXPECT_EQ(hello.read(expected::firstPrompt.size(), arrives), expected::firstPrompt);

    hello.write(c.typed);
    // read returns early only when the output ends, and the output ends only when hello does.
    EXPECT_EQ(hello.read(1000, arrives), expected::helloAfterTheFirstPrompt(c.sum))
        << "typed: " << testing::PrintToString(c.typed);
    const auto outcome = hello.finish(arrives);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
}

constexpr SessionCase sessionCases[] = {
    {"AfterAWordAsFirstNumber", "three\n", "0"},
    // The blank ends the second number; nothing after it, not even a line end, is waited for.
    {"AfterTheSecondNumberWithoutALineEnd", "3 4 ", "7"},
};

INSTANTIATE_TEST_SUITE_P(Hello, HelloSessionEnd, testing::ValuesIn(sessionCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
