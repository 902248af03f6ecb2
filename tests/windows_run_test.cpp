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

bool UnderWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::string AnsiCharset() { return "CP" + std::to_string(GetACP()); }

// The table's case for `name` in `charset`.
const Case& CaseIn(const std::string& name, const std::string& charset) {
    for (const Case& c : Cases()) {
        if (c.name == name && Normalised(c.charset) == charset) return c;
    }
    ADD_FAILURE() << "no case for this name in " << charset;
    return Cases().front();
}
// The table's case for `name` in the ANSI code page's set, the default.
const Case& DefaultCase(const std::string& name) { return CaseIn(name, AnsiCharset()); }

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
// file names may hold) is refused rather than replaced with U+FFFD, and
// shown with each lone surrogate as an escape.
TEST_F(WindowsRun, DisplayNameThatIsNotTextIsRefused) {
    RunOptions options;
    options.cwd = root.path() / "work";
    options.env = {{"SOURCE_DATE_EPOCH", std::string("1700000000")}};
    const struct {
        std::wstring name;
        std::string shown;
    } cases[] = {{L"ab\xD800" L"cd", "ab\\ud800cd"},
                 {L"\xDC00", "\\udc00"},
                 {L"x\xDFFF\xD800", "x\\udfff\\ud800"},
                 {L"\xD83D\xDE00\xD800", Shown("\xF0\x9F\x98\x80") + "\\ud800"}};
    for (const auto& c : cases) {
        const RunResult r = RunToolWide({c.name, WideFromUtf8(Tmpl()), WideFromUtf8(Bdb()),
                                         Out().wstring()},
                                        options);
        EXPECT_EQ(r.out, "~Display name " + c.shown + " is not valid Unicode text.\r\n");
        EXPECT_EQ(r.status, 2);
    }
    EXPECT_EQ(ListDirU8(Out()), std::vector<std::string>{});
    EXPECT_EQ(ListDirU8(root.path() / "work"), std::vector<std::string>{});
}

// True when `bytes` are text in the ANSI code page: under 65001 valid UTF-8
// (no lone surrogate's ED A0 80), elsewhere anything the code page decodes.
bool ValidInCodePage(const std::string& bytes) {
    if (bytes.empty()) return true;
    return MultiByteToWideChar(GetACP(), MB_ERR_INVALID_CHARS, bytes.data(),
                               static_cast<int>(bytes.size()), nullptr, 0) > 0;
}

