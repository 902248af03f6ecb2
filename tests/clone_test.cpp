// Where the destination's file system clones (btrfs here, on an image of the
// test's own, loop-mounted: root only), the application is a clone of the
// template stamped in place; elsewhere a stamping copy. Both give the same
// bytes and the same messages, and a failure on either keeps the previous
// application.
#include <gtest/gtest.h>

#if defined(__linux__)
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "driver/application_stage.h"
#include "palm/stamp.h"
#include "captured_output.h"
#include "posix_process.h"
#include "reason.h"
#include "stamp_model.h"
#include "support.h"

using namespace testsupport;

namespace {

// A btrfs file system on an image in a scratch folder, mounted for the
// test's life; `why` says why not where it cannot be.
class Btrfs {
public:
    Btrfs() {
        const std::string image = dir_.str("btrfs.img");
        mount_ = dir_.str("mnt");
        fs::create_directory(mount_);
        if (geteuid() != 0) {
            why_ = "mounting a file system needs root";
            return;
        }
        WriteFile(image, "");
        fs::resize_file(image, 256u << 20);
        const std::string mkfs = "mkfs.btrfs -q -f " + image + " >/dev/null 2>&1";
        if (std::system(mkfs.c_str()) != 0) {
            why_ = "mkfs.btrfs (Debian: btrfs-progs) is not here or failed";
            return;
        }
        const std::string mount = "mount -o loop " + image + " " + mount_ + " 2>/dev/null";
        if (std::system(mount.c_str()) != 0) {
            why_ = "no loop-mounted btrfs here (no loop device, or no btrfs in the kernel)";
            return;
        }
        mounted_ = true;
    }
    ~Btrfs() {
        if (mounted_) umount2(mount_.c_str(), MNT_DETACH);
    }
    Btrfs(const Btrfs&) = delete;
    Btrfs& operator=(const Btrfs&) = delete;

    bool mounted() const { return mounted_; }
    // Flips a byte of the data block that holds `marker` on the image
    // (unmounted meanwhile, so that nothing of it stays in the page cache):
    // reading that block then fails its checksum, with EIO.
    bool Corrupt(const std::string& marker) {
        if (!mounted_ || umount2(mount_.c_str(), 0) != 0) return false;
        mounted_ = false;
        std::string image = ReadFile(dir_.str("btrfs.img"));
        const std::size_t at = image.find(marker);
        if (at == std::string::npos || image.find(marker, at + 1) != std::string::npos) return false;
        const int fd = open(dir_.str("btrfs.img").c_str(), O_WRONLY | O_CLOEXEC);
        const char flipped = static_cast<char>(image[at] ^ 0x55);
        const bool written = fd >= 0 && pwrite(fd, &flipped, 1, static_cast<off_t>(at)) == 1;
        if (fd >= 0) close(fd);
        image.clear();
        const std::string mount =
            "mount -o loop " + dir_.str("btrfs.img") + " " + mount_ + " 2>/dev/null";
        mounted_ = std::system(mount.c_str()) == 0;
        return written && mounted_;
    }
    const std::string& why() const { return why_; }
    std::string path(const std::string& child) const { return mount_ + "/" + child; }

private:
    ScratchDir dir_;
    std::string mount_, why_;
    bool mounted_ = false;
};

// Bytes of `path` that share their blocks with another file.
std::uint64_t SharedBytes(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    constexpr unsigned kExtents = 256;
    std::vector<char> buffer(sizeof(fiemap) + kExtents * sizeof(fiemap_extent));
    auto* map = reinterpret_cast<fiemap*>(buffer.data());
    map->fm_start = 0;
    map->fm_length = FIEMAP_MAX_OFFSET;
    map->fm_flags = FIEMAP_FLAG_SYNC;
    map->fm_extent_count = kExtents;
    std::uint64_t shared = 0;
    if (ioctl(fd, FS_IOC_FIEMAP, map) == 0) {
        for (unsigned i = 0; i < map->fm_mapped_extents; ++i) {
            if (map->fm_extents[i].fe_flags & FIEMAP_EXTENT_SHARED) shared += map->fm_extents[i].fe_length;
        }
    }
    close(fd);
    return shared;
}

// A template of 4 MiB with placeholders at the start, across the copy's
// block boundaries and at the very end.
std::string LargeTemplate() {
    std::string t = MakeTemplatePrc() + Bytes(4u << 20, 51);
    const std::string& p = stampmodel::kPlaceholder;
    for (std::size_t at : {std::size_t(1000), std::size_t(262144 - 7), std::size_t(3 * 262144),
                           t.size() - p.size()}) {
        t.replace(at, p.size(), p);
    }
    return t;
}

class Cloning : public testing::Test, public RunFolders {
protected:
    void SetUp() override {
        if (!fs_.mounted()) GTEST_SKIP() << fs_.why();
        templ = LargeTemplate();
        WriteFile(fs_.path("template.prc"), templ);
        WriteFile(bdb(), Bytes(6144, 52));
        fs::create_directory(fs_.path("out"));
    }
    RunResult ToolInto(const std::string& destination) {
        return Tool({"Demo", fs_.path("template.prc"), bdb(), destination});
    }

