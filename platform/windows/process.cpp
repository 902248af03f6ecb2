// The process on Windows: set-up, the console events that end it, the
// registry of temporary files they remove, the clock, the command line and
// the environment.
#include "platform/process.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "platform/windows/paths.h"
#include "platform/windows/standard_output.h"
#include "platform/windows/windows_api.h"
#include <shellapi.h>

#if defined(_MSC_VER)
#pragma comment(lib, "shell32")
#endif

namespace corvane {

namespace {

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

// A crash (an exception nothing handles): the temporary files go before the
// system ends the process (their handles would remove them as it closes
// them too, where the file system allows it). The registry is not locked:
// the crash may have come while this thread held it.
LONG WINAPI OnCrash(EXCEPTION_POINTERS*) {
    for (auto* slot : g_temporaries) {
        if (slot != nullptr) DeleteFileW(slot->extended.c_str());
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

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

bool PrepareProcess() {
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
            if (s.id == STD_OUTPUT_HANDLE) DiscardStandardOutput();
        }
    }

    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    SetUnhandledExceptionFilter(OnCrash);
    return true;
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
bool EnvironmentValue(const char* name, std::string& value) {
    const wchar_t* text = _wgetenv(WideFromUtf8(name).c_str());
    if (text == nullptr) return false;
    value = Utf8FromWide(text);
    return true;
}


bool LocalTimeNow(std::tm& now) {
    const std::time_t t = std::time(nullptr);
    return t != static_cast<std::time_t>(-1) && localtime_s(&now, &t) == 0;
}

}  // namespace corvane
