#include "text/line_text.h"

#include "platform/codecs.h"
#include "text/handheld_charset.h"

namespace corvane {

namespace {

bool IsControlByte(unsigned char c) { return c < 0x20 || c == 0x7F; }

// The code point of the valid UTF-8 sequence of `length` bytes at `at`.
unsigned CodePoint(const std::string& text, std::size_t at, std::size_t length) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    static const unsigned char kLeadBits[] = {0, 0xFF, 0x1F, 0x0F, 0x07};
    unsigned code = lead & kLeadBits[length];
    for (std::size_t i = 1; i < length; ++i) {
        code = code << 6 | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    }
    return code;
}

// True for a character shown as "\uHHHH": a C1 control (U+0080-U+009F), the
// line and paragraph separators (U+2028, U+2029), which some readers take
// for a line end, and the bidirectional controls, which make a terminal or
// an editor show the text around them in another order.
bool IsEscapedCharacter(unsigned code) {
    return (code >= 0x80 && code <= 0x9F) || code == 0x2028 || code == 0x2029 ||
           (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069) ||
           code == 0x200E || code == 0x200F || code == 0x061C;
}

// The length of a surrogate written as UTF-8 (ED A0-BF 80-BF) at `at`, which
// is not valid UTF-8 (WTF-8 holds a lone surrogate of a Windows name so); 0
// when none is there.
std::size_t SurrogateSequence(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t i) {
        return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
    };
    return byte(at) == 0xED && byte(at + 1) >= 0xA0 && byte(at + 1) <= 0xBF &&
                   byte(at + 2) >= 0x80 && byte(at + 2) <= 0xBF
               ? 3
               : 0;
}

const char kHex[] = "0123456789abcdef";

void AppendControlByte(std::string& shown, unsigned char c) {
    if (c == '\n') {
        shown += "\\n";
    } else if (c == '\r') {
        shown += "\\r";
    } else if (c == '\t') {
        shown += "\\t";
    } else {
        shown += "\\x";
        shown += kHex[c >> 4];
        shown += kHex[c & 0x0F];
    }
}

// Only the control bytes escaped: for text in a code page, whose bytes
// 0x80-0xFF are characters of their own.
std::string EscapedControlBytes(const std::string& text) {
    std::string shown;
    for (const char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (IsControlByte(c)) {
            AppendControlByte(shown, c);
        } else {
            shown += ch;
        }
    }
    return shown;
}

// "\u" and the four hex digits of `code`.
void AppendCodePoint(std::string& shown, unsigned code) {
    shown += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) shown += kHex[(code >> shift) & 0x0F];
}

}  // namespace

std::string EscapedLineText(const std::string& text) {
    std::string shown;
    shown.reserve(text.size() + 8);
    for (std::size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (IsControlByte(c)) {
            AppendControlByte(shown, c);
            ++at;
        } else if (const std::size_t n = Utf8SequenceLength(text, at)) {
            const unsigned code = CodePoint(text, at, n);
            if (IsEscapedCharacter(code)) {
                AppendCodePoint(shown, code);
            } else {
                shown.append(text, at, n);
            }
            at += n;
        } else if (SurrogateSequence(text, at) != 0) {
            AppendCodePoint(shown, CodePoint(text, at, 3));
            at += 3;
        } else {
            // A byte that is no part of valid UTF-8.
            shown += "\\x";
            shown += kHex[c >> 4];
            shown += kHex[c & 0x0F];
            ++at;
        }
    }
    return shown;
}

std::string ShownText(const std::string& text) {
    // Escaped while still UTF-8, where the characters can be told; the
    // system's form of the escaped text is ASCII where it was escaped, and
    // any control byte its conversion might still make is escaped after.
    return EscapedControlBytes(SystemText(EscapedLineText(text)));
}

bool HasControlCharacter(const std::string& text) {
    for (std::size_t at = 0; at < text.size(); ++at) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (IsControlByte(c)) return true;
        // C2 80 to C2 9F: U+0080-U+009F.
        if (c == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[at + 1]) <= 0x9F) {
            return true;
        }
    }
    return false;
}

}  // namespace corvane
