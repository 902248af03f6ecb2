// Starting the built tool (POSIX): the one fork and exec behind RunTool() and
// the tests' Process (posix_process.h). The child starts as from a fresh
// shell, whatever the test runner set: default signal handling, nothing
// blocked, no core file, umask 022 unless asked otherwise. Under an emulator
// (a cross build's tests) the tool starts through it.
//
// No GoogleTest here: the fuzz targets' replay programs build support.cpp too.
#pragma once

#if !defined(_WIN32)
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#if defined(__linux__)
#include <sched.h>
#include <sys/mount.h>
#endif
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support.h"

#if defined(CORVANE_HAS_TOOL_LAUNCHER)
#include "tool_launcher.h"  // an emulator that starts the tool, in cross builds
#else
#define CORVANE_TOOL_LAUNCHER
#endif

extern char** environ;

namespace testsupport {

struct LaunchOptions {
    // Standard output and error: a pipe (of its own, or `sharedOut`), the
    // null device, or descriptor 1 closed (standard error left as it is).
    enum class Out { Pipe, Null, Closed };

    std::string cwd;  // empty: this process's
    std::string tool{};  // the program to start; empty: the built tool
    // Environment changes, in order: name and value, or no value to remove it.
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    Out out = Out::Pipe;
    int sharedOut = -1;        // Out::Pipe: this descriptor instead of a pipe of its own
    int pipeSize = 0;          // Linux: the pipe's capacity, when set
    bool nonBlocking = false;  // O_NONBLOCK on the tool's end of the pipe
    std::vector<int> alsoClosed;  // descriptors closed in the child besides
    mode_t mask = 022;
    long long fileSizeLimit = -1;  // RLIMIT_FSIZE, when set (SIGXFSZ at its default)
    long long addressSpace = -1;   // RLIMIT_AS, when set
    long long openFiles = -1;      // RLIMIT_NOFILE, when set
    long long user = -1;           // run as this user and group id (needs root), when set
    // Linux, as root: the tool sees a /dev of its own, empty (a tmpfs in a
    // mount namespace of its own), so no null device. Exit status 125 when
    // that cannot be made here.
    bool emptyDev = false;
};

struct Launched {
    pid_t pid = -1;
    int out = -1;  // the read end of the tool's own output pipe, or -1
};

// This process's environment with `changes` made, as "NAME=value" strings.
inline std::vector<std::string> ChangedEnvironment(
    const std::vector<std::pair<std::string, std::optional<std::string>>>& changes) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    for (const auto& [name, value] : changes) {
        const std::string prefix = name + "=";
        std::vector<std::string> kept;
        for (std::string& entry : env)
            if (entry.compare(0, prefix.size(), prefix) != 0) kept.push_back(std::move(entry));
        if (value) kept.push_back(prefix + *value);
        env = std::move(kept);
    }
    return env;
}

// Starts the tool with `args` (the program name is added) without waiting for
// it. Everything the child needs is made before the fork: between fork and
// exec it makes only system calls, so that a test with threads may start it.
inline Launched Launch(const std::vector<std::string>& args, const LaunchOptions& o) {
    std::vector<std::string> argStrings{CORVANE_TOOL_LAUNCHER};
    argStrings.push_back(o.tool.empty() ? ToolPath() : o.tool);
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<std::string> envStrings = ChangedEnvironment(o.env);
    std::vector<char*> argv, envp;
    for (auto& s : argStrings) argv.push_back(s.data());
    for (auto& s : envStrings) envp.push_back(s.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);

    int fds[2] = {-1, -1};
    if (o.out == LaunchOptions::Out::Pipe && o.sharedOut < 0) {
        if (pipe(fds) != 0) throw std::runtime_error("pipe: " + std::string(std::strerror(errno)));
        // Not inherited by the other tools started meanwhile.
        fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        fcntl(fds[1], F_SETFD, FD_CLOEXEC);
#if defined(F_SETPIPE_SZ)
        if (o.pipeSize > 0) fcntl(fds[1], F_SETPIPE_SZ, o.pipeSize);
#endif
        // As an event loop leaves a pipe it shares: the tool's writes may
        // fail with EAGAIN whenever the pipe is full.
        if (o.nonBlocking) fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    }
    const int toolOut = o.sharedOut >= 0 ? o.sharedOut : fds[1];
    const int null = o.out == LaunchOptions::Out::Null ? open("/dev/null", O_WRONLY | O_CLOEXEC) : -1;
    if (o.out == LaunchOptions::Out::Null && null < 0)
        throw std::runtime_error("/dev/null: " + std::string(std::strerror(errno)));

    const pid_t pid = fork();
    if (pid < 0) {
        const std::string why = std::strerror(errno);
        for (int fd : {fds[0], fds[1], null})
            if (fd >= 0) close(fd);
        throw std::runtime_error("fork: " + why);
    }
    if (pid == 0) {
        struct sigaction byDefault {};
        byDefault.sa_handler = SIG_DFL;
        sigemptyset(&byDefault.sa_mask);
        for (int s = 1; s < NSIG; ++s) sigaction(s, &byDefault, nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        struct rlimit noCore {};
        setrlimit(RLIMIT_CORE, &noCore);
        // A limit when one is asked for (a negative value: none).
        const auto limit = [](int resource, long long value) {
            if (value < 0) return;
            struct rlimit r {};
            r.rlim_cur = r.rlim_max = static_cast<rlim_t>(value);
            setrlimit(resource, &r);
        };
        limit(RLIMIT_FSIZE, o.fileSizeLimit);
        limit(RLIMIT_AS, o.addressSpace);
        limit(RLIMIT_NOFILE, o.openFiles);
        if (o.emptyDev) {
#if defined(__linux__)
            if (unshare(CLONE_NEWNS) != 0 ||
                mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount("corvane-test", "/dev", "tmpfs", 0, "size=64k") != 0) {
                _exit(125);
            }
#else
            _exit(125);
#endif
        }
        if (o.user >= 0) {
            const gid_t group = static_cast<gid_t>(o.user);
            if (setgroups(0, nullptr) != 0 || setgid(group) != 0 ||
                setuid(static_cast<uid_t>(o.user)) != 0) {
                _exit(126);
            }
        }
        umask(o.mask);
        if (!o.cwd.empty() && chdir(o.cwd.c_str()) != 0) _exit(126);
        switch (o.out) {
            case LaunchOptions::Out::Pipe:
                dup2(toolOut, 1);
                dup2(toolOut, 2);
                break;
            case LaunchOptions::Out::Null:
                dup2(null, 1);
                dup2(null, 2);
                break;
            case LaunchOptions::Out::Closed:
                close(1);
                break;
        }
        for (int fd : o.alsoClosed) close(fd);
        // Nothing else of this process's reaches the tool (a test runner may
        // leave descriptors open across exec): it starts with 0-2 alone, so
        // that limits on descriptors count the tool's own.
        for (int fd = 3; fd < 1024; ++fd) close(fd);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    if (fds[1] >= 0) close(fds[1]);
    if (null >= 0) close(null);
    return {pid, fds[0]};
}

// Everything left to read from `fd`, to its end.
inline std::string ReadAll(int fd) {
    std::string all;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return all;
        all.append(buffer, static_cast<std::size_t>(n));
    }
}

// Waits for the child `pid` to end; its wait status.
inline int WaitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return status;
}

}  // namespace testsupport

#endif  // !_WIN32
