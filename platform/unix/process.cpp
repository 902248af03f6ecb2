// The process on POSIX systems: set-up, the signals that end it, the
// registry of temporary files they remove, the clock, the command line and
// the environment.
#include "platform/process.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {

// The temporary files of this run, for the interrupt handler to remove. A
// run has one at a time, two while a clone is made under a fresh name beside
// it (macOS); the slots are plain C strings from malloc so
// that the handler only loads pointers and calls unlink().
constexpr int kTemporarySlots = 4;
std::atomic<char*> g_temporaries[kTemporarySlots];
// Every signal whose default action ends the process: those a caller or the
// system sends (the interrupts, here with the real-time signals, which
// supervisors use too) and the crash signals, which a fault raises but
// anyone may send as well. The handler removes the run's temporaries and
// ends the process as the signal would. All of them are held off while the
// registry changes, so that no file is created unregistered or renamed
// still registered; a fault inside those few lines would end the process
// at once (the kernel does not hold off a fault's own signal).
// SIGPIPE and SIGXFSZ are ignored instead (write errors are reported);
// SIGKILL and SIGSTOP cannot be caught. SIGIO and SIGPWR end a process on
// Linux only (elsewhere SIGIO is ignored by default, and so is SIGPWR where
// there is one: NetBSD, Solaris), and stay as they are there.
const int kInterrupts[] = {
    SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU,
#if defined(__linux__) && defined(SIGPWR)
    SIGPWR,
#endif
#if defined(SIGSTKFLT)
    SIGSTKFLT,
#endif
#if defined(__linux__) && defined(SIGIO)
    SIGIO,
#endif
#if defined(SIGLOST)
    SIGLOST,
#endif
};
const int kCrashes[] = {
    SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS,
#if defined(SIGEMT)
    SIGEMT,
#endif
};

// Every signal handled, made once by PrepareProcess().
sigset_t g_handled;

// The signal mask from before the registry was held; one thread, one hold
// at a time.
sigset_t g_heldMask;

// Only async-signal-safe calls: loads of the slots, unlink(), signal() and
// raise().
extern "C" void OnInterrupt(int sig) {
    const int saved = errno;
    for (auto& slot : g_temporaries) {
        if (char* p = slot.load()) ::unlink(p);
    }
    // End as the signal would have ended the process: it is delivered again,
    // with its default action, as soon as this handler returns (a fault, by
    // the faulting instruction run again).
    ::signal(sig, SIG_DFL);
    ::raise(sig);
    errno = saved;
}

}  // namespace

TemporariesHeld::TemporariesHeld() { sigprocmask(SIG_BLOCK, &g_handled, &g_heldMask); }

TemporariesHeld::~TemporariesHeld() { sigprocmask(SIG_SETMASK, &g_heldMask, nullptr); }

bool RegisterTemporary(const std::string& path) {
    char* copy = static_cast<char*>(std::malloc(path.size() + 1));
    if (copy == nullptr) return false;
    std::memcpy(copy, path.c_str(), path.size() + 1);
    for (auto& slot : g_temporaries) {
        char* expected = nullptr;
        if (slot.compare_exchange_strong(expected, copy)) return true;
    }
    std::free(copy);
    return false;
}

void ForgetTemporary(const std::string& path) {
    for (auto& slot : g_temporaries) {
        char* p = slot.load();
        if (p != nullptr && path == p && slot.compare_exchange_strong(p, nullptr)) {
            std::free(p);
            return;
        }
    }
}

void RemoveTemporaries() {
    TemporariesHeld held;
    for (auto& slot : g_temporaries) {
        if (char* p = slot.exchange(nullptr)) {
            ::unlink(p);
            std::free(p);
        }
    }
}

bool PrepareProcess() {
    // A closed standard descriptor would be handed to the first file opened,
    // and the messages would go into it. Where the null device cannot take
    // its place (a private /dev without one), nothing may run.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int null = ::open("/dev/null", O_RDWR | O_NOCTTY);
        struct stat st{};
        if (null < 0 || ::fstat(null, &st) != 0 || !S_ISCHR(st.st_mode) ||
            (null != fd && ::dup2(null, fd) != fd)) {
            if (null > fd) ::close(null);
            return false;
        }
        if (null != fd) ::close(null);
    }
    ::signal(SIGPIPE, SIG_IGN);
    // Past a file-size limit a write fails with EFBIG and is reported like
    // any other, instead of the signal ending the run with a temporary file
    // left behind.
    ::signal(SIGXFSZ, SIG_IGN);
    std::vector<int> ending(std::begin(kInterrupts), std::end(kInterrupts));
#if defined(SIGRTMIN) && defined(SIGRTMAX)
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) ending.push_back(sig);
#endif
    ending.insert(ending.end(), std::begin(kCrashes), std::end(kCrashes));
    sigemptyset(&g_handled);
    for (int sig : ending) sigaddset(&g_handled, sig);
    for (int sig : ending) {
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) != 0) continue;
        // A signal ignored by whoever started us (nohup) stays ignored.
        if (old.sa_handler == SIG_IGN) continue;
        struct sigaction sa {};
        sa.sa_handler = OnInterrupt;
        // No other ending signal while the handler runs.
        sa.sa_mask = g_handled;
        sa.sa_flags = SA_RESTART;
        ::sigaction(sig, &sa, nullptr);
    }
    return true;
}

bool LocalTimeNow(std::tm& now) {
    const std::time_t t = std::time(nullptr);
    return t != static_cast<std::time_t>(-1) && ::localtime_r(&t, &now) != nullptr;
}

std::vector<std::string> CommandLine(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
    return args;
}

bool IsText(const std::string&) { return true; }

bool EnvironmentValue(const char* name, std::string& value) {
    const char* text = std::getenv(name);
    if (text == nullptr) return false;
    value = text;
    return true;
}

}  // namespace corvane
