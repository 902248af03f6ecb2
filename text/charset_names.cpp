#include "text/charset_names.h"

#include <cstddef>

#include "platform/ascii.h"
#include "platform/strings.h"

namespace corvane {

namespace {

struct KnownSet {
    const char* name;
    unsigned codePage;
    const char* iconvName;
    // Other names for it, upper case, up to three.
    const char* aliases[4];
};

// The sets Palm handhelds were sold with, and a few more: each holds ASCII
// as itself. Shift-JIS as handhelds and Windows know it is Microsoft's
// (CP932), whatever it is called: the C library's own "SJIS" maps 0x5C to
// the yen sign.
const KnownSet kKnownSets[] = {
    {"CP1250", 1250, "CP1250", {"WINDOWS-1250"}},
    {"CP1251", 1251, "CP1251", {"WINDOWS-1251"}},
    {"CP1252", 1252, "CP1252", {"WINDOWS-1252"}},
    {"CP1253", 1253, "CP1253", {"WINDOWS-1253"}},
    {"CP1254", 1254, "CP1254", {"WINDOWS-1254"}},
    {"CP1255", 1255, "CP1255", {"WINDOWS-1255"}},
    {"CP1256", 1256, "CP1256", {"WINDOWS-1256"}},
    {"CP1257", 1257, "CP1257", {"WINDOWS-1257"}},
    {"CP1258", 1258, "CP1258", {"WINDOWS-1258"}},
    {"CP932", 932, "CP932", {"SHIFT_JIS", "SHIFT-JIS", "SJIS", "WINDOWS-31J"}},
    {"CP936", 936, "CP936", {"GBK"}},
    {"CP949", 949, "CP949", {"UHC"}},
    {"CP950", 950, "CP950", {"BIG5", "BIG-5"}},
    {"ISO-8859-1", 28591, "ISO-8859-1", {"LATIN1", "ISO8859-1", "ISO_8859-1"}},
    {"UTF-8", kUtf8CodePage, "UTF-8", {"UTF8"}},
};

// Code pages that cannot hold a Palm name: ASCII is not itself in them, or
// a character is more than a few bytes long.
bool Unusable(unsigned codePage) {
    return codePage == 65000 ||                        // UTF-7
           codePage == 1200 || codePage == 1201 ||     // UTF-16
           codePage == 12000 || codePage == 12001;     // UTF-32
}

// A decimal code page number, 1 to 65535, no sign, no spaces.
bool ParseCodePage(const std::string& digits, unsigned& codePage) {
    if (digits.empty() || digits.size() > 5) return false;
    unsigned n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + static_cast<unsigned>(c - '0');
    }
    if (n == 0 || n > 65535) return false;
    codePage = n;
    return true;
}

}  // namespace

CharsetName CharsetOfCodePage(unsigned codePage) {
    for (const KnownSet& set : kKnownSets) {
        if (set.codePage == codePage) return {set.name, set.codePage, set.iconvName, true};
    }
    const std::string name = "CP" + std::to_string(codePage);
    return {name, codePage, name, false};
}

bool LookUpCharset(const std::string& value, CharsetName& charset) {
    const std::string upper = AsciiUpper(value);
    for (const KnownSet& set : kKnownSets) {
        bool match = upper == set.name;
        for (const char* alias : set.aliases) match = match || (alias != nullptr && upper == alias);
        if (match) {
            charset = {set.name, set.codePage, set.iconvName, true};
            return true;
        }
    }
    std::string digits = upper;
    if (StartsWith(upper, "CP")) {
        digits = upper.substr(2);
    } else if (StartsWith(upper, "WINDOWS-")) {
        digits = upper.substr(8);
    }
    unsigned codePage = 0;
    if (!ParseCodePage(digits, codePage) || Unusable(codePage)) return false;
    charset = CharsetOfCodePage(codePage);
    return true;
}

}  // namespace corvane
