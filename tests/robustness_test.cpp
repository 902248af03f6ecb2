// The tool as build systems run it: several at once on one working directory,
// interrupted and killed at any point, with its output abandoned or closed,
// its inputs changing under it, links and pipes planted beside its outputs.
// Whatever happens, each output is the previous file or the new one, whole.
#include <gtest/gtest.h>

#include "posix_process.h"
#include "reason.h"
#include "robust_support.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/mount.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <thread>

using namespace testsupport;

namespace {

const std::string& kP = stampmodel::kPlaceholder;
// The signals a caller may send whose default action ends the process.
// Signals whose default action ends the process: those a caller sends, the
// crash signals, and the real-time signals supervisors use.
std::vector<int> EndingSignals() {
    std::vector<int> signals = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2,
                                SIGVTALRM, SIGPROF, SIGXCPU, SIGSEGV, SIGBUS,  SIGILL,  SIGFPE,
                                SIGABRT, SIGTRAP, SIGSYS};
#if defined(__linux__)
    signals.insert(signals.end(), {SIGPWR, SIGIO, SIGSTKFLT});
#endif
#if defined(SIGRTMIN)
    signals.insert(signals.end(), {SIGRTMIN, SIGRTMIN + 3, SIGRTMAX});
#endif
    return signals;
}
std::string Octal(fs::perms p) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(p & fs::perms::all));
    return text;
}

class Robust : public testing::Test, public RobustFolders {
protected:
    std::vector<std::string> Args() const { return {"Demo", tmpl(), bdb(), out()}; }
    Process::Options Opts(Process::Out o = Process::Out::Pipe) const {
        Process::Options opts;
        opts.cwd = work();
        opts.out = o;
        return opts;
    }
};

// ---------------------------------------------------------------- parallel

// Four builds of four variants into four destinations, started together from
// one working directory under one display name, round after round.
TEST_F(Robust, ParallelRunsShareNothing) {
    constexpr int kJobs = 4;
    constexpr int kRounds = 6;
    constexpr std::size_t kTemplate = std::size_t(4) << 20;
    const std::vector<Job> jobs = MakeJobs(kJobs, kTemplate);
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::unique_ptr<Process>> tools;
        for (int j = 0; j < kJobs; ++j)
            tools.push_back(std::make_unique<Process>(
                std::vector<std::string>{"Demo", jobs[j].templ.string(), jobs[j].bdb.string(),
                                         jobs[j].dest.string()},
                Opts()));
        std::vector<Process*> all;
        for (auto& t : tools) all.push_back(t.get());
        Process::FinishAll(all);
        for (int j = 0; j < kJobs; ++j) {
            const std::string what = "round " + std::to_string(round) + " job " + std::to_string(j);
            EXPECT_EQ(Describe(tools[j]->status), "exit 0") << what;
            ExpectJobDone(jobs[j], tools[j]->out, what);
        }
        EXPECT_EQ(ListDir(work()), std::vector<std::string>{}) << round;
    }
}

// ---------------------------------------------------------------- interrupts

// A long run to interrupt or abandon, over previous outputs.
class Interrupted : public Robust {
protected:
    void SetUp() override { expected = LongRun(); }

    Expected expected;
};

TEST_F(Interrupted, AtAnyPointLeavesWholeFilesAndNoTemporary) {
    // How long an uninterrupted run takes here, to spread the signals over.
    Previous();
    const auto start = std::chrono::steady_clock::now();
    Process reference(Args(), Opts(Process::Out::Null));
    reference.Finish();
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
    ASSERT_EQ(Describe(reference.status), "exit 0");
    ExpectDone(expected, "uninterrupted");

    // The seed is in every failure message, so that a failing run can be
    // repeated with it.
    const unsigned seed = std::random_device{}();
    std::mt19937 rng(seed);
    std::uniform_int_distribution<long long> when(0, span.count());
    int interrupted = 0;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
        for (int round = 0; round < 5; ++round) {
            Previous();
            const long long after = when(rng);
            const std::string what = "seed " + std::to_string(seed) + ": signal " +
                                     std::to_string(sig) + " after " + std::to_string(after) +
                                     " us";
            Process tool(Args(), Opts(Process::Out::Null));
            std::this_thread::sleep_for(std::chrono::microseconds(after));
            kill(tool.pid(), sig);
            tool.Finish();
            if (WIFEXITED(tool.status)) {
                // The signal came after the end of the run.
                EXPECT_EQ(WEXITSTATUS(tool.status), 0) << what;
                ExpectDone(expected, what);
                continue;
            }
            ++interrupted;
            EXPECT_EQ(Describe(tool.status), "signal " + std::to_string(sig)) << what;
            // A kill cannot be caught: one temporary file may be left behind.
            // Every other signal removes it.
            ExpectWholeOutputs(expected, what, sig == SIGKILL ? 1 : 0);
        }
    }
    // The signals were spread over one run's length: most land inside a run.
    EXPECT_GT(interrupted, 0) << "seed " << seed;
}

