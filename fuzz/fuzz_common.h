// Shared by the fuzz targets: a scratch file per process and a way to read
// back what the code under test printed.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#if defined(_WIN32)
#include <process.h>
#define CORVANE_GETPID _getpid
#else
#include <unistd.h>
#define CORVANE_GETPID getpid
#endif

namespace fuzzsupport {

inline std::filesystem::path Scratch(const std::string& name) {
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() /
                 ("corvane-fuzz-" + std::to_string(CORVANE_GETPID()));
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir / name;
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
template <typename F>
std::string Printed(F&& call) {
    const std::string path = Scratch("stdout").string();
    std::fflush(stdout);
    if (!std::freopen(path.c_str(), "wb", stdout)) std::abort();
    call();
    std::fflush(stdout);
#if defined(_WIN32)
    if (!std::freopen("NUL", "w", stdout)) std::abort();
#else
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
#endif
    return Read(path);
}

// Fixes the database dates, so that the header can be checked exactly.
inline bool FixDates() {
#if defined(_WIN32)
    return _putenv_s("SOURCE_DATE_EPOCH", "1700000000") == 0;
#else
    return setenv("SOURCE_DATE_EPOCH", "1700000000", 1) == 0;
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
