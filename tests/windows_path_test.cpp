// The Windows path layer: how a path given in any spelling becomes the full
// extended path every file call takes, and how files are named and joined.
#include "files/output_file.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/windows/paths.h"
#include "text/line_text.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "support.h"

namespace {

using corvane::ExtendedPath;
using corvane::Utf8FromWide;
using corvane::WideFromUtf8;

std::string Replace(std::string s, const std::string& from, const std::string& to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
        s.replace(at, from.size(), to);
    }
    return s;
}

std::string CurrentFolder() {
    const DWORD need = GetCurrentDirectoryW(0, nullptr);
    std::wstring w(need, L'\0');
    w.resize(GetCurrentDirectoryW(need, &w[0]));
    return Utf8FromWide(w);
}

// A folder of a drive other than the current one, with no current folder of
// its own recorded for this process: "Q:" there means its root.
std::string OtherDrive(const std::string& current) {
    return current[0] == 'Q' || current[0] == 'q' ? "R:" : "Q:";
}

bool RunningUnderWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Runs in a scratch folder of its own, the process's current folder.
class WindowsPath : public ::testing::Test {
protected:
    void SetUp() override {
        old_ = CurrentFolder();
        ASSERT_TRUE(SetCurrentDirectoryW(scratch_.path().wstring().c_str()));
        cwd_ = CurrentFolder();
        if (cwd_.size() > 3 && cwd_.back() == '\\') cwd_.pop_back();
    }
    void TearDown() override { SetCurrentDirectoryW(WideFromUtf8(old_).c_str()); }

    // {cwd} is the current folder, {parent} the one above, {drive} its drive
    // ("C:"), {other} a drive that is not current.
    std::string Expand(const std::string& pattern) const {
        std::string s = Replace(pattern, "{cwd}", cwd_);
        s = Replace(s, "{parent}", cwd_.substr(0, cwd_.find_last_of('\\')));
        s = Replace(s, "{drive}", cwd_.substr(0, 2));
        // Wine reads a path that starts with "/" as one of the Unix host
        // (its drive Z:); Windows as the current drive's root.
        s = Replace(s, "{slashroot}", RunningUnderWine() ? "Z:\\" : cwd_.substr(0, 2) + "\\");
        return Replace(s, "{other}", OtherDrive(cwd_));
    }

    testsupport::ScratchDir scratch_;
    std::string old_;
    std::string cwd_;
};

// GetFullPathNameW gives a bare drive's current folder with or without the
// final "\"; Windows and Wine differ there. Both name the same folder.
std::string WithoutFinalSeparator(std::string s) {
    if (s.size() > 7 && s.back() == '\\' && s[s.size() - 2] != ':') s.pop_back();
    return s;
}

TEST_F(WindowsPath, EverySpellingBecomesOneFullExtendedPath) {
    struct Case {
        std::string in, expected;
    };
    const std::vector<Case> cases = {
        {"a", "\\\\?\\{cwd}\\a"},
        {".\\a\\.\\b\\..", "\\\\?\\{cwd}\\a"},
        {"a/b//c\\\\d", "\\\\?\\{cwd}\\a\\b\\c\\d"},
        {"..\\x", "\\\\?\\{parent}\\x"},
        {"{drive}", "\\\\?\\{cwd}"},
        {"{drive}rel", "\\\\?\\{cwd}\\rel"},
        {"{drive}./rel/..\\x", "\\\\?\\{cwd}\\x"},
        {"{other}", "\\\\?\\{other}\\"},
        {"{other}rel", "\\\\?\\{other}\\rel"},
        {"{other}\\a\\..\\b", "\\\\?\\{other}\\b"},
        {"{other}/a//b/", "\\\\?\\{other}\\a\\b\\"},
        {"/", "\\\\?\\{slashroot}"},
        {"\\", "\\\\?\\{drive}\\"},
        {"\\x\\y", "\\\\?\\{drive}\\x\\y"},
        {"name. ", "\\\\?\\{cwd}\\name"},
        {"\\\\server\\share\\a\\..\\b", "\\\\?\\UNC\\server\\share\\b"},
        {"//server/share/x", "\\\\?\\UNC\\server\\share\\x"},
        {"\\\\?\\{other}\\a\\..\\b. ", "\\\\?\\{other}\\a\\..\\b. "},
        {"\\\\?\\UNC\\server\\share\\x", "\\\\?\\UNC\\server\\share\\x"},
        {"\\\\.\\NUL", "\\\\.\\NUL"},
        {"\xC5\x81\xC3\xB3\x64\xC5\xBA\\\xE6\x97\xA5\xE6\x9C\xAC",
         "\\\\?\\{cwd}\\\xC5\x81\xC3\xB3\x64\xC5\xBA\\\xE6\x97\xA5\xE6\x9C\xAC"},
        {"", ""},
    };
    for (const Case& c : cases) {
        const std::string in = Expand(c.in);
        EXPECT_EQ(WithoutFinalSeparator(Utf8FromWide(ExtendedPath(in))),
                  WithoutFinalSeparator(Expand(c.expected)))
            << "path \"" << in << "\"";
    }
    EXPECT_EQ(ExtendedPath(std::string("a\0b", 3)), L"") << "a NUL would cut the path short";
}

