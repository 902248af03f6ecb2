// The display name in the handheld's character set: the names of the sets,
// the conversion with its lost characters, the cuts on character boundaries,
// and the way back to text. Runs on every platform against the same bytes.
#include <gtest/gtest.h>

#include "platform/codecs.h"
#include "text/charset_names.h"
#include "text/handheld_charset.h"
#include "text/line_text.h"
#include "handheld_names.h"
#include "support.h"

using namespace handheldnames;

namespace {

corvane::HandheldCharset Named(const std::string& value) {
    corvane::CharsetName name;
    EXPECT_TRUE(corvane::LookUpCharset(value, name)) << value;
    return corvane::HandheldCharset(name);
}

}  // namespace

TEST(HandheldText, NamesAndSets) {
    for (const Case& c : Cases()) {
        corvane::HandheldCharset charset = Named(c.charset);
        std::string stored;
        bool exact = !c.exact;
        ASSERT_TRUE(charset.StoredName(c.name, stored, exact)) << c.what;
        EXPECT_EQ(stored, c.stored) << c.what;
        EXPECT_EQ(exact, c.exact) << c.what;
        EXPECT_EQ(charset.TextOf(stored), c.shown) << c.what;

        std::string database = stored + ".pdb";
        database.resize(charset.PrefixLength(database, 31));
        EXPECT_EQ(database, c.database) << c.what;
        EXPECT_EQ(charset.TextOf(database), c.shownDatabase) << c.what;
        EXPECT_EQ(stored.substr(0, charset.PrefixLength(stored, 19)), c.stamp) << c.what;
    }
}

TEST(HandheldText, Cp1252IsWindowsLayoutAllThrough) {
    // 0x81, 0x8D, 0x8F, 0x90 and 0x9D are the C1 controls of the same number
    // in Windows' CP1252, which the C library leaves undefined.
    corvane::HandheldCharset charset = Named("CP1252");
    const std::string controls = "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D";
    std::string stored;
    bool exact = false;
    ASSERT_TRUE(charset.StoredName(controls + "\xE2\x80\x9E", stored, exact));  // and „
    EXPECT_EQ(stored, "\x81\x8D\x8F\x90\x9D\x84");
    EXPECT_TRUE(exact);
    EXPECT_EQ(charset.TextOf(stored), controls + "\xE2\x80\x9E");
}

TEST(HandheldText, CutsEndOnWholeCharactersOnly) {
    // Every length from 0 to past the end: a double-byte character (whose
    // trail byte may look like ASCII) or a UTF-8 sequence is never split.
    struct Cut {
        const char* charset;
        std::string stored;
        std::vector<std::size_t> boundaries;
    };
    const std::vector<Cut> cuts = {
        {"CP932", "a\x95\x5C" "b\x8C\xEA", {0, 1, 3, 4, 6}},
        {"CP950", "\xA4\xA4x", {0, 2, 3}},
        {"UTF-8", "a\xC3\xA9\xE8\xAA\x9E\xF0\x9F\x98\x80", {0, 1, 3, 6, 10}},
        {"CP1252", "\xE9\xE9\xE9", {0, 1, 2, 3}},
    };
    for (const Cut& cut : cuts) {
        corvane::HandheldCharset charset = Named(cut.charset);
        for (std::size_t max = 0; max <= cut.stored.size() + 1; ++max) {
            std::size_t expected = 0;
            for (std::size_t b : cut.boundaries) {
                if (b <= max) expected = b;
            }
            EXPECT_EQ(charset.PrefixLength(cut.stored, max), expected)
                << cut.charset << " at most " << max;
        }
    }
}

TEST(HandheldText, WhatPilotCharsetMayName) {
    struct Name {
        const char* value;
        const char* name;
        unsigned codePage;
    };
    const std::vector<Name> names = {
        {"CP1252", "CP1252", 1252},     {"cp1250", "CP1250", 1250},
        {"Windows-1258", "CP1258", 1258}, {"1251", "CP1251", 1251},
        {"SHIFT_JIS", "CP932", 932},    {"shift-jis", "CP932", 932},
        {"sjis", "CP932", 932},         {"932", "CP932", 932},
        {"gbk", "CP936", 936},          {"CP949", "CP949", 949},
        {"big5", "CP950", 950},         {"latin1", "ISO-8859-1", 28591},
        {"iso-8859-1", "ISO-8859-1", 28591}, {"utf8", "UTF-8", 65001},
        {"UTF-8", "UTF-8", 65001},      {"65001", "UTF-8", 65001},
        {"cp874", "CP874", 874},        {"437", "CP437", 437},
        {"windows-31j", "CP932", 932},  {"BIG-5", "CP950", 950},
        {"ISO8859-1", "ISO-8859-1", 28591}, {"iso_8859-1", "ISO-8859-1", 28591},
        {"WINDOWS-874", "CP874", 874},
    };
    for (const Name& n : names) {
        corvane::CharsetName name;
        ASSERT_TRUE(corvane::LookUpCharset(n.value, name)) << n.value;
        EXPECT_EQ(name.name, n.name) << n.value;
        EXPECT_EQ(name.codePage, n.codePage) << n.value;
    }
    for (const char* value : {"", "klingon", "CP", "0", "CP0", "65536", "-1252", "+1252",
                              "1252 ", " 1252", "CP1252x", "UTF-7", "65000", "UTF-16", "1200",
                              "12000", "WINDOWS-"}) {
        corvane::CharsetName name;
        EXPECT_FALSE(corvane::LookUpCharset(value, name)) << value;
    }
    // Named, but not a set a Palm name can be written in: EBCDIC has no
    // ASCII.
    EXPECT_FALSE(Named("37").Usable());
    EXPECT_TRUE(Named("CP1252").Usable());
}

