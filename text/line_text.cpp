#include "text/line_text.h"

#include "platform/codecs.h"

namespace corvane {

namespace {
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }
}  // namespace

std::string EscapedLineText(const std::string& text) {
    if (!HasControlCharacter(text)) return text;
    static const char kHex[] = "0123456789abcdef";
    std::string shown;
    shown.reserve(text.size() + 8);
    for (const char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (!IsControl(c)) {
            shown += ch;
        } else if (c == '\n') {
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
    return shown;
}

std::string ShownText(const std::string& text) { return EscapedLineText(SystemText(text)); }

bool HasControlCharacter(const std::string& text) {
    for (const char ch : text) {
        if (IsControl(static_cast<unsigned char>(ch))) return true;
    }
    return false;
}

}  // namespace corvane
