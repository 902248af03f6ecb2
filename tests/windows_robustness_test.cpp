// Corvane.exe as Windows build environments start it: several at once on one
// working folder and name, abandoned by a caller that stops reading, started
// with no standard output, interrupted with Ctrl-Break or ended outright.
// Whatever happens, each output is the previous file or the new one, whole.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "robust_support.h"

namespace {

using namespace testsupport;

// How a process ends on Ctrl-Break when no handler takes the event.
constexpr DWORD kControlCExit = 0xC000013A;  // STATUS_CONTROL_C_EXIT
// The status the tests give a process they end with TerminateProcess.
constexpr DWORD kKilled = 137;

std::string Hex(DWORD code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(code));
    return text;
}

bool UnderWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

struct HandleCloser {
    void operator()(HANDLE h) const {
        if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// Corvane.exe started with CreateProcessW, without waiting for it: standard
// output and error to a pipe of its own (or no handle at all), read on a
// thread of its own once Read() is called.
class Child {
public:
    enum class Out { Pipe, Null, Invalid };
    struct Options {
        fs::path cwd;
        Out out = Out::Pipe;
        bool noStdin = false;  // also no standard input
        DWORD flags = 0;       // creation flags
    };

    Child(const std::vector<fs::path>& args, const Options& o) {
        std::wstring command = QuoteArg(fs::path(ToolPath()).wstring());
        for (const fs::path& a : args) command += L" " + QuoteArg(a.wstring());
        std::vector<wchar_t> line(command.begin(), command.end());
        line.push_back(L'\0');

        // The write end is inheritable only until this child has it; the
        // children are started one after the other on one thread, so none
        // holds another's pipe open.
        Handle writeEnd;
        if (o.out == Out::Pipe) {
            SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
            HANDLE r = nullptr, w = nullptr;
            if (!CreatePipe(&r, &w, &sa, 0)) throw std::runtime_error("CreatePipe");
            SetHandleInformation(r, HANDLE_FLAG_INHERIT, 0);
            read_.reset(r);
            writeEnd.reset(w);
        }
        const HANDLE none = o.out == Out::Invalid ? INVALID_HANDLE_VALUE : nullptr;
        STARTUPINFOW si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdOutput = o.out == Out::Pipe ? writeEnd.get() : none;
        si.hStdError = si.hStdOutput;
        si.hStdInput = o.noStdin ? none : GetStdHandle(STD_INPUT_HANDLE);
        const std::wstring cwd = o.cwd.wstring();
        // Wine, busy with other processes, now and then fails a start that
        // goes through a moment later.
        PROCESS_INFORMATION pi{};
        BOOL started = FALSE;
        for (int attempt = 0; attempt < 5 && !started; ++attempt) {
            if (attempt > 0) Sleep(200);
            started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, o.flags, nullptr,
                                     cwd.c_str(), &si, &pi);
        }
        if (!started) throw std::runtime_error("CreateProcessW: error " + std::to_string(GetLastError()));
        process_.reset(pi.hProcess);
        CloseHandle(pi.hThread);
        pid_ = pi.dwProcessId;
    }
    ~Child() {
        if (WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) {
            TerminateProcess(process_.get(), kKilled);
            WaitForSingleObject(process_.get(), INFINITE);
        }
        if (reader_.joinable()) reader_.join();
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    HANDLE process() const { return process_.get(); }
    DWORD pid() const { return pid_; }

    // Reads everything the tool prints, on a thread of its own, to its end.
    void Read() {
        reader_ = std::thread([this] {
            char buffer[65536];
            DWORD n = 0;
            while (::ReadFile(read_.get(), buffer, sizeof buffer, &n, nullptr) && n > 0) {
                std::lock_guard<std::mutex> lock(mutex_);
                out_.append(buffer, n);
                changed_.notify_all();
            }
            std::lock_guard<std::mutex> lock(mutex_);
            ended_ = true;
            changed_.notify_all();
        });
    }
    // One read, on this thread; false at the end.
    bool ReadOnce() {
        char buffer[65536];
        DWORD n = 0;
        if (!::ReadFile(read_.get(), buffer, sizeof buffer, &n, nullptr) || n == 0) return false;
        out_.append(buffer, n);
        return true;
    }
    // Stops reading: the tool's next write to its output fails.
    void StopReading() { read_.reset(); }

    // Waits until the tool has printed `text` (true) or ended its output.
    bool WaitForText(const std::string& text) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return ended_ || out_.find(text) != std::string::npos; });
        return out_.find(text) != std::string::npos;
    }

    // Waits for the end (a tool still running after a minute is ended and
    // the test fails rather than hangs) and gives the exit code.
    DWORD Finish() {
        if (WaitForSingleObject(process_.get(), 60000) != WAIT_OBJECT_0) {
            ADD_FAILURE() << "the tool did not finish; ended";
            TerminateProcess(process_.get(), kKilled);
            WaitForSingleObject(process_.get(), INFINITE);
        }
        if (reader_.joinable()) reader_.join();
        DWORD code = 0;
        GetExitCodeProcess(process_.get(), &code);
        return code;
    }
    // All it printed; after Finish().
    const std::string& out() const { return out_; }

