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
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "programs.hpp"

extern char** environ;

namespace subprocess {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

void closeFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

std::array<int, 2> makePipe() {
    std::array<int, 2> ends{};
    if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
        fail("pipe2");
    }
    return ends;
}

// Appends what one read of `fd` gives; closes `fd` at its end.
void takeChunk(int& fd, std::string& into) {
    std::array<char, 4096> chunk{};
    const ssize_t got = ::read(fd, chunk.data(), chunk.size());
    if (got > 0) {
        into.append(chunk.data(), static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
        closeFd(fd);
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

    void redirect(int fd, int target) { posix_spawn_file_actions_adddup2(&actions, fd, target); }
};

// The other side of a new pseudo-terminal, and the terminal itself for the child. Raw mode passes
// bytes unchanged: the line discipline would otherwise write each line feed as CR LF.
std::array<int, 2> makeTerminal() {
    std::array<int, 2> sides{};
    sides[0] = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (sides[0] < 0 || ::grantpt(sides[0]) != 0 || ::unlockpt(sides[0]) != 0) {
        fail("posix_openpt");
    }
    std::array<char, 64> name{};
    if (::ptsname_r(sides[0], name.data(), name.size()) != 0) {
        fail("ptsname_r");
    }
    sides[1] = ::open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios mode{};
    if (sides[1] < 0 || ::tcgetattr(sides[1], &mode) != 0) {
        fail("open the terminal");
    }
    ::cfmakeraw(&mode);
    if (::tcsetattr(sides[1], TCSANOW, &mode) != 0) {
        fail("tcsetattr");
    }
    return sides;
}

// The child's standard input, other than a pipe that the test writes to.
int openInput(Input input) {
    int fd = -1;
    switch (input) {
        case Input::directory:
            fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            break;
        case Input::writeOnly:
            fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
            break;
        default:
            return -1;
    }
    if (fd < 0) {
        fail("open the input");
    }
    return fd;
}

// The command line: whatever the program runs under, then prlimit for the limits, then the
// launcher of a program built for another machine, then the program. posix_spawn has no way to
// give a limit to the child alone.
std::vector<std::string> commandLine(const std::string& program, const Options& options) {
    std::vector<std::string> command = options.runUnder;
    const auto& launcher = programs::launcher();
    // A limit of the address space would limit the emulator too, which needs far more than the
    // program; qemu-user gives the program as much as QEMU_RESERVED_VA says, its own stack and
    // the addresses below the program's included.
    const bool emulated = !launcher.empty();
    if (options.addressSpaceCap && emulated) {
        command.insert(command.end(),
                       {"env", "QEMU_RESERVED_VA=" + std::to_string(*options.addressSpaceCap +
                                                                    programs::launcherReserve())});
    }
    const bool capsAddressSpace = options.addressSpaceCap && !emulated;
    if (options.fileCap || capsAddressSpace) {
        command.emplace_back("prlimit");
        if (options.fileCap) {
            command.push_back("--fsize=" + std::to_string(*options.fileCap));
        }
        if (capsAddressSpace) {
            command.push_back("--as=" + std::to_string(*options.addressSpaceCap));
        }
        command.emplace_back("--");
    }
    command.insert(command.end(), launcher.begin(), launcher.end());
    command.push_back(program);
    return command;
}

}  // namespace

Child::Child(const std::string& program, const Options& options, std::string_view preloaded) {
    (void)std::signal(SIGPIPE, SIG_IGN);
    (void)std::signal(SIGXFSZ, SIG_IGN);
    SpawnSetup setup(options.fileCap.has_value());

    const auto in = makePipe();
    const int otherInput = openInput(options.input);
    switch (options.input) {
        case Input::pipe:
            setup.redirect(in[0], STDIN_FILENO);
            break;
        case Input::nonBlockingPipe:
            if (::fcntl(in[0], F_SETFL, O_NONBLOCK) != 0) {
                fail("fcntl O_NONBLOCK");
            }
            // All of it is there before the program starts, so that nothing depends on timing.
            if (::write(in[1], preloaded.data(), preloaded.size()) !=
                static_cast<ssize_t>(preloaded.size())) {
                fail("preload the pipe");
            }
            setup.redirect(in[0], STDIN_FILENO);
            break;
        case Input::closed:
            posix_spawn_file_actions_addclose(&setup.actions, STDIN_FILENO);
            break;
        case Input::directory:
        case Input::writeOnly:
            setup.redirect(otherInput, STDIN_FILENO);
            break;
    }
    const auto err = makePipe();
    setup.redirect(err[1], STDERR_FILENO);

    int outWriter = -1;
    switch (options.output) {
        case Output::pipe:
        case Output::brokenPipe: {
            const auto out = makePipe();
            out_ = out[0];
            outWriter = out[1];
            if (options.output == Output::brokenPipe) {
                closeFd(out_);
            }
            break;
        }
        case Output::terminal:
        case Output::hungUpTerminal: {
            const auto sides = makeTerminal();
            out_ = sides[0];
            outWriter = sides[1];
            if (options.output == Output::hungUpTerminal) {
                closeFd(out_);
            }
            break;
        }
        case Output::file:
            file_ = ::memfd_create("stdout", MFD_CLOEXEC);
            if (file_ < 0) {
                fail("memfd_create");
            }
            outWriter = ::fcntl(file_, F_DUPFD_CLOEXEC, 0);
            break;
        case Output::full:
            outWriter = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
            if (outWriter < 0) {
                fail("open /dev/full");
            }
            break;
        case Output::closed:
            posix_spawn_file_actions_addclose(&setup.actions, STDOUT_FILENO);
            break;
    }
    if (outWriter >= 0) {
        setup.redirect(outWriter, STDOUT_FILENO);
    }

    std::vector<std::string> command = commandLine(program, options);
    std::vector<char*> argv;
    argv.reserve(command.size() + 1);
    for (auto& word : command) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const int spawned =
        ::posix_spawnp(&pid_, argv[0], &setup.actions, &setup.attributes, argv.data(), environ);

    // Only the child keeps its ends of the pipes, and its terminal.
    ::close(in[0]);
    ::close(err[1]);
    if (outWriter >= 0) {
        ::close(outWriter);
    }
    if (otherInput >= 0) {
        ::close(otherInput);
    }
    // A pipe that must run dry without ending stays open, or the child would read its end.
    (options.input == Input::nonBlockingPipe ? heldOpen_ : input_) = in[1];
    err_ = err[0];
    if (spawned != 0) {
        pid_ = -1;
        closeFd(input_);
        closeFd(heldOpen_);
        closeFd(err_);
        closeFd(out_);
        closeFd(file_);
        throw std::system_error(spawned, std::generic_category(), "posix_spawn " + program);
    }
}

Child::~Child() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    closeFd(input_);
    closeFd(heldOpen_);
    closeFd(out_);
    closeFd(err_);
    closeFd(file_);
}