// A destination whose name holds a lone surrogate: the files go into that
// very folder, never into one named with U+FFFD in its place (made here to
// catch them), and where the system refuses the name (Wine, which keeps
// names as UTF-8 on the host, cannot hold one) each stage says so. A path
// that holds one is shown with it escaped, in lines that are valid text in
// the code page, 65001 included.
TEST_F(WindowsRun, LoneSurrogatesInPathsAreKeptExactly) {
    const std::wstring dest = root.path().wstring() + L"\\x\xD800";
    const std::wstring lookalike = root.path().wstring() + L"\\x\xFFFD";
    ASSERT_TRUE(CreateDirectoryW(lookalike.c_str(), nullptr));
    const bool named = CreateDirectoryW(dest.c_str(), nullptr) != 0;
    RunOptions options;
    options.cwd = root.path() / "work";
    // A set of its own: the test runs under 65001 too, which the table has
    // no case for.
    options.env = {{"SOURCE_DATE_EPOCH", std::string("1700000000")},
                   {"PILOT_CHARSET", std::string("CP1252")}};
    const Case& c = CaseIn(kCafe, "CP1252");
    const RunResult r =
        RunToolWide({WideFromUtf8(kCafe), WideFromUtf8(Tmpl()), WideFromUtf8(Bdb()), dest}, options);
    const std::string shownDest = Shown(U8(root.path())) + "\\x\\ud800";
    if (named) {
        EXPECT_EQ(r.out, GoodOutput(c));
        EXPECT_EQ(r.status, 0);
        ExpectGoodFiles(c, fs::path(dest));
    } else {
        const std::string all = DatabaseOutput(c);
        const std::string app = all.substr(all.find("~Creating palm application"));
        EXPECT_EQ(ReasonsMasked(r.out),
                  Native("~Output PDB path not found.\n" + kAnyReason +
                         app.substr(0, app.find("found at")) + "~Cant Copy " + Shown(Tmpl()) +
                         " To " + shownDest + "\\" + Shown(kCafe) + ".prc\n" + kAnyReason +
                         "~Done.\r\n"));
        EXPECT_EQ(r.status, 1);
    }
    EXPECT_TRUE(ValidInCodePage(r.out)) << "code page " << GetACP();
    EXPECT_EQ(ListDirU8(fs::path(lookalike)), std::vector<std::string>{});

    // An input that is not there, shown escaped.
    const std::wstring missing = root.path().wstring() + L"\\gone\xDBFF.prc";
    const RunResult m =
        RunToolWide({WideFromUtf8(kCafe), missing, WideFromUtf8(Bdb()), Out().wstring()}, options);
    const std::string shownMissing = Shown(U8(root.path())) + "\\gone\\udbff.prc";
    const std::string all = GoodOutput(c);
    const std::string start = all.substr(0, all.find("found at"));
    EXPECT_TRUE(m.out == start + "~Prcfile " + shownMissing + " Cant Be Found\r\n" ||
                ReasonsMasked(m.out) ==
                    start + Native("~Prcfile " + shownMissing + " could not be opened.\n" + kAnyReason))
        << m.out;
    EXPECT_EQ(m.status, 1);
    EXPECT_TRUE(ValidInCodePage(m.out)) << "code page " << GetACP();
}

// The database's dates are the system's local time (GetLocalTime), whatever
// TZ says: MSYS2 and Cygwin shells export values such as Europe/Berlin,
// which the C runtime cannot read and would take for UTC. Under Wine the
// system's zone is the host's TZ, so there the suite itself runs with that
// value (tests/CMakeLists.txt) and its own clock is the system's.
TEST_F(WindowsRun, DatesAreTheSystemsLocalTimeWhateverTzSays) {
    const std::string zone = "Europe/Berlin";
    const char* own = std::getenv("TZ");
    if (UnderWine() && (own == nullptr || own != zone)) {
        GTEST_SKIP() << "under Wine the system's time zone is the host's TZ: run with TZ=" << zone;
    }
    // Palm seconds of the system's local time now.
    const auto palmNow = [] {
        SYSTEMTIME local{};
        GetLocalTime(&local);
        FILETIME asIfUtc{};
        SystemTimeToFileTime(&local, &asIfUtc);
        const ULONGLONG ticks = (static_cast<ULONGLONG>(asIfUtc.dwHighDateTime) << 32) |
                                asIfUtc.dwLowDateTime;
        // 1601-01-01 to 1904-01-01: 303 years, 72 of them leap years.
        const ULONGLONG from1601To1904 = (303ULL * 365 + 72) * 86400;
        return static_cast<std::uint32_t>(ticks / 10000000ULL - from1601To1904);
    };
    SYSTEMTIME local{}, utc{};
    GetLocalTime(&local);
    GetSystemTime(&utc);
    ASSERT_NE(local.wHour, utc.wHour) << "the system's local time is UTC: nothing to tell apart";

    RunOptions options;
    options.cwd = root.path() / "work";
    options.env = {{"SOURCE_DATE_EPOCH", std::nullopt}, {"TZ", zone}};
    const std::uint32_t before = palmNow();
    const RunResult r = RunTool({kCafe, Tmpl(), Bdb(), U8(Out())}, options);
    const std::uint32_t after = palmNow();
    EXPECT_EQ(r.out, GoodOutput(DefaultCase(kCafe)));
    EXPECT_EQ(r.status, 0);
    const std::string pdb = ReadFile(OutFile(kCafe + ".pdb"));
    ASSERT_GE(pdb.size(), 48u);
    for (const std::size_t at : {36, 40, 44}) {  // created, modified, backed up
        std::uint32_t date = 0;
        for (std::size_t i = 0; i < 4; ++i) date = date << 8 | static_cast<unsigned char>(pdb[at + i]);
        EXPECT_GE(date, before) << "date at " << at;
        EXPECT_LE(date, after) << "date at " << at;
    }
}