// ---------------------------------------------------------------- output

// The caller stops reading: before the first line, or after the first chunk
// of a run whose messages are far larger than the pipe holds.
TEST_F(Interrupted, BrokenPipeStillWritesBothFiles) {
    for (const bool readFirst : {false, true}) {
        Previous();
        Process tool(Args(), Opts());
        if (readFirst) tool.ReadSome();
        const std::string read = tool.out;
        tool.CloseOutput();
        tool.Finish();
        EXPECT_EQ(Describe(tool.status), "exit 1") << readFirst;
        EXPECT_TRUE(StartOf(read, expected.out)) << readFirst;
        ExpectDone(expected, readFirst ? "after the first chunk" : "before any");
    }
}

// With standard output closed, descriptor 1 is the null device, never one of
// the files: the messages go nowhere and the run succeeds.
TEST_F(Robust, ClosedStandardDescriptors) {
    const Expected e = ShortRun();
    for (const std::vector<int>& closed : {std::vector<int>{}, std::vector<int>{0, 2}}) {
        Previous();
        Process::Options o = Opts(Process::Out::Closed);
        o.alsoClosed = closed;
        Process tool(Args(), o);
        tool.Finish();
        const std::string what = closed.empty() ? "1 closed" : "0, 1 and 2 closed";
        EXPECT_EQ(Describe(tool.status), "exit 0") << what;
        ExpectDone(e, what);
    }
}

// Without a null device to put in the place of a closed standard descriptor
// (a private, empty /dev), the run touches nothing and ends with status 2:
// the messages would otherwise go into its files. Said where standard
// output is open; a run with all three open is not affected.
TEST_F(Robust, ClosedDescriptorsWithoutANullDeviceTouchNothing) {
    const Expected e = ShortRun();
    const std::string refused =
        "~Standard input, output or error is closed and the null device cannot be opened in its "
        "place.\n";
    const struct {
        const char* what;
        Process::Out out;
        std::vector<int> closed;
        std::string printed;
        const char* status;
    } cases[] = {
        {"1 closed", Process::Out::Closed, {}, "", "exit 2"},
        {"0 closed", Process::Out::Pipe, {0}, refused, "exit 2"},
        {"2 closed", Process::Out::Pipe, {2}, refused, "exit 2"},
        {"0, 1 and 2 closed", Process::Out::Closed, {0, 2}, "", "exit 2"},
        {"none closed", Process::Out::Pipe, {}, e.out, "exit 0"},
    };
    for (const auto& c : cases) {
        Previous();
        Process::Options o = Opts(c.out);
        o.alsoClosed = c.closed;
        o.emptyDev = true;
        Process tool(Args(), o);
        tool.Finish();
        if (Describe(tool.status) == "exit 125") {
            GTEST_SKIP() << "cannot give the tool an empty /dev here (needs root and mount namespaces)";
        }
        EXPECT_EQ(Describe(tool.status), c.status) << c.what;
        EXPECT_TRUE(SameText(tool.out, c.printed)) << c.what;
        if (c.printed == e.out) ExpectDone(e, c.what);
        else ExpectPrevious(c.what);
    }
}

// ---------------------------------------------------------------- inputs

