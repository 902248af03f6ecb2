// Names of the character sets a handheld's text can be stored in: what a
// user may write (PILOT_CHARSET), and what each platform calls the set.
#pragma once

#include <string>

namespace corvane {

struct CharsetName {
    // The set's one name, as messages print it: "CP1252", "CP932",
    // "ISO-8859-1", "UTF-8", or "CP" and the number of a code page.
    std::string name;
    // Its Windows code page number.
    unsigned codePage = 0;
    // Its name for the C library's iconv.
    std::string iconvName;
    // True for the sets named in the table: each holds every ASCII character
    // as its own single byte, so that ASCII text needs no conversion.
    bool holdsAscii = false;
};

constexpr unsigned kUtf8CodePage = 65001;

// The set `value` names, in any letter case: CP1250 to CP1258 (also
// WINDOWS-1250...), CP932 (SHIFT_JIS, SHIFT-JIS, SJIS, WINDOWS-31J), CP936
// (GBK), CP949 (UHC), CP950 (BIG5), ISO-8859-1 (LATIN1), UTF-8 (UTF8), or a
// code page by its number alone, "CP" and its number or "WINDOWS-" and its
// number. False when it names none of these, or a set that cannot hold a
// Palm name (UTF-7, UTF-16, UTF-32).
bool LookUpCharset(const std::string& value, CharsetName& charset);

// The set of a Windows code page, by its number.
CharsetName CharsetOfCodePage(unsigned codePage);

}  // namespace corvane