void Child::write(std::string_view text) {
    while (!text.empty() && input_ >= 0) {
        const ssize_t written = ::write(input_, text.data(), text.size());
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
    closeFd(input_);
}

bool Child::pump(Clock::time_point deadline) {
    std::array<pollfd, 2> fds{pollfd{out_, POLLIN, 0}, pollfd{err_, POLLIN, 0}};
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
    while (outBuffer_.size() < count && out_ >= 0 && pump(deadline)) {
    }
    const std::size_t taken = std::min(count, outBuffer_.size());
    std::string result = outBuffer_.substr(0, taken);
    outBuffer_.erase(0, taken);
    return result;
}

Outcome Child::finish(milliseconds timeout) {
    closeInput();
    const auto deadline = Clock::now() + timeout;
    while ((out_ >= 0 || err_ >= 0) && pump(deadline)) {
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

    Outcome outcome;
    if (file_ >= 0 && ::lseek(file_, 0, SEEK_SET) != 0) {
        fail("lseek");
    }
    while (file_ >= 0) {
        takeChunk(file_, outBuffer_);
    }
    outcome.out = std::move(outBuffer_);
    outcome.err = std::move(errBuffer_);
    outcome.status = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    return outcome;
}

Outcome run(const std::string& program, std::string_view text, const Options& options) {
    const bool preload = options.input == Input::nonBlockingPipe;
    Child child(program, options, preload ? text : std::string_view());
    if (!preload) {
        child.write(text);
    }
    return child.finish(milliseconds(30'000));
}

}  // namespace subprocess
