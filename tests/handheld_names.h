// Display names and the bytes the handheld gets for them, one character set
// at a time: the same table for the conversion itself, for runs of the tool
// on every platform, and for the Windows runs under their ANSI code pages.
#pragma once

#include <string>
#include <vector>

namespace handheldnames {

// Supplies expected results as literal bytes, so a conversion is checked against fixed data and
// not against its own output. A test walks the rows of Cases(), converts each name under the row's
// set, and compares the stored bytes, the exact flag, the text read back and two shortened forms.
// The strings below and the repeat helper feed those rows, which keeps long names readable and
// their lengths easy to count. Normalised() stands apart from the table and turns a row's spelling
// of a set into the one expected in a message.
inline std::string Times(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

const std::string kCafe = "Caf\xC3\xA9";                                // Café
// The literal is split before the "d" because a hex escape takes every hex digit that follows:
// "\xB3d" would be read as one escape, not as B3 and then a letter. The table splits its literals
// for the same reason.
const std::string kLodz = "\xC5\x81\xC3\xB3" "d\xC5\xBA";               // Łódź
const std::string kNihongo = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";    // 日本語
const std::string kGo = "\xE8\xAA\x9E";                                 // 語, 8C EA in CP932
// The trail byte 5C is also the ASCII backslash, so this character shows up code that looks at
// single bytes without tracking lead bytes.
const std::string kHyo = "\xE8\xA1\xA8";                                // 表, 95 5C in CP932
const std::string kYen = "\xC2\xA5";                                    // ¥
const std::string kEAcute = "\xC3\xA9";                                 // é
const std::string kGrin = "\xF0\x9F\x98\x80";                           // 😀

// One row. Its fields are filled by position, so a new field or a changed order means editing each
// row of the table.
struct Case {
    const char* what;
    std::string name;     // as given on the command line (UTF-8, or raw bytes)
    std::string charset;  // PILOT_CHARSET
    // A character the set lacks becomes one "?", however many UTF-8 bytes it had: the four-byte
    // emoji gives a single "?".
    std::string stored;   // the name in the handheld's set
    // False once a character was replaced by "?". Input that is not UTF-8 is kept byte for byte
    // and counts as exact.
    bool exact;
    // For raw bytes this differs from the name: FF FE under CP1252 reads back as U+00FF U+00FE,
    // which is C3 BF C3 BE in UTF-8.
    std::string shown;     // the stored name as UTF-8 text
    // The stored name plus ".pdb", cut to at most 31 bytes on a whole character. Sixteen
    // double-byte characters make 32 + 4 = 36 bytes; byte 31 would split a character, so 30 bytes
    // (15 characters) stay and the suffix is lost.
    std::string database;  // the database name field, without its zero bytes
    // The stored name without a suffix, cut to at most 19 bytes in the same way: "?~" and nine
    // double-byte characters are 20 bytes, so eight characters (18 bytes) stay.
    std::string stamp;     // what each placeholder starts with, before its zero byte
    // Read back from the cut field, not from the whole name, so it loses the same characters.
    std::string shownDatabase;
};

inline const std::vector<Case>& Cases() {
    // Built on the first call from the string constants above, so a call from another file's
    // static initialiser could come before they are constructed.
    static const std::vector<Case> cases = {
        {"Caf\xC3\xA9 in CP1252", kCafe, "CP1252", "Caf\xE9", true, kCafe, "Caf\xE9.pdb",
         "Caf\xE9", kCafe + ".pdb"},
        {"Caf\xC3\xA9 in CP932, which has no \xC3\xA9", kCafe, "CP932", "Caf?", false, "Caf?",
         "Caf?.pdb", "Caf?", "Caf?.pdb"},
        {"\xC5\x81\xC3\xB3" "d\xC5\xBA in CP1252: no best fit", kLodz, "cp1252",
         "?\xF3" "d?", false, "?\xC3\xB3" "d?", "?\xF3" "d?.pdb", "?\xF3" "d?",
         "?\xC3\xB3" "d?.pdb"},
        {"\xC5\x81\xC3\xB3" "d\xC5\xBA in CP1250", kLodz, "windows-1250", "\xA3\xF3" "d\x9F",
         true, kLodz, "\xA3\xF3" "d\x9F.pdb", "\xA3\xF3" "d\x9F", kLodz + ".pdb"},
        {"\xC5\x81\xC3\xB3" "d\xC5\xBA in CP932", kLodz, "CP932", "??d?", false, "??d?",
         "??d?.pdb", "??d?", "??d?.pdb"},
        {"the euro and \xC5\xBD in CP1252's 0x80-0x9F", "\xE2\x82\xAC" "5 \xC5\xBD", "1252",
         "\x80" "5 \x8E", true, "\xE2\x82\xAC" "5 \xC5\xBD", "\x80" "5 \x8E.pdb", "\x80" "5 \x8E",
         "\xE2\x82\xAC" "5 \xC5\xBD.pdb"},
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E in CP932", kNihongo, "Shift_JIS",
         "\x93\xFA\x96\x7B\x8C\xEA", true, kNihongo, "\x93\xFA\x96\x7B\x8C\xEA.pdb",
         "\x93\xFA\x96\x7B\x8C\xEA", kNihongo + ".pdb"},
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E in CP1252", kNihongo, "CP1252", "???", false,
         "???", "???.pdb", "???", "???.pdb"},
        {"16 Japanese characters in CP932: both cuts on a whole character", Times(kGo, 16),
         "sjis", Times("\x8C\xEA", 16), true, Times(kGo, 16), Times("\x8C\xEA", 15),
         Times("\x8C\xEA", 9), Times(kGo, 15)},
        {"a trail byte that is a backslash, and no yen for 0x5C in CP932",
         kYen + "~" + Times(kHyo, 9), "CP932", "?~" + Times("\x95\x5C", 9), false,
         "?~" + Times(kHyo, 9), "?~" + Times("\x95\x5C", 9) + ".pdb",
         "?~" + Times("\x95\x5C", 8), "?~" + Times(kHyo, 9) + ".pdb"},
        {"ten \xC3\xA9 in CP1252", Times(kEAcute, 10), "CP1252", Times("\xE9", 10), true,
         Times(kEAcute, 10), Times("\xE9", 10) + ".pdb", Times("\xE9", 10),
         Times(kEAcute, 10) + ".pdb"},
        {"ten \xC3\xA9 in UTF-8: 20 bytes, the stamp ends on a whole one", Times(kEAcute, 10),
         "utf8", Times(kEAcute, 10), true, Times(kEAcute, 10), Times(kEAcute, 10) + ".pdb",
         Times(kEAcute, 9), Times(kEAcute, 10) + ".pdb"},
        {"an emoji in CP1252", kGrin + " Notes", "CP1252", "? Notes", false, "? Notes",
         "? Notes.pdb", "? Notes", "? Notes.pdb"},
        {"an emoji in UTF-8", kGrin + " Notes", "UTF-8", kGrin + " Notes", true, kGrin + " Notes",
         kGrin + " Notes.pdb", kGrin + " Notes", kGrin + " Notes.pdb"},
        {"\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0 in CP1251",
         "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0", "CP1251",
         "\xCC\xEE\xF1\xEA\xE2\xE0", true, "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0",
         "\xCC\xEE\xF1\xEA\xE2\xE0.pdb", "\xCC\xEE\xF1\xEA\xE2\xE0",
         "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0.pdb"},
        {"\xED\x95\x9C\xEA\xB5\xAD in CP949", "\xED\x95\x9C\xEA\xB5\xAD", "uhc",
         "\xC7\xD1\xB1\xB9", true, "\xED\x95\x9C\xEA\xB5\xAD", "\xC7\xD1\xB1\xB9.pdb",
         "\xC7\xD1\xB1\xB9", "\xED\x95\x9C\xEA\xB5\xAD.pdb"},
        {"\xE4\xB8\xAD\xE6\x96\x87 in CP936", "\xE4\xB8\xAD\xE6\x96\x87", "GBK", "\xD6\xD0\xCE\xC4",
         true, "\xE4\xB8\xAD\xE6\x96\x87", "\xD6\xD0\xCE\xC4.pdb", "\xD6\xD0\xCE\xC4",
         "\xE4\xB8\xAD\xE6\x96\x87.pdb"},
        {"\xE4\xB8\xAD\xE6\x96\x87 in CP950", "\xE4\xB8\xAD\xE6\x96\x87", "Big5", "\xA4\xA4\xA4\xE5",
         true, "\xE4\xB8\xAD\xE6\x96\x87", "\xA4\xA4\xA4\xE5.pdb", "\xA4\xA4\xA4\xE5",
         "\xE4\xB8\xAD\xE6\x96\x87.pdb"},
        {"bytes that are not UTF-8 are kept as they are", "bad\xFF\xFE" "bytes", "CP1252",
         "bad\xFF\xFE" "bytes", true, "bad\xC3\xBF\xC3\xBE" "bytes", "bad\xFF\xFE" "bytes.pdb",
         "bad\xFF\xFE" "bytes", "bad\xC3\xBF\xC3\xBE" "bytes.pdb"},
    };
    return cases;
}

// The set's name as the lossy warning prints it.
inline std::string Normalised(const std::string& charset) {
    std::string upper;
    // Changes ASCII letters only, without the locale: "j" (106) becomes "J" (74), and other bytes
    // pass unchanged.
    for (char c : charset) upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    if (upper == "1252" || upper == "WINDOWS-1252") return "CP1252";
    if (upper == "SHIFT_JIS" || upper == "SJIS") return "CP932";
    if (upper == "UTF8") return "UTF-8";
    // Any other spelling is only upper-cased: "windows-1250" gives "WINDOWS-1250", not "CP1250".
    // The inexact rows of the table use just spellings that end as CP1252 or CP932 here.
    return upper;
}

}  // namespace handheldnames
