// The POSIX half of file.h and system.h: Linux, macOS and the BSDs.
#include <atomic>
#include <cerrno>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <memory>
#include <new>

#include <climits>

#include <fcntl.h>
#include <iconv.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "fileutil/file.h"
#include "fileutil/line_text.h"
#include "fileutil/system.h"

#if !defined(O_CLOEXEC)
#define O_CLOEXEC 0
#endif
#if !defined(O_NOFOLLOW)
#define O_NOFOLLOW 0
#endif

namespace corvane {

namespace {

// The temporary files of this run, for the interrupt handler to remove. A
// run has at most one at a time; the slots are plain C strings from malloc so
// that the handler only loads pointers and calls unlink().
constexpr int kTemporarySlots = 4;
std::atomic<char*> g_temporaries[kTemporarySlots];
// Every signal a caller can send whose default action ends the process.
// SIGPIPE and SIGXFSZ are ignored instead (write errors are reported);
// SIGKILL and SIGSTOP cannot be caught.
const int kInterrupts[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGALRM,
                           SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU};

// The signal mask from before the registry was held; one thread, one hold
// at a time.
sigset_t g_heldMask;

}  // namespace

TemporariesHeld::TemporariesHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kInterrupts) sigaddset(&set, s);
    sigprocmask(SIG_BLOCK, &set, &g_heldMask);
}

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

namespace {

extern "C" void OnInterrupt(int sig) {
    const int saved = errno;
    for (auto& slot : g_temporaries) {
        if (char* p = slot.load()) ::unlink(p);
    }
    // End as the signal would have ended the process: it is delivered again,
    // with its default action, as soon as this handler returns.
    ::signal(sig, SIG_DFL);
    ::raise(sig);
    errno = saved;
}

FileId IdOf(const struct stat& st) {
    FileId id;
    id.device = static_cast<std::uint64_t>(st.st_dev);
    id.index = static_cast<std::uint64_t>(st.st_ino);
    id.known = true;
    return id;
}

int Fd(File::NativeHandle h) { return static_cast<int>(h); }

}  // namespace

// ---------------------------------------------------------------- paths

FileId IdOfPath(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return FileId{};
    return IdOf(st);
}

bool SamePathText(const std::string& a, const std::string& b) { return a == b; }
bool SameEntryName(const std::string& a, const std::string& b) { return a == b; }

std::string EntryNameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool RenameOver(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

RemoveResult RemoveEntry(const std::string& path) {
    // unlink() never takes a folder with it.
    if (::unlink(path.c_str()) == 0) return RemoveResult::Removed;
    return errno == ENOENT ? RemoveResult::AlreadyGone : RemoveResult::Failed;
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

CreateResult CreateNewFile(const std::string& path, File::NativeHandle& handle) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
        handle = fd;
        return CreateResult::Created;
    }
    return errno == EEXIST || errno == EINTR ? CreateResult::Exists : CreateResult::Failed;
}

void CloseNativeHandle(File::NativeHandle handle) { ::close(Fd(handle)); }

// ---------------------------------------------------------------- File

File::OpenResult File::OpenExisting(const std::string& path) {
    Close();
    // Non-blocking, so that a FIFO put in place of the file cannot hold the
    // open; it is refused just below.
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return errno == ENOENT || errno == ENOTDIR ? OpenResult::NotFound : OpenResult::Unusable;
    }
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return OpenResult::Unusable;
    }
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl != -1) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    Adopt(fd, path, static_cast<std::int64_t>(st.st_size), false);
    return OpenResult::Opened;
}

bool File::Linked() const {
    struct stat st{};
    // When it cannot be told, it is taken to be there.
    return !IsOpen() || ::fstat(Fd(handle_), &st) != 0 || st.st_nlink > 0;
}

FileId File::Id() const {
    struct stat st{};
    if (!IsOpen() || ::fstat(Fd(handle_), &st) != 0) return FileId{};
    return IdOf(st);
}

long long File::Read(void* buffer, std::size_t count) {
    if (!IsOpen()) return -1;
    for (;;) {
        const ssize_t n = ::read(Fd(handle_), buffer, count);
        if (n >= 0) return static_cast<long long>(n);
        if (errno != EINTR) return -1;
    }
}