private:
    Handle process_;
    Handle read_;
    DWORD pid_ = 0;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string out_;
    bool ended_ = false;
};

class WinRobust : public testing::Test, public RobustFolders {
public:
    void SetUp() override { SetEnvironmentVariableW(L"SOURCE_DATE_EPOCH", L"1700000000"); }
    void TearDown() override { SetEnvironmentVariableW(L"SOURCE_DATE_EPOCH", nullptr); }

    std::vector<fs::path> Args() const { return {"Demo", tmpl(), bdb(), out()}; }
    Child::Options Opts(Child::Out o = Child::Out::Pipe) const {
        Child::Options opts;
        opts.cwd = work();
        opts.out = o;
        return opts;
    }
};

// ---------------------------------------------------------------- parallel

// Four variants built into four destinations at once, from one working
// folder under one display name, round after round.
TEST_F(WinRobust, ParallelRunsShareNothing) {
    constexpr int kJobs = 4;
    constexpr int kRounds = 3;
    constexpr std::size_t kTemplate = std::size_t(3) << 20;
    const std::vector<Job> jobs = MakeJobs(kJobs, kTemplate);
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::unique_ptr<Child>> tools;
        for (int j = 0; j < kJobs; ++j)
            tools.push_back(std::make_unique<Child>(
                std::vector<fs::path>{"Demo", jobs[j].templ, jobs[j].bdb, jobs[j].dest}, Opts()));
        for (auto& t : tools) t->Read();
        for (int j = 0; j < kJobs; ++j) {
            const std::string what = "round " + std::to_string(round) + " job " + std::to_string(j);
            EXPECT_EQ(Hex(tools[j]->Finish()), Hex(0)) << what;
            ExpectJobDone(jobs[j], tools[j]->out(), what);
        }
        EXPECT_EQ(ListDir(work()), std::vector<std::string>{}) << "round " << round;
    }
}

// ---------------------------------------------------------------- output

// The caller closes its end of the pipe: before reading anything, or after
// the first chunk of a run whose progress lines far exceed the pipe. A
// write to a pipe nobody reads fails (ERROR_NO_DATA); Windows has no signal
// for it. The run goes on, writes both files and says with its status that
// its messages were lost.
TEST_F(WinRobust, CallerThatStopsReadingStillGetsBothFiles) {
    const Expected e = LongRun(std::size_t(1) << 20);
    for (const bool readFirst : {false, true}) {
        const std::string what = readFirst ? "after the first chunk" : "before any";
        Previous();
        Child tool(Args(), Opts());
        if (readFirst) tool.ReadOnce();
        tool.StopReading();
        EXPECT_EQ(Hex(tool.Finish()), Hex(1)) << what;
        EXPECT_TRUE(StartOf(tool.out(), e.out)) << what;
        ExpectDone(e, what);
    }
}

// Started with no standard output handle at all (a null one or an invalid
// one, with or without standard input and error): the messages go nowhere,
// never into a file, both files are written, and the status is 0. (Wine's C
// runtime will not reopen such a stream on the null device; the tool then
// drops its messages itself.)
TEST_F(WinRobust, NoStandardOutput) {
    const Expected e = ShortRun();
    for (const Child::Out o : {Child::Out::Null, Child::Out::Invalid}) {
        for (const bool noStdin : {false, true}) {
            const std::string what = std::string(o == Child::Out::Null ? "null" : "invalid") +
                                     " output and error" + (noStdin ? ", input too" : "");
            Previous();
            Child::Options opts = Opts(o);
            opts.noStdin = noStdin;
            Child tool(Args(), opts);
            EXPECT_EQ(Hex(tool.Finish()), Hex(0)) << what;
            ExpectDone(e, what);
        }
    }
}

