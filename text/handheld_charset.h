// The display name as the handheld stores it, and back.
//
// Two forms of text are kept apart: the bytes stored in the files, in the
// handheld's character set (HandheldCharset), and the text printed for the
// caller (ShownText in text/line_text.h: UTF-8 on POSIX, the ANSI code page
// on Windows).
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "text/charset_names.h"

namespace corvane {

class CharsetCodec;

// The handheld's character set for one run, with the system's conversions
// to and from it, opened the first time they are needed.
class HandheldCharset {
public:
    HandheldCharset();
    explicit HandheldCharset(CharsetName name);
    ~HandheldCharset();
    HandheldCharset& operator=(HandheldCharset&&) noexcept;

    // The set the handheld's text is in: the one `setting` names (the
    // PILOT_CHARSET of the run) when it is not empty, else the system's code
    // page (`systemCodePage`, the ANSI code page on Windows) or, where there
    // is none, CP1252. False when `setting` names no set this system can
    // convert to.
    static bool FromSetting(const std::string& setting, unsigned systemCodePage,
                            HandheldCharset& charset);

    const CharsetName& name() const { return name_; }

    // True when the system can convert to and from the set, as far as it can
    // tell without converting anything.
    bool Usable();

    // `utf8` in the handheld's set: a character the set cannot hold exactly
    // becomes "?" and `exact` false. Text that is not valid UTF-8 is taken
    // as already in the set, byte for byte. False when the system cannot
    // convert to the set at all.
    bool StoredName(const std::string& utf8, std::string& stored, bool& exact);

    // The length of the longest start of `stored` of at most `maxBytes`
    // bytes that ends on a character boundary of the set.
    std::size_t PrefixLength(const std::string& stored, std::size_t maxBytes);

    // `stored` as UTF-8 text, what the handheld shows for it; a byte the set
    // does not decode is kept as it is.
    std::string TextOf(const std::string& stored);

    // True when `stored`, read as the set reads it, holds a control
    // character (C0, DEL, or C1). A byte the set does not read as a
    // character (no part of valid UTF-8 in UTF-8, a lead byte with nothing
    // valid after it) counts as ISO-8859-1 and byte-level readers take it:
    // 0x80-0x9F are C1 controls there.
    bool HoldsControlCharacter(const std::string& stored);

private:
    // One character of the set, `bytes`, as UTF-8 text; false when the set
    // does not decode it.
    bool CharacterText(const std::string& bytes, std::string& text);
    // The set's conversions, opened on first use; nullptr when they cannot be.
    CharsetCodec* Codec();
    // The byte length of the character of `stored` that starts at `at`.
    std::size_t CharacterLength(const std::string& stored, std::size_t at);
    bool StoreCharacter(const std::string& character, std::string& stored);

    CharsetName name_;
    std::unique_ptr<CharsetCodec> codec_;
    bool codecTried_ = false;
};

// The byte length of the valid UTF-8 sequence at the start of `text` from
// `at` (1 to 4), or 0 when none starts there.
std::size_t Utf8SequenceLength(const std::string& text, std::size_t at);
// True when all of `text` is valid UTF-8.
bool IsValidUtf8(const std::string& text);

}  // namespace corvane
