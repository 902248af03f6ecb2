/*
 * Gives the tests their surroundings: scratch folders, whole-file reads and writes, a template and
 * an expected database built byte by byte, and a way to run the tool and capture its output and
 * exit status. A RunFolders owns one scratch folder with three subfolders; a test writes its
 * inputs there, and RunFolders::Tool adds fixed environment defaults before handing over to
 * RunTool. The Windows branch of RunTool builds a quoted command line and starts the process
 * itself, while the POSIX branch passes the work to Launch. A folder that cannot be made or a file
 * that cannot be written throws; a file that cannot be opened for reading comes back as marker
 * text.
 */
#include "support.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#if defined(_WIN32)
#include <windows.h>
#else
#include "process_launcher.h"
#endif

namespace testsupport {

ScratchDir::ScratchDir() {
    // Seeded once per process and shared by every ScratchDir, so successive folders draw
    // successive numbers.
    static std::mt19937_64 rng{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate =
            fs::temp_directory_path() / ("corvane-test-" + std::to_string(rng() % 1000000000ULL));
        std::error_code ec;
        // create_directory returns false without an error when the folder already exists, so a
        // folder left by another process is never adopted. A real error, such as a missing
        // temporary folder, also moves on to the next name and ends in the throw after 100 tries.
        if (fs::create_directory(candidate, ec)) {
            // canonical() resolves symbolic links in the temporary path, so path() and str() give
            // the folder's real absolute name.
            path_ = fs::canonical(candidate);
            return;
        }
    }
    throw std::runtime_error("cannot create a scratch folder");
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    // Put back write permission anywhere a test took it away.
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // This runs before the iterator advances into the entry, so a folder that had lost its
        // read permission can be opened on the next step. Only the owner's bits are added; the
        // others stay as they are.
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path_, ec);
}

std::string ScratchDir::str(const std::string& child) const {
    // Appending an empty child with "/" would leave a separator at the end, so the folder itself
    // is returned as it stands.
    return child.empty() ? path_.string() : (path_ / child).string();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open already leaves the stream in a failed state, so a missing parent folder is
    // reported here too.
    if (!f) throw std::runtime_error("cannot write " + path.string());
}

std::string ReadFile(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    // The marker names the path, so a comparison with expected bytes fails with the missing file
    // visible in the message.
    if (!f) return "<missing " + path.string() + ">";
    std::ostringstream s;
    // An empty file inserts nothing and sets the fail bit on `s`, but str() still returns "".
    s << f.rdbuf();
    return s.str();
}

bool Exists(const fs::path& path) {
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link counts as existing. A status that
    // cannot be read counts as absent.
    return fs::exists(fs::symlink_status(path, ec));
}