// ---------------------------------------------------------------- interrupts

// A long run to interrupt, over previous outputs.
class Interrupted : public WinRobust {
public:
    void SetUp() override {
        WinRobust::SetUp();
        expected = LongRun();
    }

    // The points of a run to interrupt at: once the database's temporary
    // file is there (early in a 64 MiB copy), and once the application
    // stage has begun (its 8 MiB copy).
    struct Point {
        const char* what;
        std::function<void(Interrupted&, Child&)> reach;
    };
    std::vector<Point> Points() const {
        return {
            // Once the copy has begun: the instant between the temporary's
            // creation and its delete-on-close is one no kill can be kept
            // out of (as the one between clearing it and the rename).
            {"in the database copy",
             [](Interrupted&, Child& c) { c.WaitForText("~Creating PDB"); }},
            {"in the application copy",
             [](Interrupted&, Child& c) { c.WaitForText("~Creating palm application"); }},
        };
    }

    Expected expected;
};

// The whole run, killed (TerminateProcess: nothing in the tool runs, as an
// IDE's Stop button or Task Manager ends it) at each point: never a partial
// output, and no temporary file either, since the system removes it as it
// closes the killed process's handles.
TEST_F(Interrupted, KilledLeavesWholeOutputs) {
    int interrupted = 0;
    for (int round = 0; round < 2; ++round) {
        for (const Point& p : Points()) {
            const std::string what = std::string("killed ") + p.what;
            Previous();
            Child tool(Args(), Opts());
            tool.Read();
            p.reach(*this, tool);
            TerminateProcess(tool.process(), kKilled);
            const DWORD code = tool.Finish();
            if (code == 0) {  // ended before the kill came
                ExpectDone(expected, what);
                continue;
            }
            ++interrupted;
            EXPECT_EQ(Hex(code), Hex(kKilled)) << what;
            // The system closes the killed process's handles, and so removes
            // its temporary, as it ends it; Wine may do so a moment after the
            // exit code can be read.
            WaitUntil([&] { return Temporaries(out()).empty(); });
            ExpectWholeOutputs(expected, what, 0);
        }
    }
    EXPECT_GT(interrupted, 0);
}

// Set when this process sees a console control event; this process takes
// every one, so that an event sent to the whole console ends only the tool.
HANDLE ControlSeen() {
    static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}
BOOL WINAPI OnControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    SetEvent(ControlSeen());
    return TRUE;
}

// A console this process shares with the tools it starts, with this process
// taking every control event: made once, kept to the end of the process
// (under Wine, Ctrl-C on a second console allocated after the first was
// freed ended this process, handler or not). Empty when there is one; else why not.
std::string SharedConsole() {
    static const std::string why = [] {
        // Wine starts a process from a host shell without a terminal with a
        // console handle that no console stands behind (no process list,
        // and AllocConsole refuses it as a second console): that one is let
        // go first. This process's standard handles (the test runner's
        // pipe) are kept.
        DWORD attached[4];
        if (GetConsoleProcessList(attached, 4) == 0) {
            const HANDLE saved[] = {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
                                    GetStdHandle(STD_ERROR_HANDLE)};
            FreeConsole();
            if (!AllocConsole()) return "AllocConsole failed, error " + std::to_string(GetLastError());
            SetStdHandle(STD_INPUT_HANDLE, saved[0]);
            SetStdHandle(STD_OUTPUT_HANDLE, saved[1]);
            SetStdHandle(STD_ERROR_HANDLE, saved[2]);
        }
        SetConsoleCtrlHandler(OnControl, TRUE);
        return std::string();
    }();
    return why;
}

// Sends `event` to `group`; empty when it was sent, else why not.
std::string Send(DWORD event, DWORD group) {
    if (GenerateConsoleCtrlEvent(event, group)) return {};
    return "GenerateConsoleCtrlEvent failed, error " + std::to_string(GetLastError());
}

