// The Windows half of file.h and system.h.
//
// Paths are UTF-8 inside the program and meet the system only as full,
// extended UTF-16 paths (ExtendedPath), through the wide calls: no ANSI code
// page and no MAX_PATH limit on the way. Messages are printed in the ANSI code
// page (ShownText); the handheld's character set is converted to through
// CodePageCodec.
#include "fileutil/console.h"
#include "fileutil/file.h"
#include "fileutil/line_text.h"
#include "fileutil/system.h"
#include "fileutil/windows_path.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <cwchar>
#include <new>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#if defined(_MSC_VER)
#pragma comment(lib, "shell32")
#endif

namespace corvane {

// ---------------------------------------------------------------- text

namespace {

std::string NarrowFromWide(UINT codePage, const std::wstring& wide, BOOL* usedDefault) {
    if (wide.empty() || wide.size() > static_cast<std::size_t>(INT_MAX)) return {};
    const int size = static_cast<int>(wide.size());
    const int n = WideCharToMultiByte(codePage, 0, wide.data(), size, nullptr, 0, nullptr, usedDefault);
    if (n <= 0) return {};
    std::string text(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(codePage, 0, wide.data(), size, &text[0], n, nullptr, usedDefault);
    return text;
}

std::wstring WideFromNarrow(UINT codePage, const std::string& text) {
    if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) return {};
    const int size = static_cast<int>(text.size());
    const int n = MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
    if (n <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), size, &wide[0], n);
    return wide;
}

}  // namespace

std::wstring WideFromUtf8(const std::string& text) { return WideFromNarrow(CP_UTF8, text); }

namespace {

bool StartsWith(const std::wstring& s, const wchar_t* prefix) {
    return s.compare(0, std::wcslen(prefix), prefix) == 0;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool HasDrivePrefix(const std::string& path) {
    return path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == ':';
}

}  // namespace

std::string Utf8FromWide(const std::wstring& text) { return NarrowFromWide(CP_UTF8, text, nullptr); }

// ---------------------------------------------------------------- paths

std::wstring ExtendedPath(const std::string& utf8Path) {
    const std::wstring wide = WideFromUtf8(utf8Path);
    // An empty path, or one holding a NUL, which the system would cut short.
    if (wide.empty() || wide.find(L'\0') != std::wstring::npos) return {};
    if (StartsWith(wide, L"\\\\?\\")) return wide;

    std::wstring full;
    DWORD need = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    // The current folder may change between the two calls; ask again then.
    for (int attempt = 0; attempt < 4 && need > 0; ++attempt) {
        full.assign(need, L'\0');
        const DWORD n = GetFullPathNameW(wide.c_str(), need, &full[0], nullptr);
        if (n == 0) return {};
        if (n < need) {
            full.resize(n);
            break;
        }
        need = n;
        full.clear();
    }
    if (full.empty()) return {};
    if (StartsWith(full, L"\\\\?\\") || StartsWith(full, L"\\\\.\\")) return full;
    if (StartsWith(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

namespace {

// ---------------------------------------------------------------- retries

// Antivirus scanners, indexers and backup tools open new files for a moment,
// often without sharing. An open, rename or delete that meets one is tried
// again for about a second before it counts as failed.
constexpr ULONGLONG kRetryMilliseconds = 1000;
constexpr DWORD kRetryPauseMilliseconds = 20;

using RtlGetLastNtStatusFn = LONG(WINAPI*)();
const RtlGetLastNtStatusFn g_lastNtStatus = [] {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll ? reinterpret_cast<RtlGetLastNtStatusFn>(
                       reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "RtlGetLastNtStatus")))
                 : nullptr;
}();

// ERROR_ACCESS_DENIED stands for many things; only STATUS_DELETE_PENDING (a
// file someone deleted while it is still open) goes away by itself. Must be
// asked right after the failed call.
bool DeletePending() {
    constexpr LONG kStatusDeletePending = static_cast<LONG>(0xC0000056L);
    return g_lastNtStatus != nullptr && g_lastNtStatus() == kStatusDeletePending;
}

bool IsTransient(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
           (error == ERROR_ACCESS_DENIED && DeletePending());
}

// Runs `attempt` (true on success) until it succeeds, fails for a reason that
// does not pass, or about a second has gone by. `transient` decides from the
// error. The last error is left as the last attempt set it.
template <typename Attempt, typename Transient>
bool Retrying(Attempt attempt, Transient transient) {
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        if (attempt()) return true;
        const DWORD error = GetLastError();
        if (!transient(error) || GetTickCount64() - start >= kRetryMilliseconds) {
            SetLastError(error);
            return false;
        }
        Sleep(kRetryPauseMilliseconds);
    }
}

template <typename Attempt>
bool Retrying(Attempt attempt) {
    return Retrying(attempt, IsTransient);
}

// ---------------------------------------------------------------- temporaries

// The temporary files of this run, for the console control handler to remove.
// A run has at most one at a time. The lock keeps the handler (which Windows
// runs on a thread of its own) from looking while a file is being created
// and registered, or put in place and forgotten; once the handler has it, it
// keeps it until the process ends, so no new file can start.
struct Temporary {
    std::string path;
    std::wstring extended;
};
constexpr int kTemporarySlots = 4;
Temporary* g_temporaries[kTemporarySlots] = {};
SRWLOCK g_temporariesLock = SRWLOCK_INIT;

BOOL WINAPI OnConsoleControl(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        AcquireSRWLockExclusive(&g_temporariesLock);  // kept: the process is ending
        for (auto* slot : g_temporaries) {
            // Our own handle shares deletion, so this works while it is open.
            if (slot != nullptr) DeleteFileW(slot->extended.c_str());
        }
        break;
    default:
        break;
    }
    // The next handler, the system's, ends the process as it would have.
    return FALSE;
}

// ---------------------------------------------------------------- handles

HANDLE Native(File::NativeHandle h) { return reinterpret_cast<HANDLE>(h); }

FileId IdOfHandle(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) return FileId{};
    FileId id;
    id.device = info.dwVolumeSerialNumber;
    id.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    id.known = true;
    return id;
}

