/*
 * Wraps stdio streams and file-system calls for POSIX and Windows, and builds a whole-file copy
 * from them. FileCopy rejects two paths naming one file, opens the input and then the output,
 * hands both to CopyStream, and closes the output before judging success. CopyStream first lets
 * the kernel move the data and falls back to a buffer when that stops working. Say and Progress
 * share standard output and the time of its last flush.
 */
#include "fileutil/fileutil.h"

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace corvane {

namespace {

#if defined(_WIN32)
using StatBuf = struct _stati64;
int StatPath(const std::string& path, StatBuf* st) { return _stati64(path.c_str(), st); }
bool IsRegularMode(unsigned mode) { return (mode & _S_IFMT) == _S_IFREG; }
#else
using StatBuf = struct stat;
// stat follows symbolic links, so a link to a regular file counts as regular.
int StatPath(const std::string& path, StatBuf* st) { return ::stat(path.c_str(), st); }
bool IsRegularMode(unsigned mode) { return S_ISREG(mode); }
#endif

constexpr std::size_t kCopyBuffer = 1 << 20;

// One step of an in-kernel copy between the two streams' descriptors: the
// bytes copied, 0 at the end of the input, or -1 when this way of copying is
// not available here or failed. The buffered copy then takes over and finds
// out which side is at fault, if any: copy_file_range checks the file size
// limit before it looks for the end of the input, so even a copy that is
// complete can fail with EFBIG.
long long KernelCopy(std::FILE* in, std::FILE* out, std::size_t chunk) {
#if defined(__linux__)
    for (;;) {
        // Null offsets make the kernel use and advance both descriptors' own positions, so a later
        // call, or the buffered copy, carries on where this one stopped.
        const ssize_t n = ::copy_file_range(fileno(in), nullptr, fileno(out), nullptr, chunk, 0);
        if (n >= 0) return static_cast<long long>(n);
        if (errno == EINTR) continue;
        return -1;
    }
#else
    (void)in;
    (void)out;
    (void)chunk;
    return -1;
#endif
}

}  // namespace

bool IsRegularFile(const std::string& path) {
    StatBuf st{};
    return StatPath(path, &st) == 0 && IsRegularMode(st.st_mode);
}

FileHandle OpenInput(const std::string& path, const char* mode) {
    if (!IsRegularFile(path)) return FileHandle();
    return FileHandle(std::fopen(path.c_str(), mode));
}

FileHandle OpenOutput(const std::string& path) {
    return FileHandle(std::fopen(path.c_str(), "wb"));
}

bool CloseFile(FileHandle& f) {
    if (!f) return false;
    // Released first so that the handle's deleter cannot close the stream a second time. The error
    // flag must be read before fclose ends the stream, and fclose can itself fail while writing
    // out the last buffered bytes.
    std::FILE* raw = f.release();
    bool ok = std::ferror(raw) == 0;
    if (std::fclose(raw) != 0) ok = false;
    return ok;
}

bool SameFile(const std::string& a, const std::string& b) {
#if defined(_WIN32)
    auto identity = [](const std::string& p, BY_HANDLE_FILE_INFORMATION* info) {
        HANDLE h = CreateFileA(p.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        bool ok = GetFileInformationByHandle(h, info) != 0;
        CloseHandle(h);
        return ok;
    };
    BY_HANDLE_FILE_INFORMATION ia{}, ib{};
    if (!identity(a, &ia) || !identity(b, &ib)) return false;
    return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
#else
    StatBuf sa{}, sb{};
    // A path that cannot be examined matches nothing, so a destination that does not exist yet
    // passes FileCopy's check.
    if (StatPath(a, &sa) != 0 || StatPath(b, &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
#endif
}

bool SeekTo(std::FILE* f, std::int64_t offset) {
#if defined(_WIN32)
    return _fseeki64(f, offset, SEEK_SET) == 0;
#else
    return fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

std::int64_t StreamLength(std::FILE* f) {
#if defined(_WIN32)
    if (_fseeki64(f, 0, SEEK_END) != 0) return -1;
    std::int64_t size = _ftelli64(f);
#else
    if (fseeko(f, 0, SEEK_END) != 0) return -1;
    std::int64_t size = ftello(f);
#endif
    // Measuring leaves the stream at its start, wherever it stood before; a failed rewind also
    // gives -1.
    if (size < 0 || !SeekTo(f, 0)) return -1;
    return size;
}

bool RemoveFile(const std::string& path) {
    // Never a directory: remove() would take an empty one with it.
    if (!IsRegularFile(path)) return false;
    return std::remove(path.c_str()) == 0;
}

bool EqualIgnoringAsciiCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        // 'Q' is 81 and becomes 81 - 65 + 97 = 113, 'q'. Bytes from 0x80 up stay as they are, so
        // accented UTF-8 letters match only in the same case.
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

namespace {
std::chrono::steady_clock::time_point g_lastFlush;
}

int Say(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    int n = std::vprintf(format, args);
    va_end(args);
    // This also pushes out any progress text still buffered, and the new time restarts the 100 ms
    // that Progress measures.
    std::fflush(stdout);
    g_lastFlush = std::chrono::steady_clock::now();
    return n;
}

void Progress(const char* text, std::size_t size) {
    static unsigned lines = 0;
    std::fwrite(text, 1, size, stdout);
    // Look at the clock only now and then: progress lines come by the thousand.
    if (++lines % 64 != 0) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - g_lastFlush >= std::chrono::milliseconds(100)) {
        std::fflush(stdout);
        g_lastFlush = now;
    }
}

bool StdoutOk() {
    // The stream's error flag stays set, so a write that failed earlier in Say or Progress, which
    // ignore it, still shows here.
    return std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
}

CopyStatus CopyStream(std::FILE* in, std::FILE* out, std::size_t chunk,
                      const std::function<void(std::size_t)>& progress) {
    // The kernel copy writes to the descriptor behind stdio's back, so bytes already buffered in
    // out must go first to keep their place.
    if (std::fflush(out) != 0) return CopyStatus::WriteError;
    for (;;) {
        const long long n = KernelCopy(in, out, chunk);
        if (n == 0) return CopyStatus::Done;
        if (n < 0) break;
        if (progress) progress(static_cast<std::size_t>(n));
    }
    std::vector<char> buffer(chunk);
    for (;;) {
        const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), in);
        if (n > 0) {
            if (std::fwrite(buffer.data(), 1, n, out) != n) return CopyStatus::WriteError;
            if (progress) progress(n);
        }
        // fread comes up short only at the end or on an error, and ferror tells which. An input of
        // exactly two chunks therefore takes a third read, which returns 0.
        if (n < buffer.size()) return std::ferror(in) ? CopyStatus::ReadError : CopyStatus::Done;
    }
}

int FileCopy(const std::string& source, const std::string& destination) {
    // This must come before OpenOutput, whose "wb" mode would empty the source if both paths named
    // one file.
    if (EqualIgnoringAsciiCase(source, destination) || SameFile(source, destination)) {
        Say("~Source And Destination Cant Be The Same\n");
        return 0;
    }
    FileHandle in = OpenInput(source);
    if (!in) return 0;
    FileHandle out = OpenOutput(destination);
    if (!out) return 0;

    bool ok = CopyStream(in.get(), out.get(), kCopyBuffer) == CopyStatus::Done;
    // Done from CopyStream may still leave bytes in stdio's buffer, so the close decides too. It
    // also comes before RemoveFile, since Windows does not normally delete a file that stdio holds
    // open.
    if (!CloseFile(out)) ok = false;
    if (!ok) {
        RemoveFile(destination);
        return 0;
    }
    return 1;
}

}  // namespace corvane
