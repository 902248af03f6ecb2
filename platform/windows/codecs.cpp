// Character sets on Windows, through the code page calls.
#include "platform/codecs.h"

#include <climits>
#include <new>

#include "platform/windows/paths.h"
#include "platform/windows/windows_api.h"

namespace corvane {

unsigned SystemCodePage() { return GetACP(); }

std::string SystemText(const std::string& utf8) {
    // Windows' own conversion, best fit included ("L" for L with stroke), as
    // any ANSI program shows the text. Control characters come through any
    // code page as they are. A lone surrogate, which no code page holds (not
    // even 65001: its three bytes are no UTF-8), is shown as an escape of
    // six ASCII characters, "\ud800", so that the line is valid text in the
    // code page it is written in.
    const std::wstring wide = WideFromUtf8(utf8);
    std::wstring shown;
    shown.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        const wchar_t c = wide[i];
        const bool high = c >= 0xD800 && c <= 0xDBFF;
        const bool low = c >= 0xDC00 && c <= 0xDFFF;
        if (high && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
            shown += c;
            shown += wide[++i];
        } else if (high || low) {
            static const wchar_t kHex[] = L"0123456789abcdef";
            shown += L"\\u";
            for (int shift = 12; shift >= 0; shift -= 4) shown += kHex[(c >> shift) & 0x0F];
        } else {
            shown += c;
        }
    }
    return NarrowFromWide(GetACP(), shown);
}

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

std::unique_ptr<CharsetCodec> CharsetCodec::Open(unsigned codePage, const std::string&) {
    if (codePage == 0 || !IsValidCodePage(codePage)) return nullptr;
    return std::unique_ptr<CharsetCodec>(new (std::nothrow) CodePageCodec(codePage));
}

}  // namespace corvane
