#include "fileutil/fileutil.h"

#include <chrono>
#include <cstdarg>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace corvane {

namespace {

#if defined(_WIN32)
using StatBuf = struct _stati64;
int StatPath(const std::string& path, StatBuf* st) { return _stati64(path.c_str(), st); }
bool IsRegularMode(unsigned mode) { return (mode & _S_IFMT) == _S_IFREG; }
#else
using StatBuf = struct stat;
int StatPath(const std::string& path, StatBuf* st) { return ::stat(path.c_str(), st); }
bool IsRegularMode(unsigned mode) { return S_ISREG(mode); }
#endif

constexpr std::size_t kCopyBuffer = 1 << 20;

}  // namespace

bool IsRegularFile(const std::string& path) {
    StatBuf st{};
    return StatPath(path, &st) == 0 && IsRegularMode(st.st_mode);
}

bool FileExists(const std::string& path) {
    StatBuf st{};
    return StatPath(path, &st) == 0;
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
    std::fflush(stdout);
    g_lastFlush = std::chrono::steady_clock::now();
    return n;
}

void Progress(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    auto now = std::chrono::steady_clock::now();
    if (now - g_lastFlush >= std::chrono::milliseconds(100)) {
        std::fflush(stdout);
        g_lastFlush = now;
    }
}

bool StdoutOk() {
    return std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
}

int FileCopy(const std::string& source, const std::string& destination) {
    if (EqualIgnoringAsciiCase(source, destination) || SameFile(source, destination)) {
        Say("~Source And Destination Cant Be The Same\n");
        return 0;
    }
    FileHandle in = OpenInput(source);
    if (!in) return 0;
    FileHandle out = OpenOutput(destination);
    if (!out) return 0;

    std::vector<char> buffer(kCopyBuffer);
    bool ok = true;
    for (;;) {
        std::size_t n = std::fread(buffer.data(), 1, buffer.size(), in.get());
        if (n > 0 && std::fwrite(buffer.data(), 1, n, out.get()) != n) { ok = false; break; }
        if (n < buffer.size()) {
            if (std::ferror(in.get())) ok = false;
            break;
        }
    }
    if (!CloseFile(out)) ok = false;
    if (!ok) {
        RemoveFile(destination);
        return 0;
    }
    return 1;
}

}  // namespace corvane