// An input cut short or grown while the tool copies it. The tool is held in
// the middle of the copy by its own messages: the test reads nothing until
// it has changed the input, and the tool cannot finish the copy before its
// messages are read.
TEST_F(Robust, InputChangedWhileRead) {
    const std::string data = Bytes(6144, 11);
    // A template whose first block is all placeholders (their lines fill the
    // pipe), then a placeholder further on.
    const std::size_t kCount = kBlock / kP.size();
    std::string templ(std::size_t(1) << 20, '\0');
    for (std::size_t i = 0; i < kCount; ++i) templ.replace(i * kP.size(), kP.size(), kP);
    templ.replace(600000, kP.size(), kP);
    const std::string bigBdb(kBigRecords * 3072, '\0');

    // Edited in place: bytes the tool has not read yet toggled, the size
    // unchanged (the placeholder at 600000 in the template, zeros in the
    // BDB's last record).
    constexpr long long kEdited = 0;
    struct Case {
        const char* what;
        bool bdbChanges;
        long long newSize;  // < 0: grown by that many bytes; kEdited: edited in place
    };
    const Case cases[] = {
        {"BDB cut short", true, 3072 * 100},
        {"BDB grown by a record", true, -3072},
        {"BDB edited in place", true, kEdited},
        {"template cut short", false, 300000},
        {"template grown", false, -100},
        {"template edited in place", false, kEdited},
    };
    const std::size_t editAt = 600000;
    std::string edited = templ;
    edited.replace(editAt, kP.size(), std::string(kP.size(), 'x'));
    for (const Case& c : cases) {
        Previous();
        WriteFile(tmpl(), templ);
        if (c.bdbChanges) SparseBdb(kBigRecords);
        else WriteFile(bdb(), data);
        const std::string input = c.bdbChanges ? bdb() : tmpl();
        // Dated a day back, so that the edit moves its modification time
        // however coarse the file system's clock.
        fs::last_write_time(input, fs::file_time_type::clock::now() - std::chrono::hours(24));

        Process::Options o = Opts();
        o.pipeSize = 4096;
        Process tool(Args(), o);
        // The BDB is measured before its temporary file is created; the
        // template's first block is written before its lines are printed.
        WaitUntil([&] {
            for (const std::string& t : Temporaries(out())) {
                std::error_code ec;
                const auto written = fs::file_size(Out(t), ec);
                if (!ec && (c.bdbChanges || written >= kCount * kP.size())) return true;
            }
            return false;
        });
        if (c.newSize == kEdited) {
            std::FILE* f = std::fopen(input.c_str(), "r+b");
            ASSERT_NE(f, nullptr);
            const std::string bytes =
                c.bdbChanges ? std::string(16, 'e') : edited.substr(editAt, kP.size());
            const long at = static_cast<long>(c.bdbChanges ? kBigRecords * 3072 - 3072 : editAt);
            ASSERT_EQ(std::fseek(f, at, SEEK_SET), 0);
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            ASSERT_EQ(std::fclose(f), 0);
        } else if (c.newSize > 0) {
            fs::resize_file(input, static_cast<std::uintmax_t>(c.newSize));
        } else {
            std::FILE* f = std::fopen(input.c_str(), "ab");
            ASSERT_NE(f, nullptr);
            const std::string more(static_cast<std::size_t>(-c.newSize), 'x');
            std::fwrite(more.data(), 1, more.size(), f);
            std::fclose(f);
        }
        tool.Finish();
        EXPECT_EQ(Describe(tool.status), "exit 1") << c.what;

        if (c.bdbChanges) {
            // Progress up to some record, then the refusal; the application
            // is written as usual.
            const Expected e = GoodRun(bigBdb, templ);
            const std::string head = "~Creating PDB Demo.pdb...\n";
            const std::string changed = "~Input BDB " + bdb() + " changed while it was read.\n";
            const std::string tail = e.out.substr(e.out.find("~Creating palm application"));
            const std::size_t at = tool.out.find(changed);
            ASSERT_NE(at, std::string::npos) << c.what << ": " << tool.out.substr(0, 200);
            EXPECT_TRUE(SameText(tool.out.substr(0, head.size()), head)) << c.what;
            const std::string progress = tool.out.substr(head.size(), at - head.size());
            EXPECT_TRUE(StartOf(progress, e.out.substr(head.size()))) << c.what;
            EXPECT_TRUE(SameText(tool.out.substr(at + changed.size()), tail)) << c.what;
            EXPECT_EQ(ReadFile(Out("Demo.pdb")), "previous database") << c.what;
            EXPECT_TRUE(Holds(Out("Demo.prc"), e.prc)) << c.what;
        } else {
            // Every placeholder read before the change is reported.
            std::string stamped, found;
            const std::string read =
                c.newSize == kEdited ? edited
                : c.newSize < 0      ? templ
                                     : templ.substr(0, static_cast<std::size_t>(c.newSize));
            stampmodel::Stamp(read, "Demo", stamped, found);
            EXPECT_TRUE(SameText(tool.out, PdbStageOutput(data) +
                                               "~Creating palm application Demo.prc...\r\n" + found +
                                               "~Prcfile " + tmpl() +
                                               " changed while it was read.\n~Done.\r\n"))
                << c.what;
            EXPECT_TRUE(Holds(Out("Demo.pdb"), ExpectedPdb("Demo.pdb", data, kFixedPalmDate))) << c.what;
            EXPECT_EQ(ReadFile(Out("Demo.prc")), "previous application") << c.what;
        }
        ExpectOnlyOutputs(c.what);
    }
}

