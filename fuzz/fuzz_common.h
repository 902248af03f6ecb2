// Shared by the fuzz targets: a scratch folder per process and a way to read
// back what the code under test printed.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "fileutil/console.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>
#define CORVANE_GETPID _getpid
#else
#include <fcntl.h>
#include <unistd.h>
#define CORVANE_GETPID getpid
#endif

namespace fuzzsupport {

// The process's scratch folder, removed with everything in it when the
// process exits (a failing input stops the process with abort(), and its
// scratch folder is left for a look).
class ScratchFolder {
public:
    ScratchFolder()
        : path_(std::filesystem::temp_directory_path() /
                ("corvane-fuzz-" + std::to_string(CORVANE_GETPID()))) {
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline std::filesystem::path Scratch(const std::string& name) {
    static const ScratchFolder dir;
    return dir.path() / name;
}

inline void Write(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f) std::abort();
}

inline std::string Read(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Sends standard output to a file for one call, and returns what was printed.
// The redirection is of descriptor 1 itself, so that it holds however the
// code under test writes (through stdio or straight to the descriptor); on
// Windows the descriptor is in binary mode meanwhile, so the bytes are the
// program's own.
template <typename F>
std::string Printed(F&& call) {
    const std::string path = Scratch("stdout").string();
    std::fflush(stdout);
#if defined(_WIN32)
    const int saved = _dup(1);
    const HANDLE savedHandle = GetStdHandle(STD_OUTPUT_HANDLE);
    const int fd = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (saved < 0 || fd < 0 || _dup2(fd, 1) != 0) std::abort();
    _close(fd);
    const int mode = _setmode(1, _O_BINARY);
    // The tool's messages go to the standard output handle itself.
    SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(1)));
    call();
    // The tool's batched lines, then anything of the C library's.
    corvane::StdoutOk();
    std::fflush(stdout);
    _setmode(1, mode);
    if (_dup2(saved, 1) != 0) std::abort();
    _close(saved);
    SetStdHandle(STD_OUTPUT_HANDLE, savedHandle);
    // The tool writes as a text stream does, each "\n" as "\r\n": read
    // back as it printed it.
    const std::string text = Read(path);
    std::string printed;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        printed += text[i];
    }
    return printed;
#else
    const int saved = dup(1);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (saved < 0 || fd < 0 || dup2(fd, 1) < 0) std::abort();
    close(fd);
    call();
    // The tool's batched lines, then anything of the C library's.
    corvane::StdoutOk();
    std::fflush(stdout);
    if (dup2(saved, 1) < 0) std::abort();
    close(saved);
    return Read(path);
#endif
}

// Fixes the database dates, so that the header can be checked exactly.
inline bool FixDates() {
#if defined(_WIN32)
    return _putenv_s("SOURCE_DATE_EPOCH", "1700000000") == 0;
#else
    return setenv("SOURCE_DATE_EPOCH", "1700000000", 1) == 0;
#endif
}

// The handheld's character set left at its default, whatever the
// environment of the fuzzer says.
inline bool DefaultCharset() {
#if defined(_WIN32)
    return _putenv_s("PILOT_CHARSET", "") == 0;
#else
    return unsetenv("PILOT_CHARSET") == 0;
#endif
}

#define FUZZ_CHECK(condition)                                                        \
    do {                                                                             \
        if (!(condition)) {                                                          \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__,    \
                         #condition);                                                \
            std::abort();                                                            \
        }                                                                            \
    } while (0)

}  // namespace fuzzsupport
