// What the user protected stays protected: an output the user running the
// tool may not write is not replaced, a replaced output keeps its permission
// bits, and each failure to write says the system's reason.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "reason.h"
#include "robust_support.h"
#include "support.h"
#include "tool_launcher.h"  // an emulator that starts the tool, in cross builds

using namespace testsupport;

namespace {

// The nobody user of most systems: what a root test runs the tool as to see
// it as an ordinary user.
constexpr long long kNobody = 65534;

mode_t Mode(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

bool UnderEmulator() {
    const char* const launcher[] = {CORVANE_TOOL_LAUNCHER nullptr};
    return launcher[0] != nullptr;
}

class Protected : public testing::Test, public RunFolders {
protected:
    void SetUp() override {
        WriteFile(tmpl(), MakeTemplatePrc());
        WriteFile(bdb(), Bytes(6144, 41));
        // Open to whichever user the tool runs as.
        for (const std::string& dir : {root.str(), root.str("in"), out(), work()}) {
            chmod(dir.c_str(), 0777);
        }
        chmod(tmpl().c_str(), 0644);
        chmod(bdb().c_str(), 0644);
        if (geteuid() == 0) {
            asUser.user = kNobody;
            // The build folder may be its owner's alone: nobody runs a copy.
            asUser.tool = root.str("corvane");
            fs::copy_file(ToolPath(), asUser.tool);
            chmod(asUser.tool.c_str(), 0755);
        }
    }
    std::string Pdb() const { return out() + "/Demo.pdb"; }
    std::string Prc() const { return out() + "/Demo.prc"; }
    RunResult Run(RunOptions options) const { return Tool({"Demo", tmpl(), bdb(), out()}, options); }

    // As an ordinary user: nobody when the tests run as root, else the user
    // running them.
    RunOptions asUser;
};

}  // namespace

TEST_F(Protected, WriteProtectedOutputsAreKept) {
    ASSERT_EQ(Run(asUser).status, 0);
    const std::string pdb = ReadFile(Pdb()), prc = ReadFile(Prc());
    chmod(Pdb().c_str(), 0444);
    chmod(Prc().c_str(), 0444);
    WriteFile(bdb(), Bytes(3072, 42));  // a run that would write other bytes

    const RunResult r = Run(asUser);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("~Output PDB " + Pdb() + " could not be written.\n" + Reason(EACCES)),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("~Cant Copy " + tmpl() + " To " + Prc() + "\n" + Reason(EACCES) +
                         "~Done.\r\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(ReadFile(Pdb()), pdb);
    EXPECT_EQ(ReadFile(Prc()), prc);
    EXPECT_EQ(Mode(Pdb()), 0444u);
    EXPECT_EQ(Mode(Prc()), 0444u);
    EXPECT_EQ(ListDir(out()), (std::vector<std::string>{"Demo.pdb", "Demo.prc"}));

    if (geteuid() == 0) {
        // Root may write any file, and so replaces it, as cp does.
        const RunResult asRoot = Run({});
        EXPECT_EQ(asRoot.status, 0) << asRoot.out;
        EXPECT_NE(ReadFile(Pdb()), pdb);
        EXPECT_EQ(Mode(Pdb()), 0444u);
    }
}

TEST_F(Protected, ReplacedOutputsKeepTheirPermissions) {
    // New files: 0666 less the umask (022 here).
    ASSERT_EQ(Run(asUser).status, 0);
    EXPECT_EQ(Mode(Pdb()), 0644u);
    EXPECT_EQ(Mode(Prc()), 0644u);
    for (const mode_t mode : {0600u, 0640u, 0664u}) {
        chmod(Pdb().c_str(), mode);
        chmod(Prc().c_str(), mode);
        for (const RunOptions& as : {asUser, RunOptions{}}) {
            const RunResult r = Run(as);
            EXPECT_EQ(r.status, 0) << r.out;
            EXPECT_EQ(Mode(Pdb()), mode) << std::oct << mode;
            EXPECT_EQ(Mode(Prc()), mode) << std::oct << mode;
            // Back to the ordinary user's files for the next run.
            if (geteuid() == 0) {
                EXPECT_EQ(chown(Pdb().c_str(), kNobody, kNobody), 0);
                EXPECT_EQ(chown(Prc().c_str(), kNobody, kNobody), 0);
            }
        }
    }
}

// A replaced file gives its permission bits alone: a set-user-ID,
// set-group-ID or sticky file planted at an output never makes the new one
// so, whoever runs the tool (root's run would otherwise leave a root-owned
// set-user-ID copy of the template).
TEST_F(Protected, ReplacedOutputsTakeNoSetIdOrStickyBits) {
    ASSERT_EQ(Run(asUser).status, 0);
    const struct {
        mode_t planted, kept;
    } cases[] = {{04755, 0755}, {02755, 0755}, {06777, 0777}, {01644, 0644}, {07700, 0700}};
    for (const RunOptions& as : {asUser, RunOptions{}}) {
        for (const auto& c : cases) {
            for (const std::string& f : {Pdb(), Prc()}) {
                // The ordinary user's own file (chown clears set-id bits,
                // so before the chmod).
                if (geteuid() == 0) {
                    EXPECT_EQ(chown(f.c_str(), kNobody, kNobody), 0);
                }
                ASSERT_EQ(chmod(f.c_str(), c.planted), 0);
                ASSERT_EQ(Mode(f), c.planted) << std::oct << c.planted;
            }
            const RunResult r = Run(as);
            EXPECT_EQ(r.status, 0) << r.out;
            EXPECT_EQ(Mode(Pdb()), c.kept) << std::oct << c.planted << " as " << as.user;
            EXPECT_EQ(Mode(Prc()), c.kept) << std::oct << c.planted << " as " << as.user;
        }
    }
}

// A pipe, device or socket at an output that the user may not write is not
// replaced, as a file is not: the stage's failure line, the reason, the
// node left as it was. One the user may write is replaced by a file with
// the permissions of a new one (0666 less the umask), never 0600.
TEST_F(Protected, NodesTheUserMayNotWriteAreKept) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: the nodes belong to another user";
    const std::string templ = ReadFile(tmpl()), data = ReadFile(bdb());
    const Expected good = GoodRun(data, templ);
    const std::size_t appAt = good.out.find("~Creating palm application");
    const std::string pdbStage = good.out.substr(0, appAt), prcStage = good.out.substr(appAt);
    const std::string pdbRefused = pdbStage.substr(0, pdbStage.size() - 7) + "~Output PDB " + Pdb() +
                                   " could not be written.\n" + Reason(EACCES);
    const std::string prcRefused = prcStage.substr(0, prcStage.size() - 8) + "~Cant Copy " +
                                   tmpl() + " To " + Prc() + "\n" + Reason(EACCES) + "~Done.\r\n";
    enum class Kind { Fifo, Device, Socket };
    const struct {
        const char* what;
        Kind kind;
    } kinds[] = {{"FIFO", Kind::Fifo}, {"device", Kind::Device}, {"socket", Kind::Socket}};
    for (const auto& k : kinds) {
        for (const bool atPdb : {true, false}) {
            const std::string what = std::string(k.what) + (atPdb ? " at the database" : " at the application");
            const std::string at = atPdb ? Pdb() : Prc();
            for (const std::string& f : {Pdb(), Prc()}) unlink(f.c_str());
            int made = -1;
            switch (k.kind) {
            case Kind::Fifo:
                made = mkfifo(at.c_str(), 0444);
                break;
            case Kind::Device:
                // The null device's numbers: harmless were it ever opened.
                made = mknod(at.c_str(), S_IFCHR | 0444, makedev(1, 3));
                break;
            case Kind::Socket: {
                const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
                sockaddr_un addr{};
                addr.sun_family = AF_UNIX;
                ASSERT_LT(at.size(), sizeof addr.sun_path) << what;
                std::memcpy(addr.sun_path, at.c_str(), at.size() + 1);
                made = bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
                close(sock);
                break;
            }
            }
            if (made != 0) {
                std::printf("%s left out: cannot make one here: %s\n", what.c_str(), std::strerror(errno));
                continue;
            }
            ASSERT_EQ(chmod(at.c_str(), 0444), 0) << what;
            struct stat before {};
            ASSERT_EQ(lstat(at.c_str(), &before), 0) << what;

            const RunResult r = Run(asUser);
            EXPECT_EQ(r.status, 1) << what;
            EXPECT_TRUE(SameText(r.out, atPdb ? pdbRefused + prcStage : pdbStage + prcRefused)) << what;
            struct stat after {};
            ASSERT_EQ(lstat(at.c_str(), &after), 0) << what;
            EXPECT_EQ(after.st_ino, before.st_ino) << what;
            EXPECT_EQ(after.st_mode, before.st_mode) << what;
            EXPECT_EQ(after.st_uid, 0u) << what;
            EXPECT_EQ(ListDir(out()), (std::vector<std::string>{"Demo.pdb", "Demo.prc"})) << what;

            // Root may write it: replaced by a file, 0666 less the umask (022).
            const RunResult asRoot = Run({});
            EXPECT_EQ(asRoot.status, 0) << what;
            EXPECT_TRUE(Holds(at, atPdb ? good.pdb : good.prc)) << what;
            EXPECT_EQ(Mode(at), 0644u) << what;
        }
    }
}

TEST_F(Protected, EachFailureSaysTheSystemsReason) {
    // A destination the user may not write in.
    chmod(out().c_str(), 0555);
    const RunResult denied = Run(asUser);
    chmod(out().c_str(), 0777);
    EXPECT_EQ(denied.out, "~Output PDB path not found.\n" + Reason(EACCES) +
                              "~Creating palm application Demo.prc...\r\n~Cant Copy " + tmpl() +
                              " To " + Prc() + "\n" + Reason(EACCES) + "~Done.\r\n");
    EXPECT_EQ(denied.status, 1);

    // Too many open files: the inputs take the last two descriptors.
    if (!UnderEmulator()) {
        RunOptions few = asUser;
        few.openFiles = 5;
        const RunResult r = Run(few);
        EXPECT_EQ(r.out, "~Output PDB path not found.\n" + Reason(EMFILE) +
                             "~Creating palm application Demo.prc...\r\n~Cant Copy " + tmpl() +
                             " To " + Prc() + "\n" + Reason(EMFILE) + "~Done.\r\n");
        EXPECT_EQ(r.status, 1);
    }
    EXPECT_EQ(ListDir(out()), std::vector<std::string>{});
}

#if defined(__linux__)
// A destination on a file system mounted read-only. Needs the right to mount
// (root in CI).
TEST_F(Protected, ReadOnlyFileSystemIsTheReason) {
    const std::string readOnly = root.str("ro");
    fs::create_directory(readOnly);
    if (mount("corvane-test", readOnly.c_str(), "tmpfs", MS_RDONLY, "size=64k") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    struct Unmount {
        std::string at;
        ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
    } unmount{readOnly};
    const RunResult r = Tool({"Demo", tmpl(), bdb(), readOnly});
    EXPECT_EQ(r.out, "~Output PDB path not found.\n" + Reason(EROFS) +
                         "~Creating palm application Demo.prc...\r\n~Cant Copy " + tmpl() +
                         " To " + readOnly + "/Demo.prc\n" + Reason(EROFS) + "~Done.\r\n");
    EXPECT_EQ(r.status, 1);
}
#endif

#endif  // !_WIN32
