// The file operations the program is built on: inputs opened once, outputs
// written beside their final names and put in place whole.
#include <gtest/gtest.h>

#include <set>

#include "driver/reporting.h"
#include "files/file.h"
#include "files/output_file.h"
#include "platform/files.h"
#include "captured_output.h"
#include "reason.h"
#include "support.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#endif

using namespace testsupport;
using corvane::File;
using corvane::OutputFile;
constexpr auto Opened = File::OpenResult::Opened;
constexpr auto NotFound = File::OpenResult::NotFound;
constexpr auto Unusable = File::OpenResult::Unusable;

TEST(File, InputsAreRegularFilesMeasuredOnTheirOpen) {
    ScratchDir dir;
    WriteFile(dir.path() / "in", "twelve bytes");
    File f;
    ASSERT_EQ(f.OpenExisting(dir.str("in")), Opened);
    // The size is the one the file had when it was opened.
    WriteFile(dir.path() / "in", "now a longer text than before");
    EXPECT_EQ(f.Size(), 12);
    char buffer[64];
    EXPECT_EQ(f.Read(buffer, sizeof buffer), 29);

    // Nothing there, and something there that is no file to read.
    File missing, inMissingFolder, folder;
    EXPECT_EQ(missing.OpenExisting(dir.str("missing")), NotFound);
    EXPECT_EQ(inMissingFolder.OpenExisting(dir.str("missing") + Sep() + "in"), NotFound);
    EXPECT_EQ(folder.OpenExisting(dir.str()), Unusable);
    EXPECT_FALSE(folder.IsOpen());
#if !defined(_WIN32)
    // A FIFO is refused at once, never waited on.
    ASSERT_EQ(mkfifo(dir.str("fifo").c_str(), 0600), 0);
    File fifo;
    EXPECT_EQ(fifo.OpenExisting(dir.str("fifo")), Unusable);
    File device;
    EXPECT_EQ(device.OpenExisting("/dev/null"), Unusable);
#endif
}

TEST(OutputFile, NothingUnderTheFinalNameUntilCommitted) {
    ScratchDir dir;
    const std::string final = dir.str("out.pdb");
    WriteFile(final, "previous");
    {
        OutputFile out;
        ASSERT_TRUE(out.Create(final));
        ASSERT_TRUE(out.Write("new content", 11));
        EXPECT_EQ(ReadFile(final), "previous");
        // The temporary file lies beside the final one, under a short name.
        const std::string name = fs::path(out.TemporaryPath()).filename().string();
        EXPECT_EQ(name.rfind(".corvane-", 0), 0u) << name;
        EXPECT_EQ(name.size(), 15u);
        EXPECT_EQ(ListDir(dir.path()).size(), 2u);
        ASSERT_TRUE(out.Commit());
    }
    EXPECT_EQ(ReadFile(final), "new content");
    EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"out.pdb"});

    // Discarded, or dropped without a commit: the previous file stays.
    for (const bool discard : {true, false}) {
        OutputFile out;
        ASSERT_TRUE(out.Create(final));
        ASSERT_TRUE(out.Write("half", 4));
        if (discard) {
            EXPECT_EQ(out.Discard(), OutputFile::Left::Nothing);
        }
    }
    EXPECT_EQ(ReadFile(final), "new content");
    EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"out.pdb"});
}

TEST(OutputFile, TemporaryNamesAreNeverShared) {
    ScratchDir dir;
    std::set<std::string> names;
    for (int round = 0; round < 25; ++round) {
        // A run holds two at a time at most (the database and the application).
        OutputFile a, b;
        ASSERT_TRUE(a.Create(dir.str("same.prc")));
        ASSERT_TRUE(b.Create(dir.str("same.prc")));
        names.insert(a.TemporaryPath());
        names.insert(b.TemporaryPath());
    }
    EXPECT_EQ(names.size(), 50u);
    EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{});
}

TEST(OutputFile, FailuresLeaveTheFinalPathAlone) {
    ScratchDir dir;
    // No folder to create the temporary file in.
    OutputFile nowhere;
    EXPECT_FALSE(nowhere.Create(dir.str("missing") + Sep() + "out.pdb"));
    // A folder in the way of the final name: the rename fails and the
    // folder stays; the temporary file goes when discarded.
    fs::create_directory(dir.path() / "taken.pdb");
    OutputFile blocked;
    ASSERT_TRUE(blocked.Create(dir.str("taken.pdb")));
    ASSERT_TRUE(blocked.Write("x", 1));
    EXPECT_FALSE(blocked.Commit());
    EXPECT_TRUE(fs::is_directory(dir.path() / "taken.pdb"));
    EXPECT_EQ(blocked.Discard(), OutputFile::Left::Nothing);
    EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"taken.pdb"});
}

