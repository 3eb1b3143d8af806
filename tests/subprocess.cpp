#include "subprocess.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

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

// Sets the soft RLIMIT_FSIZE for as long as it lives. posix_spawn has no way to give a limit to
// the child alone, so the test takes it on just around the spawn, and the child inherits it.
class FileSizeLimit {
public:
    explicit FileSizeLimit(std::optional<std::size_t> cap) {
        if (!cap) {
            return;
        }
        if (::getrlimit(RLIMIT_FSIZE, &saved_) != 0) {
            fail("getrlimit");
        }
        rlimit capped = saved_;
        capped.rlim_cur = static_cast<rlim_t>(*cap);
        if (::setrlimit(RLIMIT_FSIZE, &capped) != 0) {
            fail("setrlimit");
        }
        active_ = true;
    }
    ~FileSizeLimit() {
        if (active_) {
            ::setrlimit(RLIMIT_FSIZE, &saved_);
        }
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    FileSizeLimit(FileSizeLimit&&) = delete;
    FileSizeLimit& operator=(FileSizeLimit&&) = delete;

private:
    rlimit saved_{};
    bool active_ = false;
};

}  // namespace

Child::Child(const std::string& program, Output output, Input input,
             std::optional<std::size_t> fileCap) {
    (void)std::signal(SIGPIPE, SIG_IGN);
    (void)std::signal(SIGXFSZ, SIG_IGN);
    SpawnSetup setup(fileCap.has_value());

    const auto in = makePipe();
    if (input == Input::pipe) {
        setup.redirect(in[0], STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addclose(&setup.actions, STDIN_FILENO);
    }
    const auto err = makePipe();
    setup.redirect(err[1], STDERR_FILENO);

    int outWriter = -1;
    switch (output) {
        case Output::pipe:
        case Output::brokenPipe: {
            const auto out = makePipe();
            out_ = out[0];
            outWriter = out[1];
            if (output == Output::brokenPipe) {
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

    std::array<char*, 2> argv{const_cast<char*>(program.c_str()), nullptr};
    int spawned = 0;
    {
        const FileSizeLimit limit(fileCap);
        spawned = ::posix_spawn(&pid_, program.c_str(), &setup.actions, &setup.attributes,
                                argv.data(), environ);
    }

    // Only the child keeps its ends of the pipes.
    ::close(in[0]);
    ::close(err[1]);
    if (outWriter >= 0) {
        ::close(outWriter);
    }
    input_ = in[1];
    err_ = err[0];
    if (spawned != 0) {
        pid_ = -1;
        closeFd(input_);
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

Outcome run(const std::string& program, std::string_view text, Output output, Input input,
            std::optional<std::size_t> fileCap) {
    Child child(program, output, input, fileCap);
    child.write(text);
    return child.finish(milliseconds(30'000));
}

}  // namespace subprocess
