#include "platform/windows/file_names.h"

#include <cstddef>

#include "platform/ascii.h"

namespace corvane {

namespace {

// COM and LPT take a digit, or one of the superscripts Windows also reads as
// a port number: U+00B9, U+00B2, U+00B3 (UTF-8 C2 B9, C2 B2, C2 B3).
bool IsPortSuffix(const std::string& suffix) {
    if (suffix.size() == 1) return suffix[0] >= '0' && suffix[0] <= '9';
    return suffix.size() == 2 && suffix[0] == '\xC2' &&
           (suffix[1] == '\xB9' || suffix[1] == '\xB2' || suffix[1] == '\xB3');
}

bool IsReservedDeviceName(const std::string& name) {
    // Windows looks at the part before the first dot, less trailing spaces:
    // "NUL", "nul.", "NUL.x" and "NUL .txt" are all the device. Trailing dots
    // go with the first one.
    std::string base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
        if (EqualIgnoringAsciiCase(base, device)) return true;
    }
    if (base.size() < 4) return false;
    const std::string head = base.substr(0, 3);
    return (EqualIgnoringAsciiCase(head, "COM") || EqualIgnoringAsciiCase(head, "LPT")) && IsPortSuffix(base.substr(3));
}

}  // namespace

bool IsValidWindowsFileName(const std::string& utf8Name) {
    for (char c : utf8Name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20) return false;
        switch (c) {
        case '<': case '>': case '"': case '|': case '?': case '*':
        case '/': case '\\': case ':':
            return false;
        default:
            break;
        }
    }
    return !IsReservedDeviceName(utf8Name);
}

}  // namespace corvane