// An output that has the read-only attribute is not replaced: the stage
// says so with the system's reason, the previous file stays, the other
// output is written, and no temporary file is left. Hidden and system
// attributes pass to the new file, as ReplaceFileW keeps them.
TEST_F(WindowsRun, ReadOnlyOutputsAreRefusedHiddenOnesKeepTheirAttributes) {
    const Case& c = DefaultCase(kLodz);
    const fs::path pdb = OutFile(kLodz + ".pdb"), prc = OutFile(kLodz + ".prc");
    const std::string all = DatabaseOutput(c);
    const std::string progress = all.substr(0, all.find("~Done.\n"));
    const std::string app = all.substr(all.find("~Creating palm application"));
    std::string newApp, found;
    stampmodel::Stamp(templ, c.stamp, newApp, found);
    const std::string newPdb = ExpectedPdb(c.database, data, kFixedPalmDate);
    const struct {
        const char* what;
        fs::path readOnly;
        std::string out;
    } cases[] = {
        {"database", pdb,
         progress + "~Output PDB " + Shown(U8(pdb)) + " could not be written.\n" +
             Reason(ERROR_ACCESS_DENIED) + app + "~Done.\r\n"},
        {"application", prc,
         all + "~Cant Copy " + Shown(Tmpl()) + " To " + Shown(U8(prc)) + "\n" +
             Reason(ERROR_ACCESS_DENIED) + "~Done.\r\n"},
    };
    for (const auto& k : cases) {
        for (const fs::path& f : {pdb, prc}) {
            SetFileAttributesW(f.wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
            WriteFile(f, "previous");
        }
        ASSERT_TRUE(SetFileAttributesW(k.readOnly.wstring().c_str(), FILE_ATTRIBUTE_READONLY));
        const RunResult r = Tool({kLodz, Tmpl(), Bdb(), U8(Out())});
        EXPECT_EQ(r.out, Native(k.out)) << k.what;
        EXPECT_EQ(r.status, 1) << k.what;
        EXPECT_EQ(ReadFile(k.readOnly), "previous") << k.what;
        EXPECT_EQ(GetFileAttributesW(k.readOnly.wstring().c_str()) & FILE_ATTRIBUTE_READONLY,
                  static_cast<DWORD>(FILE_ATTRIBUTE_READONLY))
            << k.what;
        EXPECT_EQ(ReadFile(k.readOnly == pdb ? prc : pdb), k.readOnly == pdb ? newApp : newPdb)
            << k.what;
        EXPECT_EQ(ListDirU8(Out()), (std::vector<std::string>{kLodz + ".pdb", kLodz + ".prc"}))
            << k.what << ": no temporary file may be left behind";
        SetFileAttributesW(k.readOnly.wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
    }

    const DWORD hiddenSystem = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    for (const fs::path& f : {pdb, prc}) {
        WriteFile(f, "previous");
        ASSERT_TRUE(SetFileAttributesW(f.wstring().c_str(), hiddenSystem));
    }
    const RunResult r = Tool({kLodz, Tmpl(), Bdb(), U8(Out())});
    EXPECT_EQ(r.out, GoodOutput(c));
    EXPECT_EQ(r.status, 0);
    ExpectGoodFiles(c);
    for (const fs::path& f : {pdb, prc}) {
        EXPECT_EQ(GetFileAttributesW(f.wstring().c_str()) & hiddenSystem, hiddenSystem) << U8(f);
        SetFileAttributesW(f.wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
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
