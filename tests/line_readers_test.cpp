// Every line of the tool's output is one line to every common line reader:
// Python's str.splitlines(), .NET's and JavaScript's multi-line patterns also
// end lines at the C1 control NEL (U+0085), at U+2028 and U+2029, and at a
// few C0 controls, and none of those may reach the output raw from a name,
// a path or a value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reason.h"
#include "support.h"

using namespace testsupport;

namespace {

// The number of line ends Python's splitlines() finds in `out` read as
// UTF-8 (bytes that are not UTF-8 end no line) and, on Windows, as a text
// stream (each "\r\n" read as "\n", as the tool wrote it): "\r\n" counts
// once.
std::size_t SplitlinesBreaks(std::string out) {
#if defined(_WIN32)
    for (std::size_t at = out.find("\r\n"); at != std::string::npos; at = out.find("\r\n", at)) {
        out.erase(at, 1);
        ++at;
    }
#endif
    std::size_t breaks = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(out[i]);
        const unsigned char next = i + 1 < out.size() ? static_cast<unsigned char>(out[i + 1]) : 0;
        const unsigned char third = i + 2 < out.size() ? static_cast<unsigned char>(out[i + 2]) : 0;
        if (c == '\r' && next == '\n') {
            ++breaks;
            ++i;
        } else if (c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x1C || c == 0x1D ||
                   c == 0x1E) {
            ++breaks;
        } else if (c == 0xC2 && next == 0x85) {
            ++breaks;
            ++i;
        } else if (c == 0xE2 && next == 0x80 && (third == 0xA8 || third == 0xA9)) {
            ++breaks;
            i += 2;
        }
    }
    return breaks;
}

std::size_t NewLines(const std::string& out) {
    std::size_t n = 0;
    for (const char c : out) n += c == '\n';
    return n;
}

class LineReaders : public testing::Test, public RunFolders {
protected:
    void SetUp() override {
        WriteFile(tmpl(), MakeTemplatePrc());
        WriteFile(bdb(), Bytes(6144, 31));
    }
    // Runs the tool and checks that its output splits into the same lines
    // under splitlines() as under "\n".
    RunResult Checked(const std::string& what, const std::vector<std::string>& args,
                      RunOptions options = {}) {
        const RunResult r = Tool(args, options);
        EXPECT_EQ(SplitlinesBreaks(r.out), NewLines(r.out)) << what << ": " << r.out;
        return r;
    }
};

const std::string kNel = "\xC2\x85";
const std::string kLineSeparator = "\xE2\x80\xA8";
const std::string kParagraphSeparator = "\xE2\x80\xA9";

}  // namespace

TEST_F(LineReaders, DisplayNamesWithC1ControlsAreRefused) {
    for (unsigned code = 0x80; code <= 0x9F; ++code) {
        const std::string control = {'\xC2', static_cast<char>(code)};
        const RunResult r = Checked("U+00" + std::to_string(code), {"x" + control + "~Done.", tmpl(), bdb(), out()});
        static const char kHex[] = "0123456789abcdef";
        const std::string shown = std::string("\\u00") + kHex[code >> 4] + kHex[code & 0x0F];
        EXPECT_EQ(r.out, Native("~Display name x" + shown +
                                "~Done. must not contain a control character.\n"))
            << code;
        EXPECT_EQ(r.status, 2) << code;
    }
    EXPECT_EQ(ListDir(out()), std::vector<std::string>{});
}

TEST_F(LineReaders, NamesPathsAndValuesShowTheSeparatorsEscaped) {
    // A name that holds U+2028 is a name like any other (stored exactly in
    // UTF-8), shown escaped.
    RunOptions utf8;
    utf8.env = {{"PILOT_CHARSET", std::string("UTF-8")}};
    const std::string name = "a" + kLineSeparator + "~Done.";
    const RunResult named = Checked("name", {name, tmpl(), bdb(), out()}, utf8);
    EXPECT_EQ(named.status, 0) << named.out;
    EXPECT_NE(named.out.find(Native("~Creating PDB a\\u2028~Done..pdb...\n")), std::string::npos)
        << named.out;
    EXPECT_EQ(ListDir(out()).size(), 2u);

    // Paths that hold them, and a character set named with one.
    const std::string missingTemplate = root.str("in") + Sep() + "t" + kNel + "~Done." + kParagraphSeparator;
    const RunResult templ = Checked("template", {"Demo", missingTemplate, bdb(), out()});
    EXPECT_NE(templ.out.find("t\\u0085~Done.\\u2029 "), std::string::npos) << templ.out;
    const std::string missingDestination = root.str("no") + kLineSeparator + "where";
    const RunResult dest = Checked("destination", {"Demo", tmpl(), bdb(), missingDestination});
    EXPECT_NE(ReasonsMasked(dest.out).find(Native("~Cant Copy " + tmpl() + " To " + root.str("no") +
                                                  "\\u2028where" + Sep() + "Demo.prc\n")),
              std::string::npos)
        << dest.out;
    RunOptions set;
    set.env = {{"PILOT_CHARSET", "CP1252" + kNel}};
    const RunResult value = Checked("PILOT_CHARSET", {"Demo", tmpl(), bdb(), out()}, set);
    EXPECT_EQ(value.out, Native("~PILOT_CHARSET CP1252\\u0085 is not a character set this system "
                                "can convert to.\n"));
}

#if !defined(_WIN32)
// Bytes that are not UTF-8 go to the handheld as they are; in ISO-8859-1 the
// byte 0x85 is NEL, which the messages show escaped.
TEST_F(LineReaders, StoredNamesShowTheirControlsEscaped) {
    RunOptions latin1;
    latin1.env = {{"PILOT_CHARSET", std::string("ISO-8859-1")}};
    const RunResult r = Checked("stored", {"x\x85~Done.", tmpl(), bdb(), out()}, latin1);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("~Creating PDB x\\u0085~Done..pdb...\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("~Creating palm application x\\u0085~Done..prc...\r\n"), std::string::npos)
        << r.out;
}

// In a name that is not UTF-8 as a whole, a C1 control written as UTF-8 is
// still a control character; a lone byte 0x80-0x9F is no character at all.
TEST_F(LineReaders, NamesThatAreNotUtf8AreRefusedOnlyForTheirControls) {
    struct Case {
        std::string name;
        std::string refusal;  // empty: accepted
    };
    const Case cases[] = {
        {"\xC2\x85\xFF", "~Display name \\u0085\xFF must not contain a control character.\n"},
        {"\xFF\xC2\x9F", "~Display name \xFF\\u009f must not contain a control character.\n"},
        {"a\xFF\x85", ""},
    };
    for (const Case& c : cases) {
        const RunResult r = Checked(c.name, {c.name, tmpl(), bdb(), out()});
        if (c.refusal.empty()) {
            EXPECT_EQ(r.status, 0) << r.out;
            // Stored byte for byte, over the placeholder the template starts with.
            EXPECT_EQ(ReadFile(out() + "/" + c.name + ".prc").substr(0, c.name.size() + 1),
                      c.name + '\0');
        } else {
            EXPECT_EQ(r.status, 2) << r.out;
            EXPECT_EQ(r.out, c.refusal);
        }
    }
}
#endif