// ---------------------------------------------------------------- planted names

// Links and pipes at the outputs' names, and at the name earlier versions
// used for their temporary copy: outputs are replaced, never written
// through; nothing is followed, opened or removed.
TEST_F(Robust, PlantedLinksAndPipesAreNotFollowed) {
    const Expected e = ShortRun();
    const fs::path victim = root.path() / "in" / "victim";
    const fs::path oldTemporary = root.path() / "work" / "Demo.prc.tmp";

    struct Case {
        const char* what;
        fs::path at;
        bool fifo;
        bool victimExists;
    };
    const Case cases[] = {
        {"link at the application", Out("Demo.prc"), false, true},
        {"dangling link at the application", Out("Demo.prc"), false, false},
        {"link at the database", Out("Demo.pdb"), false, true},
        {"FIFO at the application", Out("Demo.prc"), true, false},
        {"FIFO at the database", Out("Demo.pdb"), true, false},
        {"link at the old temporary name", oldTemporary, false, true},
        {"FIFO at the old temporary name", oldTemporary, true, false},
    };
    for (const Case& c : cases) {
        for (const fs::path& p : {Out("Demo.pdb"), Out("Demo.prc"), oldTemporary, victim})
            fs::remove(p);
        if (c.victimExists) WriteFile(victim, "someone else's file");
        if (c.fifo) ASSERT_EQ(mkfifo(c.at.c_str(), 0644), 0) << c.what;
        else fs::create_symlink(victim, c.at);

        Process tool(Args(), Opts());
        tool.Finish();
        EXPECT_EQ(Describe(tool.status), "exit 0") << c.what;
        EXPECT_TRUE(SameText(tool.out, e.out)) << c.what;
        EXPECT_TRUE(Holds(Out("Demo.pdb"), e.pdb)) << c.what;
        EXPECT_TRUE(Holds(Out("Demo.prc"), e.prc)) << c.what;
        EXPECT_EQ(ListDir(out()), (std::vector<std::string>{"Demo.pdb", "Demo.prc"})) << c.what;
        if (c.victimExists) EXPECT_EQ(ReadFile(victim), "someone else's file") << c.what;
        else EXPECT_FALSE(Exists(victim)) << c.what;
        if (c.at == oldTemporary) {
            EXPECT_EQ(ListDir(work()), std::vector<std::string>{"Demo.prc.tmp"}) << c.what;
            const auto kind = fs::symlink_status(oldTemporary).type();
            EXPECT_EQ(kind, c.fifo ? fs::file_type::fifo : fs::file_type::symlink) << c.what;
        } else {
            EXPECT_EQ(ListDir(work()), std::vector<std::string>{}) << c.what;
        }
    }
}

// ---------------------------------------------------------------- folders

// Started from a folder it cannot write (an installation folder): the run is
// unaffected and the folder unchanged. Root writes through permissions, so
// as root the folder is a read-only mount where one can be made.
TEST_F(Robust, UnwritableWorkingDirectory) {
    const Expected e = ShortRun();
    bool mounted = false;
#if defined(__linux__)
    mounted = geteuid() == 0 &&
              mount("corvane-test", work().c_str(), "tmpfs", MS_RDONLY, "size=64k") == 0;
#endif
    struct Restore {
        fs::path at;
        bool mounted;
        ~Restore() {
#if defined(__linux__)
            if (mounted) umount2(at.c_str(), MNT_DETACH);
#endif
            std::error_code ec;
            fs::permissions(at, fs::perms::owner_all, fs::perm_options::add, ec);
        }
    } restore{work(), mounted};
    std::error_code ec;
    fs::permissions(work(), fs::perms(0555), ec);
    const std::vector<std::string> seen = ListDir(work());

    Process tool(Args(), Opts());
    tool.Finish();
    EXPECT_EQ(Describe(tool.status), "exit 0");
    EXPECT_TRUE(SameText(tool.out, e.out));
    EXPECT_TRUE(Holds(Out("Demo.pdb"), e.pdb));
    EXPECT_TRUE(Holds(Out("Demo.prc"), e.prc));
    EXPECT_EQ(ListDir(out()), (std::vector<std::string>{"Demo.pdb", "Demo.prc"}));
    EXPECT_EQ(ListDir(work()), seen);
}

