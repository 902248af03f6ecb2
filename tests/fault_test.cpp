// A full disk at every point of a run: the tool must say so, fail, and leave
// no truncated file behind.
#include <gtest/gtest.h>

#include "stamp_model.h"
#include "reason.h"
#include "robust_support.h"
#include "support.h"

#if !defined(_WIN32)
#include <sys/mount.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <unistd.h>

using namespace testsupport;

namespace {

const std::string& kP = stampmodel::kPlaceholder;

class Fault : public testing::Test, public RunFolders {
protected:
    void Inputs(std::size_t records, std::size_t templateSize) {
        bdbBytes = Bytes(3072 * records, 21);
        templ = Bytes(templateSize, 22);
        templ.replace(templateSize / 2, kP.size(), kP);
        WriteFile(tmpl(), templ);
        WriteFile(bdb(), bdbBytes);
    }
    RunResult Tool(const std::string& destination, long long fileSizeLimit) {
        RunOptions options;
        options.fileSizeLimit = fileSizeLimit;
        return RunFolders::Tool({"Demo", tmpl(), bdb(), destination}, options);
    }
    std::string PdbFailed(const std::string& dir) const {
        return "~Output PDB " + dir + "/Demo.pdb could not be written.\n";
    }

    std::string templ, bdbBytes;
};

}  // namespace

