/*
 * Runs FileCopy on real files in a scratch folder and checks three things: its result, what it
 * prints and what is left on disk. A result of 1 means the whole content arrived, and 0 means
 * refused or failed. Text on standard output is expected only when source and destination are the
 * same file; other failures checked for output must be silent. Each test builds its own folder, so
 * none depends on another.
 */
#include <gtest/gtest.h>

#include "fileutil/filecopy.h"
#include "support.h"

using namespace testsupport;
using corvane::FileCopy;

namespace {
struct Copied {
    int result;
    std::string out;
};
// Capture starts before the call and ends when the text is fetched, so the output belongs to this
// one copy.
Copied Copy(const std::string& from, const std::string& to) {
    testing::internal::CaptureStdout();
    const int result = FileCopy(from, to);
    return {result, testing::internal::GetCapturedStdout()};
}
const std::string kSame = "~Source And Destination Cant Be The Same\n";
}  // namespace

TEST(FileCopy, CopiesEveryByte) {
    // The old destination holds 46 bytes, so sizes 0 and 1 show up any leftover tail. The last
    // size, 3145745, is 17 bytes past 3 MiB and ends in a partial block for any power-of-two
    // buffer above one byte.
    for (std::size_t size : {0u, 1u, 2500u, (3u << 20) + 17u}) {
        ScratchDir dir;
        const std::string content = Bytes(size, static_cast<std::uint32_t>(size));
        WriteFile(dir.path() / "a", content);
        WriteFile(dir.path() / "b", "old, longer content that must go away entirely");
        const Copied c = Copy(dir.str("a"), dir.str("b"));
        EXPECT_EQ(c.result, 1) << size;
        EXPECT_EQ(c.out, "");
        EXPECT_EQ(ReadFile(dir.path() / "b"), content) << size;
    }
}

TEST(FileCopy, OneFileUnderTwoNamesIsRefused) {
    ScratchDir dir;
    const std::string content = "template bytes";
    WriteFile(dir.path() / "App.prc", content);
    const std::string a = dir.str("App.prc");
    std::vector<std::string> others = {
        a,
        dir.str("APP.PRC"),  // refused by its spelling alone, even where it names no file
        dir.str() + Sep() + "." + Sep() + "App.prc",
    };
#if !defined(_WIN32)
    // Links share no spelling with the original, so comparing path text cannot catch them.
    fs::create_symlink(a, dir.path() / "link.prc");
    others.push_back(dir.str("link.prc"));
    fs::create_hard_link(a, dir.path() / "hard.prc");
    others.push_back(dir.str("hard.prc"));
#endif
    // Both directions are tried, and the content is read afterwards because opening the
    // destination for writing could already have emptied the source.
    for (const std::string& b : others) {
        EXPECT_EQ(Copy(a, b).result, 0) << b;
        EXPECT_EQ(Copy(b, a).out, kSame) << b;
        EXPECT_EQ(ReadFile(a), content) << b;
    }
}

TEST(FileCopy, FailuresLeaveNoDestination) {
    ScratchDir dir;
    WriteFile(dir.path() / "src", "bytes");
    WriteFile(dir.path() / "keep", "existing");
    fs::create_directory(dir.path() / "folder");
    struct Case { std::string from, to; };
    const Case cases[] = {
        {dir.str("missing"), dir.str("dst")},                    // no source: nothing created
        {dir.str("missing"), dir.str("keep")},                   // nor an existing file emptied
        {dir.str("folder"), dir.str("dst")},                     // a folder is not a source
        {dir.str("src"), dir.str("nowhere") + Sep() + "dst"},    // no such folder
        {dir.str("src"), dir.str("folder")},                     // a folder in the way
    };
    for (const Case& c : cases) {
        const Copied r = Copy(c.from, c.to);
        EXPECT_EQ(r.result, 0) << c.from << " -> " << c.to;
        EXPECT_EQ(r.out, "");
    }
    // Checked once after all cases: a leftover "dst" from any of them would appear here.
    EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"folder", "keep", "src"}));
    EXPECT_EQ(ReadFile(dir.path() / "keep"), "existing");
    EXPECT_TRUE(fs::is_directory(dir.path() / "folder"));
}

#if defined(__linux__)
TEST(FileCopy, ReadErrorRemovesTheDestination) {
    ScratchDir dir;
    // This file can be opened, but reading at offset 0 fails because address zero is normally
    // unmapped.
    const Copied r = Copy("/proc/self/mem", dir.str("dst"));
    EXPECT_EQ(r.result, 0);
    EXPECT_FALSE(Exists(dir.path() / "dst"));
}
#endif

// 0xC9 and 0xE9 differ by 0x20, just like 'A' and 'a', so folding without a letter range check
// would wrongly match them.
TEST(FileCopy, AsciiCaseOnly) {
    EXPECT_TRUE(corvane::EqualIgnoringAsciiCase("Demo.PRC.tmp", "demo.prc.TMP"));
    EXPECT_FALSE(corvane::EqualIgnoringAsciiCase("Demo", "Demo "));
    // Bytes outside ASCII are compared as they are: \xC9 is not \xE9.
    EXPECT_FALSE(corvane::EqualIgnoringAsciiCase("\xC9t\xC9", "\xE9t\xE9"));
}