// New files get what any new file gets: 0666 less the umask.
TEST_F(Robust, OutputPermissionsFollowTheUmask) {
    ShortRun();
    const struct {
        mode_t mask;
        const char* mode;
    } cases[] = {{022, "0644"}, {077, "0600"}};
    for (const auto& c : cases) {
        // New files; a file that is replaced keeps its own permissions.
        for (const auto& e : fs::directory_iterator(out())) fs::remove(e.path());
        Process::Options o = Opts();
        o.mask = c.mask;
        Process tool(Args(), o);
        tool.Finish();
        EXPECT_EQ(Describe(tool.status), "exit 0") << c.mask;
        for (const char* f : {"Demo.pdb", "Demo.prc"})
            EXPECT_EQ(Octal(fs::status(Out(f)).permissions()), c.mode) << f;
    }
}

// A replaced output's permissions hold from the start: held mid-copy, its
// temporary file is already no more readable than the file it replaces.
TEST_F(Interrupted, ATemporaryHasThePermissionsOfWhatItReplaces) {
    Previous();
    fs::permissions(Out("Demo.pdb"), fs::perms::owner_read | fs::perms::owner_write);
    Process::Options o = Opts();
    o.pipeSize = 4096;
    Process tool(Args(), o);
    ASSERT_TRUE(WaitUntil([&] { return !Temporaries(out()).empty(); }));
    const std::vector<std::string> held = Temporaries(out());
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(Octal(fs::status(out() + "/" + held[0]).permissions()), "0600");
    tool.Finish();
    EXPECT_EQ(Describe(tool.status), "exit 0");
    EXPECT_EQ(Octal(fs::status(Out("Demo.pdb")).permissions()), "0600");
}

// ---------------------------------------------------------------- shared output

