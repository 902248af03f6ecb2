// Helpers shared by the tests: scratch folders, whole-file I/O, running the
// built tool and reading back exactly what it printed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace testsupport {

// A fresh, empty folder, removed with everything in it at the end of scope.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const fs::path& path() const { return path_; }
    std::string str(const std::string& child = "") const;
private:
    fs::path path_;
};

void WriteFile(const fs::path& path, const std::string& bytes);
std::string ReadFile(const fs::path& path);
bool Exists(const fs::path& path);
std::vector<std::string> ListDir(const fs::path& dir);

// Deterministic pseudo-random bytes.
std::string Bytes(std::size_t count, std::uint32_t seed);
std::string BigEndian(std::uint64_t value, int width);

// A Palm resource database shaped like a real application template: the
// placeholder is its database name and the text of a 'tAIN' resource.
std::string MakeTemplatePrc();

struct RunResult {
    int status = -1;
    std::string out;  // standard output, byte for byte
};
struct RunOptions {
    fs::path cwd;
    // Environment changes: name and value, or no value to remove the name.
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    // POSIX only: RLIMIT_FSIZE for the child (SIGXFSZ left at its default),
    // RLIMIT_NOFILE, and the user and group id to run as (needs root).
    long long fileSizeLimit = -1;
    long long openFiles = -1;
    long long user = -1;
    // The program to run instead of the built tool (a copy of it, say).
    std::string tool{};
};
// Runs the built tool with `args` (the program name is added).
RunResult RunTool(const std::vector<std::string>& args, const RunOptions& options);
std::string ToolPath();

// The dates SOURCE_DATE_EPOCH=1700000000 gives, as Palm seconds.
constexpr std::uint32_t kFixedPalmDate = 1700000000u + 2082844800u;

// The database the tool should write, built field by field from the Palm
// format: `dbName` in the name field, `date` in the three dates, and one
// record per 3072 bytes of `bdb` (none when `declareRecords` is false).
std::string ExpectedPdb(const std::string& dbName, const std::string& bdb, std::uint32_t date,
                        bool declareRecords = true);

// The folders of a run: `work` (the tool's working directory), `in` (the
// template and BDB) and `out` (the destination), in a fresh scratch folder.
class RunFolders {
public:
    RunFolders();
    std::string work() const { return root.str("work"); }
    std::string out() const { return root.str("out"); }
    std::string tmpl() const;
    std::string bdb() const;
    // Runs the tool in `work` with the dates fixed by SOURCE_DATE_EPOCH;
    // `options` may add environment changes and a file-size limit.
    RunResult Tool(const std::vector<std::string>& args, RunOptions options = {}) const;

    ScratchDir root;
};

// Sets (or, with no value, removes) an environment variable for a scope.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
private:
    std::string name_;
    std::optional<std::string> old_;
};

// The text the tool prints for `text` on this platform: standard output is a
// text stream, so on Windows every "\n" goes out as "\r\n".
std::string Native(const std::string& text);
// The path separator the tool joins with.
std::string Sep();

#if defined(_WIN32)
// Quotes one argument the way the C runtime and CommandLineToArgvW split a
// command line.
std::wstring QuoteArg(const std::wstring& arg);
// RunTool() with the arguments as UTF-16, which may hold what UTF-8 cannot
// (a lone surrogate).
RunResult RunToolWide(const std::vector<std::wstring>& args, const RunOptions& options);
#endif

}  // namespace testsupport