TEST_F(WindowsPath, LongPathsWorkWhole) {
    // 400 characters in one relative path, past MAX_PATH on its own.
    std::string relative;
    for (int i = 0; i < 4; ++i) relative += std::string(100, static_cast<char>('a' + i)) + "\\";
    relative += "file.pdb";
    ASSERT_GT(relative.size(), 400u);
    const std::wstring full = ExtendedPath(relative);
    EXPECT_EQ(Utf8FromWide(full), "\\\\?\\" + cwd_ + "\\" + relative);

    std::string folder;
    for (int i = 0; i < 4; ++i) {
        folder += std::string(100, static_cast<char>('a' + i));
        ASSERT_TRUE(CreateDirectoryW(ExtendedPath(folder).c_str(), nullptr));
        folder += "\\";
    }
    corvane::OutputFile out;
    ASSERT_TRUE(out.Create(relative));
    ASSERT_TRUE(out.Write("data", 4));
    ASSERT_TRUE(out.Commit());
    corvane::File in;
    ASSERT_EQ(in.OpenExisting(relative), corvane::File::OpenResult::Opened);
    EXPECT_EQ(in.Size(), 4);
    in.Close();
    EXPECT_TRUE(corvane::SamePathOrFile(relative, Utf8FromWide(full)));
    EXPECT_EQ(corvane::RemoveEntry(relative), corvane::RemoveResult::Removed);
}

TEST_F(WindowsPath, FoldersOutsideTheCodePage) {
    const std::string folder = "\xC5\x81\xC3\xB3\x64\xC5\xBA";            // Łódź
    const std::string file = folder + "\\\xE6\x97\xA5\xE6\x9C\xAC.bdb";  // 日本.bdb
    ASSERT_TRUE(CreateDirectoryW(ExtendedPath(folder).c_str(), nullptr));
    corvane::OutputFile out;
    ASSERT_TRUE(out.Create(file));
    EXPECT_EQ(corvane::DirectoryOf(out.TemporaryPath()), folder);
    ASSERT_TRUE(out.Write("abc", 3));
    ASSERT_TRUE(out.Commit());
    corvane::File asFile, asFolder;
    EXPECT_EQ(asFile.OpenExisting(file), corvane::File::OpenResult::Opened);
    EXPECT_EQ(asFolder.OpenExisting(folder), corvane::File::OpenResult::Unusable);
    EXPECT_TRUE(corvane::SamePathOrFile(file, cwd_ + "/./" + folder + "//x\\..\\\xE6\x97\xA5\xE6\x9C\xAC.bdb"));
    EXPECT_EQ(testsupport::ReadFile(scratch_.path() / fs::path(WideFromUtf8(file))), "abc");
}