// The tool interrupted at each point by `event` sent to `group` (0: the
// whole console; else the tool's own process group): it removes its
// temporary file and ends as the event ends a process.
void InterruptAtEachPoint(Interrupted& t, DWORD event, bool ownGroup) {
    int interrupted = 0;
    for (int round = 0; round < 2; ++round) {
        for (const auto& p : t.Points()) {
            const std::string what = std::string(event == CTRL_C_EVENT ? "Ctrl-C " : "Ctrl-Break ") + p.what;
            t.Previous();
            Child::Options o = t.Opts();
            if (ownGroup) o.flags = CREATE_NEW_PROCESS_GROUP;
            Child tool(t.Args(), o);
            tool.Read();
            p.reach(t, tool);
            EXPECT_EQ(Send(event, ownGroup ? tool.pid() : 0), "") << what;
            const DWORD code = tool.Finish();
            if (tool.out() == t.expected.out) {  // ended before the event came
                EXPECT_EQ(Hex(code), Hex(0)) << what;
                t.ExpectDone(t.expected, what);
                continue;
            }
            ++interrupted;
            // Windows ends the process with STATUS_CONTROL_C_EXIT; Wine (8.0)
            // with status 0. The messages cut short tell an interrupted run.
            EXPECT_EQ(Hex(code), Hex(UnderWine() ? 0 : kControlCExit)) << what;
            t.ExpectWholeOutputs(t.expected, what, 0);
        }
    }
    EXPECT_GT(interrupted, 0);
}

// Empty when `event`, sent to the shared console, reaches this process's
// handler; else why it cannot be tested here.
std::string WhyNoControlEvent(DWORD event) {
    const std::string name = event == CTRL_C_EVENT ? "Ctrl-C" : "Ctrl-Break";
    const std::string why = SharedConsole();
    if (!why.empty()) return "no console to deliver " + name + " on: " + why;
    ResetEvent(ControlSeen());
    const std::string sent = Send(event, 0);
    if (!sent.empty()) return "this system cannot generate " + name + ": " + sent;
    if (WaitForSingleObject(ControlSeen(), 10000) != WAIT_OBJECT_0)
        return "this system generates " + name + " but delivers it to no handler";
    return "";
}

// Ctrl-Break to the tool's own process group, as a build environment stops
// one job of several. Wine (8.0) refuses to generate Ctrl-Break at all
// (ERROR_INVALID_HANDLE, to a group or to the whole console), so there this
// is skipped and Ctrl-C below covers the tool's handler.
TEST_F(Interrupted, CtrlBreakLeavesWholeOutputsAndNoTemporary) {
    const std::string why = WhyNoControlEvent(CTRL_BREAK_EVENT);
    if (!why.empty()) GTEST_SKIP() << why;
    InterruptAtEachPoint(*this, CTRL_BREAK_EVENT, true);
}

// Ctrl-C to the whole console (it cannot be sent to one process group): the
// tool and this process, which takes it.
TEST_F(Interrupted, CtrlCLeavesWholeOutputsAndNoTemporary) {
    const std::string why = WhyNoControlEvent(CTRL_C_EVENT);
    if (!why.empty()) GTEST_SKIP() << why;
    InterruptAtEachPoint(*this, CTRL_C_EVENT, false);
}

// Runs of a 64 MiB template and a 35 MiB BDB, each ended at a random moment,
// from its start to the length of a whole run, until `count` of them were
// ended before they finished. None may leave a temporary file (only the
// instant of the rename, and the one between a temporary's creation and its
// delete disposition, are left to chance), and each output is the previous
// file or the new one, whole. The seed is printed, to run a failure again
// (CORVANE_KILL_SEED).
class RandomEnds : public WinRobust {
public:
    void SetUp() override {
        WinRobust::SetUp();
        constexpr std::size_t kTemplate = std::size_t(64) << 20;
        constexpr std::size_t kRecords = (std::size_t(35) << 20) / 3072 + 1;  // 35 MiB
        SparseBdb(kRecords);
        const std::string t = TemplateWith(kTemplate, 47, Spread(kTemplate));
        WriteFile(tmpl(), t);
        expected = GoodRun(std::string(kRecords * 3072, '\0'), t);
        // How long a whole run takes here, started as the ended runs are:
        // the shortest of three (the first reads its inputs from the disk).
        run = std::chrono::microseconds::max();
        for (int i = 0; i < 3; ++i) {
            Previous();
            const auto started = std::chrono::steady_clock::now();
            Child whole(Args(), Opts());
            whole.Read();
            ASSERT_EQ(Hex(whole.Finish()), Hex(0));
            run = std::min(run, std::chrono::duration_cast<std::chrono::microseconds>(
                                    std::chrono::steady_clock::now() - started));
            ExpectDone(expected, "a whole run");
        }
    }

