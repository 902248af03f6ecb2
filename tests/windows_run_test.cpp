// End-to-end runs of Corvane.exe as Windows callers start it: names and
// folders outside the ANSI code page, loosely spelled destinations, names
// Windows cannot use for a file, and files another program holds open.
//
// The suite runs once per ANSI code page (CORVANE_CODE_PAGE says which one
// the run was started for). The files' bytes are the table's in
// handheld_names.h, the same the POSIX runs check; the messages' text is
// computed through the code page.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/windows/paths.h"
#include "text/handheld_charset.h"
#include "handheld_names.h"
#include "stamp_model.h"
#include "reason.h"
#include "support.h"

namespace {

using namespace testsupport;
using corvane::Utf8FromWide;
using corvane::WideFromUtf8;

using namespace handheldnames;

const std::string kNihon = "\xE6\x97\xA5\xE6\x9C\xAC";                         // 日本

fs::path U8Path(const std::string& utf8) { return fs::path(WideFromUtf8(utf8)); }
std::string U8(const fs::path& p) { return Utf8FromWide(p.wstring()); }

std::vector<std::string> ListDirU8(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(U8(e.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

// Text as the messages show it: the ANSI code page's form, as Windows
// converts it (best fit included).
std::string Shown(const std::string& utf8) {
    const std::wstring wide = WideFromUtf8(utf8);
    if (wide.empty()) return {};
    const UINT cp = GetACP();
    const int n = WideCharToMultiByte(cp, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(cp, 0, wide.data(), static_cast<int>(wide.size()), &s[0], n, nullptr,
                        nullptr);
    return s;
}

std::string AnsiCharset() { return "CP" + std::to_string(GetACP()); }

// The table's case for `name` in the ANSI code page's set, the default.
const Case& DefaultCase(const std::string& name) {
    for (const Case& c : Cases()) {
        if (c.name == name && Normalised(c.charset) == AnsiCharset()) return c;
    }
    ADD_FAILURE() << "no case for this name in " << AnsiCharset();
    return Cases().front();
}

// The folders of a run, named outside most code pages: the template in
// "Łódź", the BDB in "日本", the destination "out" and the working folder.
class WindowsRun : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* expected = std::getenv("CORVANE_CODE_PAGE")) {
            ASSERT_EQ(std::to_string(GetACP()), expected)
                << "the ANSI code page this run was started for is not in effect "
                   "(is the locale generated?)";
        }
        for (const std::string& d : {kLodz, kNihon, std::string("out"), std::string("work")}) {
            fs::create_directory(root.path() / U8Path(d));
        }
        WriteFile(root.path() / U8Path(kLodz) / "template.prc", templ);
        WriteFile(root.path() / U8Path(kNihon) / "demo.bdb", data);
    }

    std::string Tmpl() const { return U8(root.path() / U8Path(kLodz) / "template.prc"); }
    std::string Bdb() const { return U8(root.path() / U8Path(kNihon) / "demo.bdb"); }
    fs::path Out() const { return root.path() / "out"; }
    fs::path OutFile(const std::string& name) const { return Out() / U8Path(name); }

    // A run with the dates fixed; `charset` is PILOT_CHARSET, or none.
    RunResult Tool(const std::vector<std::string>& args,
                   std::optional<std::string> charset = std::nullopt) const {
        RunOptions options;
        options.cwd = root.path() / "work";
        options.env = {{"SOURCE_DATE_EPOCH", std::string("1700000000")},
                       {"PILOT_CHARSET", charset}};
        return RunTool(args, options);
    }

    // What a good run prints, up to the application stage's end.
    std::string DatabaseOutput(const Case& c) const {
        std::string s;
        if (c.stored.size() > 18) {
            s += "~Warning Project Name Not Too Long, Go To View->Options and input the name in "
                 "\"Application Name\" box\n";
        }
        if (!c.exact) {
            s += "~Warning Display name cannot be stored exactly in " + Normalised(c.charset) +
                 "; it is stored as " + Shown(c.shown) + "\n";
        }
        s += "~Creating PDB " + Shown(c.shownDatabase) + "...\n";
        for (std::size_t done = 3072; done <= data.size(); done += 3072)
            s += std::to_string(done) + "...\n";
        s += "~Done.\n~Creating palm application " + Shown(c.shown) + ".prc...\r\n";
        std::string file, found;
        stampmodel::Stamp(templ, c.stamp, file, found);
        return s + found;
    }
    std::string GoodOutput(const Case& c) const {
        return Native(DatabaseOutput(c) + "~Done.\r\n");
    }

    void ExpectGoodFiles(const Case& c, const fs::path& folder) const {
        EXPECT_EQ(ReadFile(folder / U8Path(c.name + ".pdb")),
                  ExpectedPdb(c.database, data, kFixedPalmDate))
            << c.what;
        std::string file, found;
        stampmodel::Stamp(templ, c.stamp, file, found);
        EXPECT_EQ(ReadFile(folder / U8Path(c.name + ".prc")), file) << c.what;
    }
    void ExpectGoodFiles(const Case& c) const { ExpectGoodFiles(c, Out()); }

    ScratchDir root;
    std::string templ = MakeTemplatePrc();
    std::string data = Bytes(6144, 23);
};

TEST_F(WindowsRun, MessagesShowTextInTheCodePage) {
    // Anchors for the two code pages the suite runs under, so that the
    // computed expectations below cannot drift together with the tool.
    if (GetACP() == 1252) {
        EXPECT_EQ(Shown(kCafe), "Caf\xE9");
        EXPECT_EQ(Shown(kLodz), "L\xF3" "dz");  // Windows' best fit, for messages only
    }
    if (GetACP() == 932) {
        EXPECT_EQ(Shown(kNihongo), "\x93\xFA\x96\x7B\x8C\xEA");
    }
}

TEST_F(WindowsRun, NamesInTheHandheldsCharacterSet) {
    // The bytes the POSIX build writes for the same names: with PILOT_CHARSET,
    // and with none in the ANSI code page's own set (CP1252 or CP932).
    for (const Case& c : Cases()) {
        if (!corvane::IsValidUtf8(c.name)) continue;  // no such command line here
        std::vector<std::optional<std::string>> charsets = {c.charset};
        if (Normalised(c.charset) == AnsiCharset()) charsets.push_back(std::nullopt);
        for (const auto& charset : charsets) {
            fs::remove_all(Out());
            fs::create_directory(Out());
            const RunResult r = Tool({c.name, Tmpl(), Bdb(), U8(Out())}, charset);
            EXPECT_EQ(r.out, GoodOutput(c)) << c.what;
            EXPECT_EQ(r.status, 0) << c.what;
            ExpectGoodFiles(c);
        }
    }
    EXPECT_EQ(ListDirU8(root.path() / "work"), std::vector<std::string>{});
}

TEST_F(WindowsRun, UnknownPilotCharsetIsRefused) {
    const RunResult r = Tool({kCafe, Tmpl(), Bdb(), U8(Out())}, std::string("klingon"));
    EXPECT_EQ(r.out,
              Native("~PILOT_CHARSET klingon is not a character set this system can convert to.\n"));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(ListDirU8(Out()), std::vector<std::string>{});
}

TEST_F(WindowsRun, LooselySpelledDestinations) {
    const std::string out = U8(Out());
    const std::vector<std::string> destinations = {
        "..//out/./",                                       // relative, forward and doubled
        "..\\" + kNihon + "\\..\\out",                      // through another folder
        "\\\\?\\" + out,                                    // already extended
        out.substr(0, 2) + out.substr(2) + "\\\\",          // absolute, final separators
    };
    for (const std::string& destination : destinations) {
        fs::remove(OutFile(kCafe + ".pdb"));
        fs::remove(OutFile(kCafe + ".prc"));
        const RunResult r = Tool({kCafe, Tmpl(), Bdb(), destination});
        EXPECT_EQ(r.out, GoodOutput(DefaultCase(kCafe))) << destination;
        EXPECT_EQ(r.status, 0) << destination;
        ExpectGoodFiles(DefaultCase(kCafe));
        EXPECT_EQ(ListDirU8(Out()), (std::vector<std::string>{kCafe + ".pdb", kCafe + ".prc"}))
            << destination;
    }
}

TEST_F(WindowsRun, BareDriveMeansThatDrivesCurrentFolder) {
    // "X:" is the current folder of drive X, here the working folder.
    const std::string drive = U8(root.path()).substr(0, 2);
    const RunResult r = Tool({kCafe, Tmpl(), Bdb(), drive});
    EXPECT_EQ(r.out, GoodOutput(DefaultCase(kCafe)));
    EXPECT_EQ(r.status, 0);
    ExpectGoodFiles(DefaultCase(kCafe), root.path() / "work");
}

TEST_F(WindowsRun, NamesWindowsCannotUseAreRefusedBeforeAnythingIsTouched) {
    // Device names end to end only where Wine keeps them away from real
    // hardware: AUX and COM are the host's serial ports there.
    const std::vector<std::string> names = {"NUL", "nul.",    "NUL.x", "Nul .txt", "CON",
                                            "con.pdb", "PRN", "LPT1", "lpt1.txt", "a<b",
                                            "what?", "a*b",   "a|b",   "say\"hi\""};
    for (const std::string& name : names) {
        const RunResult r = Tool({name, Tmpl(), Bdb(), U8(Out())});
        EXPECT_EQ(r.out, Native("~Display name " + Shown(name) +
                                " is not a valid Windows file name.\n"))
            << name;
        EXPECT_EQ(r.status, 2) << name;
    }
    EXPECT_EQ(ListDirU8(Out()), std::vector<std::string>{});
    EXPECT_EQ(ListDirU8(root.path() / "work"), std::vector<std::string>{});
}

// The environment is read as wide text: digits of other scripts are no
// digits (the code page's best fit would make "１２３" 123), and a refused
// value is shown as the code page shows it.
TEST_F(WindowsRun, SourceDateEpochTakesOnlyAsciiDigits) {
    const std::string fullWidth = "\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x93";  // １２３
    const std::string superscript = "\xC2\xB9\xC2\xB2\xC2\xB3";             // ¹²³
    for (const std::string& value : {fullWidth, superscript}) {
        RunOptions options;
        options.cwd = root.path() / "work";
        options.env = {{"SOURCE_DATE_EPOCH", value}};
        const RunResult r = RunTool({kCafe, Tmpl(), Bdb(), U8(Out())}, options);
        EXPECT_EQ(r.out, Native("~SOURCE_DATE_EPOCH \"" + Shown(value) +
                                "\" is not a valid time (whole seconds since 1970, at most "
                                "2212122495).\n"))
            << value;
        EXPECT_EQ(r.status, 2) << value;
    }
    if (GetACP() == 1252) {
        EXPECT_EQ(Shown(superscript), "\xB9\xB2\xB3");
    }
    EXPECT_EQ(ListDirU8(Out()), std::vector<std::string>{});
}

// A display name that is not text at all (a lone surrogate, which Windows
// file names may hold) is refused rather than replaced with U+FFFD.
TEST_F(WindowsRun, DisplayNameThatIsNotTextIsRefused) {
    RunOptions options;
    options.cwd = root.path() / "work";
    options.env = {{"SOURCE_DATE_EPOCH", std::string("1700000000")}};
    for (const std::wstring& name : {std::wstring(L"ab\xD800" L"cd"), std::wstring(L"\xDC00"),
                                     std::wstring(L"x\xDFFF\xD800")}) {
        const RunResult r = RunToolWide({name, WideFromUtf8(Tmpl()), WideFromUtf8(Bdb()),
                                         Out().wstring()},
                                        options);
        const std::string head = "~Display name ", tail = " is not valid Unicode text.\r\n";
        EXPECT_EQ(r.status, 2);
        ASSERT_GT(r.out.size(), head.size() + tail.size()) << r.out;
        EXPECT_EQ(r.out.substr(0, head.size()), head) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.out;
        EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
    }
    EXPECT_EQ(ListDirU8(Out()), std::vector<std::string>{});
    EXPECT_EQ(ListDirU8(root.path() / "work"), std::vector<std::string>{});
}

// Holds a file open without any sharing, as a virus scanner or indexer does
// for a moment, from this process (a second one beside the tool): for
// `milliseconds`, or until the end of the scope when that is negative.
class Held {
public:
    Held(const fs::path& path, int milliseconds) {
        handle_ = CreateFileW(path.wstring().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(handle_, INVALID_HANDLE_VALUE) << U8(path);
        if (milliseconds >= 0) {
            release_ = std::thread([this, milliseconds] {
                std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
                Release();
            });
        }
    }
    ~Held() {
        if (release_.joinable()) release_.join();
        Release();
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

private:
    void Release() {
        HANDLE h = InterlockedExchangePointer(&handle_, INVALID_HANDLE_VALUE);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    HANDLE volatile handle_ = INVALID_HANDLE_VALUE;
    std::thread release_;
};

TEST_F(WindowsRun, FilesHeldForAMomentAreWaitedFor) {
    // The BDB cannot be opened and the previous database cannot be replaced
    // while they are held; both are tried again until they can.
    WriteFile(OutFile(kLodz + ".pdb"), "previous database");
    RunResult r;
    {
        Held bdb(root.path() / U8Path(kNihon) / "demo.bdb", 300);
        Held previous(OutFile(kLodz + ".pdb"), 300);
        r = Tool({kLodz, Tmpl(), Bdb(), U8(Out())});
    }
    EXPECT_EQ(r.out, GoodOutput(DefaultCase(kLodz)));
    EXPECT_EQ(r.status, 0);
    ExpectGoodFiles(DefaultCase(kLodz));
    EXPECT_EQ(ListDirU8(Out()), (std::vector<std::string>{kLodz + ".pdb", kLodz + ".prc"}));
}

TEST_F(WindowsRun, AFileHeldForGoodIsReportedAndLeftAsItWas) {
    WriteFile(OutFile(kLodz + ".prc"), "previous application");
    RunResult r;
    {
        Held previous(OutFile(kLodz + ".prc"), -1);
        r = Tool({kLodz, Tmpl(), Bdb(), U8(Out())});
    }
    EXPECT_EQ(r.out, Native(DatabaseOutput(DefaultCase(kLodz)) + "~Cant Copy " + Shown(Tmpl()) +
                            " To " + Shown(U8(OutFile(kLodz + ".prc"))) + "\n" +
                            Reason(ERROR_ACCESS_DENIED) + "~Done.\r\n"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(ReadFile(OutFile(kLodz + ".prc")), "previous application");
    EXPECT_EQ(ReadFile(OutFile(kLodz + ".pdb")),
              ExpectedPdb(DefaultCase(kLodz).database, data, kFixedPalmDate));
    EXPECT_EQ(ListDirU8(Out()), (std::vector<std::string>{kLodz + ".pdb", kLodz + ".prc"}))
        << "no temporary file may be left behind";
}

TEST_F(WindowsRun, ABdbHeldForGoodKeepsThePreviousDatabase) {
    // Held past the retries: the BDB is there but cannot be read, which is no
    // missing BDB; the previous database must not become an empty one.
    WriteFile(OutFile(kLodz + ".pdb"), "previous database");
    RunResult r;
    {
        Held bdb(root.path() / U8Path(kNihon) / "demo.bdb", -1);
        r = Tool({kLodz, Tmpl(), Bdb(), U8(Out())});
    }
    const std::string all = DatabaseOutput(DefaultCase(kLodz));
    const std::string warnings = all.substr(0, all.find("~Creating PDB"));
    const std::string app = all.substr(all.find("~Creating palm application"));
    EXPECT_EQ(r.out, Native(warnings + "~Input BDB " + Shown(Bdb()) + " could not be opened.\n" +
                            Reason(ERROR_SHARING_VIOLATION) + app + "~Done.\r\n"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(ReadFile(OutFile(kLodz + ".pdb")), "previous database");
    std::string file, found;
    stampmodel::Stamp(templ, DefaultCase(kLodz).stamp, file, found);
    EXPECT_EQ(ReadFile(OutFile(kLodz + ".prc")), file);
    EXPECT_EQ(ListDirU8(Out()), (std::vector<std::string>{kLodz + ".pdb", kLodz + ".prc"}));
}

}  // namespace
