// The process on Windows: set-up, the console events that end it, the
// registry of temporary files they remove, the clock, the command line and
// the environment.
#include "platform/process.h"

#include <climits>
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

bool IsText(const std::string& text) {
    if (text.empty()) return true;
    if (text.size() > static_cast<std::size_t>(INT_MAX)) return false;
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                               static_cast<int>(text.size()), nullptr, 0) > 0;
}

std::vector<std::string> CommandLine(int argc, char** argv) {
    // The C runtime's argv holds the ANSI code page's form of each argument,
    // with "?" for what it cannot hold; the wide command line holds them all,
    // and each argument is kept exactly, lone surrogates included (WTF-8,
    // paths.h), for the file calls to take back as they were.
    std::vector<std::string> args;
    int count = 0;
    if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 0; i < count; ++i) args.push_back(Utf8FromWide(wide[i]));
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
    // The system's local time, as Windows keeps it (its time zone setting).
    // Not the C runtime's localtime, which follows a TZ variable where one is
    // set: MSYS2 and Cygwin shells export values such as "Europe/Berlin",
    // which it cannot read and takes for UTC.
    SYSTEMTIME local{};
    GetLocalTime(&local);
    now = std::tm{};
    now.tm_year = local.wYear - 1900;
    now.tm_mon = local.wMonth - 1;
    now.tm_mday = local.wDay;
    now.tm_hour = local.wHour;
    now.tm_min = local.wMinute;
    now.tm_sec = local.wSecond;
    now.tm_wday = local.wDayOfWeek;
    now.tm_isdst = -1;
    return local.wYear != 0;
}

}  // namespace corvane