    // `end` ends the run; `code` is the exit code a run so ended has.
    void EndAtRandom(const char* how, int count, const std::function<void(Child&)>& end,
                     DWORD code) {
        unsigned seed = std::random_device{}();
        if (const char* given = std::getenv("CORVANE_KILL_SEED")) {
            seed = static_cast<unsigned>(std::strtoul(given, nullptr, 10));
        }
        std::mt19937 random(seed);
        std::uniform_int_distribution<long long> moment(0, run.count());
        int ended = 0, finished = 0, wineHangs = 0;
        for (int attempt = 0; ended < count && attempt < 3 * count; ++attempt) {
            const long long at = moment(random);
            const std::string what = std::string(how) + ", seed " + std::to_string(seed) + ", run " +
                                     std::to_string(attempt) + ", after " + std::to_string(at) +
                                     " us";
            if (attempt == 30 && ended == 0) {
                // Under 32-bit Wine run through qemu the event reaches the
                // tool only after its run: nothing to learn here.
                GTEST_SKIP() << how << " reached none of 30 runs before their end";
            }
            Previous();
            Child tool(Args(), Opts());
            tool.Read();
            std::this_thread::sleep_for(std::chrono::microseconds(at));
            end(tool);
            // Under Wine a process ended by Ctrl-C while its main thread runs
            // can hang in Wine's own exit (a glibc heap assertion in its Unix
            // half, seen about once in a hundred): not the tool's doing, and
            // what it leaves is then not the tool's either. Said, and
            // tolerated twice at most.
            if (UnderWine() && WaitForSingleObject(tool.process(), 60000) == WAIT_TIMEOUT) {
                TerminateProcess(tool.process(), kKilled);
                tool.Finish();
                for (const std::string& n : Temporaries(out())) fs::remove(fs::path(out()) / n);
                std::printf("%s: Wine hung ending the process\n", what.c_str());
                ASSERT_LT(++wineHangs, 3) << what;
                continue;
            }
            const DWORD exit = tool.Finish();
            if (tool.out() == expected.out && exit == 0) {  // done before the end came
                ++finished;
                ExpectDone(expected, what);
                continue;
            }
            ++ended;
            ASSERT_EQ(Hex(exit), Hex(code)) << what;
            // Wine may close the ended process's handles a moment after its
            // exit code can be read: a few seconds, then what is left is left.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!Temporaries(out()).empty() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            const std::vector<std::string> left = Temporaries(out());
            if (!left.empty()) {
                std::string sizes;
                for (const std::string& n : left) {
                    sizes += " " + n + " (" +
                             std::to_string(fs::file_size(fs::path(out()) / n)) + " bytes)";
                }
                const std::string& o = tool.out();
                ADD_FAILURE() << what << ": left" << sizes << "; its output ended with "
                              << testing::PrintToString(o.substr(o.size() < 120 ? 0 : o.size() - 120));
                break;
            }
            ExpectWholeOutputs(expected, what, 0);
            if (HasFailure()) break;
        }
        EXPECT_GE(ended, count) << "seed " << seed;
        std::printf("%s: %d ended, %d done first; a whole run %lld ms; seed %u\n", how, ended,
                    finished, static_cast<long long>(run.count() / 1000), seed);
    }

    Expected expected;
    std::chrono::microseconds run{};
};

// TerminateProcess: nothing of the tool runs; the system removes the
// temporary as it closes the ended process's handles.
TEST_F(RandomEnds, KilledAtRandomMomentsLeavesNoTemporary) {
    EndAtRandom("killed", 150, [](Child& c) { TerminateProcess(c.process(), kKilled); }, kKilled);
}

// Ctrl-C to the whole console: the tool's handler removes what is still
// registered, under the registry's lock, which the step that puts an output
// in place holds too.
TEST_F(RandomEnds, CtrlCAtRandomMomentsLeavesNoTemporary) {
    const std::string why = WhyNoControlEvent(CTRL_C_EVENT);
    if (!why.empty()) GTEST_SKIP() << why;
    // Windows ends the process with STATUS_CONTROL_C_EXIT; Wine (8.0) with 0.
    EndAtRandom("Ctrl-C", 50, [](Child&) { Send(CTRL_C_EVENT, 0); },
                UnderWine() ? 0 : kControlCExit);
}

}  // namespace
