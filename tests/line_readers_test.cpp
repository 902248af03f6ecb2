// Every line of the tool's output is one line to every common line reader:
// Python's str.splitlines(), .NET's and JavaScript's multi-line patterns also
// end lines at the C1 control NEL (U+0085), at U+2028 and U+2029, and at a
// few C0 controls, and none of those may reach the output raw from a name,
// a path or a value. Readers of bytes or Latin-1 (Perl's split /\R/,
// Python's .decode('latin-1').splitlines()) end a line at a byte 0x85: no
// such byte reaches the output outside a valid UTF-8 character, for the
// output is always valid UTF-8 (on Linux and macOS), with the bidirectional
// controls escaped too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reason.h"
#include "stamp_model.h"
#include "support.h"
#include "text/handheld_charset.h"

using namespace testsupport;

namespace {

// How a reader takes the tool's output.
enum class Reader {
    // Python's splitlines() of the output read as UTF-8 (bytes that are not
    // UTF-8 end no line).
    PythonUtf8,
    // Python's .decode('latin-1').splitlines(): every byte a character.
    PythonLatin1,
    // Perl's split /\R/ of the bytes as they are: \r\n, \n, \x0B, \f, \r,
    // \x85.
    PerlBytes,
};

// The number of line ends `reader` finds in `out`, read on Windows as a text
// stream (each "\r\n" read as "\n", as the tool wrote it): "\r\n" counts
// once.
std::size_t Breaks(std::string out, Reader reader) {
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
        } else if (c == '\n' || c == '\r' || c == 0x0B || c == 0x0C) {
            ++breaks;
        } else if ((c == 0x1C || c == 0x1D || c == 0x1E) && reader != Reader::PerlBytes) {
            ++breaks;
        } else if (reader != Reader::PythonUtf8) {
            breaks += c == 0x85;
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

// True when `out` holds a bidirectional control written in UTF-8: U+061C,
// U+200E, U+200F, U+202A-U+202E, U+2066-U+2069.
bool HasBidiControl(const std::string& out) {
    for (const unsigned code : {0x061Cu, 0x200Eu, 0x200Fu, 0x202Au, 0x202Bu, 0x202Cu, 0x202Du,
                                0x202Eu, 0x2066u, 0x2067u, 0x2068u, 0x2069u}) {
        const std::string bytes =
            code < 0x800 ? std::string{static_cast<char>(0xC0 | code >> 6),
                                       static_cast<char>(0x80 | (code & 0x3F))}
                         : std::string{static_cast<char>(0xE0 | code >> 12),
                                       static_cast<char>(0x80 | ((code >> 6) & 0x3F)),
                                       static_cast<char>(0x80 | (code & 0x3F))};
        if (out.find(bytes) != std::string::npos) return true;
    }
    return false;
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
        EXPECT_EQ(Breaks(r.out, Reader::PythonUtf8), NewLines(r.out)) << what << ": " << r.out;
        EXPECT_EQ(Breaks(r.out, Reader::PythonLatin1), NewLines(r.out)) << what << ": " << r.out;
        EXPECT_EQ(Breaks(r.out, Reader::PerlBytes), NewLines(r.out)) << what << ": " << r.out;
        EXPECT_FALSE(HasBidiControl(r.out)) << what << ": " << r.out;
#if !defined(_WIN32)
        EXPECT_TRUE(corvane::IsValidUtf8(r.out)) << what << ": " << r.out;
#endif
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

// Names and paths with bytes that are not UTF-8 (Linux and macOS: a Windows
// name is UTF-16) or with bidirectional controls, each run's whole output. A
// name is refused for a control character as the handheld's set reads its
// bytes (a byte the set does not read counts as Latin-1 reads it); what is
// shown is valid UTF-8, each stray byte "\xHH", each bidirectional control
// "\uHHHH", and the files are named with the name as given.
TEST_F(LineReaders, StrayBytesAndBidiControlsAreShownEscaped) {
    const std::string templ = MakeTemplatePrc();
    const auto made = [&](const std::string& shown, const std::string& stamp) {
        std::string file, found;
        stampmodel::Stamp(templ, stamp, file, found);
        return "~Creating PDB " + shown + ".pdb...\n3072...\n6144...\n~Done.\n"
               "~Creating palm application " + shown + ".prc...\r\n" + found + "~Done.\r\n";
    };
    const std::string appStart =
        "~Creating PDB Demo.pdb...\n3072...\n6144...\n~Done.\n"
        "~Creating palm application Demo.prc...\r\n";
    const std::string in = root.str("in") + Sep();
    const std::string rlo = "\xE2\x80\xAE", lri = "\xE2\x81\xA6", alm = "\xD8\x9C",
                      rlm = "\xE2\x80\x8F", rli = "\xE2\x81\xA7";
    struct Case {
        const char* what;
        std::string name;
        const char* charset;
        std::string templatePath;
        std::string out;
        int status;
    };
    std::vector<Case> cases = {
        {"bidirectional controls in a name", "R" + rlo + "gnp" + lri + alm + rlm, "UTF-8", tmpl(),
         made("R\\u202egnp\\u2066\\u061c\\u200f", "R" + rlo + "gnp" + lri + alm + rlm), 0},
        {"a bidirectional control in a path", "Demo", "", in + rli + "x" + rlo,
         appStart + "~Prcfile " + in + "\\u2067x\\u202e Cant Be Found\n", 1},
    };
#if !defined(_WIN32)
    const auto refused = [](const std::string& shown) {
        return "~Display name " + shown + " must not contain a control character.\n";
    };
    const std::vector<Case> bytes = {
        {"a stray 0x85 in UTF-8", "N\x85~Done.", "UTF-8", tmpl(), refused("N\\x85~Done."), 2},
        {"a stray 0x8D in UTF-8, U+008D to Latin-1", "N\x8D", "UTF-8", tmpl(),
         refused("N\\x8d"), 2},
        {"0x85 in ISO-8859-1 is NEL", "x\x85~Done.", "ISO-8859-1", tmpl(),
         refused("x\\u0085~Done."), 2},
        {"0x8D in CP1252 is U+008D, as Windows reads it", "x\x8D", "CP1252", tmpl(),
         refused("x\\u008d"), 2},
        {"0x85 alone in CP932 is no character", "x\x85", "CP932", tmpl(), refused("x\\x85"), 2},
        {"0x85 in CP1252 is an ellipsis", "N\x85~Done.", "CP1252", tmpl(),
         made("N\xE2\x80\xA6~Done.", "N\x85~Done."), 0},
        {"0xFF in UTF-8 is stored as it is", "x\xFF~Done.", "UTF-8", tmpl(),
         made("x\\xff~Done.", "x\xFF~Done."), 0},
        {"a stray 0x85 and a bidirectional control in a path", "Demo", "",
         in + "t\x85~Done." + rlo,
         appStart + "~Prcfile " + in + "t\\x85~Done.\\u202e Cant Be Found\n", 1},
    };
    cases.insert(cases.end(), bytes.begin(), bytes.end());
#endif
    for (const Case& c : cases) {
        RunOptions options;
        options.env = {{"PILOT_CHARSET", std::string(c.charset)}};
        const RunResult r = Checked(c.what, {c.name, c.templatePath, bdb(), out()}, options);
        EXPECT_EQ(r.out, Native(c.out)) << c.what;
        EXPECT_EQ(r.status, c.status) << c.what;
        const std::vector<std::string> files =
            c.status == 0 ? std::vector<std::string>{c.name + ".pdb", c.name + ".prc"}
            : c.status == 1 ? std::vector<std::string>{"Demo.pdb"}
                            : std::vector<std::string>{};
        EXPECT_EQ(ListDir(out()), files) << c.what;
        fs::remove_all(root.path() / "out");
        fs::create_directory(root.path() / "out");
    }
}

#if !defined(_WIN32)
// Linux and macOS: a name is bytes, and need not be UTF-8.
// In a name that is not UTF-8 as a whole, a C1 control written as UTF-8 is
// still a control character, and the stray bytes are shown escaped; under
// the default CP1252 a stray 0x85 is an ellipsis, stored as it is.
TEST_F(LineReaders, NamesThatAreNotUtf8AreRefusedOnlyForTheirControls) {
    struct Case {
        std::string name;
        std::string refusal;  // empty: accepted
    };
    const Case cases[] = {
        {"\xC2\x85\xFF", "~Display name \\u0085\\xff must not contain a control character.\n"},
        {"\xFF\xC2\x9F", "~Display name \\xff\\u009f must not contain a control character.\n"},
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