// A file on a disk that is not a folder: no pipe, console, device or volume.
bool IsRegularHandle(HANDLE h) {
    if (GetFileType(h) != FILE_TYPE_DISK) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    return GetFileInformationByHandle(h, &info) &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Opens a path only to look at it: no access asked, every sharing allowed,
// so that no other holder is disturbed; folders open too.
HANDLE OpenToLook(const std::string& path) {
    const std::wstring wide = ExtendedPath(path);
    if (wide.empty()) return INVALID_HANDLE_VALUE;
    return CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool DeleteRetrying(const std::wstring& wide) {
    bool tried = false;
    return Retrying([&] {
        if (DeleteFileW(wide.c_str())) return true;
        // Gone while we waited for its holder: that is what we wanted.
        if (tried && GetLastError() == ERROR_FILE_NOT_FOUND) return true;
        tried = true;
        return false;
    });
}

}  // namespace

TemporariesHeld::TemporariesHeld() { AcquireSRWLockExclusive(&g_temporariesLock); }
TemporariesHeld::~TemporariesHeld() { ReleaseSRWLockExclusive(&g_temporariesLock); }

bool RegisterTemporary(const std::string& path) {
    const std::wstring extended = ExtendedPath(path);
    if (extended.empty()) return false;
    for (auto& slot : g_temporaries) {
        if (slot == nullptr) {
            slot = new (std::nothrow) Temporary{path, extended};
            return slot != nullptr;
        }
    }
    return false;
}

void ForgetTemporary(const std::string& path) {
    for (auto& slot : g_temporaries) {
        if (slot != nullptr && slot->path == path) {
            delete slot;
            slot = nullptr;
            return;
        }
    }
}

FileId IdOfPath(const std::string& path) {
    HANDLE h = OpenToLook(path);
    if (h == INVALID_HANDLE_VALUE) return FileId{};
    const FileId id = IdOfHandle(h);
    CloseHandle(h);
    return id;
}

namespace {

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

// A name as Windows stores it: trailing dots and spaces are dropped.
std::wstring StoredEntryName(const std::string& name) {
    std::wstring wide = WideFromUtf8(name);
    while (!wide.empty() && (wide.back() == L'.' || wide.back() == L' ')) wide.pop_back();
    return wide;
}

}  // namespace

bool SamePathText(const std::string& a, const std::string& b) {
    return EqualIgnoringAsciiCase(a, b);
}

bool SameEntryName(const std::string& a, const std::string& b) {
    const std::wstring x = StoredEntryName(a);
    const std::wstring y = StoredEntryName(b);
    if (x.empty() || y.empty() || x.size() > INT_MAX || y.size() > INT_MAX) return x == y;
    // File names compare as the file system does: in any letter case.
    return CompareStringOrdinal(x.data(), static_cast<int>(x.size()), y.data(),
                                static_cast<int>(y.size()), TRUE) == CSTR_EQUAL;
}

std::string EntryNameOf(const std::string& path) {
    const std::size_t last = path.find_last_of("\\/");
    if (last != std::string::npos) return path.substr(last + 1);
    return HasDrivePrefix(path) ? path.substr(2) : path;
}

std::string DirectoryOf(const std::string& path) {
    const std::size_t last = path.find_last_of("\\/");
    if (last == std::string::npos) {
        // "D:name" is in the current folder of drive D.
        return HasDrivePrefix(path) ? path.substr(0, 2) : ".";
    }
    std::size_t end = last;
    while (end > 0 && IsSeparator(path[end - 1])) --end;
    if (end == 0) return path.substr(0, last + 1);                 // "\name": the root
    if (end == 2 && HasDrivePrefix(path)) return path.substr(0, 3);  // "D:\name"
    return path.substr(0, end);
}

bool RenameOver(const std::string& temporaryPath, const std::string& finalPath) {
    const std::wstring from = ExtendedPath(temporaryPath);
    const std::wstring to = ExtendedPath(finalPath);
    if (from.empty() || to.empty()) return false;
    // Replacing a file that another program holds open gives "access denied"
    // rather than a sharing violation; it passes like one, unless the file
    // in the way is a folder or read-only, which no wait mends.
    const bool moved = Retrying(
        [&] { return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0; },
        [&](DWORD error) {
            if (IsTransient(error)) return true;
            if (error != ERROR_ACCESS_DENIED) return false;
            const DWORD attributes = GetFileAttributesW(to.c_str());
            return attributes != INVALID_FILE_ATTRIBUTES &&
                   (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) == 0;
        });
    return moved;
}

RemoveResult RemoveEntry(const std::string& path) {
    // DeleteFileW never takes a folder.
    const std::wstring wide = ExtendedPath(path);
    if (wide.empty()) return RemoveResult::Failed;
    if (DeleteRetrying(wide)) return RemoveResult::Removed;
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? RemoveResult::AlreadyGone
                                                                          : RemoveResult::Failed;
}

void RemoveTemporaries() {
    TemporariesHeld held;
    for (auto& slot : g_temporaries) {
        if (slot != nullptr) {
            DeleteFileW(slot->extended.c_str());
            delete slot;
            slot = nullptr;
        }
    }
}

CreateResult CreateNewFile(const std::string& path, File::NativeHandle& handle) {
    const std::wstring wide = ExtendedPath(path);
    if (wide.empty()) return CreateResult::Failed;
    // CREATE_NEW: never a file that exists, never through a link. Sharing
    // deletion lets the console control handler remove it while open.
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        handle = reinterpret_cast<File::NativeHandle>(h);
        return CreateResult::Created;
    }
    const DWORD error = GetLastError();
    // Taken, or a file of that name still on its way out: another name.
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS || IsTransient(error)) {
        return CreateResult::Exists;
    }
    return CreateResult::Failed;
}

