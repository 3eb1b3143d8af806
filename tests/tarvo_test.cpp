#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <iostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "expected.hpp"
#include "programs.hpp"
#include "subprocess.hpp"

// tarvo's own functions, from the same source compiled with its entry point renamed.
int tarvo_main();
int add(int first, int second);
int sumArray(int* values, int count);

namespace {

struct AddCase {
    int first;
    int second;
    int sum;
};

TEST(Add, AddsAndWrapsModulo2To32) {
    const AddCase cases[] = {
        {2, 3, 5},
        {-7, 3, -4},
        {0, 0, 0},
        {INT_MAX, 1, INT_MIN},
        {INT_MIN, -1, INT_MAX},
        {INT_MAX, INT_MAX, -2},
        {INT_MIN, INT_MIN, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(add(c.first, c.second), c.sum) << "add(" << c.first << ", " << c.second << ")";
    }
}

struct SumCase {
    std::vector<int> values;  // exactly the elements the call may read, so ASan sees any overrun
    int count;
    int sum;
};

TEST(SumArray, SumsTheFirstCountElementsAndLeavesThemUnchanged) {
    const SumCase cases[] = {
        {{1, 2, 3, 4, 5, 6}, 6, 21},
        {{1, 2, 3, 4, 5, 6}, 3, 6},
        {{1, 2, 3, 4, 5, 6}, 1, 1},
        {{1, 2, 3, 4, 5, 6}, 0, 0},
        {{1, 2, 3, 4, 5, 6}, -1, 0},
        {{}, 0, 0},
        {{}, -1, 0},
        {{}, INT_MIN, 0},
        {{INT_MAX, 1}, 2, INT_MIN},
        {{INT_MIN, -1}, 2, INT_MAX},
        // Each step wraps on its own: the total comes back into range.
        {{INT_MAX, 1, -1}, 3, INT_MAX},
    };
    for (const auto& c : cases) {
        std::vector<int> values = c.values;
        // An empty row passes a null pointer: nothing may be read when the count is not positive.
        int* first = values.empty() ? nullptr : values.data();
        EXPECT_EQ(sumArray(first, c.count), c.sum)
            << "sumArray(" << testing::PrintToString(c.values) << ", " << c.count << ")";
        EXPECT_EQ(values, c.values) << "the array was written to";
    }
}

// Records what reaches it, split at each flush that passes bytes on.
class FlushRecorder : public std::streambuf {
public:
    std::vector<std::string> flushed;
    std::string pending;

protected:
    int_type overflow(int_type ch) override {
        if (!traits_type::eq_int_type(ch, traits_type::eof())) {
            pending.push_back(traits_type::to_char_type(ch));
        }
        return traits_type::not_eof(ch);
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        pending.append(text, static_cast<std::size_t>(count));
        return count;
    }
    int sync() override {
        if (!pending.empty()) {
            flushed.push_back(pending);
            pending.clear();
        }
        return 0;
    }
};

TEST(Tarvo, FlushesAfterLinesOneTwoAndFourButNotAfterHi) {
    FlushRecorder recorder;
    // tarvo closes its standard output at the end, so the test's own is kept aside meanwhile.
    const int standardOutput = ::dup(STDOUT_FILENO);
    ASSERT_GE(standardOutput, 0);
    std::streambuf* const original = std::cout.rdbuf(&recorder);
    const int status = tarvo_main();
    std::cout.rdbuf(original);
    const bool closed = ::fcntl(STDOUT_FILENO, F_GETFD) == -1 && errno == EBADF;
    ::dup2(standardOutput, STDOUT_FILENO);
    ::close(standardOutput);

    EXPECT_TRUE(closed) << "standard output is still open";
    EXPECT_EQ(status, 0);
    // A flush a write: after lines 1, 2 and 4, and line 3 waits for line 4.
    const std::vector<std::string> flushes(expected::tarvoWrites.begin(),
                                           expected::tarvoWrites.end());
    EXPECT_EQ(recorder.flushed, flushes);
    EXPECT_EQ(recorder.pending, "") << "written but never flushed";
}

class TarvoOutput : public testing::TestWithParam<subprocess::Output> {};

TEST_P(TarvoOutput, IsExactlyTheFourLines) {
    const auto outcome =
        subprocess::run(programs::launch(programs::Program::tarvo, {.output = GetParam()}), {});
    EXPECT_EQ(outcome.out, expected::tarvo);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
}

INSTANTIATE_TEST_SUITE_P(Tarvo, TarvoOutput,
                         testing::Values(subprocess::Output::pipe, subprocess::Output::file,
                                         subprocess::Output::terminal),
                         [](const auto& row) {
                             switch (row.param) {
                                 case subprocess::Output::pipe:
                                     return "ToAPipe";
                                 case subprocess::Output::file:
                                     return "ToAFile";
                                 default:
                                     return "ToATerminal";
                             }
                         });

}  // namespace