std::vector<std::string> ListDir(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // Directory iteration has no defined order; sorting lets tests compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

std::string Bytes(std::size_t count, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::string s(count, '\0');
    // One draw per byte from a generator the standard fixes exactly, so a seed gives the same
    // bytes on every platform and a shorter result is a prefix of a longer one.
    for (auto& c : s) c = static_cast<char>(rng() & 0xFF);
    return s;
}

std::string BigEndian(std::uint64_t value, int width) {
    std::string s;
    // Takes the highest wanted byte first and drops bits above `width` bytes: 0x12345 at width 2
    // gives 23 45.
    for (int i = width - 1; i >= 0; --i) s += static_cast<char>((value >> (8 * i)) & 0xFF);
    return s;
}

std::string ExpectedPdb(const std::string& dbName, const std::string& bdb, std::uint32_t date,
                        bool declareRecords) {
    // Integer division: a trailing partial block gets no record entry, though its bytes are still
    // appended with the rest of `bdb`.
    const std::size_t n = declareRecords ? bdb.size() / 3072 : 0;
    // Cutting to 31 bytes before padding to 32 guarantees a zero byte at the end of the name
    // field.
    std::string f = dbName.substr(0, 31);
    f.resize(32, '\0');
    f += BigEndian(0x8000, 2) + BigEndian(1, 2);
    f += BigEndian(date, 4) + BigEndian(date, 4) + BigEndian(date, 4);
    f += BigEndian(1, 4) + BigEndian(0, 4) + BigEndian(0, 4);
    f += "DATAQARN";
    f += BigEndian(0, 4) + BigEndian(0, 4) + BigEndian(n, 2);
    // The header is 78 bytes, each entry 8, and two zero bytes follow the list, so data starts at
    // 80 + 8n. With two records the offsets are 96 and 3168.
    for (std::size_t i = 0; i < n; ++i) f += BigEndian(80 + 8 * n + 3072 * i, 4) + BigEndian(i, 4);
    return f + std::string(2, '\0') + bdb;
}

RunFolders::RunFolders() {
    fs::create_directory(root.path() / "work");
    fs::create_directory(root.path() / "in");
    fs::create_directory(root.path() / "out");
}

// Only names the file; the test has to write it. Sep() is added as text so the path is spelled
// with the platform's separator.
std::string RunFolders::tmpl() const { return root.str("in") + Sep() + "template.prc"; }
std::string RunFolders::bdb() const { return root.str("in") + Sep() + "demo.bdb"; }

RunResult RunFolders::Tool(const std::vector<std::string>& args, RunOptions options) const {
    // Overwrites any folder the caller set. The defaults go in front of the caller's changes
    // because the Windows runner applies entries in order, so a later entry for the same name
    // wins.
    options.cwd = work();
    // Dates fixed, and the handheld character set the default unless a test
    // names one.
    options.env.insert(options.env.begin(), {{"SOURCE_DATE_EPOCH", std::string("1700000000")},
                                             {"PILOT_CHARSET", std::nullopt}});
    return RunTool(args, options);
}

std::string MakeTemplatePrc() {
    const std::string placeholder = "qQarn              .";
    struct Resource { std::string type; int id; std::string data; };
    // Data with zero bytes is given an explicit length, since a string built from the literal
    // alone would stop at the first zero.
    const std::vector<Resource> resources = {
        {"code", 0, std::string("\x00\x00\x00\x24\x00\x00\x00\x00", 8)},
        {"code", 1, std::string("\x4e\x56\x00\x00\x4e\x5e\x4e\x75", 8)},
        {"tAIN", 1000, placeholder + std::string(1, '\0')},
        {"tver", 1, std::string("1.0\0", 4)},
    };
    std::string h = placeholder + std::string(12, '\0');  // name, 32 bytes
    h += BigEndian(0x0001, 2);                            // resource database
    h += BigEndian(1, 2);
    h += BigEndian(0xB5F5D280u, 4) + BigEndian(0xB5F5D280u, 4) + BigEndian(0, 4);
    h += BigEndian(0, 4) + BigEndian(0, 4) + BigEndian(0, 4);
    h += "applQARN";
    h += BigEndian(0, 4) + BigEndian(0, 4);
    h += BigEndian(resources.size(), 2);
    // Data starts after the 78-byte header, four 10-byte entries and two zero bytes, at 120. The
    // 'tAIN' data then begins at 136, so its 20-byte placeholder ends at 155, the second position
    // the tests expect to see printed.
    std::uint32_t offset = static_cast<std::uint32_t>(78 + 10 * resources.size() + 2);
    std::string data;
    for (const auto& r : resources) {
        // The offset is written before it advances, and `data` grows in the same order, so both
        // must stay in step with the entries.
        h += r.type + BigEndian(static_cast<std::uint64_t>(r.id), 2) + BigEndian(offset, 4);
        offset += static_cast<std::uint32_t>(r.data.size());
        data += r.data;
    }
    return h + std::string(2, '\0') + data;
}

namespace {
void SetEnv(const std::string& name, const std::optional<std::string>& value) {
#if defined(_WIN32)
    // An empty value removes the variable here, so on Windows setting it to "" and removing it
    // come to the same thing.
    _putenv_s(name.c_str(), value ? value->c_str() : "");
#else
    if (value) setenv(name.c_str(), value->c_str(), 1);
    else unsetenv(name.c_str());
#endif
}
}  // namespace

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    // The old value is copied before SetEnv, which may invalidate the pointer from getenv. `name`
    // has been moved from by now, so `name_` is used. A variable that was unset leaves `old_`
    // empty, and the destructor then removes it.
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    SetEnv(name_, value);
}

ScopedEnv::~ScopedEnv() { SetEnv(name_, old_); }

std::string Native(const std::string& text) {
#if defined(_WIN32)
    std::string s;
    for (char c : text) {
        // A "\n" that already follows "\r" gets another one, so "\r\n" becomes "\r\r\n", as a text
        // stream writes it.
        if (c == '\n') s += '\r';
        s += c;
    }
    return s;
#else
    return text;
#endif
}

std::string Sep() {
#if defined(_WIN32)
    return "\\";
#else
    return "/";
#endif
}

#if defined(_WIN32)

namespace {
std::wstring Wide(const std::string& utf8) {
    // The conversion call treats a zero length as an error, so empty text is handled first.
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &w[0], n);
    return w;
}

std::string Utf8(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &s[0], n, nullptr, nullptr);
    return s;
}


std::optional<std::wstring> GetEnvW(const std::wstring& name) {
    // The size asked for includes the terminating zero, while the second call returns the length
    // without it. A variable set to "" therefore gives 1 here and an empty string, distinct from
    // nullopt for one that is unset.
    const DWORD need = GetEnvironmentVariableW(name.c_str(), nullptr, 0);
    if (need == 0) return std::nullopt;
    std::wstring value(need, L'\0');
    const DWORD n = GetEnvironmentVariableW(name.c_str(), &value[0], need);
    value.resize(n);
    return value;
}
}  // namespace

