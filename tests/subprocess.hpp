// Runs a program as a child process with its standard streams under the test's control, so that
// tests see the bytes, the flush points and the exit status a user would.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace subprocess {

// Whether this build has the sanitizers, whose runtime is in the programs too.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
constexpr bool sanitized = __has_feature(address_sanitizer);
#else
constexpr bool sanitized = false;
#endif

using std::chrono::milliseconds;

// Where the child's standard output goes.
enum class Output {
    pipe,            // a pipe that the test reads
    file,            // a regular file, read once the child has ended
    terminal,        // a pseudo-terminal in raw mode, so that the bytes pass unchanged
    hungUpTerminal,  // a pseudo-terminal whose other side is closed: every write fails with EIO
    full,            // /dev/full: every write fails with ENOSPC
    closed,          // descriptor 1 is not open
    brokenPipe,      // a pipe whose reading end is already closed
};

// Where the child's standard input comes from.
enum class Input {
    pipe,             // a pipe that the test writes to
    closed,           // descriptor 0 is not open
    directory,        // a directory: a read fails with EISDIR
    writeOnly,        // a file opened for writing only: a read fails with EBADF
    nonBlockingPipe,  // a pipe that holds the input at the start and whose writer stays
                      // open: a read past the input fails with EAGAIN
};

struct Options {
    Output output = Output::pipe;
    Input input = Input::pipe;
    // Limits for the child alone: no file it writes may grow past `fileCap` bytes (a write beyond
    // fails with EFBIG), and its address space may not grow past `addressSpaceCap` bytes.
    std::optional<std::size_t> fileCap = std::nullopt;
    std::optional<std::size_t> addressSpaceCap = std::nullopt;
    // A command that runs the program, such as strace with its options.
    std::vector<std::string> runUnder = {};
};

// What to start: the command that runs the program (the program, or a launcher and its words
// before it), and the options for it.
struct Launch {
    std::vector<std::string> command;
    Options options;
};

struct Outcome {
    std::string out;
    std::string err;
    int status = -1;  // the exit status, or 128 + the signal that ended the child
};

// A descriptor that is closed when it is let go.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd& operator=(Fd&& other) noexcept;

    [[nodiscard]] int get() const { return fd_; }
    [[nodiscard]] bool open() const { return fd_ >= 0; }
    void reset();

private:
    int fd_ = -1;
};

class Child {
public:
    // `preloaded` is what an Input::nonBlockingPipe holds when the program starts.
    explicit Child(const Launch& launch, std::string_view preloaded = {});
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    Child(Child&&) = delete;
    Child& operator=(Child&&) = delete;

    // Writes to the child's standard input, which stays open until closeInput or finish.
    void write(std::string_view text);
    void closeInput();

    // Standard output that arrives within `timeout`: returns as soon as `count` bytes have come
    // or the output has ended, whichever is first.
    std::string read(std::size_t count, milliseconds timeout);

    // Closes standard input, collects everything still to come and waits for the child's end.
    // Throws if the child has not ended within `timeout`.
    Outcome finish(milliseconds timeout);

private:
    // Takes what the pipes have, waiting until `deadline` at most; false once it has passed.
    bool pump(std::chrono::steady_clock::time_point deadline);

    pid_t pid_ = -1;
    Fd input_;     // where the test writes standard input
    Fd heldOpen_;  // the writing end of the pipe, for Input::nonBlockingPipe
    Fd out_;       // where the test reads standard output: a pipe, or a terminal's other side
    Fd err_;
    Fd file_;  // the file behind standard output, for Output::file
    std::string outBuffer_;
    std::string errBuffer_;
};

// Runs the launch with `text` as its whole standard input.
Outcome run(const Launch& launch, std::string_view text = {});

}  // namespace subprocess