TEST(HandheldText, TheSetOfTheRun) {
    const unsigned systemPage = corvane::SystemCodePage();
    const std::string system = systemPage != 0 ? "CP" + std::to_string(systemPage) : "CP1252";
    {
        // PILOT_CHARSET unset or empty: the system's code page, or CP1252.
        corvane::HandheldCharset charset;
        EXPECT_TRUE(corvane::HandheldCharset::FromSetting("", systemPage, charset));
        EXPECT_EQ(charset.name().name, system);
        EXPECT_TRUE(corvane::HandheldCharset::FromSetting("", 0, charset));
        EXPECT_EQ(charset.name().name, "CP1252");
        EXPECT_TRUE(corvane::HandheldCharset::FromSetting("", 932, charset));
        EXPECT_EQ(charset.name().name, "CP932");
    }
    {
        corvane::HandheldCharset charset;
        EXPECT_TRUE(corvane::HandheldCharset::FromSetting("Sjis", systemPage, charset));
        EXPECT_EQ(charset.name().name, "CP932");
    }
    for (const char* refused : {"klingon", "37"}) {
        corvane::HandheldCharset charset;
        EXPECT_FALSE(corvane::HandheldCharset::FromSetting(refused, systemPage, charset)) << refused;
    }
}

// The shown form of any text: valid UTF-8 as it is, byte for byte, but for
// the characters a reader takes for a line end or a terminal for a change of
// direction, and every byte that is no part of valid UTF-8.
TEST(HandheldText, ShownForms) {
    struct Shown {
        const char* what;
        std::string text, shown;
    };
    const std::vector<Shown> table = {
        {"plain", "C:\\Palm\\Caf\xC3\xA9 \xE6\x97\xA5\xF0\x9F\x98\x80.prc",
         "C:\\Palm\\Caf\xC3\xA9 \xE6\x97\xA5\xF0\x9F\x98\x80.prc"},
        {"C0 and DEL", "a\nb\rc\td\x1b\x7f", "a\\nb\\rc\\td\\x1b\\x7f"},
        {"C1 and the separators", "\xC2\x80\xC2\x85\xC2\x9F\xE2\x80\xA8\xE2\x80\xA9",
         "\\u0080\\u0085\\u009f\\u2028\\u2029"},
        {"next to them, kept", "\xC2\xA0\xE2\x80\xA7\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA\xD8\x9B",
         "\xC2\xA0\xE2\x80\xA7\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA\xD8\x9B"},
        {"bidirectional controls",
         "\xD8\x9C\xE2\x80\x8E\xE2\x80\x8F\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD"
         "\xE2\x80\xAE\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9",
         "\\u061c\\u200e\\u200f\\u202a\\u202b\\u202c\\u202d\\u202e\\u2066\\u2067\\u2068\\u2069"},
        {"stray bytes", "N\x85~Done.\x8D\xFF\xC0\xAF", "N\\x85~Done.\\x8d\\xff\\xc0\\xaf"},
        {"a sequence cut short", "a\xE6\x97" "b\xF0\x9F\x98", "a\\xe6\\x97b\\xf0\\x9f\\x98"},
        {"past U+10FFFF and overlong", "\xF4\x90\x80\x80\xE0\x80\xAF",
         "\\xf4\\x90\\x80\\x80\\xe0\\x80\\xaf"},
        {"surrogates written as UTF-8", "\xED\xA0\x80x\xED\xBF\xBF", "\\ud800x\\udfff"},
        {"a backslash stays", "\\x85\\u0085", "\\x85\\u0085"},
    };
    for (const Shown& s : table) {
        EXPECT_EQ(corvane::EscapedLineText(s.text), s.shown) << s.what;
        EXPECT_TRUE(corvane::IsValidUtf8(corvane::EscapedLineText(s.text))) << s.what;
#if !defined(_WIN32)
        EXPECT_EQ(corvane::ShownText(s.text), s.shown) << s.what;
#endif
    }
}

// A control character as the handheld's set reads the stored bytes; a byte
// the set does not read as a character counts as Latin-1 reads it.
TEST(HandheldText, ControlsAsTheSetReadsThem) {
    struct Stored {
        const char* charset;
        std::string stored;
        bool control;
    };
    const std::vector<Stored> table = {
        {"UTF-8", "N\x85", true},          {"UTF-8", "N\x8D", true},
        {"UTF-8", "N\xC2\x85", true},      {"UTF-8", "N\xFF\xA0", false},
        {"UTF-8", "Caf\xC3\xA9", false},   {"UTF-8", "\xC3\x85sa", false},  // Å: C3 85
        {"ISO-8859-1", "x\x85", true},     {"ISO-8859-1", "x\x9F", true},
        {"ISO-8859-1", "x\xA0\xFF", false},
        {"CP1252", "x\x85", false},        {"CP1252", "x\x80\x9F", false},
        {"CP1252", "x\x81", true},         {"CP1252", "x\x8D", true},
        {"CP1252", "x\x8F", true},         {"CP1252", "x\x90", true},
        {"CP1252", "x\x9D", true},         {"CP1252", "x\x7F", true},
        {"CP932", "\x82\xA0\x83\x80", false},  // trail bytes 0x80-0x9F inside characters
        {"CP932", "x\x85", true},          {"CP932", "x\xA0", false},
        {"CP1251", "\x80\x85", false},     {"CP1251", "x\x98", true},  // 0x98: undefined
    };
    for (const Stored& s : table) {
        corvane::HandheldCharset charset = Named(s.charset);
        EXPECT_EQ(charset.HoldsControlCharacter(s.stored), s.control)
            << s.charset << " " << corvane::EscapedLineText(s.stored);
    }
}