// Runs that share one output, as make -j shares a log file or a terminal and
// a CI job a pipe: every line read back is one a run printed, whole, and
// each run's own lines come in their order.
TEST_F(Robust, RunsSharingOneOutputNeverMixTheirLines) {
    constexpr int kJobs = 8;
    struct Build {
        std::vector<std::string> args;
        std::vector<std::string> lines;  // what it prints, line by line
    };
    std::vector<Build> jobs;
    for (int j = 0; j < kJobs; ++j) {
        const std::string n = std::to_string(j);
        const fs::path t = root.path() / "in" / ("t" + n + ".prc"), d = root.path() / "in" / ("d" + n + ".bdb");
        const fs::path dest = root.path() / ("out" + n);
        fs::create_directory(dest);
        // Placeholders at offsets of this job's own: its "found at" lines
        // are its alone.
        const std::size_t at = 64 * static_cast<std::size_t>(j);
        const std::string templ = TemplateWith(std::size_t(1) << 20, 300 + j,
                                               {at, 5000 + at, kBlock - 7 + at, 900000 + at});
        WriteFile(t, templ);
        WriteFile(d, "");
        const std::size_t records = 1024 + 97 * static_cast<std::size_t>(j);  // 3 to 5 MB
        fs::resize_file(d, records * 3072);
        std::string stamped, found;
        stampmodel::Stamp(templ, "Job" + n, stamped, found);
        std::string text = "~Creating PDB Job" + n + ".pdb...\n";
        for (std::size_t r = 1; r <= records; ++r) text += std::to_string(r * 3072) + "...\n";
        text += "~Done.\n~Creating palm application Job" + n + ".prc...\r\n" + found + "~Done.\r\n";
        Build job{{"Job" + n, t.string(), d.string(), dest.string()}, {}};
        for (std::size_t from = 0; from < text.size();) {
            const std::size_t end = text.find('\n', from);
            job.lines.push_back(text.substr(from, end - from));
            from = end + 1;
        }
        jobs.push_back(std::move(job));
    }
    // A job's own lines: those that name it or hold its offsets.
    auto own = [](const std::vector<std::string>& lines, const std::vector<std::string>& of) {
        std::vector<std::string> kept;
        std::set<std::string> mine;
        for (const std::string& l : of)
            if (l.rfind("~Creating", 0) == 0 || l.rfind("found at", 0) == 0) mine.insert(l);
        for (const std::string& l : lines)
            if (mine.count(l)) kept.push_back(l);
        return kept;
    };
    std::map<std::string, int> expected;
    for (const Build& job : jobs)
        for (const std::string& l : job.lines) ++expected[l];

    for (const bool file : {false, true}) {
        for (int round = 0; round < 3; ++round) {
            const std::string what = std::string(file ? "one O_APPEND file" : "one pipe") +
                                     ", round " + std::to_string(round);
            const fs::path log = root.path() / "log";
            int fds[2] = {-1, -1};
            if (file) {
                fds[1] = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
                ASSERT_GE(fds[1], 0);
            } else {
                ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
            }
            std::vector<std::unique_ptr<Process>> tools;
            for (const Build& job : jobs) {
                Process::Options o = Opts();
                o.sharedOut = fds[1];
                tools.push_back(std::make_unique<Process>(job.args, o));
            }
            close(fds[1]);
            std::string all;
            if (!file) {
                all = ReadAll(fds[0]);
                close(fds[0]);
            }
            std::vector<Process*> each;
            for (auto& t : tools) each.push_back(t.get());
            Process::FinishAll(each);
            for (auto& t : tools) EXPECT_EQ(Describe(t->status), "exit 0") << what;
            if (file) all = ReadFile(log);

            ASSERT_FALSE(all.empty()) << what;
            ASSERT_EQ(all.back(), '\n') << what;
            std::vector<std::string> lines;
            for (std::size_t from = 0; from < all.size();) {
                const std::size_t end = all.find('\n', from);
                lines.push_back(all.substr(from, end - from));
                from = end + 1;
            }
            std::map<std::string, int> seen;
            int strangers = 0;
            for (const std::string& l : lines) {
                if (!expected.count(l) && strangers++ < 5) ADD_FAILURE() << what << ": a torn line: " << l;
                ++seen[l];
            }
            EXPECT_EQ(strangers, 0) << what;
            EXPECT_TRUE(seen == expected) << what << ": lines lost or doubled";
            for (const Build& job : jobs)
                EXPECT_EQ(own(lines, job.lines), own(job.lines, job.lines)) << what << ", " << job.args[0];
        }
    }
}

// A caller whose pipe is non-blocking (an event loop left O_NONBLOCK on it)
// and who reads slowly: the tool waits whenever the pipe is full, and every
// byte arrives.
TEST_F(Interrupted, NonBlockingPipeReadSlowlyGetsEveryByte) {
    Previous();
    Process::Options o = Opts();
    o.pipeSize = 4096;
    o.nonBlocking = true;
    Process tool(Args(), o);
    while (tool.ReadSome(1500)) std::this_thread::sleep_for(std::chrono::microseconds(100));
    tool.CloseOutput();
    tool.Finish();
    EXPECT_EQ(Describe(tool.status), "exit 0");
    EXPECT_TRUE(SameText(tool.out, expected.out));
    ExpectDone(expected, "read slowly");
}

// ---------------------------------------------------------------- endings

// Every signal a caller may send to end a process, sent while the run's
// temporary file exists (the tool held mid-copy by a full pipe nobody
// reads): the temporary file goes, and the process ends by that signal.
TEST_F(Interrupted, EveryEndingSignalRemovesTheTemporary) {
    for (const int sig : EndingSignals()) {
        const std::string what = std::string("signal ") + strsignal(sig);
        Previous();
        Process::Options o = Opts();
        o.pipeSize = 4096;
        Process tool(Args(), o);
        WaitUntil([&] { return !Temporaries(out()).empty(); });
        kill(tool.pid(), sig);
        tool.Finish();
        ASSERT_TRUE(WIFSIGNALED(tool.status)) << what << ": " << Describe(tool.status);
        EXPECT_EQ(WTERMSIG(tool.status), sig) << what;
        ExpectPrevious(what);
    }
}

#if defined(__SANITIZE_ADDRESS__)
#define CORVANE_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVANE_UNDER_ASAN 1
#endif
#endif