void CloseNativeHandle(File::NativeHandle handle) { ::CloseHandle(Native(handle)); }

// ---------------------------------------------------------------- File

File::OpenResult File::OpenExisting(const std::string& path) {
    Close();
    const std::wstring wide = ExtendedPath(path);
    if (wide.empty()) return OpenResult::NotFound;
    HANDLE h = INVALID_HANDLE_VALUE;
    // Others may go on reading, writing or deleting it: a caller that holds
    // its own file open must not make the run fail.
    Retrying([&] {
        h = CreateFileW(wide.c_str(), GENERIC_READ,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        return h != INVALID_HANDLE_VALUE;
    });
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                   ? OpenResult::NotFound
                   : OpenResult::Unusable;
    }
    LARGE_INTEGER size{};
    if (!IsRegularHandle(h) || !GetFileSizeEx(h, &size)) {
        CloseHandle(h);
        return OpenResult::Unusable;
    }
    Adopt(reinterpret_cast<NativeHandle>(h), path, size.QuadPart, false);
    return OpenResult::Opened;
}

FileId File::Id() const { return IsOpen() ? IdOfHandle(Native(handle_)) : FileId{}; }

bool File::Linked() const {
    BY_HANDLE_FILE_INFORMATION info{};
    // When it cannot be told, it is taken to be there.
    return !IsOpen() || !GetFileInformationByHandle(Native(handle_), &info) ||
           info.nNumberOfLinks > 0;
}

