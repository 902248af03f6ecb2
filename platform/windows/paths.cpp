// Paths on Windows: generalized UTF-8 (WTF-8) inside the program, full extended UTF-16 paths at
// the system, so that no ANSI code page and no MAX_PATH limit applies.
#include "platform/windows/paths.h"

#include <climits>
#include <cstdint>
#include <cwchar>

#include "platform/ascii.h"
#include "platform/files.h"
#include "platform/strings.h"
#include "platform/windows/file_names.h"
#include "platform/windows/windows_api.h"

namespace corvane {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool HasDrivePrefix(const std::string& path) {
    return path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == ':';
}

}  // namespace

std::string NarrowFromWide(unsigned codePage, const std::wstring& wide) {
    if (wide.empty() || wide.size() > static_cast<std::size_t>(INT_MAX)) return {};
    const int size = static_cast<int>(wide.size());
    const int n = WideCharToMultiByte(codePage, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string text(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(codePage, 0, wide.data(), size, &text[0], n, nullptr, nullptr);
    return text;
}

std::wstring WideFromNarrow(unsigned codePage, const std::string& text) {
    if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) return {};
    const int size = static_cast<int>(text.size());
    const int n = MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
    if (n <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), size, &wide[0], n);
    return wide;
}

std::wstring WideFromUtf8(const std::string& text) {
    // By hand rather than MultiByteToWideChar, which takes no lone surrogate.
    std::wstring wide;
    wide.reserve(text.size());
    const auto byte = [&](std::size_t i) {
        return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
    };
    const auto continuation = [&](std::size_t i) { return (byte(i) & 0xC0) == 0x80; };
    for (std::size_t at = 0; at < text.size();) {
        const unsigned lead = byte(at);
        std::uint32_t c = 0xFFFD;
        std::size_t n = 1;
        if (lead < 0x80) {
            c = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF && continuation(at + 1)) {
            c = ((lead & 0x1Fu) << 6) | (byte(at + 1) & 0x3Fu);
            n = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF && continuation(at + 1) && continuation(at + 2)) {
            // Surrogates (ED A0 80 to ED BF BF) included: the generalized form.
            const std::uint32_t v =
                ((lead & 0x0Fu) << 12) | ((byte(at + 1) & 0x3Fu) << 6) | (byte(at + 2) & 0x3Fu);
            if (v >= 0x800) {
                c = v;
                n = 3;
            }
        } else if (lead >= 0xF0 && lead <= 0xF4 && continuation(at + 1) && continuation(at + 2) &&
                   continuation(at + 3)) {
            const std::uint32_t v = ((lead & 0x07u) << 18) | ((byte(at + 1) & 0x3Fu) << 12) |
                                    ((byte(at + 2) & 0x3Fu) << 6) | (byte(at + 3) & 0x3Fu);
            if (v >= 0x10000 && v <= 0x10FFFF) {
                c = v;
                n = 4;
            }
        }
        if (c >= 0x10000) {
            wide += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
            wide += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            wide += static_cast<wchar_t>(c);
        }
        at += n;
    }
    return wide;
}

std::string Utf8FromWide(const std::wstring& wide) {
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
        // A surrogate left alone here is unpaired: its three bytes all the same.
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

namespace {

std::wstring TooLong() {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return {};
}

}  // namespace

std::wstring ExtendedPath(const std::string& utf8Path) {
    const std::wstring wide = WideFromUtf8(utf8Path);
    // An empty path, or one holding a NUL, which the system would cut short.
    if (wide.empty() || wide.find(L'\0') != std::wstring::npos) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return {};
    }
    // Too long for the system's 16-bit lengths: refused before any call, the
    // resolution of the path included (Wine's would wrap it as well).
    if (wide.size() > kMaxPathUnits) return TooLong();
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
    std::wstring extended;
    if (StartsWith(full, L"\\\\?\\") || StartsWith(full, L"\\\\.\\")) {
        extended = full;
    } else if (StartsWith(full, L"\\\\")) {
        extended = L"\\\\?\\UNC\\" + full.substr(2);
    } else {
        extended = L"\\\\?\\" + full;
    }
    return extended.size() > kMaxPathUnits ? TooLong() : extended;
}

namespace {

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

FileNameCheck CheckFileName(const std::string& name) {
    if (name.find_first_of("/\\:") != std::string::npos) return FileNameCheck::PathSeparator;
    return IsValidWindowsFileName(name) ? FileNameCheck::Allowed : FileNameCheck::NotAllowed;
}
}  // namespace corvane
