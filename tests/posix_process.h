// The built tool started as a build system starts it (POSIX): without
// waiting for it, its standard output a pipe the test reads, or not.
#pragma once

#if !defined(_WIN32)
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "process_launcher.h"
#include "support.h"

namespace testsupport {

inline std::string Describe(int status) {
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

// The tool started as a build system starts it, without waiting for it, with
// the dates fixed by SOURCE_DATE_EPOCH (Options::env may change them).
class Process {
public:
    using Out = LaunchOptions::Out;
    using Options = LaunchOptions;

    Process(const std::vector<std::string>& args, Options o) {
        o.env.insert(o.env.begin(), {"SOURCE_DATE_EPOCH", std::string("1700000000")});
        const Launched tool = Launch(args, o);
        pid_ = tool.pid;
        read_ = tool.out;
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