// Quotes one argument the way the C runtime and CommandLineToArgvW split a
// command line.
std::wstring QuoteArg(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring q = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') { ++backslashes; continue; }
        // Backslashes are special only before a quote: each is doubled and one more escapes the
        // quote, so one backslash and a quote become three backslashes and a quote.
        if (c == L'"') q.append(backslashes * 2 + 1, L'\\');
        else q.append(backslashes, L'\\');
        backslashes = 0;
        q += c;
    }
    // Trailing backslashes are doubled so that the closing quote is not read as escaped.
    q.append(backslashes * 2, L'\\');
    return q + L"\"";
}

// UTF-8, whatever the ANSI code page: the tool may sit in a folder it cannot
// hold.
std::string ToolPath() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, &buffer[0], static_cast<DWORD>(buffer.size()));
        // A path that does not fit returns the full buffer size, so only a smaller count means the
        // name is whole.
        if (n < buffer.size()) {
            buffer.resize(n);
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    return Utf8((fs::path(buffer).parent_path() / L"Corvane.exe").wstring());
}

// Arguments, environment and folder are UTF-8 and reach the tool whole
// through the wide calls, whatever the ANSI code page can hold.
RunResult RunTool(const std::vector<std::string>& args, const RunOptions& options) {
    std::vector<std::wstring> wide;
    for (const auto& a : args) wide.push_back(Wide(a));
    return RunToolWide(wide, options);
}

RunResult RunToolWide(const std::vector<std::wstring>& args, const RunOptions& options) {
    std::wstring command = QuoteArg(Wide(ToolPath()));
    for (const auto& a : args) command += L" " + QuoteArg(a);

    // The child inherits this process's environment block.
    std::vector<std::pair<std::wstring, std::optional<std::wstring>>> saved;
    for (const auto& [name, value] : options.env) {
        const std::wstring wname = Wide(name);
        saved.emplace_back(wname, GetEnvW(wname));
        SetEnvironmentVariableW(wname.c_str(), value ? Wide(*value).c_str() : nullptr);
    }

    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) throw std::runtime_error("CreatePipe");
    // The pipe's handles are both created inheritable; the child needs only the write end.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = writeEnd;
    // Errors share the pipe with standard output, so RunResult::out holds both in the order
    // written.
    si.hStdError = writeEnd;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi{};
    const std::wstring cwd = options.cwd.empty() ? std::wstring() : options.cwd.wstring();
    // CreateProcessW may write into the command line, so it gets a mutable, zero-terminated copy.
    std::vector<wchar_t> line(command.begin(), command.end());
    line.push_back(L'\0');
    // Wine, busy with other test processes, now and then fails a start that
    // goes through a moment later: a few tries before giving up.
    BOOL started = FALSE;
    DWORD startError = 0;
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
        if (attempt > 0) Sleep(200);
        started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                 cwd.empty() ? nullptr : cwd.c_str(), &si, &pi);
        if (!started) startError = GetLastError();
    }
    // While this process holds a write end, the reading loop would never see the pipe close and
    // would hang after the child exits.
    CloseHandle(writeEnd);
    for (const auto& [name, value] : saved) {
        SetEnvironmentVariableW(name.c_str(), value ? value->c_str() : nullptr);
    }
    if (!started) {
        CloseHandle(readEnd);
        throw std::runtime_error("CreateProcessW failed (error " + std::to_string(startError) +
                                 ") for " + Utf8(command));
    }
    // The pipe is drained before waiting for the exit: a child that fills it would block, and
    // waiting first would then never end.
    RunResult result;
    char buffer[4096];
    DWORD n = 0;
    while (::ReadFile(readEnd, buffer, sizeof buffer, &n, nullptr) && n > 0) result.out.append(buffer, n);
    CloseHandle(readEnd);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    result.status = static_cast<int>(code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return result;
}

#else

std::string ToolPath() { return CORVANE_EXE; }

RunResult RunTool(const std::vector<std::string>& args, const RunOptions& options) {
    LaunchOptions launch;
    launch.cwd = options.cwd.string();
    launch.env = options.env;
    launch.fileSizeLimit = options.fileSizeLimit;
    launch.openFiles = options.openFiles;
    launch.user = options.user;
    launch.tool = options.tool;
    const Launched tool = Launch(args, launch);
    RunResult result;
    result.out = ReadAll(tool.out);
    close(tool.out);
    const int status = WaitFor(tool.pid);
    // A tool killed by a signal reports 128 plus its number, as shells do: signal 9 gives 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

#endif

}  // namespace testsupport