TEST(File, SamePathOrFileUnderAnySpelling) {
    ScratchDir dir;
    WriteFile(dir.path() / "a", "a");
    WriteFile(dir.path() / "b", "a");
    fs::create_directory(dir.path() / "sub");
    const std::string sep = Sep();
    struct Case {
        std::string x, y;
        bool same;
    };
    const Case cases[] = {
        {dir.str("a"), dir.str("a"), true},
        {dir.str("a"), dir.str() + sep + "." + sep + "a", true},
        {dir.str("a"), dir.str("b"), false},
        {dir.str("a"), dir.str("missing"), false},
        // A file that does not exist yet, named through its folder.
        {dir.str("new"), dir.str() + sep + "." + sep + "new", true},
        {dir.str("new"), dir.str("sub") + sep + ".." + sep + "new", true},
        {dir.str("new"), dir.str("sub") + sep + "new", false},
        {dir.str("new"), dir.str("other"), false},
#if defined(_WIN32)
        // Windows names in any letter case, trailing dots and spaces dropped.
        {dir.str("a"), dir.str("A"), true},
        {dir.str("new.pdb"), dir.str("NEW.PDB"), true},
        {dir.str("new.pdb"), dir.str("new.pdb. ."), true},
        {dir.str() + sep + "\xC3\xA4.pdb", dir.str() + sep + "\xC3\x84.pdb", true},  // ä, Ä
#else
        // POSIX names are case-sensitive: two files on most file systems.
        {dir.str("new"), dir.str("NEW"), false},
        {dir.str("n.prc"), dir.str("N.prc"), false},
#endif
    };
    for (const Case& c : cases) {
        EXPECT_EQ(corvane::SamePathOrFile(c.x, c.y), c.same) << c.x << " ~ " << c.y;
        EXPECT_EQ(corvane::SamePathOrFile(c.y, c.x), c.same) << c.y << " ~ " << c.x;
    }
    File f;
    ASSERT_EQ(f.OpenExisting(dir.str("a")), Opened);
    EXPECT_TRUE(corvane::SameId(f.Id(), corvane::IdOfPath(dir.str("a"))));
#if !defined(_WIN32)
    fs::create_symlink(dir.path() / "a", dir.path() / "link");
    EXPECT_TRUE(corvane::SamePathOrFile(dir.str("a"), dir.str("link")));
    fs::create_directory_symlink(dir.path() / "sub", dir.path() / "sublink");
    EXPECT_TRUE(corvane::SamePathOrFile(dir.str("sub") + "/new", dir.str("sublink") + "/new"));
#endif
}

#if defined(__linux__)
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

// A folder made immutable: nothing in it can be removed, not even by root.
class Immutable {
public:
    explicit Immutable(const std::string& dir) : fd_(open(dir.c_str(), O_RDONLY | O_DIRECTORY)) {
        if (fd_ < 0 || ioctl(fd_, FS_IOC_GETFLAGS, &flags_) != 0) return;
        int on = flags_ | FS_IMMUTABLE_FL;
        set_ = ioctl(fd_, FS_IOC_SETFLAGS, &on) == 0;
    }
    ~Immutable() {
        if (set_) ioctl(fd_, FS_IOC_SETFLAGS, &flags_);
        if (fd_ >= 0) close(fd_);
    }
    bool set() const { return set_; }

private:
    int fd_;
    int flags_ = 0;
    bool set_ = false;
};

TEST(OutputFile, ATemporaryFileThatCannotBeRemovedIsReported) {
    ScratchDir dir;
    OutputFile out;
    ASSERT_TRUE(out.Create(dir.str("out.pdb")));
    const std::string temporary = out.TemporaryPath();
    {
        Immutable frozen(dir.str());
        if (!frozen.set()) GTEST_SKIP() << "cannot make a folder immutable here (needs root on ext4)";
        CapturedOutput said;
        corvane::DiscardReporting(out);
        EXPECT_EQ(said.Text(),
                  "~Temporary file " + temporary + " could not be removed.\n" + Reason(EPERM));
    }
    EXPECT_TRUE(Exists(temporary));
    EXPECT_TRUE(fs::remove(temporary));
}
#endif

#if !defined(_WIN32)
// A file the program creates never takes a standard descriptor: with one
// closed (which the tool's set-up never leaves so), the create fails and
// leaves nothing, rather than give the messages a file to go into. In a
// child process, whose descriptors the test may close.
TEST(OutputFile, NeverTakesAStandardDescriptor) {
    for (const int fd : {0, 1, 2}) {
        ScratchDir dir;
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(fd);
            OutputFile out;
            const bool created = out.Create(dir.str("out.pdb"));
            _exit(created ? 10 : out.Error() == EBADF ? 0 : 11);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "descriptor " << fd
                                                                     << ": status " << status;
        EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{}) << "descriptor " << fd;
    }
}
#endif