bool File::Write(const void* data, std::size_t count) {
    if (!IsOpen()) return false;
    const char* p = static_cast<const char*>(data);
    while (count > 0) {
        const ssize_t n = ::write(Fd(handle_), p, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        p += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

bool File::Close() {
    if (!IsOpen()) return true;
    const int fd = Fd(handle_);
    handle_ = kNoHandle;
    // After a failed close the descriptor is gone all the same (Linux, BSD);
    // retrying could close someone else's.
    return ::close(fd) == 0 || errno == EINTR;
}

// ---------------------------------------------------------------- KernelCopy

KernelCopy::~KernelCopy() {
    for (auto& fd : pipe_) {
        if (fd != File::kNoHandle) ::close(Fd(fd));
        fd = File::kNoHandle;
    }
}

bool KernelCopy::Supported() {
#if defined(__linux__)
    return true;
#else
    return false;
#endif
}

long long KernelCopy::MovePlatform(File& in, File& out, std::size_t count) {
#if defined(__linux__)
    if (pipe_[0] == File::kNoHandle) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            unusable_ = true;
            return kUnsupported;
        }
        pipe_[0] = fds[0];
        pipe_[1] = fds[1];
        // A larger pipe moves more per call; the default size works too.
        ::fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
    }
    ssize_t n;
    do {
        n = ::splice(Fd(in.handle_), nullptr, Fd(pipe_[1]), nullptr, count, SPLICE_F_MOVE);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        // Nothing was moved: unless the input itself failed, let a plain
        // read find out.
        if (errno == EIO) return kReadError;
        unusable_ = true;
        return kUnsupported;
    }
    if (n == 0) return 0;
    std::size_t left = static_cast<std::size_t>(n);
    while (left > 0) {
        const ssize_t m = ::splice(Fd(pipe_[0]), nullptr, Fd(out.handle_), nullptr, left,
                                   SPLICE_F_MOVE);
        if (m > 0) {
            left -= static_cast<std::size_t>(m);
            continue;
        }
        if (m < 0 && errno == EINTR) continue;
        if (m < 0 && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
            // The output takes no splice: what is in the pipe goes through a
            // buffer, and from now on everything does.
            unusable_ = true;
            char buffer[4096];
            while (left > 0) {
                const ssize_t r = ::read(Fd(pipe_[0]), buffer, std::min(left, sizeof buffer));
                if (r < 0 && errno == EINTR) continue;
                if (r <= 0 || !out.Write(buffer, static_cast<std::size_t>(r))) return kWriteError;
                left -= static_cast<std::size_t>(r);
            }
            break;
        }
        return kWriteError;
    }
    return static_cast<long long>(n);
#else
    (void)in;
    (void)out;
    (void)count;
    return kUnsupported;
#endif
}

// ---------------------------------------------------------------- process

void PrepareProcess() {
    // A closed standard descriptor would be handed to the first file opened,
    // and the messages would go into it.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
    ::signal(SIGPIPE, SIG_IGN);
    // Past a file-size limit a write fails with EFBIG and is reported like
    // any other, instead of the signal ending the run with a temporary file
    // left behind.
    ::signal(SIGXFSZ, SIG_IGN);
    for (int sig : kInterrupts) {
        struct sigaction old {};
        ::sigaction(sig, nullptr, &old);
        // A signal ignored by whoever started us (nohup) stays ignored.
        if (old.sa_handler == SIG_IGN) continue;
        struct sigaction sa {};
        sa.sa_handler = OnInterrupt;
        sigemptyset(&sa.sa_mask);
        for (int s : kInterrupts) sigaddset(&sa.sa_mask, s);
        sa.sa_flags = SA_RESTART;
        ::sigaction(sig, &sa, nullptr);
    }
}

bool LocalTimeNow(std::tm& now) {
    const std::time_t t = std::time(nullptr);
    return t != static_cast<std::time_t>(-1) && ::localtime_r(&t, &now) != nullptr;
}

// ---------------------------------------------------------------- standard output

namespace {

#if defined(PIPE_BUF)
constexpr std::size_t kWholeWrite = PIPE_BUF;
#else
constexpr std::size_t kWholeWrite = _POSIX_PIPE_BUF;
#endif

// Writes all of `size` bytes to standard output. A pipe left non-blocking by
// the caller (EAGAIN) is waited on until it takes more; a reader that has
// gone for good gives EPIPE, and that is a failure.
bool WriteAll(const char* p, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, p, size);
        if (n > 0) {
            p += n;
            size -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd fd{STDOUT_FILENO, POLLOUT, 0};
            if (::poll(&fd, 1, -1) < 0 && errno != EINTR) return false;
            continue;
        }
        return false;
    }
    return true;
}

}  // namespace

bool WriteOutputLines(const char* lines, std::size_t size) {
    // Writes of at most PIPE_BUF bytes go into a pipe whole, never mixed
    // with another writer's; each ends on a line end, so that no line is
    // ever split between two. A single line longer than that goes out on
    // its own, in as few writes as it takes.
    while (size > 0) {
        std::size_t take = size;
        if (take > kWholeWrite) {
            take = 0;
            for (std::size_t i = kWholeWrite; i > 0; --i) {
                if (lines[i - 1] == '\n') {
                    take = i;
                    break;
                }
            }
            if (take == 0) {
                const void* end = std::memchr(lines, '\n', size);
                take = end ? static_cast<std::size_t>(static_cast<const char*>(end) - lines) + 1
                           : size;
            }
        }
        if (!WriteAll(lines, take)) return false;
        lines += take;
        size -= take;
    }
    return true;
}

