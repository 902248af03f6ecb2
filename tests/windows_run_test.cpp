// End-to-end runs of Corvane.exe as Windows callers start it: names and
// folders outside the ANSI code page, loosely spelled destinations, names
// Windows cannot use for a file, and files another program holds open.
//
// The suite runs once per ANSI code page (CORVANE_CODE_PAGE says which one
// the run was started for); every expected byte is computed through that
// code page.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "fileutil/windows_path.h"
#include "stamp_model.h"
#include "support.h"

namespace {

using namespace testsupport;
using corvane::Utf8FromWide;
using corvane::WideFromUtf8;

const std::string kCafe = "Caf\xC3\xA9";                                        // Café
const std::string kLodz = "\xC5\x81\xC3\xB3\x64\xC5\xBA";                      // Łódź
const std::string kNihongo = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";           // 日本語
const std::string kNihon = "\xE6\x97\xA5\xE6\x9C\xAC";                         // 日本
const std::string kGo = "\xE8\xAA\x9E";                                        // 語

fs::path U8Path(const std::string& utf8) { return fs::path(WideFromUtf8(utf8)); }
std::string U8(const fs::path& p) { return Utf8FromWide(p.wstring()); }

std::vector<std::string> ListDirU8(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(U8(e.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

std::string InCodePage(const std::wstring& wide, BOOL* usedDefault = nullptr) {
    if (wide.empty()) return {};
    const UINT cp = GetACP();
    const int n = WideCharToMultiByte(cp, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                      nullptr, usedDefault);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(cp, 0, wide.data(), static_cast<int>(wide.size()), &s[0], n, nullptr,
                        usedDefault);
    return s;
}

std::wstring FromCodePage(const std::string& text) {
    if (text.empty()) return {};
    const UINT cp = GetACP();
    const int n = MultiByteToWideChar(cp, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(cp, 0, text.data(), static_cast<int>(text.size()), &w[0], n);
    return w;
}

// The name as the code page stores it, and whether that is exact: the same
// text comes back from it.
std::string Stored(const std::string& utf8, bool* exact = nullptr) {
    BOOL usedDefault = FALSE;
    const std::string s = InCodePage(WideFromUtf8(utf8), &usedDefault);
    if (exact) *exact = !usedDefault && FromCodePage(s) == WideFromUtf8(utf8);
    return s;
}

// The stored form of the longest run of whole characters from the start of
// `utf8` that fits in `maxBytes`.
std::string StoredPrefix(const std::string& utf8, std::size_t maxBytes) {
    const std::wstring wide = WideFromUtf8(utf8);
    std::string best;
    for (std::size_t k = 1; k <= wide.size(); ++k) {
        const std::string s = InCodePage(wide.substr(0, k));
        if (s.size() > maxBytes) break;
        best = s;
    }
    return best;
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

    RunResult Tool(const std::vector<std::string>& args) const {
        RunOptions options;
        options.cwd = root.path() / "work";
        options.env = {{"SOURCE_DATE_EPOCH", std::string("1700000000")}};
        return RunTool(args, options);
    }

    std::string Stamp(const std::string& name) const {
        std::string file, lines;
        stampmodel::Stamp(templ, StoredPrefix(name, 19), file, lines);
        return file;
    }

    std::string ExpectedPdbOf(const std::string& name) const {
        return ExpectedPdb(StoredPrefix(name + ".pdb", 31), data, kFixedPalmDate);
    }

    // What a good run prints, up to the application stage's end.
    std::string DatabaseOutput(const std::string& name) const {
        bool exact = true;
        const std::string stored = Stored(name, &exact);
        std::string s;
        if (stored.size() > 18) {
            s += "~Warning Project Name Not Too Long, Go To View->Options and input the name in "
                 "\"Application Name\" box\n";
        }
        if (!exact) {
            s += "~Warning Display name cannot be stored exactly in code page " +
                 std::to_string(GetACP()) + "; it is stored as " + stored + "\n";
        }
        s += "~Creating PDB " + StoredPrefix(name + ".pdb", 31) + "...\n";
        for (std::size_t done = 3072; done <= data.size(); done += 3072)
            s += std::to_string(done) + "...\n";
        s += "~Done.\n~Creating palm application " + stored + ".prc...\r\n";
        std::string file, found;
        stampmodel::Stamp(templ, StoredPrefix(name, 19), file, found);
        return s + found;
    }
    std::string GoodOutput(const std::string& name) const {
        return Native(DatabaseOutput(name) + "~Done.\r\n");
    }

    void ExpectGoodFiles(const std::string& name) const {
        EXPECT_EQ(ReadFile(OutFile(name + ".pdb")), ExpectedPdbOf(name)) << name;
        EXPECT_EQ(ReadFile(OutFile(name + ".prc")), Stamp(name)) << name;
    }

    ScratchDir root;
    std::string templ = MakeTemplatePrc();
    std::string data = Bytes(6144, 23);
};

TEST_F(WindowsRun, TheCodePageIsWhatTheNamesAreStoredIn) {
    // Anchors for the two code pages the suite runs under, so that the
    // computed expectations below cannot drift together with the tool.
    if (GetACP() == 1252) {
        EXPECT_EQ(Stored(kCafe), "Caf\xE9");
        EXPECT_EQ(Stored(kLodz), "L\xF3" "dz");  // Windows' best fit
    }
    if (GetACP() == 932) {
        EXPECT_EQ(Stored(kNihongo), "\x93\xFA\x96\x7B\x8C\xEA");
        EXPECT_EQ(StoredPrefix(kNihongo + kNihongo + kNihongo + kGo, 19).size(), 18u);
    }
}

TEST_F(WindowsRun, NamesAndFoldersOutsideTheCodePage) {
    // A Japanese name of 16 characters: in a double-byte code page neither the
    // 19-byte stamp nor the 31-byte database name may end on half of one.
    std::string longJapanese;
    for (int i = 0; i < 16; ++i) longJapanese += kGo;
    for (const std::string& name : {kCafe, kLodz, kNihongo, longJapanese}) {
        const RunResult r = Tool({name, Tmpl(), Bdb(), U8(Out())});
        EXPECT_EQ(r.out, GoodOutput(name)) << name;
        EXPECT_EQ(r.status, 0) << name;
        ExpectGoodFiles(name);
    }
    EXPECT_EQ(ListDirU8(root.path() / "work"), std::vector<std::string>{});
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
        EXPECT_EQ(r.out, GoodOutput(kCafe)) << destination;
        EXPECT_EQ(r.status, 0) << destination;
        ExpectGoodFiles(kCafe);
        EXPECT_EQ(ListDirU8(Out()), (std::vector<std::string>{kCafe + ".pdb", kCafe + ".prc"}))
            << destination;
    }
}

TEST_F(WindowsRun, BareDriveMeansThatDrivesCurrentFolder) {
    // "X:" is the current folder of drive X, here the working folder.
    const std::string drive = U8(root.path()).substr(0, 2);
    const RunResult r = Tool({kCafe, Tmpl(), Bdb(), drive});
    EXPECT_EQ(r.out, GoodOutput(kCafe));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ReadFile(root.path() / "work" / U8Path(kCafe + ".pdb")), ExpectedPdbOf(kCafe));
    EXPECT_EQ(ReadFile(root.path() / "work" / U8Path(kCafe + ".prc")), Stamp(kCafe));
}

TEST_F(WindowsRun, NamesWindowsCannotUseAreRefusedBeforeAnythingIsTouched) {
    // Device names end to end only where Wine keeps them away from real
    // hardware: AUX and COM are the host's serial ports there.
    const std::vector<std::string> names = {"NUL", "nul.",    "NUL.x", "Nul .txt", "CON",
                                            "con.pdb", "PRN", "LPT1", "lpt1.txt", "a<b",
                                            "what?", "a*b",   "a|b",   "say\"hi\"", "tab\there"};
    for (const std::string& name : names) {
        const RunResult r = Tool({name, Tmpl(), Bdb(), U8(Out())});
        EXPECT_EQ(r.out, Native("~Display name " + Stored(name) +
                                " is not a valid Windows file name.\n"))
            << name;
        EXPECT_EQ(r.status, 2) << name;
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
    EXPECT_EQ(r.out, GoodOutput(kLodz));
    EXPECT_EQ(r.status, 0);
    ExpectGoodFiles(kLodz);
    EXPECT_EQ(ListDirU8(Out()), (std::vector<std::string>{kLodz + ".pdb", kLodz + ".prc"}));
}

TEST_F(WindowsRun, AFileHeldForGoodIsReportedAndLeftAsItWas) {
    WriteFile(OutFile(kLodz + ".prc"), "previous application");
    RunResult r;
    {
        Held previous(OutFile(kLodz + ".prc"), -1);
        r = Tool({kLodz, Tmpl(), Bdb(), U8(Out())});
    }
    EXPECT_EQ(r.out, Native(DatabaseOutput(kLodz) + "~Cant Copy " + Stored(Tmpl()) + " To " +
                            Stored(U8(OutFile(kLodz + ".prc"))) + "\n~Done.\r\n"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(ReadFile(OutFile(kLodz + ".prc")), "previous application");
    EXPECT_EQ(ReadFile(OutFile(kLodz + ".pdb")), ExpectedPdbOf(kLodz));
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
    const std::string all = DatabaseOutput(kLodz);
    const std::string warnings = all.substr(0, all.find("~Creating PDB"));
    const std::string app = all.substr(all.find("~Creating palm application"));
    EXPECT_EQ(r.out, Native(warnings + "~Input BDB " + Stored(Bdb()) + " could not be opened.\n" +
                            app + "~Done.\r\n"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(ReadFile(OutFile(kLodz + ".pdb")), "previous database");
    EXPECT_EQ(ReadFile(OutFile(kLodz + ".prc")), Stamp(kLodz));
    EXPECT_EQ(ListDirU8(Out()), (std::vector<std::string>{kLodz + ".pdb", kLodz + ".prc"}));
}

}  // namespace