    Btrfs fs_;
    std::string templ;
};

}  // namespace

TEST_F(Cloning, ClonedAndCopiedGiveTheSameBytesAndMessages) {
#if defined(CORVANE_POSIX_PORTABLE)
    GTEST_SKIP() << "the portable build clones nothing: FICLONE is Linux's own call";
#endif
    std::string expected, found;
    stampmodel::Stamp(templ, "Demo", expected, found);
    // Onto btrfs: cloned. Onto the scratch folder's file system: another one
    // than the template's, so copied.
    const RunResult cloned = ToolInto(fs_.path("out"));
    const RunResult copied = ToolInto(out());
    EXPECT_EQ(cloned.status, 0) << cloned.out;
    EXPECT_EQ(cloned.out, copied.out);
    EXPECT_NE(cloned.out.find("~Creating palm application Demo.prc...\r\n" + found + "~Done.\r\n"),
              std::string::npos)
        << cloned.out;
    EXPECT_TRUE(ReadFile(fs_.path("out/Demo.prc")) == expected);
    EXPECT_TRUE(ReadFile(out() + "/Demo.prc") == expected);
    // All but the stamped blocks still shared with the template.
    const std::uint64_t shared = SharedBytes(fs_.path("out/Demo.prc"));
    EXPECT_GE(shared, templ.size() - 4 * 2 * 4096 - 4096) << "shared " << shared;
    EXPECT_EQ(SharedBytes(out() + "/Demo.prc"), 0u);
    EXPECT_EQ(ListDir(fs_.path("out")), (std::vector<std::string>{"Demo.pdb", "Demo.prc"}));

    // Copying forced on the cloning file system gives the same bytes.
    corvane::File in;
    ASSERT_EQ(in.OpenExisting(fs_.path("template.prc")), corvane::File::OpenResult::Opened);
    corvane::FileId none;
    CapturedOutput said;
    EXPECT_TRUE(corvane::ApplicationStage("Demo", corvane::IconStamp("Demo", 19),
                                          {in, corvane::OpenResult::Opened, fs_.path("template.prc")},
                                          fs_.path("out/Copied.prc"), none, {/*clone=*/false}));
    EXPECT_TRUE(ReadFile(fs_.path("out/Copied.prc")) == expected);
    EXPECT_EQ(said.Text(), "~Creating palm application Demo.prc...\r\n" + found + "~Done.\r\n");
}

