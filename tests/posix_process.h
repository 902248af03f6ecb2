// The built tool started as a build system starts it (POSIX): without
// waiting for it, its standard output a pipe the test reads, or not.
#pragma once

#if !defined(_WIN32)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support.h"

extern char** environ;

namespace testsupport {

inline std::string Describe(int status) {
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

// The tool started as a build system starts it, without waiting for it.
class Process {
public:
    enum class Out { Pipe, Null, Closed };
    struct Options {
        std::string cwd;
        Out out = Out::Pipe;
        std::vector<int> alsoClosed;  // descriptors closed in the child besides
        mode_t mask = 022;
        int pipeSize = 0;  // Linux: the pipe's capacity, when set
        int sharedOut = -1;       // Out::Pipe: this descriptor instead of a pipe of its own
        bool nonBlocking = false;  // O_NONBLOCK on the tool's end of the pipe
        long long addressSpace = -1;  // RLIMIT_AS for the tool, when set
    };

    Process(const std::vector<std::string>& args, const Options& o) {
        std::vector<std::string> argStrings{ToolPath()};
        argStrings.insert(argStrings.end(), args.begin(), args.end());
        std::vector<std::string> envStrings;
        for (char** e = environ; *e != nullptr; ++e)
            if (std::strncmp(*e, "SOURCE_DATE_EPOCH=", 18) != 0) envStrings.emplace_back(*e);
        envStrings.emplace_back("SOURCE_DATE_EPOCH=1700000000");
        std::vector<char*> argv, envp;
        for (auto& s : argStrings) argv.push_back(s.data());
        for (auto& s : envStrings) envp.push_back(s.data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);

        int fds[2] = {-1, -1};
        if (o.out == Out::Pipe && o.sharedOut < 0) {
            if (pipe(fds) != 0) throw std::runtime_error("pipe");
            // Not inherited by the other tools started meanwhile.
            fcntl(fds[0], F_SETFD, FD_CLOEXEC);
            fcntl(fds[1], F_SETFD, FD_CLOEXEC);
#if defined(F_SETPIPE_SZ)
            if (o.pipeSize > 0) fcntl(fds[1], F_SETPIPE_SZ, o.pipeSize);
#endif
            // As an event loop leaves a pipe it shares: the tool's writes
            // may fail with EAGAIN whenever the pipe is full.
            if (o.nonBlocking) fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
        }
        const int toolOut = o.sharedOut >= 0 ? o.sharedOut : fds[1];
        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("fork");
        if (pid_ == 0) {
            // The child starts with default signal handling, whatever the
            // test runner set.
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            for (int s = 1; s < NSIG; ++s) signal(s, SIG_DFL);
            // No core file from the signals that dump one.
            struct rlimit noCore{};
            setrlimit(RLIMIT_CORE, &noCore);
            umask(o.mask);
            if (chdir(o.cwd.c_str()) != 0) _exit(126);
            if (o.out == Out::Pipe) {
                dup2(toolOut, 1);
                dup2(toolOut, 2);
            } else if (o.out == Out::Null) {
                const int null = open("/dev/null", O_WRONLY);
                dup2(null, 1);
                dup2(null, 2);
                close(null);
            } else {
                close(1);
            }
            for (int fd : o.alsoClosed) close(fd);
            if (o.addressSpace >= 0) {
                struct rlimit as{};
                as.rlim_cur = as.rlim_max = static_cast<rlim_t>(o.addressSpace);
                setrlimit(RLIMIT_AS, &as);
            }
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        if (fds[1] >= 0) close(fds[1]);
        read_ = fds[0];
    }
    ~Process() {
        CloseOutput();
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    // The read end of the tool's output pipe (-1 once closed).
    int output() const { return read_; }
    // Stops reading: the tool's next write to its output fails.
    void CloseOutput() {
        if (read_ >= 0) close(read_);
        read_ = -1;
    }
    // One read of what the tool printed (at most `most` bytes); false at its end.
    bool ReadSome(std::size_t most = 65536) {
        char buffer[65536];
        ssize_t n;
        do {
            n = read(read_, buffer, most < sizeof buffer ? most : sizeof buffer);
        } while (n < 0 && errno == EINTR);
        if (n <= 0) return false;
        out.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    // Reads every tool's output to its end, all at once, then waits for each.
    // A tool still running after a minute is killed: the test then fails
    // rather than hangs.
    static void FinishAll(const std::vector<Process*>& tools) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        for (;;) {
            std::vector<pollfd> fds;
            std::vector<Process*> owners;
            for (Process* t : tools) {
                if (t->read_ < 0) continue;
                fds.push_back({t->read_, POLLIN, 0});
                owners.push_back(t);
            }
            if (fds.empty()) break;
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "a tool did not finish; killed";
                for (Process* t : tools) kill(t->pid_, SIGKILL);
            }
            if (poll(fds.data(), fds.size(), 1000) < 0 && errno != EINTR) break;
            for (std::size_t i = 0; i < fds.size(); ++i) {
                if (fds[i].revents != 0 && !owners[i]->ReadSome()) owners[i]->CloseOutput();
            }
        }
        for (Process* t : tools) t->Reap(deadline);
    }
    void Finish() { FinishAll({this}); }
    // Waits for the tool to end without reading its output: a tool held on a
    // full pipe stays there, whatever it would print next. A tool still
    // running after a minute is killed, and the test fails.
    void WaitUnread() { Reap(std::chrono::steady_clock::now() + std::chrono::minutes(1)); }

    std::string out;
    int status = -1;  // the wait status once finished

private:
    void Reap(std::chrono::steady_clock::time_point deadline) {
        while (!reaped_) {
            const pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_ || (r < 0 && errno != EINTR)) {
                reaped_ = true;
                break;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "a tool did not end; killed";
                kill(pid_, SIGKILL);
                deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    pid_t pid_ = -1;
    int read_ = -1;
    bool reaped_ = false;
};


}  // namespace testsupport

#endif  // !_WIN32