TEST_F(Fault, FullDiskInsideTheDatabase) {
    Inputs(40, 40);  // a template that fits under every limit
    // In the header, in the record list, and in the data of the third record.
    for (long long limit : {40LL, 200LL, 80LL + 8 * 40 + 3072 * 2 + 100}) {
        fs::remove_all(out());
        fs::create_directory(out());
        WriteFile(root.path() / "out" / "Demo.pdb", "previous database");
        const RunResult r = Tool(out(), limit);
        EXPECT_EQ(r.status, 1) << limit;
        EXPECT_NE(r.out.find(PdbFailed(out())), std::string::npos) << r.out;
        // The database stage ends without its "~Done.", the application stage runs.
        EXPECT_EQ(r.out.find("~Done.\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("~Creating palm application Demo.prc...\r\nfound at 39\n~Done.\r\n"),
                  std::string::npos)
            << r.out;
        // The previous database is kept whole, and no temporary file is left.
        EXPECT_EQ(ListDir(out()), (std::vector<std::string>{"Demo.pdb", "Demo.prc"})) << limit;
        EXPECT_EQ(ReadFile(root.path() / "out" / "Demo.pdb"), "previous database");
        EXPECT_EQ(ListDir(root.path() / "work"), std::vector<std::string>{});
    }
}

TEST_F(Fault, FullDiskInsideTheApplication) {
    Inputs(2, 300000);
    WriteFile(root.path() / "out" / "Demo.prc", "previous application");
    const RunResult r = Tool(out(), 100000);
    EXPECT_EQ(r.out, "~Creating PDB Demo.pdb...\n3072...\n6144...\n~Done.\n"
                     "~Creating palm application Demo.prc...\r\n"
                     "~Cant Copy " + tmpl() + " To " + out() + "/Demo.prc\n" + Reason(EFBIG) +
                     "~Done.\r\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(ListDir(out()), (std::vector<std::string>{"Demo.pdb", "Demo.prc"}));
    EXPECT_EQ(ReadFile(root.path() / "out" / "Demo.prc"), "previous application");
    EXPECT_EQ(ListDir(root.path() / "work"), std::vector<std::string>{});
    EXPECT_EQ(ReadFile(tmpl()), templ);
}

#if defined(__linux__)
// The destination on a small file system of its own: the database fits, the
// application does not. Needs the right to mount (root in CI).
TEST_F(Fault, FullDestinationInsideTheApplication) {
    const fs::path small = root.path() / "small";
    fs::create_directory(small);
    if (mount("corvane-test", small.c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    struct Unmount {
        fs::path at;
        ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
    } unmount{small};

    Inputs(3, 200000);
    const RunResult r = Tool(small.string(), -1);
    EXPECT_EQ(r.out, "~Creating PDB Demo.pdb...\n3072...\n6144...\n9216...\n~Done.\n"
                     // The placeholder's block never reached the disk: no "found at".
                     "~Creating palm application Demo.prc...\r\n"
                     "~Cant Copy " + tmpl() + " To " + small.string() + "/Demo.prc\n" +
                     Reason(ENOSPC) + "~Done.\r\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(ListDir(small), std::vector<std::string>{"Demo.pdb"});
    EXPECT_EQ(ListDir(root.path() / "work"), std::vector<std::string>{});

    // And a database that does not fit: removed, not left truncated.
    fs::remove(small / "Demo.pdb");
    Inputs(40, 161);
    const RunResult big = Tool(small.string(), -1);
    EXPECT_NE(big.out.find(PdbFailed(small.string()) + Reason(ENOSPC)), std::string::npos)
        << big.out;
    EXPECT_EQ(big.status, 1);
    EXPECT_EQ(ListDir(small), std::vector<std::string>{"Demo.prc"});
}

// A crash right after a run that exited 0: an XFS image shut down as a
// crash would (xfs_io's shutdown, the log flushed, the data not), then
// mounted again. Every output is the previous file or the whole new one,
// never an empty or unstamped file under its name: on XFS the rename
// reaches the log before the data unless the data is synced first. The
// clone path (template on the XFS) and the copy path (template elsewhere),
// over previous files and as new files.
TEST_F(Fault, CrashAfterARunLeavesThePreviousOrTheWholeNewFile) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: a loop-mounted XFS";
    if (std::system("command -v mkfs.xfs >/dev/null && command -v xfs_io >/dev/null") != 0) {
        GTEST_SKIP() << "mkfs.xfs or xfs_io not installed (scripts/deps test)";
    }
    const std::string image = root.str("xfs.img"), mnt = root.str("xfs");
    fs::create_directory(mnt);
    const auto sh = [](const std::string& command) { return std::system(command.c_str()) == 0; };
    if (!sh("truncate -s 512M " + image + " && mkfs.xfs -q -f " + image + " >/dev/null 2>&1") ||
        !sh("mount -o loop " + image + " " + mnt + " 2>/dev/null")) {
        GTEST_SKIP() << "cannot make and loop-mount an XFS image here";
    }
    struct Unmount {
        std::string at;
        ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
    } unmount{mnt};

    constexpr std::size_t kTemplate = std::size_t(8) << 20;
    const std::string bigTemplate = TemplateWith(kTemplate, 51, Spread(kTemplate));
    const std::string data = Bytes(3072 * 700, 52);
    const Expected e = GoodRun(data, bigTemplate);
    const struct {
        const char* what;
        bool cloned;  // the template on the XFS: the application is a clone
        bool previous;
    } cases[] = {
        {"clone path, over previous files", true, true},
        {"clone path, new files", true, false},
        {"copy path, over previous files", false, true},
        {"copy path, new files", false, false},
    };
    for (const auto& c : cases) {
        const fs::path dest = fs::path(mnt) / "out";
        fs::remove_all(dest);
        fs::create_directory(dest);
        const std::string templPath = c.cloned ? mnt + "/template.prc" : tmpl();
        WriteFile(templPath, bigTemplate);
        WriteFile(bdb(), data);
        if (c.previous) {
            WriteFile(dest / "Demo.pdb", "previous database");
            WriteFile(dest / "Demo.prc", "previous application");
        }
        // Everything before the run is on disk: only the run's writes are at
        // stake.
        sync();
        const RunResult r = RunFolders::Tool({"Demo", templPath, bdb(), dest.string()});
        ASSERT_EQ(r.status, 0) << c.what << ": " << r.out;
        ASSERT_TRUE(sh("xfs_io -x -c 'shutdown -f' " + mnt)) << c.what;
        ASSERT_TRUE(sh("umount " + mnt + " && mount -o loop " + image + " " + mnt)) << c.what;

        for (const auto& [name, now, before] :
             {std::tuple<std::string, std::string, std::string>{"Demo.pdb", e.pdb, "previous database"},
              {"Demo.prc", e.prc, "previous application"}}) {
            const fs::path at = dest / name;
            const bool whole = Holds(at, now);
            const bool kept = c.previous ? Holds(at, before) : !Exists(at);
            EXPECT_TRUE(whole || kept)
                << c.what << ": " << name << " is neither the previous file nor the new one ("
                << (Exists(at) ? std::to_string(fs::file_size(at)) + " bytes" : "absent") << ")";
        }
        for (const std::string& n : ListDir(dest))
            EXPECT_TRUE(n == "Demo.pdb" || n == "Demo.prc" || n.rfind(".corvane-", 0) == 0)
                << c.what << ": " << n;
    }
}
#endif

#endif  // !_WIN32
