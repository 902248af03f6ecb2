// Interrupts at chosen points of a run. The tool is held where the test wants
// it by its own standard output: a pipe nobody reads. Once the pipe is full,
// the tool's next message cannot be written and the run cannot go past it;
// the test waits until the tool sleeps there, then sends the signal. Each
// output must then be the previous file or the new one, whole, with no
// temporary file left.
#include <gtest/gtest.h>

#include "posix_process.h"
#include "robust_support.h"

#if defined(__linux__)
#include <sys/ioctl.h>

#include <fstream>
#include <iterator>

using namespace testsupport;

namespace {

const std::string& kP = stampmodel::kPlaceholder;
const std::string kApplicationLine = "~Creating palm application Demo.prc...\r\n";
// A full pipe holds at least half its capacity however the writes fell into
// its pages; the stage the tool is held in does not depend on the figure, as
// the tool cannot leave it without printing more.
constexpr int kHalfFull = -1;

// The state letter of /proc/PID/stat: 'S' while the process sleeps, as it
// does in a write to (or a wait on) a full pipe.
char StateOf(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The state follows the command name, which is in parentheses and may
    // hold any character.
    const std::size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

// Bytes waiting in a pipe, and what it holds at most.
int Waiting(int readEnd) {
    int n = 0;
    return ioctl(readEnd, FIONREAD, &n) == 0 ? n : -1;
}
int Capacity(int fd) { return fcntl(fd, F_GETPIPE_SZ); }

// The capacity a pipe gets when asked for `size` (at least a page).
int CapacityFor(int size) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    fcntl(fds[1], F_SETPIPE_SZ, size);
    const int capacity = Capacity(fds[1]);
    close(fds[0]);
    close(fds[1]);
    return capacity;
}

std::string SignalName(int sig) { return sig == SIGINT ? "SIGINT" : "SIGTERM"; }

class Interruption : public testing::Test, public RobustFolders {
protected:
    // Starts the tool on an unread pipe of `pipeSize` bytes (0: the system's
    // default), waits until it sleeps with at least `held` bytes in the pipe
    // (`exactly`: that many and no more; kHalfFull: half its capacity) and
    // `ready` holds, then sends `sig` and reads what it printed.
    std::string InterruptWhenHeld(int sig, int pipeSize, int held, bool exactly,
                                  const std::function<bool()>& ready) {
        Previous();
        Process::Options o;
        o.cwd = work();
        o.pipeSize = pipeSize;
        Process tool({"Demo", tmpl(), bdb(), out()}, o);
        const int capacity = Capacity(tool.output());
        const int want = held == kHalfFull ? capacity / 2 : held;
        WaitUntil([&] {
            const int waiting = Waiting(tool.output());
            return (exactly ? waiting == want : waiting >= want) && StateOf(tool.pid()) == 'S' &&
                   ready();
        });
        // The output is read only once the tool has ended: read earlier, it
        // would let the held write through before the signal is acted on.
        EXPECT_EQ(kill(tool.pid(), sig), 0);
        tool.WaitUnread();
        tool.Finish();
        EXPECT_TRUE(WIFSIGNALED(tool.status)) << Describe(tool.status);
        if (WIFSIGNALED(tool.status)) {
            EXPECT_EQ(WTERMSIG(tool.status), sig);
        }
        return tool.out;
    }

    bool PreviousApplication() { return Holds(Out("Demo.prc"), "previous application"); }
};

}  // namespace

// In the middle of the data copy: a 64 MiB BDB (sparse) prints far more
// progress than the pipe holds, so the tool sleeps with its temporary
// database part-written. Neither output changes.
TEST_F(Interruption, DuringTheDatabaseCopy) {
    SparseBdb(kBigRecords);
    WriteFile(tmpl(), MakeTemplatePrc());
    const std::string run = PdbStageOutput(std::string(kBigRecords * 3072, '\0'));
    for (const int sig : {SIGINT, SIGTERM}) {
        const std::string what = SignalName(sig);
        const std::string printed = InterruptWhenHeld(sig, 0, kHalfFull, false, [&] {
            const std::vector<std::string> t = Temporaries(out());
            std::error_code ec;
            return t.size() == 1 && fs::file_size(Out(t[0]), ec) > 0 && !ec;
        });
        EXPECT_TRUE(StartOf(printed, run)) << what;
        EXPECT_LT(printed.size(), run.size()) << what;
        ExpectPrevious(what);
    }
}

// Between the stages: the database stage prints just under what the pipe
// holds, so the database is put in place and its "~Done." goes out, and the
// application stage's first line does not fit. The new database stays, the
// previous application too; the application's temporary file was never made.
TEST_F(Interruption, BetweenTheStages) {
    const int capacity = CapacityFor(4096);
    ASSERT_GT(capacity, 0);
    // The most records whose messages fit in the pipe.
    std::size_t records = 0;
    while (PdbStageOutput(std::string(3072 * (records + 1), '\0')).size() <=
           static_cast<std::size_t>(capacity))
        ++records;
    const std::string data = Bytes(3072 * records, 21);
    const std::string stage = PdbStageOutput(data);
    ASSERT_GT(stage.size() + kApplicationLine.size(), static_cast<std::size_t>(capacity));
    WriteFile(bdb(), data);
    WriteFile(tmpl(), MakeTemplatePrc());
    const std::string pdb = ExpectedPdb("Demo.pdb", data, kFixedPalmDate);
    for (const int sig : {SIGINT, SIGTERM}) {
        const std::string what = SignalName(sig);
        const std::string printed =
            InterruptWhenHeld(sig, capacity, static_cast<int>(stage.size()), true,
                              [&] { return Holds(Out("Demo.pdb"), pdb); });
        EXPECT_TRUE(SameText(printed, stage)) << what;
        EXPECT_TRUE(Holds(Out("Demo.pdb"), pdb)) << what;
        EXPECT_TRUE(PreviousApplication()) << what;
        ExpectOnlyOutputs(what);
    }
}

// In the middle of the application copy: the template's first block is all
// placeholders, and their "found at" lines overflow the pipe while the
// temporary application is part-written. The new database stays, the
// previous application too.
TEST_F(Interruption, DuringTheApplicationCopy) {
    const std::string data = Bytes(6144, 22);
    std::string templ(std::size_t(1) << 20, '\0');
    for (std::size_t at = 0; at + kP.size() <= kBlock; at += kP.size()) templ.replace(at, kP.size(), kP);
    templ.replace(700001, kP.size(), kP);
    WriteFile(bdb(), data);
    WriteFile(tmpl(), templ);
    const Expected e = GoodRun(data, templ);
    for (const int sig : {SIGINT, SIGTERM}) {
        const std::string what = SignalName(sig);
        const std::string printed = InterruptWhenHeld(sig, 0, kHalfFull, false, [&] {
            return Holds(Out("Demo.pdb"), e.pdb) && Temporaries(out()).size() == 1;
        });
        const std::string stage = PdbStageOutput(data) + kApplicationLine;
        EXPECT_GT(printed.size(), stage.size()) << what;
        EXPECT_LT(printed.size(), e.out.size()) << what;
        EXPECT_TRUE(StartOf(printed, e.out)) << what;
        EXPECT_TRUE(Holds(Out("Demo.pdb"), e.pdb)) << what;
        EXPECT_TRUE(PreviousApplication()) << what;
        ExpectOnlyOutputs(what);
    }
}

#endif  // __linux__
