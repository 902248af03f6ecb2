#include "text/line_text.h"

#include "platform/codecs.h"

namespace corvane {

namespace {

bool IsControlByte(unsigned char c) { return c < 0x20 || c == 0x7F; }

// The length of what must be escaped at `at` as a character of UTF-8 text,
// 0 when nothing: a C1 control (U+0080-U+009F, C2 80 to C2 9F) or the line
// and paragraph separators (U+2028, U+2029: E2 80 A8, E2 80 A9), each of
// which some readers take for a line end.
std::size_t LineBreakingSequence(const std::string& text, std::size_t at, unsigned& code) {
    const auto byte = [&](std::size_t i) {
        return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
    };
    if (byte(at) == 0xC2 && byte(at + 1) >= 0x80 && byte(at + 1) <= 0x9F) {
        code = byte(at + 1);
        return 2;
    }
    if (byte(at) == 0xE2 && byte(at + 1) == 0x80 && (byte(at + 2) == 0xA8 || byte(at + 2) == 0xA9)) {
        code = 0x2000 + byte(at + 2) - 0x80;
        return 3;
    }
    return 0;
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

}  // namespace

std::string EscapedLineText(const std::string& text) {
    std::string shown;
    shown.reserve(text.size() + 8);
    for (std::size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        unsigned code = 0;
        if (IsControlByte(c)) {
            AppendControlByte(shown, c);
            ++at;
        } else if (const std::size_t n = LineBreakingSequence(text, at, code)) {
            shown += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) shown += kHex[(code >> shift) & 0x0F];
            at += n;
        } else {
            shown += text[at];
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
        unsigned code = 0;
        if (IsControlByte(static_cast<unsigned char>(text[at]))) return true;
        if (LineBreakingSequence(text, at, code) == 2) return true;
    }
    return false;
}

}  // namespace corvane
