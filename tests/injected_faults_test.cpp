// Answers of the system no file system gives on demand: an interrupted open,
// a hundred names taken in a row, an interrupted close. This program wraps
// open(2) and close(2) for itself alone (a definition in the executable
// comes before the C library's), answering as the test sets, and passes
// every other call to the kernel unchanged. Linux only.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdarg>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "files/output_file.h"
#include "support.h"

using namespace testsupport;
using corvane::OutputFile;

namespace {

// What the wrapped calls answer next. Exclusive creates (O_CREAT|O_EXCL)
// take the errors in `creates`, one per call, then reach the kernel; the
// close of `closeFd` closes it and then fails with `closeError`, as Linux
// does (the descriptor is gone either way).
struct Injected {
    std::deque<int> creates;
    int createCalls = 0;
    std::vector<std::string> createPaths;  // each exclusive create's path, in order
    int closeFd = -1;
    int closeError = 0;
};
Injected g_injected;

int OpenThrough(const char* path, int flags, mode_t mode) {
    if ((flags & O_CREAT) && (flags & O_EXCL)) {
        ++g_injected.createCalls;
        g_injected.createPaths.emplace_back(path);
        if (!g_injected.creates.empty()) {
            errno = g_injected.creates.front();
            g_injected.creates.pop_front();
            return -1;
        }
    }
    return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

}  // namespace

// Under _FILE_OFFSET_BITS=64 the headers name this open64, as they name the
// calls of the code under test: the two always meet.
extern "C" int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    return OpenThrough(path, flags, mode);
}

extern "C" int close(int fd) {
    const long closed = syscall(SYS_close, fd);
    if (fd == g_injected.closeFd && closed == 0) {
        g_injected.closeFd = -1;
        errno = g_injected.closeError;
        return -1;
    }
    return static_cast<int>(closed);
}

// Creating a temporary file: an interrupted call is tried again, not taken
// for a name taken; a hundred names taken in a row end with the system's
// reason for the last (EEXIST), not with none; any other failure is the
// answer at once. Only the file created is left.
TEST(InjectedFaults, CreatingATemporaryFile) {
    const struct {
        const char* what;
        std::vector<int> answers;
        bool created;
        int error;
        int calls;
        std::size_t names;  // different names tried: an interrupted call tries the same again
    } cases[] = {
        {"interrupted twice", {EINTR, EINTR}, true, 0, 3, 1},
        {"interrupted 100 times", std::vector<int>(100, EINTR), true, 0, 101, 1},
        {"99 names taken", std::vector<int>(99, EEXIST), true, 0, 100, 100},
        {"100 names taken", std::vector<int>(100, EEXIST), false, EEXIST, 100, 100},
        {"names taken, then no permission", {EEXIST, EEXIST, EACCES}, false, EACCES, 3, 3},
        {"interrupted between names taken", {EEXIST, EINTR, EEXIST}, true, 0, 4, 3},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        g_injected.creates.assign(c.answers.begin(), c.answers.end());
        g_injected.createCalls = 0;
        g_injected.createPaths.clear();
        OutputFile out;
        EXPECT_EQ(out.Create(dir.str("out.pdb")), c.created) << c.what;
        g_injected.creates.clear();
        EXPECT_EQ(g_injected.createCalls, c.calls) << c.what << ": the wrapper was not reached";
        EXPECT_EQ(out.Error(), c.error) << c.what;
        const std::set<std::string> names(g_injected.createPaths.begin(),
                                          g_injected.createPaths.end());
        EXPECT_EQ(names.size(), c.names) << c.what;
        const std::vector<std::string> left = ListDir(dir.path());
        EXPECT_EQ(left.size(), c.created ? 1u : 0u) << c.what;
        if (c.created && left.size() == 1) {
            EXPECT_EQ(dir.path() / left[0], fs::path(out.TemporaryPath())) << c.what;
        }
        EXPECT_EQ(out.Discard(), OutputFile::Left::Nothing) << c.what;
    }
}

// An interrupted close of a written output is a failure: what was written
// may not have reached the file (NFS reports write errors there). The
// output is not put in place, its reason is EINTR, and the temporary file
// is removed; the previous file is kept.
TEST(InjectedFaults, InterruptedCloseOfAnOutputIsAFailure) {
    ScratchDir dir;
    const std::string final = dir.str("out.pdb");
    WriteFile(final, "previous");
    OutputFile out;
    ASSERT_TRUE(out.Create(final));
    ASSERT_TRUE(out.Write("new content", 11));
    g_injected.closeFd = static_cast<int>(out.file().Handle());
    g_injected.closeError = EINTR;
    EXPECT_FALSE(out.Commit());
    EXPECT_EQ(g_injected.closeFd, -1) << "the wrapper was not reached";
    g_injected.closeFd = -1;
    EXPECT_EQ(out.Error(), EINTR);
    EXPECT_EQ(ReadFile(final), "previous");
    EXPECT_EQ(out.Discard(), OutputFile::Left::Nothing);
    EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"out.pdb"});
}