bool IsText(const std::string&) { return true; }

std::vector<std::string> CommandLine(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
    return args;
}

// Always one "/", even after a folder that ends in one: "a//b" names the
// same file as "a/b".
std::string JoinPath(const std::string& directory, const std::string& fileName) {
    return directory + '/' + fileName;
}

bool NameHasPathSeparator(const std::string& name) {
    return name.find('/') != std::string::npos;
}

bool WindowsFileNames() { return false; }

// ---------------------------------------------------------------- text

std::string ShownText(const std::string& text) { return EscapedLineText(text); }

bool EnvironmentValue(const char* name, std::string& value) {
    const char* text = std::getenv(name);
    if (text == nullptr) return false;
    value = text;
    return true;
}

unsigned SystemCodePage() { return 0; }

namespace {

// The C library's iconv, one conversion descriptor each way. No
// transliteration: a character the set lacks is an error, never a look-alike.
class IconvCodec final : public CharsetCodec {
public:
    IconvCodec(iconv_t toSet, iconv_t fromSet, unsigned codePage)
        : toSet_(toSet), fromSet_(fromSet), codePage_(codePage) {}
    ~IconvCodec() override {
        ::iconv_close(toSet_);
        ::iconv_close(fromSet_);
    }
    IconvCodec(const IconvCodec&) = delete;
    IconvCodec& operator=(const IconvCodec&) = delete;

    bool Encode(const std::string& utf8, std::string& bytes) override {
        if (Cp1252Hole(utf8, bytes, false)) return true;
        return Convert(toSet_, utf8, bytes);
    }
    bool Decode(const std::string& bytes, std::string& utf8) override {
        if (Cp1252Hole(bytes, utf8, true)) return true;
        return Convert(fromSet_, bytes, utf8);
    }

private:
    // The C library leaves 0x81, 0x8D, 0x8F, 0x90 and 0x9D of CP1252
    // undefined; Windows, whose layout the handheld's is, maps each to the
    // C1 control of the same number, both ways. True when `in` is one side
    // of such a pair (a byte when decoding, its control when encoding), with
    // the other side in `out`.
    bool Cp1252Hole(const std::string& in, std::string& out, bool decoding) const {
        if (codePage_ != 1252) return false;
        for (const char b : {'\x81', '\x8D', '\x8F', '\x90', '\x9D'}) {
            const std::string byte(1, b);
            const std::string control = {'\xC2', b};
            if (in == (decoding ? byte : control)) {
                out = decoding ? control : byte;
                return true;
            }
        }
        return false;
    }

    // All of `in`, then the end of any shift state. A conversion iconv
    // counts as irreversible (a look-alike) fails as an invalid one does.
    static bool Convert(iconv_t cd, const std::string& in, std::string& out) {
        out.clear();
        ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* from = const_cast<char*>(in.data());
        std::size_t left = in.size();
        char buffer[256];
        for (bool flushing = false;;) {
            char* to = buffer;
            std::size_t room = sizeof buffer;
            const std::size_t r = flushing ? ::iconv(cd, nullptr, nullptr, &to, &room)
                                           : ::iconv(cd, &from, &left, &to, &room);
            out.append(buffer, static_cast<std::size_t>(to - buffer));
            if (r == static_cast<std::size_t>(-1)) {
                if (errno == E2BIG) continue;
                return false;
            }
            if (r != 0) return false;
            if (flushing) return true;
            if (left == 0) flushing = true;
        }
    }

    iconv_t toSet_;
    iconv_t fromSet_;
    unsigned codePage_;
};

}  // namespace

std::unique_ptr<CharsetCodec> CharsetCodec::Open(const CharsetName& charset) {
    const iconv_t none = reinterpret_cast<iconv_t>(-1);
    const iconv_t toSet = ::iconv_open(charset.iconvName.c_str(), "UTF-8");
    if (toSet == none) return nullptr;
    const iconv_t fromSet = ::iconv_open("UTF-8", charset.iconvName.c_str());
    if (fromSet == none) {
        ::iconv_close(toSet);
        return nullptr;
    }
    IconvCodec* codec = new (std::nothrow) IconvCodec(toSet, fromSet, charset.codePage);
    if (codec == nullptr) {
        ::iconv_close(toSet);
        ::iconv_close(fromSet);
    }
    return std::unique_ptr<CharsetCodec>(codec);
}

}  // namespace corvane
