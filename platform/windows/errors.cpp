// Failures on Windows: GetLastError and FormatMessage.
#include "platform/errors.h"

#include "platform/windows/paths.h"
#include "platform/windows/windows_api.h"

namespace corvane {

SystemError LastSystemError() { return static_cast<SystemError>(GetLastError()); }

std::string SystemErrorText(SystemError error) {
    if (error == 0) return {};
    if (error == kNotARegularFile) return "Not a regular file";
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring wide = n > 0 && text != nullptr ? std::wstring(text, n) : std::wstring();
    if (text != nullptr) LocalFree(text);
    // One line: the text ends in ".\r\n", and some hold line breaks of their own.
    for (wchar_t& c : wide) {
        if (c == L'\r' || c == L'\n') c = L' ';
    }
    while (!wide.empty() && wide.back() == L' ') wide.pop_back();
    if (wide.empty()) return "Error " + std::to_string(static_cast<unsigned long>(error));
    return Utf8FromWide(wide);
}

}  // namespace corvane