// Memory runs out in the middle of a run: the tool says so, removes its
// temporary file and ends with status 1, each output the previous file or
// the new one. The limit is found here: the least address space a whole run
// takes, then a little less, where the last of its blocks cannot be had.
TEST_F(Robust, OutOfMemoryIsReportedAndCleanedUp) {
#if defined(CORVANE_UNDER_ASAN)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit allows";
#else
    const Expected e = ShortRun();
    auto runWith = [&](long long limit) {
        Previous();
        Process::Options o = Opts();
        o.addressSpace = limit;
        auto tool = std::make_unique<Process>(Args(), o);
        tool->Finish();
        return tool;
    };
    constexpr long long kPage = 4096;
    long long enough = 256ll << 20, tooLittle = 256ll << 10;
    ASSERT_EQ(Describe(runWith(enough)->status), "exit 0");
    while (enough - tooLittle > kPage) {
        const long long mid = (tooLittle + enough) / 2 / kPage * kPage;
        if (Describe(runWith(mid)->status) == "exit 0") enough = mid;
        else tooLittle = mid;
    }
    int reported = 0;
    for (const long long less : {1ll, 16ll, 64ll, 96ll, 128ll}) {
        const long long limit = enough - less * kPage;
        const std::string what = "address space " + std::to_string(limit);
        const auto tool = runWith(limit);
        const std::string last = "~Out of memory.\n";
        if (Describe(tool->status) != "exit 1") {
            // Too little to start, or a stack that could not grow: nothing
            // the tool can answer.
            std::printf("%s: %s\n", what.c_str(), Describe(tool->status).c_str());
            continue;
        }
        ++reported;
        ASSERT_GE(tool->out.size(), last.size()) << what;
        const std::string before = tool->out.substr(0, tool->out.size() - last.size());
        EXPECT_EQ(tool->out.substr(before.size()), last) << what << ": " << tool->out;
        EXPECT_TRUE(StartOf(before, e.out)) << what;
        EXPECT_TRUE(before.empty() || before.back() == '\n') << what;
        const std::string pdb = ReadFile(Out("Demo.pdb")), prc = ReadFile(Out("Demo.prc"));
        EXPECT_TRUE(pdb == "previous database" || pdb == e.pdb) << what;
        EXPECT_EQ(prc, "previous application") << what;
        ExpectOnlyOutputs(what);
    }
    EXPECT_GT(reported, 0);
#endif
}

// The destination folder renamed, or deleted with everything in it, while
// the run is held mid-copy: the database cannot be put in place nor its
// temporary file removed (neither is at its path any more). The file left
// in the moved folder is reported; after a deletion nothing is left
// anywhere, and nothing more is said than the failures.
TEST_F(Interrupted, DestinationMovedOrDeletedWhileRunningIsReported) {
    for (const bool deleted : {false, true}) {
        const std::string what = deleted ? "deleted" : "moved";
        fs::create_directories(out());
        Previous();
        Process::Options o = Opts();
        o.pipeSize = 4096;
        Process tool(Args(), o);
        WaitUntil([&] { return !Temporaries(out()).empty(); });
        const fs::path moved = root.path() / "moved";
        const std::vector<std::string> held = Temporaries(out());
        ASSERT_EQ(held.size(), 1u) << what;
        if (deleted) fs::remove_all(out());
        else fs::rename(out(), moved);
        tool.Finish();
        EXPECT_EQ(Describe(tool.status), "exit 1") << what;
        const std::string stage = "~Creating palm application Demo.prc...\r\n";
        const std::string db = expected.out.substr(0, expected.out.find("~Done.\n"));
        const std::string left =
            deleted ? "" : "~Temporary file " + out() + "/" + held[0] +
                               " could not be removed: the destination folder was moved.\n";
        EXPECT_TRUE(SameText(tool.out, db + "~Output PDB " + out() +
                                           "/Demo.pdb could not be written.\n" + Reason(ENOENT) +
                                           left + stage + "~Cant Copy " + tmpl() + " To " + out() +
                                           "/Demo.prc\n" + Reason(ENOENT) + "~Done.\r\n"))
            << what;
        if (deleted) {
            EXPECT_FALSE(Exists(out())) << what;
        } else {
            EXPECT_EQ(Temporaries(moved), held);
            EXPECT_TRUE(Holds(moved / held[0], expected.pdb));
            EXPECT_EQ(ReadFile(moved / "Demo.pdb"), "previous database");
            EXPECT_EQ(ReadFile(moved / "Demo.prc"), "previous application");
            fs::remove_all(moved);
        }
        EXPECT_EQ(ListDir(work()), std::vector<std::string>{}) << what;
    }
}

}  // namespace

#endif  // !_WIN32
