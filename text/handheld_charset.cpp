/*
 * Converts names and text between UTF-8 and the bytes of a handheld's character set, one character
 * at a time. A set is chosen by setting or code page number, and its codec is opened only when a
 * step first needs it, then kept. UTF-8 itself, and ASCII in the table's sets, pass through
 * without a codec. Stored bytes can only be divided from their start, so cutting, decoding and the
 * control character check all step through them by CharacterLength, which returns at least 1 and
 * so keeps those loops moving.
 */
#include "text/handheld_charset.h"

#include <utility>

#include "platform/codecs.h"
#include "text/line_text.h"

namespace corvane {

namespace {

constexpr unsigned kDefaultCodePage = 1252;

bool IsAscii(const std::string& text) {
    for (char c : text) {
        // Where char is signed, bytes from 0x80 up are negative, and without the cast this test
        // would never be true.
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// Running past the end counts as a mismatch, so a truncated sequence is rejected. Callers narrow
// low and high for the second byte only.
bool Continuation(const std::string& text, std::size_t at, unsigned char low = 0x80,
                  unsigned char high = 0xBF) {
    if (at >= text.size()) return false;
    const unsigned char c = static_cast<unsigned char>(text[at]);
    return c >= low && c <= high;
}

}  // namespace

// Returns 0 at the end of the text and for a malformed or cut-off sequence, so a caller must check
// for 0 before advancing by the result.
std::size_t Utf8SequenceLength(const std::string& text, std::size_t at) {
    if (at >= text.size()) return 0;
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c < 0x80) return 1;
    // No overlong forms, no surrogates, nothing past U+10FFFF.
    if (c >= 0xC2 && c <= 0xDF) return Continuation(text, at + 1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        // E0 A0 80 is U+0800, the first character that needs three bytes; ED 9F BF is U+D7FF, the
        // last before the surrogates.
        const unsigned char low = c == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = c == 0xED ? 0x9F : 0xBF;
        return Continuation(text, at + 1, low, high) && Continuation(text, at + 2) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        // F0 90 80 80 is U+10000 and F4 8F BF BF is U+10FFFF, the two ends of the four-byte range.
        const unsigned char low = c == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = c == 0xF4 ? 0x8F : 0xBF;
        return Continuation(text, at + 1, low, high) && Continuation(text, at + 2) &&
                       Continuation(text, at + 3)
                   ? 4
                   : 0;
    }
    return 0;
}

bool IsValidUtf8(const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t n = Utf8SequenceLength(text, at);
        if (n == 0) return false;
        at += n;
    }
    return true;
}

HandheldCharset::HandheldCharset() : name_(CharsetOfCodePage(kDefaultCodePage)) {}
HandheldCharset::HandheldCharset(CharsetName name) : name_(std::move(name)) {}
HandheldCharset::~HandheldCharset() = default;
HandheldCharset& HandheldCharset::operator=(HandheldCharset&&) noexcept = default;

// An unknown setting returns false and leaves charset as it was; a known one replaces charset even
// if its codec then proves unusable. With an empty setting the codec is not tried here, so a
// failure to open it first shows in StoredName.
bool HandheldCharset::FromSetting(const std::string& setting, unsigned systemCodePage,
                                  HandheldCharset& charset) {
    if (!setting.empty()) {
        CharsetName name;
        if (!LookUpCharset(setting, name)) return false;
        charset = HandheldCharset(std::move(name));
        return charset.Usable();
    }
    charset = HandheldCharset(
        CharsetOfCodePage(systemCodePage != 0 ? systemCodePage : kDefaultCodePage));
    return true;
}

bool HandheldCharset::Usable() {
    // The table's sets are known; the system is asked only once text needs
    // converting.
    return name_.holdsAscii || Codec() != nullptr;
}

CharsetCodec* HandheldCharset::Codec() {
    if (codecTried_) return codec_.get();
    // Set before opening, so that a failure is remembered too and later calls return null without
    // trying again.
    codecTried_ = true;
    codec_ = CharsetCodec::Open(name_.codePage, name_.iconvName);
    if (codec_ && !name_.holdsAscii) {
        // A set outside the table must hold printable ASCII as itself: the
        // ".pdb" of the database name and the "?" of a lost character are
        // written as ASCII.
        for (char c = ' '; c <= '~'; ++c) {
            std::string bytes;
            if (!codec_->Encode(std::string(1, c), bytes) || bytes != std::string(1, c)) {
                codec_.reset();
                break;
            }
        }
    }
    return codec_.get();
}

// `at` must be the start of a character: in CP932 the bytes 95 5C are one character, and starting
// at its second byte would take 5C for ASCII.
std::size_t HandheldCharset::CharacterLength(const std::string& stored, std::size_t at) {
    if (name_.codePage == kUtf8CodePage) {
        const std::size_t n = Utf8SequenceLength(stored, at);
        return n != 0 ? n : 1;
    }
    if (name_.holdsAscii && static_cast<unsigned char>(stored[at]) < 0x80) return 1;
    CharsetCodec* codec = Codec();
    if (codec == nullptr) return 1;
    // The fewest bytes that make one whole character: a lead byte alone does
    // not decode.
    for (std::size_t n = 1; n <= 4 && at + n <= stored.size(); ++n) {
        std::string text;
        // The decoded text must be exactly one UTF-8 character, so bytes that decode to two are
        // not taken as one. In CP932, 82 alone fails and 82 A0 gives U+3042, so the length is 2.
        if (codec->Decode(stored.substr(at, n), text) && !text.empty() &&
            Utf8SequenceLength(text, 0) == text.size()) {
            return n;
        }
    }
    return 1;
}

bool HandheldCharset::StoreCharacter(const std::string& character, std::string& stored) {
    // Exact only: the bytes must be one character of the set that decodes to
    // this character again. A best fit ("L" for U+0141) or a decomposition does
    // not count.
    CharsetCodec* codec = Codec();
    std::string bytes, back;
    // The last test makes sure that a later walk over the stored bytes finds this character as one
    // unit. On failure nothing is appended.
    if (codec == nullptr || !codec->Encode(character, bytes) || bytes.empty() ||
        !codec->Decode(bytes, back) || back != character ||
        CharacterLength(bytes, 0) != bytes.size()) {
        return false;
    }
    stored += bytes;
    return true;
}

// Returns false only when a codec is needed and there is none; a lost character only clears
// `exact`. In CP1252, "a" followed by U+0141 is stored as "a?". `utf8` and `stored` must be
// different strings, as `stored` is cleared before `utf8` is read.
bool HandheldCharset::StoredName(const std::string& utf8, std::string& stored, bool& exact) {
    exact = true;
    // Bytes that are not UTF-8 were meant for the handheld as they are.
    if (!IsValidUtf8(utf8) || name_.codePage == kUtf8CodePage ||
        (name_.holdsAscii && IsAscii(utf8))) {
        stored = utf8;
        return true;
    }
    if (Codec() == nullptr) return false;
    stored.clear();
    for (std::size_t at = 0; at < utf8.size();) {
        // Never 0 here, because the whole string passed IsValidUtf8 above.
        const std::size_t n = Utf8SequenceLength(utf8, at);
        const std::string character = utf8.substr(at, n);
        at += n;
        if (n == 1 && name_.holdsAscii) {
            stored += character;
        } else if (!StoreCharacter(character, stored)) {
            stored += '?';
            exact = false;
        }
    }
    return true;
}

std::size_t HandheldCharset::PrefixLength(const std::string& stored, std::size_t maxBytes) {
    if (stored.size() <= maxBytes) return stored.size();
    std::size_t n = 0;
    while (n < stored.size()) {
        const std::size_t width = CharacterLength(stored, n);
        // Stops before a character that would be split: with 41 82 A0 in CP932 and a limit of 2,
        // the result is 1.
        if (n + width > maxBytes) break;
        n += width;
    }
    return n;
}

// Expects the bytes of one character as CharacterLength cut them, never an empty string. When it
// returns false, `text` is not to be used.
bool HandheldCharset::CharacterText(const std::string& bytes, std::string& text) {
    if (name_.codePage == kUtf8CodePage ||
        (name_.holdsAscii && static_cast<unsigned char>(bytes[0]) < 0x80)) {
        text = bytes;
        return Utf8SequenceLength(bytes, 0) == bytes.size();
    }
    CharsetCodec* codec = Codec();
    return codec != nullptr && codec->Decode(bytes, text);
}

std::string HandheldCharset::TextOf(const std::string& stored) {
    if (name_.codePage == kUtf8CodePage || (name_.holdsAscii && IsAscii(stored))) return stored;
    std::string text;
    for (std::size_t at = 0; at < stored.size();) {
        const std::size_t n = CharacterLength(stored, at);
        const std::string bytes = stored.substr(at, n);
        std::string decoded;
        // Bytes that do not decode are kept as they are, so the result is not certain to be valid
        // UTF-8.
        text += CharacterText(bytes, decoded) ? decoded : bytes;
        at += n;
    }
    return text;
}

bool HandheldCharset::HoldsControlCharacter(const std::string& stored) {
    for (std::size_t at = 0; at < stored.size();) {
        const std::size_t n = CharacterLength(stored, at);
        const std::string bytes = stored.substr(at, n);
        std::string decoded;
        if (CharacterText(bytes, decoded)) {
            if (HasControlCharacter(decoded)) return true;
        } else {
            // Raw bytes are judged only when they do not decode. Testing them first would flag
            // ordinary characters, such as 82 A0 in CP932, whose lead byte lies between 0x80 and
            // 0x9F.
            for (const char b : bytes) {
                const unsigned char c = static_cast<unsigned char>(b);
                if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) return true;
            }
        }
        at += n;
    }
    return false;
}

}  // namespace corvane