// A path longer than the 32,767 UTF-16 units the system's lengths count is
// refused before any file call, given that long or made that long by its
// resolution; at the limit it is taken. Wine cuts a longer path short (its
// length modulo 32,768 units): the paths here are made so that, cut short,
// they would name a file of the scratch folder (the output's) and a new
// file beside it (its temporary's). That file stays, and nothing appears.
TEST_F(WindowsPath, PathsPastTheSystemsLimitAreRefusedBeforeAnyFileCall) {
    const std::string victim = cwd_ + "\\victim";
    testsupport::WriteFile(scratch_.path() / "victim", "unrelated");
    const std::string name = "\\Demo.pdb";
    const std::size_t target = 32768 + 4 + victim.size();
    std::string path = "\\\\?\\" + victim + "_tmpname";
    while (path.size() + name.size() < target) path += path.size() % 200 == 0 ? '\\' : 'p';
    if (path.back() == '\\') path.back() = 'p';
    path += name;
    ASSERT_EQ(path.size(), target);

    SetLastError(0);
    EXPECT_EQ(ExtendedPath(path), L"");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
    corvane::OutputFile out;
    EXPECT_FALSE(out.Create(path));
    EXPECT_EQ(out.Error(), ERROR_FILENAME_EXCED_RANGE);
    corvane::File in;
    EXPECT_EQ(in.OpenExisting(path), corvane::File::OpenResult::Unusable);
    EXPECT_EQ(in.Error(), ERROR_FILENAME_EXCED_RANGE);
    EXPECT_FALSE(corvane::IdOfPath(path).known);
    EXPECT_EQ(testsupport::ReadFile(scratch_.path() / "victim"), "unrelated");
    EXPECT_EQ(testsupport::ListDir(scratch_.path()), std::vector<std::string>{"victim"});

    // Made too long by the current folder; and the limit itself, taken.
    const std::string relative(32767 - cwd_.size(), 'r');
    EXPECT_EQ(ExtendedPath(relative), L"");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
    const std::string atLimit = "\\\\?\\" + cwd_ + "\\" + std::string(32767 - 5 - cwd_.size(), 'x');
    ASSERT_EQ(atLimit.size(), 32767u);
    EXPECT_EQ(Utf8FromWide(ExtendedPath(atLimit)), atLimit);
}

TEST(WindowsJoin, BareDrivesAndFinalSeparatorsGetNoSecondSeparator) {
    EXPECT_EQ(corvane::JoinPath("D:", "N.pdb"), "D:N.pdb");
    EXPECT_EQ(corvane::JoinPath("D:\\", "N.pdb"), "D:\\N.pdb");
    EXPECT_EQ(corvane::JoinPath("D:/", "N.pdb"), "D:/N.pdb");
    EXPECT_EQ(corvane::JoinPath("D:\\out", "N.pdb"), "D:\\out\\N.pdb");
    EXPECT_EQ(corvane::JoinPath("D:sub", "N.pdb"), "D:sub\\N.pdb");
    EXPECT_EQ(corvane::JoinPath("out\\", "N.pdb"), "out\\N.pdb");
    EXPECT_EQ(corvane::JoinPath("\\\\server\\share", "N.pdb"), "\\\\server\\share\\N.pdb");
    EXPECT_EQ(corvane::JoinPath("\\\\?\\D:", "N.pdb"), "\\\\?\\D:\\N.pdb");
}

TEST(WindowsJoin, DirectoryOfSplitsAsWindowsDoes) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"N.pdb", "."},          {"D:N.pdb", "D:"},       {"D:\\N.pdb", "D:\\"},
        {"\\N.pdb", "\\"},       {"out\\N.pdb", "out"},   {"out/N.pdb", "out"},
        {"out\\\\N.pdb", "out"}, {"D:\\a\\b/N", "D:\\a\\b"},
        {"\\\\server\\share\\N", "\\\\server\\share"},
    };
    for (const auto& [path, folder] : cases) EXPECT_EQ(corvane::DirectoryOf(path), folder) << path;
    // Joined back, each names the same file again.
    for (const auto& [path, folder] : cases) {
        if (folder == ".") continue;
        const std::string name = path.substr(path.find_last_of("\\/:") + 1);
        EXPECT_EQ(ExtendedPath(corvane::JoinPath(folder, name)), ExtendedPath(path)) << path;
    }
}

}  // namespace