// The template grows between its opening and the clone: the clone is not
// the template the run measured, and the stage fails as the copy does,
// keeping the previous application and no temporary file.
TEST_F(Cloning, ATemplateThatChangedKeepsThePreviousApplication) {
    for (const bool clone : {true, false}) {
        const std::string prc = fs_.path("out/Demo.prc");
        WriteFile(prc, "previous application");
        WriteFile(fs_.path("template.prc"), templ);
        corvane::File in;
        ASSERT_EQ(in.OpenExisting(fs_.path("template.prc")), corvane::File::OpenResult::Opened);
        WriteFile(fs_.path("template.prc"), templ + "more");
        corvane::FileId none;
        CapturedOutput said;
        EXPECT_FALSE(corvane::ApplicationStage("Demo", corvane::IconStamp("Demo", 19),
                                               {in, corvane::OpenResult::Opened,
                                                fs_.path("template.prc")},
                                               prc, none, {clone}));
        const std::string text = said.Text();
        EXPECT_NE(text.find("~Prcfile " + fs_.path("template.prc") + " changed while it was read.\n"),
                  std::string::npos)
            << clone << ": " << text;
        EXPECT_EQ(ReadFile(prc), "previous application") << clone;
        EXPECT_EQ(ListDir(fs_.path("out")), std::vector<std::string>{"Demo.prc"}) << clone;
    }
}
// A read error in the template's blocks (a bad checksum on btrfs): the
// clone's read fails and the message names the clone, the file that failed,
// with its reason; the copy names the template, with the same reason. The
// previous application is kept either way.
// The clone is taken after the database stage. A template written in place
// (same size, other bytes) since the run opened it is refused as the copy
// refuses one written while it reads it: the previous application kept.
TEST_F(Cloning, ATemplateWrittenBeforeTheCloneIsRefused) {
#if defined(CORVANE_POSIX_PORTABLE)
    GTEST_SKIP() << "the portable build clones nothing: FICLONE is Linux's own call";
#endif
    const std::string prc = fs_.path("template.prc");
    const std::string dest = fs_.path("out");
    WriteFile(dest + "/Demo.prc", "previous application");
    // Dated a day back, so that the edit moves its modification time however
    // coarse the file system's clock.
    fs::last_write_time(prc, fs::file_time_type::clock::now() - std::chrono::hours(24));
    // Progress lines enough to fill a 4 KiB pipe: the tool waits in the
    // database stage, both inputs open, until its output is read.
    WriteFile(bdb(), std::string(3072 * 2000, '\0'));
    Process::Options o;
    o.pipeSize = 4096;
    Process tool({"Demo", prc, bdb(), dest}, o);
    while (tool.out.find('\n') == std::string::npos) ASSERT_TRUE(tool.ReadSome(1)) << tool.out;

    std::FILE* f = std::fopen(prc.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fseek(f, 2000, SEEK_SET), 0);
    ASSERT_EQ(std::fwrite("edited", 1, 6, f), 6u);
    ASSERT_EQ(std::fclose(f), 0);
    tool.Finish();

    EXPECT_EQ(Describe(tool.status), "exit 1") << tool.out;
    const std::string stage = "~Creating palm application Demo.prc...\r\n";
    const std::size_t from = tool.out.find(stage);
    ASSERT_NE(from, std::string::npos) << tool.out;
    EXPECT_EQ(tool.out.substr(from),
              stage + "~Prcfile " + prc + " changed while it was read.\n~Done.\r\n");
    EXPECT_EQ(ReadFile(dest + "/Demo.prc"), "previous application");
    EXPECT_EQ(ListDir(dest), (std::vector<std::string>{"Demo.pdb", "Demo.prc"}));
}

TEST_F(Cloning, AReadErrorNamesTheFileThatFailedAndWhy) {
    const std::string marker = Bytes(4096, 53);
    WriteFile(fs_.path("bad.prc"), MakeTemplatePrc() + marker);
    fs::create_directory(out() + "/copied");
    for (const std::string& dest : {fs_.path("out"), out() + "/copied"}) {
        WriteFile(dest + "/Demo.prc", "previous application");
    }
    ASSERT_TRUE(fs_.Corrupt(marker.substr(1000, 64))) << "the template's block, once on the image";
    const std::string stage = "~Creating palm application Demo.prc...\r\n";
    for (const bool clone : {true, false}) {
#if defined(CORVANE_POSIX_PORTABLE)
        if (clone) continue;  // the portable build clones nothing: only the copy path
#endif
        const std::string dest = clone ? fs_.path("out") : out() + "/copied";
        const RunResult r = Tool({"Demo", fs_.path("bad.prc"), bdb(), dest});
        EXPECT_EQ(r.status, 1) << clone;
        const std::size_t from = r.out.find(stage);
        ASSERT_NE(from, std::string::npos) << r.out;
        std::string said = r.out.substr(from);
        if (clone) {
            // The temporary's name is the run's own: masked.
            const std::string lead = "~Temporary file " + dest + "/.corvane-";
            ASSERT_EQ(said.compare(stage.size(), lead.size(), lead), 0) << said;
            said.replace(stage.size() + lead.size(), 6, "XXXXXX");
            EXPECT_EQ(said, stage + lead + "XXXXXX could not be read.\n" + Reason(EIO) + "~Done.\r\n");
        } else {
            EXPECT_EQ(said, stage + "~Prcfile " + fs_.path("bad.prc") + " could not be read.\n" +
                                Reason(EIO) + "~Done.\r\n");
        }
        EXPECT_EQ(ReadFile(dest + "/Demo.prc"), "previous application") << clone;
        EXPECT_EQ(ListDir(dest), (std::vector<std::string>{"Demo.pdb", "Demo.prc"})) << clone;
    }
}
#endif  // __linux__
