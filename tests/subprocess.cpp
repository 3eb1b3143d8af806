#include "subprocess.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace subprocess {

Fd& Fd::operator=(Fd&& other) noexcept {
    if (this != &other) {
        reset();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void Fd::reset() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

Fd opened(const char* path, int flags) {
    Fd fd(::open(path, flags | O_CLOEXEC));
    if (!fd.open()) {
        fail(std::string("open ") + path);
    }
    return fd;
}

// A standard stream of the child's: what the child gets as its descriptor (none: it is closed
// there), and what the test keeps of it.
struct Stream {
    Fd child = Fd();
    Fd ours = Fd();  // where the test writes the input or reads the output
    Fd heldOpen =
        Fd();        // a pipe's writing end that must stay open, or the child would read its end
    Fd file = Fd();  // the file behind the output, which the test reads at the end
};

struct Pipe {
    Fd reader;
    Fd writer;
};

Pipe makePipe() {
    std::array<int, 2> ends{};
    if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
        fail("pipe2");
    }
    return {.reader = Fd(ends[0]), .writer = Fd(ends[1])};
}

struct Terminal {
    Fd ours;   // the test's side
    Fd child;  // the child's
};

// A new pseudo-terminal. Raw mode passes bytes unchanged: the
// line discipline would otherwise write each line feed as CR LF.
Terminal makeTerminal() {
    Fd ours(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!ours.open() || ::grantpt(ours.get()) != 0 || ::unlockpt(ours.get()) != 0) {
        fail("a terminal for the test: posix_openpt (a chroot needs /dev/pts and /dev/ptmx)");
    }
    std::array<char, 64> name{};
    if (::ptsname_r(ours.get(), name.data(), name.size()) != 0) {
        fail("ptsname_r");
    }
    Fd child = opened(name.data(), O_RDWR | O_NOCTTY);
    termios mode{};
    if (::tcgetattr(child.get(), &mode) != 0) {
        fail("tcgetattr");
    }
    ::cfmakeraw(&mode);
    if (::tcsetattr(child.get(), TCSANOW, &mode) != 0) {
        fail("tcsetattr");
    }
    return {.ours = std::move(ours), .child = std::move(child)};
}

Stream inputPipe() {
    Pipe pipe = makePipe();
    return {.child = std::move(pipe.reader), .ours = std::move(pipe.writer)};
}

// All of the input is there before the program starts, so that nothing depends on timing.
Stream nonBlockingInputPipe(std::string_view preloaded) {
    Pipe pipe = makePipe();
    if (::fcntl(pipe.reader.get(), F_SETFL, O_NONBLOCK) != 0) {
        fail("fcntl O_NONBLOCK");
    }
    if (::write(pipe.writer.get(), preloaded.data(), preloaded.size()) !=
        static_cast<ssize_t>(preloaded.size())) {
        fail("preload the pipe");
    }
    return {.child = std::move(pipe.reader), .heldOpen = std::move(pipe.writer)};
}

Stream input(Input kind, std::string_view preloaded) {
    switch (kind) {
        case Input::pipe:
            return inputPipe();
        case Input::nonBlockingPipe:
            return nonBlockingInputPipe(preloaded);
        case Input::directory:
            return {.child = opened("/", O_RDONLY | O_DIRECTORY)};
        case Input::writeOnly:
            return {.child = opened("/dev/null", O_WRONLY)};
        case Input::closed:
            break;
    }
    return {};
}

Stream outputPipe(bool broken) {
    Pipe pipe = makePipe();
    if (broken) {
        pipe.reader.reset();
    }
    return {.child = std::move(pipe.writer), .ours = std::move(pipe.reader)};
}

Stream outputTerminal(bool hungUp) {
    Terminal terminal = makeTerminal();
    if (hungUp) {
        terminal.ours.reset();
    }
    return {.child = std::move(terminal.child), .ours = std::move(terminal.ours)};
}

Stream outputFile() {
    Fd file(::memfd_create("stdout", MFD_CLOEXEC));
    if (!file.open()) {
        fail("memfd_create");
    }
    Fd child(::fcntl(file.get(), F_DUPFD_CLOEXEC, 0));
    return {.child = std::move(child), .file = std::move(file)};
}

Stream output(Output kind) {
    switch (kind) {
        case Output::pipe:
        case Output::brokenPipe:
            return outputPipe(kind == Output::brokenPipe);
        case Output::terminal:
        case Output::hungUpTerminal:
            return outputTerminal(kind == Output::hungUpTerminal);
        case Output::file:
            return outputFile();
        case Output::full:
            return {.child = opened("/dev/full", O_WRONLY)};
        case Output::closed:
            break;
    }
    return {};
}

// Appends what one read of `fd` gives; closes `fd` at its end.
void takeChunk(Fd& fd, std::string& into) {
    std::array<char, 4096> chunk{};
    const ssize_t got = ::read(fd.get(), chunk.data(), chunk.size());
    if (got > 0) {
        into.append(chunk.data(), static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
        fd.reset();
    }
}

int millisecondsUntil(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

// Owns what posix_spawn needs, so that every exit path releases it.
struct SpawnSetup {
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attributes{};

    explicit SpawnSetup(bool fileCapped) {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
        // The test ignores SIGPIPE so that writing to an ended child cannot kill it, and SIGXFSZ
        // so that a capped child can inherit that. The child gets the default actions back, as
        // it would from a shell, except that a capped one keeps ignoring SIGXFSZ: a write past
        // the cap then fails with EFBIG instead of killing it.
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        if (!fileCapped) {
            sigaddset(&defaults, SIGXFSZ);
        }
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    ~SpawnSetup() {
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    SpawnSetup(SpawnSetup&&) = delete;
    SpawnSetup& operator=(SpawnSetup&&) = delete;

    // The child's descriptor `target` is `stream`'s, or closed.
    void give(const Stream& stream, int target) {
        if (stream.child.open()) {
            posix_spawn_file_actions_adddup2(&actions, stream.child.get(), target);
        } else {
            posix_spawn_file_actions_addclose(&actions, target);
        }
    }
};

// The command line: whatever the program runs under, then prlimit for the limits, then the
// launch's command. posix_spawn has no way to give a limit to the child alone.
std::vector<std::string> commandLine(const Launch& launch) {
    const auto& options = launch.options;
    std::vector<std::string> command = options.runUnder;
    if (options.fileCap || options.addressSpaceCap) {
        command.emplace_back("prlimit");
        if (options.fileCap) {
            command.push_back("--fsize=" + std::to_string(*options.fileCap));
        }
        if (options.addressSpaceCap) {
            command.push_back("--as=" + std::to_string(*options.addressSpaceCap));
        }
        command.emplace_back("--");
    }
    command.insert(command.end(), launch.command.begin(), launch.command.end());
    return command;
}

}  // namespace

Child::Child(const Launch& launch, std::string_view preloaded) {
    (void)std::signal(SIGPIPE, SIG_IGN);
    (void)std::signal(SIGXFSZ, SIG_IGN);
    const auto& options = launch.options;
    SpawnSetup setup(options.fileCap.has_value());
    Stream in = input(options.input, preloaded);
    Stream out = output(options.output);
    Pipe err = makePipe();
    setup.give(in, STDIN_FILENO);
    setup.give(out, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, err.writer.get(), STDERR_FILENO);

    std::vector<std::string> command = commandLine(launch);
    std::vector<char*> argv;
    argv.reserve(command.size() + 1);
    for (auto& word : command) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const int spawned =
        ::posix_spawnp(&pid_, argv[0], &setup.actions, &setup.attributes, argv.data(), environ);
    if (spawned != 0) {
        pid_ = -1;
        throw std::system_error(spawned, std::generic_category(), "posix_spawn " + command[0]);
    }
    // Only the child keeps its ends of the streams; the child's ends close with `in` and `out`.
    input_ = std::move(in.ours);
    heldOpen_ = std::move(in.heldOpen);
    out_ = std::move(out.ours);
    file_ = std::move(out.file);
    err_ = std::move(err.reader);
}

Child::~Child() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

void Child::write(std::string_view text) {
    while (!text.empty() && input_.open()) {
        const ssize_t written = ::write(input_.get(), text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EPIPE) {
                return;  // the child has stopped reading; what it wrote tells the rest
            }
            fail("write to child");
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

void Child::closeInput() {
    input_.reset();
}

bool Child::pump(Clock::time_point deadline) {
    std::array<pollfd, 2> fds{pollfd{out_.get(), POLLIN, 0}, pollfd{err_.get(), POLLIN, 0}};
    if (::poll(fds.data(), fds.size(), millisecondsUntil(deadline)) < 0 && errno != EINTR) {
        fail("poll");
    }
    if (fds[0].revents != 0) {
        takeChunk(out_, outBuffer_);
    }
    if (fds[1].revents != 0) {
        takeChunk(err_, errBuffer_);
    }
    return Clock::now() < deadline;
}

std::string Child::read(std::size_t count, milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (outBuffer_.size() < count && out_.open() && pump(deadline)) {
    }
    const std::size_t taken = std::min(count, outBuffer_.size());
    std::string result = outBuffer_.substr(0, taken);
    outBuffer_.erase(0, taken);
    return result;
}

Outcome Child::finish(milliseconds timeout) {
    closeInput();
    const auto deadline = Clock::now() + timeout;
    while ((out_.open() || err_.open()) && pump(deadline)) {
    }

    int status = 0;
    pid_t ended = 0;
    while ((ended = ::waitpid(pid_, &status, WNOHANG)) == 0 && Clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(5));
    }
    if (ended != pid_) {
        throw std::runtime_error("the program did not end in time");
    }
    pid_ = -1;

    if (file_.open() && ::lseek(file_.get(), 0, SEEK_SET) != 0) {
        fail("lseek");
    }
    while (file_.open()) {
        takeChunk(file_, outBuffer_);
    }
    Outcome outcome;
    outcome.out = std::move(outBuffer_);
    outcome.err = std::move(errBuffer_);
    outcome.status = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    return outcome;
}

Outcome run(const Launch& launch, std::string_view text) {
    const bool preload = launch.options.input == Input::nonBlockingPipe;
    Child child(launch, preload ? text : std::string_view());
    if (!preload) {
        child.write(text);
    }
    return child.finish(milliseconds(30'000));
}

}  // namespace subprocess
