// Shared by the fuzz targets: a scratch folder per process, a way to read
// back what the code under test printed, and the environment of a run.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "captured_output.h"
#include "driver/run_environment.h"

#if defined(_WIN32)
#include <process.h>
#define CORVANE_GETPID _getpid
#else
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

// What the code under test said during one call, as the console would have
// written it.
template <typename F>
std::string Printed(F&& call) {
    testsupport::CapturedOutput said;
    call();
    return said.Text();
}

// The environment of a run with the database dates fixed, so that the header
// can be checked exactly, and the handheld's character set at its default.
inline corvane::RunEnvironment FixedRunEnvironment() {
    corvane::RunEnvironment environment;
    environment.sourceDateEpoch = "1700000000";
    return environment;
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