long long File::Read(void* buffer, std::size_t count) {
    if (!IsOpen()) return -1;
    const DWORD ask = count > (1u << 30) ? (1u << 30) : static_cast<DWORD>(count);
    DWORD got = 0;
    if (!::ReadFile(Native(handle_), buffer, ask, &got, nullptr)) {
        return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    }
    return static_cast<long long>(got);
}

bool File::Write(const void* data, std::size_t count) {
    if (!IsOpen()) return false;
    const char* p = static_cast<const char*>(data);
    while (count > 0) {
        const DWORD ask = count > (1u << 30) ? (1u << 30) : static_cast<DWORD>(count);
        DWORD put = 0;
        if (!::WriteFile(Native(handle_), p, ask, &put, nullptr) || put == 0) return false;
        p += put;
        count -= put;
    }
    return true;
}

bool File::Close() {
    if (!IsOpen()) return true;
    HANDLE h = Native(handle_);
    handle_ = kNoHandle;
    return CloseHandle(h) != 0;
}

// ---------------------------------------------------------------- process

void PrepareProcess() {
    // An unattended caller has no one to answer a "no disk in drive" or crash
    // dialog: fail the call (or end the process) instead.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);

    // Started without standard handles (a detached process): the streams go
    // to the null device, so that printing succeeds as it does elsewhere.
    // Files are handles, never C runtime descriptors, so none can take a
    // standard stream's place.
    const struct {
        DWORD id;
        std::FILE* stream;
        const wchar_t* mode;
    } streams[] = {{STD_INPUT_HANDLE, stdin, L"r"},
                   {STD_OUTPUT_HANDLE, stdout, L"w"},
                   {STD_ERROR_HANDLE, stderr, L"w"}};
    for (const auto& s : streams) {
        const HANDLE h = GetStdHandle(s.id);
        if (h == nullptr || h == INVALID_HANDLE_VALUE || _fileno(s.stream) < 0) {
            _wfreopen(L"NUL", s.mode, s.stream);
            // The messages are written to the standard output handle itself
            // (WriteOutputLines); without one they go nowhere.
            if (s.id == STD_OUTPUT_HANDLE) DiscardOutput();
        }
    }

    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

namespace {

// UTF-16 as UTF-8, a lone surrogate included (as the three bytes it would
// have if it were a character: the generalized form, WTF-8), so that an
// argument that is not valid text stays told apart from one holding U+FFFD.
std::string GeneralizedUtf8FromWide(const std::wstring& wide) {
    std::string text;
    text.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        std::uint32_t c = static_cast<std::uint16_t>(wide[i]);
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size()) {
            const std::uint32_t low = static_cast<std::uint16_t>(wide[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else if (c < 0x800) {
            text += static_cast<char>(0xC0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            text += static_cast<char>(0xE0 | (c >> 12));
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            text += static_cast<char>(0xF0 | (c >> 18));
            text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return text;
}

}  // namespace

bool IsText(const std::string& text) {
    if (text.empty()) return true;
    if (text.size() > static_cast<std::size_t>(INT_MAX)) return false;
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                               static_cast<int>(text.size()), nullptr, 0) > 0;
}

std::vector<std::string> CommandLine(int argc, char** argv) {
    // The C runtime's argv holds the ANSI code page's form of each argument,
    // with "?" for what it cannot hold; the wide command line holds them all.
    std::vector<std::string> args;
    int count = 0;
    if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 0; i < count; ++i) args.push_back(GeneralizedUtf8FromWide(wide[i]));
        LocalFree(wide);
        return args;
    }
    for (int i = 0; i < argc; ++i) {
        args.push_back(argv[i] ? Utf8FromWide(WideFromNarrow(CP_ACP, argv[i])) : std::string());
    }
    return args;
}

std::string JoinPath(const std::string& directory, const std::string& fileName) {
    std::string path;
    path.reserve(directory.size() + 1 + fileName.size());
    path += directory;
    // "D:" is the current folder of drive D: "D:\name" would be its root.
    const bool bareDrive = directory.size() == 2 && HasDrivePrefix(directory);
    if (!bareDrive && !(directory.size() > 0 && IsSeparator(directory.back()))) path += '\\';
    path += fileName;
    return path;
}

bool NameHasPathSeparator(const std::string& name) {
    return name.find_first_of("/\\:") != std::string::npos;
}

bool WindowsFileNames() { return true; }

// ---------------------------------------------------------------- text

std::string ShownText(const std::string& text) {
    // Windows' own conversion, best fit included ("Ł" becomes "L"), as any
    // ANSI program shows the text.
    // Control characters come through any code page as they are, and are
    // escaped after.
    const UINT codePage = GetACP();
    if (codePage == CP_UTF8) return EscapedLineText(text);
    return EscapedLineText(NarrowFromWide(codePage, WideFromUtf8(text), nullptr));
}

bool EnvironmentValue(const char* name, std::string& value) {
    const wchar_t* text = _wgetenv(WideFromUtf8(name).c_str());
    if (text == nullptr) return false;
    value = Utf8FromWide(text);
    return true;
}

unsigned SystemCodePage() { return GetACP(); }

namespace {

// A code page through WideCharToMultiByte and MultiByteToWideChar, with no
// best fit and no invalid character let through where the code page allows
// those flags (UTF-8, UTF-7, GB18030 and a few others take none).
class CodePageCodec final : public CharsetCodec {
public:
    explicit CodePageCodec(UINT codePage) : codePage_(codePage) {}

    bool Encode(const std::string& utf8, std::string& bytes) override {
        bytes.clear();
        const std::wstring wide = WideFromUtf8(utf8);
        if (wide.empty() || wide.size() > static_cast<std::size_t>(INT_MAX)) return utf8.empty();
        const int size = static_cast<int>(wide.size());
        BOOL usedDefault = FALSE;
        DWORD flags = WC_NO_BEST_FIT_CHARS;
        BOOL* used = &usedDefault;
        int n = WideCharToMultiByte(codePage_, flags, wide.data(), size, nullptr, 0, nullptr, used);
        if (n <= 0 && GetLastError() == ERROR_INVALID_FLAGS) {
            flags = 0;
            used = nullptr;
            n = WideCharToMultiByte(codePage_, flags, wide.data(), size, nullptr, 0, nullptr, used);
        }
        if (n <= 0) return false;
        bytes.assign(static_cast<std::size_t>(n), '\0');
        if (WideCharToMultiByte(codePage_, flags, wide.data(), size, &bytes[0], n, nullptr, used) != n) {
            return false;
        }
        return !usedDefault;
    }

    bool Decode(const std::string& bytes, std::string& utf8) override {
        utf8.clear();
        if (bytes.empty()) return true;
        if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return false;
        const int size = static_cast<int>(bytes.size());
        DWORD flags = MB_ERR_INVALID_CHARS;
        int n = MultiByteToWideChar(codePage_, flags, bytes.data(), size, nullptr, 0);
        if (n <= 0 && GetLastError() == ERROR_INVALID_FLAGS) {
            flags = 0;
            n = MultiByteToWideChar(codePage_, flags, bytes.data(), size, nullptr, 0);
        }
        if (n <= 0) return false;
        std::wstring wide(static_cast<std::size_t>(n), L'\0');
        if (MultiByteToWideChar(codePage_, flags, bytes.data(), size, &wide[0], n) != n) return false;
        utf8 = Utf8FromWide(wide);
        return !utf8.empty();
    }

private:
    UINT codePage_;
};

}  // namespace

std::unique_ptr<CharsetCodec> CharsetCodec::Open(const CharsetName& charset) {
    if (charset.codePage == 0 || !IsValidCodePage(charset.codePage)) return nullptr;
    return std::unique_ptr<CharsetCodec>(new (std::nothrow) CodePageCodec(charset.codePage));
}

// ---------------------------------------------------------------- KernelCopy

// Windows has no splice; the data goes through the process's own buffer.
KernelCopy::~KernelCopy() = default;

bool KernelCopy::Supported() { return false; }

long long KernelCopy::MovePlatform(File& in, File& out, std::size_t count) {
    (void)in;
    (void)out;
    (void)count;
    return kUnsupported;
}

bool LocalTimeNow(std::tm& now) {
    const std::time_t t = std::time(nullptr);
    return t != static_cast<std::time_t>(-1) && localtime_s(&now, &t) == 0;
}

// ---------------------------------------------------------------- standard output

bool WriteOutputLines(const char* lines, std::size_t size) {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) return true;
    // The bytes a C text stream writes: every "\n" as "\r\n" (and so
    // "\r\n" as "\r\r\n"), all in one WriteFile, which a pipe takes whole.
    // Short of memory, the lines go out in pieces instead.
    std::string text;
    try {
        text.reserve(size + size / 8 + 16);
        for (std::size_t i = 0; i < size; ++i) {
            if (lines[i] == '\n') text += '\r';
            text += lines[i];
        }
    } catch (const std::bad_alloc&) {
        char piece[512];
        std::size_t fill = 0;
        for (std::size_t i = 0; i <= size; ++i) {
            if (i == size || fill + 2 > sizeof piece) {
                DWORD put = 0;
                for (std::size_t at = 0; at < fill; at += put) {
                    if (!WriteFile(out, piece + at, static_cast<DWORD>(fill - at), &put, nullptr) ||
                        put == 0) {
                        return false;
                    }
                }
                fill = 0;
            }
            if (i == size) break;
            if (lines[i] == '\n') piece[fill++] = '\r';
            piece[fill++] = lines[i];
        }
        return true;
    }
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const DWORD ask = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
        DWORD put = 0;
        if (!WriteFile(out, p, ask, &put, nullptr) || put == 0) return false;
        p += put;
        left -= put;
    }
    return true;
}


}  // namespace corvane
