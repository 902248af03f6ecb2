// Speed and memory against plain copies of the same bytes, measured side by
// side in one run.
//
// The stamping copy the application stage runs (read, stamp, write to a new
// file, rename) is measured in process (Google Benchmark) against a
// sequential read of the same file into an aligned buffer, and against the
// same copy without the stamping. Whole runs of the tool are
// measured as child processes against `cp` of the same bytes, by the CPU time
// (user + system) the kernel accounts to them: the tool and its reference run
// in pairs, one right after the other, and the ratio of each pair is kept, so
// that a machine busy with something else slows both sides of a pair alike.
// The ratios are printed at the end as medians with their spread; nothing
// here fails a build.
#include <benchmark/benchmark.h>

#if defined(__linux__)
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "driver/application_stage.h"
#include "driver/database_stage.h"
#include "files/output_file.h"
#include "palm/placeholder_scan.h"
#include "palm/stamp.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMiB = 1 << 20;
const std::string kP = "qQarn              .";

fs::path MakeDir(const fs::path& parent) {
    fs::path d = parent / ("corvane-bench-" + std::to_string(getpid()));
    fs::create_directories(d / "out");
    return d;
}
fs::path Dir() {
    static fs::path dir = MakeDir(fs::temp_directory_path());
    return dir;
}
// A destination on another file system: a tmpfs where there is one.
fs::path OtherFsDir() {
    static fs::path dir = fs::is_directory("/dev/shm") ? MakeDir("/dev/shm") : fs::path();
    return dir;
}

// A file of pseudo-random bytes with placeholders at the given offsets, in
// `dir` (the benchmarks' own folder unless given).
fs::path MakeFile(const std::string& name, std::size_t size, const std::vector<std::size_t>& at,
                  const fs::path& dir = fs::path()) {
    const fs::path path = (dir.empty() ? Dir() : dir) / name;
    if (fs::exists(path)) return path;
    std::mt19937_64 rng(size);
    std::ofstream f(path, std::ios::binary);
    std::vector<std::uint64_t> block(kMiB / 8);
    for (std::size_t done = 0; done < size; done += kMiB) {
        for (auto& w : block) w = rng();
        f.write(reinterpret_cast<const char*>(block.data()),
                static_cast<std::streamsize>(std::min(kMiB, size - done)));
    }
    for (std::size_t offset : at) {
        f.seekp(static_cast<std::streamoff>(offset));
        f.write(kP.data(), 20);
    }
    return path;
}


const std::vector<std::size_t> kStampAt = {1000, 17 * kMiB + 5, 40 * kMiB - 7, 64 * kMiB - 20};

// 5,600 placeholders spread over 64 MiB (one in every 12 KiB or so), at
// offsets that put them anywhere in a page, some across two.
std::vector<std::size_t> ManyPlaceholders() {
    std::vector<std::size_t> at;
    std::mt19937_64 rng(5600);
    const std::size_t step = 64 * kMiB / 5600;
    for (std::size_t k = 0; k < 5600; ++k) at.push_back(k * step + rng() % (step - 20));
    return at;
}

// The reference for stamping: the same file read front to back, in blocks of
// the stamping's size, into a page-aligned buffer.
void BM_SequentialRead(benchmark::State& state) {
    const fs::path path = MakeFile("stamp.prc", 64 * kMiB, kStampAt);
    constexpr std::size_t kBlock = 256 << 10;
    std::unique_ptr<char[]> raw(new char[kBlock + 4096]);
    char* buffer = raw.get() + (4096 - reinterpret_cast<std::uintptr_t>(raw.get()) % 4096) % 4096;
    for (auto _ : state) {
        corvane::File f;
        if (f.OpenExisting(path.string()) != corvane::File::OpenResult::Opened) {
            state.SkipWithError("cannot open");
        }
        long long total = 0, n = 0;
        while ((n = f.Read(buffer, kBlock)) > 0) total += n;
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 64 * kMiB));
}
BENCHMARK(BM_SequentialRead)->Unit(benchmark::kMillisecond)->Repetitions(7);

// The other reference: the same file copied as the application stage copies
// it, without the stamping: read into the aligned block, written to a new
// file beside the final name, put in place.
void BM_PlainCopy(benchmark::State& state) {
    const fs::path path = MakeFile("stamp.prc", 64 * kMiB, kStampAt);
    const std::string finalPath = (path.parent_path() / "copied.prc").string();
    corvane::AlignedBlock block(corvane::kCopyBlockSize);
    for (auto _ : state) {
        corvane::File in;
        corvane::OutputFile out(false);  // the copy alone, not the sync
        bool ok = in.OpenExisting(path.string()) == corvane::File::OpenResult::Opened &&
                  out.Create(finalPath);
        long long n = 0;
        while (ok && (n = in.Read(block.data(), corvane::kCopyBlockSize)) > 0)
            ok = out.Write(block.data(), static_cast<std::size_t>(n));
        if (!ok || n < 0 || !out.Commit()) state.SkipWithError("copy failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 64 * kMiB));
}
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond)->Repetitions(7);

void BM_Stamp(benchmark::State& state) {
    // What the application stage runs: the template read, stamped and written
    // to a new file beside the final name, then put in place.
    const fs::path path = MakeFile("stamp.prc", 64 * kMiB, kStampAt);
    const std::string finalPath = (path.parent_path() / "stamped.prc").string();
    const std::string stamp = corvane::IconStamp("Demo", 19);
    for (auto _ : state) {
        corvane::File in;
        corvane::OutputFile out(false);  // the copy alone, not the sync
        std::int64_t found = 0;
        if (in.OpenExisting(path.string()) != corvane::File::OpenResult::Opened ||
            !out.Create(finalPath) ||
            corvane::StampingCopy(in, out.file(), stamp, [&](std::int64_t) { ++found; }) !=
                corvane::StampCopyResult::Done ||
            !out.Commit() || found != static_cast<std::int64_t>(kStampAt.size())) {
            state.SkipWithError("stamping copy failed");
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 64 * kMiB));
}
BENCHMARK(BM_Stamp)->Unit(benchmark::kMillisecond)->Repetitions(7);

// Keeps the median CPU time of every in-process benchmark, and its spread.
class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            const std::string name = r.run_name.function_name +
                                     (r.run_name.args.empty() ? "" : "/" + r.run_name.args);
            if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
                all[name].push_back(r.GetAdjustedCPUTime());
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, std::vector<double>> all;
};

// Runs a command as a child with its output discarded; returns its CPU time
// in seconds and records its peak resident size in KiB.
double RunChild(const std::vector<std::string>& args, long* maxRssKiB = nullptr) {
    std::vector<char*> argv;
    std::vector<std::string> copy = args;
    for (auto& s : copy) argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(Dir().c_str()) != 0) _exit(126);
        std::FILE* null = std::freopen("/dev/null", "w", stdout);
        (void)null;
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage ru{};
    wait4(pid, &status, 0, &ru);
    if (maxRssKiB) *maxRssKiB = ru.ru_maxrss;
    auto secs = [](const timeval& tv) {
        return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
    };
    return secs(ru.ru_utime) + secs(ru.ru_stime);
}

using Commands = std::vector<std::vector<std::string>>;

double RunAll(const Commands& commands, int times) {
    double cpu = 0;
    for (int i = 0; i < times; ++i) {
        for (const auto& c : commands) cpu += RunChild(c);
    }
    return cpu;
}

struct Spread {
    double median = 0, low = 0, high = 0;
};
Spread SpreadOf(std::vector<double> v) {
    Spread s;
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    s.low = v.front();
    s.high = v.back();
    s.median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    return s;
}

struct Pairing {
    std::string what;
    Commands tool, reference;
    int batch;     // runs of each side per measurement (small runs are short)
    double target;
};

void PrintRatio(const std::string& what, const Spread& r, const Spread& a, const Spread& b,
                double target, const char* unit) {
    // A target of 0: a figure to read, with no target.
    if (target <= 0) {
        std::fprintf(stderr, "%-62s %5.2fx (%4.2f-%4.2f)  (no target)    [%.3g vs %.3g %s]\n",
                     what.c_str(), r.median, r.low, r.high, a.median, b.median, unit);
        return;
    }
    std::fprintf(stderr, "%-62s %5.2fx (%4.2f-%4.2f)  target <= %.2fx  [%.3g vs %.3g %s]%s\n",
                 what.c_str(), r.median, r.low, r.high, target, a.median, b.median, unit,
                 r.median <= target ? "" : "  NOT MET");
}

// Bytes of `path` whose blocks it shares with another file (FIEMAP, Linux).
std::uint64_t SharedBytes(const std::string& path) {
    std::uint64_t shared = 0;
#if defined(__linux__)
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    constexpr unsigned kExtents = 512;
    std::vector<char> buffer(sizeof(fiemap) + kExtents * sizeof(fiemap_extent));
    auto* map = reinterpret_cast<fiemap*>(buffer.data());
    map->fm_length = FIEMAP_MAX_OFFSET;
    map->fm_flags = FIEMAP_FLAG_SYNC;
    map->fm_extent_count = kExtents;
    if (ioctl(fd, FS_IOC_FIEMAP, map) == 0) {
        for (unsigned i = 0; i < map->fm_mapped_extents; ++i) {
            if (map->fm_extents[i].fe_flags & FIEMAP_EXTENT_SHARED) {
                shared += map->fm_extents[i].fe_length;
            }
        }
    }
    close(fd);
#else
    (void)path;
#endif
    return shared;
}

// Folders named "name=folder;name=folder" in the environment variable
// `variable` (bench/run makes and mounts them).
std::vector<std::pair<std::string, fs::path>> DirsFrom(const char* variable) {
    std::vector<std::pair<std::string, fs::path>> dirs;
    const char* text = std::getenv(variable);
    std::string all = text ? text : "";
    for (std::size_t at = 0; at < all.size();) {
        std::size_t end = all.find(';', at);
        if (end == std::string::npos) end = all.size();
        const std::string item = all.substr(at, end - at);
        const std::size_t eq = item.find('=');
        if (eq != std::string::npos) dirs.emplace_back(item.substr(0, eq), item.substr(eq + 1));
        at = end + 1;
    }
    return dirs;
}

// Folders on file systems that clone (btrfs, XFS), from BENCH_CLONE_DIRS.
std::vector<std::pair<std::string, fs::path>> CloneDirs() { return DirsFrom("BENCH_CLONE_DIRS"); }

// What making an output durable before its rename costs: each stage run in
// process over its previous output, with the sync (as the tool runs it) and
// without (the stages' `sync` option false), in pairs, on each file system in
// BENCH_SYNC_DIRS. The file system is synced, untimed, before each run, so
// that neither side pays for the writeback the other left behind. CPU time
// is the process's (user + system); wall time is what a caller waits for.
void MeasureSyncCost(int pairs) {
    const auto dirs = DirsFrom("BENCH_SYNC_DIRS");
    if (dirs.empty()) return;
    std::fprintf(stderr, "\nThe sync before the rename: synced / not synced, median (lowest-highest) "
                         "of %d pairs, each run replacing its previous output\n", pairs);
    const std::string stamp = corvane::IconStamp("Demo", 19);
    for (const auto& [name, dir] : dirs) {
        fs::create_directories(dir / "sync-out");
        const std::string bdb = MakeFile("big.bdb", 96 * kMiB, {}, dir).string();
        const std::string prc = MakeFile("big.prc", 64 * kMiB, kStampAt, dir).string();
        const std::string pdbOut = (dir / "sync-out" / "Demo.pdb").string();
        const std::string prcOut = (dir / "sync-out" / "Demo.prc").string();
        const int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // One run of a stage: its CPU and wall time in milliseconds.
        auto once = [&](bool database, bool sync) -> std::pair<double, double> {
            if (dirFd >= 0) syncfs(dirFd);
            struct rusage before {}, after {};
            getrusage(RUSAGE_SELF, &before);
            const auto start = std::chrono::steady_clock::now();
            bool ok;
            corvane::File in;
            if (database) {
                const auto opened = in.OpenExisting(bdb);
                corvane::FileId written;
                ok = corvane::DatabaseStage("Demo.pdb", "Demo.pdb", {in, opened, bdb}, pdbOut,
                                            3782844800u, written, {{}, sync}) ==
                     corvane::DatabaseResult::Complete;
            } else {
                const auto opened = in.OpenExisting(prc);
                ok = corvane::ApplicationStage("Demo", stamp, {in, opened, prc}, prcOut,
                                               corvane::FileId{}, {true, sync});
            }
            const auto wall = std::chrono::steady_clock::now() - start;
            getrusage(RUSAGE_SELF, &after);
            if (!ok) return {0, 0};
            auto ms = [](const timeval& tv) {
                return static_cast<double>(tv.tv_sec) * 1e3 + static_cast<double>(tv.tv_usec) / 1e3;
            };
            return {ms(after.ru_utime) + ms(after.ru_stime) - ms(before.ru_utime) - ms(before.ru_stime),
                    std::chrono::duration<double, std::milli>(wall).count()};
        };
        for (const bool database : {true, false}) {
            once(database, false);  // the inputs into the page cache, the output in place
            std::vector<double> cpuRatio, wallRatio, cpuOn, cpuOff, wallOn, wallOff;
            for (int i = 0; i < pairs; ++i) {
                const auto on = once(database, true);
                const auto off = once(database, false);
                if (on.first <= 0 || off.first <= 0 || off.second <= 0) continue;
                cpuRatio.push_back(on.first / off.first);
                wallRatio.push_back(on.second / off.second);
                cpuOn.push_back(on.first);
                cpuOff.push_back(off.first);
                wallOn.push_back(on.second);
                wallOff.push_back(off.second);
            }
            const std::string what = name + (database ? ": database, 96 MiB BDB" :
                                                        ": application stage, 64 MiB template");
            PrintRatio(what + ", CPU", SpreadOf(cpuRatio), SpreadOf(cpuOn), SpreadOf(cpuOff), 0.0,
                       "ms CPU");
            PrintRatio(what + ", wall", SpreadOf(wallRatio), SpreadOf(wallOn), SpreadOf(wallOff),
                       0.0, "ms wall");
            const Spread a = SpreadOf(wallOn), b = SpreadOf(wallOff);
            std::fprintf(stderr, "%-62s %+.1f ms wall (synced %.1f-%.1f, not %.1f-%.1f)\n",
                         (what + ", added").c_str(), a.median - b.median, a.low, a.high, b.low,
                         b.high);
        }
        if (dirFd >= 0) close(dirFd);
        std::error_code ec;
        fs::remove_all(dir / "sync-out", ec);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The tool's own lines ("found at ...") go nowhere; the report goes to stderr.
    if (!std::freopen("/dev/null", "w", stdout)) return 1;
    int pairs = 15;
    if (const char* p = std::getenv("BENCH_PAIRS")) pairs = std::max(3, std::atoi(p));
    // Only the cost of the sync (BENCH_SYNC_ONLY=1): the rest takes long.
    if (const char* only = std::getenv("BENCH_SYNC_ONLY"); only != nullptr && *only == '1') {
        MeasureSyncCost(pairs);
        return 0;
    }
    // The copies measured in process are the copy and the stamping alone;
    // what the sync adds is measured on its own, at the end.
    benchmark::Initialize(&argc, argv);
    Collector reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const std::string tool = CORVANE_EXE;
    const std::string bigBdb = MakeFile("big.bdb", 96 * kMiB, {}).string();  // 32768 records
    const std::string fullBdb = MakeFile("full.bdb", 3072 * 65535, {}).string();
    const std::string tinyBdb = MakeFile("tiny.bdb", 3072, {}).string();
    const std::string smallBdb = MakeFile("small.bdb", 3072 * 17, {}).string();  // 51 KiB
    const std::string bigPrc = MakeFile("big.prc", 64 * kMiB, kStampAt).string();
    const std::string smallPrc = MakeFile("small.prc", 30 * 1024, {100, 20000}).string();
    const std::string tinyPrc = MakeFile("tiny.prc", 4096, {100}).string();
    const std::string out = (Dir() / "out").string();
    const std::string other = OtherFsDir().empty() ? std::string() : (OtherFsDir() / "out").string();

    std::vector<Pairing> pairings = {
        {"database, 96 MiB BDB (32768 records) / cp of the BDB",
         {{tool, "Demo", tinyPrc, bigBdb, out}}, {{"cp", bigBdb, out + "/copy.bdb"}}, 1, 1.1},
        {"database, 65535 records (192 MiB) / cp of the BDB",
         {{tool, "Demo", tinyPrc, fullBdb, out}}, {{"cp", fullBdb, out + "/copy.bdb"}}, 1, 1.1},
        {"application stage, 64 MiB template / two cp of it",
         {{tool, "Demo", bigPrc, tinyBdb, out}},
         {{"cp", bigPrc, "copy.prc.tmp"}, {"cp", "copy.prc.tmp", out + "/copy.prc"}}, 1, 0.65},
        {"small everyday run (30 KiB template, 51 KiB BDB) / one cp",
         {{tool, "Demo", smallPrc, smallBdb, out}}, {{"cp", smallPrc, out + "/copy.prc"}}, 40,
         1.0},
        // The tool syncs each output before its rename; cp does not. The
        // same with the copy synced too (coreutils' sync -d), a figure to
        // read (for small files the start of the sync program would
        // outweigh what it measures).
        {"database, 96 MiB BDB / cp of the BDB, then sync -d of the copy",
         {{tool, "Demo", tinyPrc, bigBdb, out}},
         {{"cp", bigBdb, out + "/copy.bdb"}, {"sync", "-d", out + "/copy.bdb"}}, 1, 0.0},
    };
    if (!other.empty()) {
        pairings.insert(pairings.begin() + 3,
                        {"application stage, 64 MiB template to a tmpfs / two cp of it",
                         {{tool, "Demo", bigPrc, tinyBdb, other}},
                         {{"cp", bigPrc, "copy.prc.tmp"}, {"cp", "copy.prc.tmp", other + "/copy.prc"}},
                         1, 0.6});
    }

    // On file systems that clone: the template and the destination on one,
    // the application stage against one read of the template and against
    // the file system's own clone of it.
    std::vector<std::pair<std::string, std::string>> cloneOutputs;
    for (const auto& [name, dir] : CloneDirs()) {
        fs::create_directories(dir / "out");
        const std::string prc = MakeFile("big.prc", 64 * kMiB, kStampAt, dir).string();
        const std::string many = MakeFile("many.prc", 64 * kMiB, ManyPlaceholders(), dir).string();
        const std::string bdb = MakeFile("tiny.bdb", 3072, {}, dir).string();
        const std::string dest = (dir / "out").string();
        pairings.push_back({"application stage on " + name + ", 64 MiB template / one read of it",
                            {{tool, "Demo", prc, bdb, dest}}, {{"cat", prc}}, 1, 1.3});
        pairings.push_back({"the same, 5,600 placeholders in the 64 MiB / one read of it",
                            {{tool, "Demo", many, bdb, dest}}, {{"cat", many}}, 1, 1.5});
        pairings.push_back({"application stage on " + name + ", 64 MiB / cp --reflink=always",
                            {{tool, "Demo", prc, bdb, dest}},
                            {{"cp", "--reflink=always", prc, dest + "/copy.prc"}}, 1, 3.0});
        cloneOutputs.emplace_back(name, dest + "/Demo.prc");
    }

    std::fprintf(stderr, "\nRatios against plain copies of the same bytes: median (lowest-highest) "
                         "of the paired measurements (in process: %zu repetitions; whole runs: %d "
                         "pairs)\n",
                 reporter.all["BM_SequentialRead"].size(), pairs);
    {
        // The stamping copy (what the tool runs) against a read of the same
        // bytes and against the same copy without the stamping; repetition i
        // of one against repetition i of the other.
        auto& all = reporter.all;
        const struct {
            std::string what;
            std::string measured;
            std::string reference;
            double target;
        } ratios[] = {
            // A copy writes every byte, so it is held to the same copy without
            // the stamping, and the read is a figure to read.
            {"stamping copy 64 MiB / aligned read of it", "BM_Stamp",
             "BM_SequentialRead", 0.0},
            {"stamping copy 64 MiB / the copy unstamped", "BM_Stamp",
             "BM_PlainCopy", 1.1},
            {"plain copy 64 MiB (read, write, rename) / aligned read", "BM_PlainCopy",
             "BM_SequentialRead", 0.0},
        };
        for (const auto& r : ratios) {
            const auto& m = all[r.measured];
            const auto& ref = all[r.reference];
            std::vector<double> v;
            for (std::size_t i = 0; i < std::min(m.size(), ref.size()); ++i) v.push_back(m[i] / ref[i]);
            if (!v.empty()) PrintRatio(r.what, SpreadOf(v), SpreadOf(m), SpreadOf(ref), r.target, "ms");
        }
    }
    for (const Pairing& p : pairings) {
        std::vector<double> ratios, a, b;
        RunAll(p.tool, 1);  // into the page cache
        RunAll(p.reference, 1);
        for (int i = 0; i < pairs; ++i) {
            const double t = RunAll(p.tool, p.batch);
            const double r = RunAll(p.reference, p.batch);
            if (t <= 0 || r <= 0) continue;
            ratios.push_back(t / r);
            a.push_back(t / p.batch * 1e3);
            b.push_back(r / p.batch * 1e3);
        }
        PrintRatio(p.what, SpreadOf(ratios), SpreadOf(a), SpreadOf(b), p.target, "ms CPU");
    }

    for (const auto& [name, prc] : cloneOutputs) {
        std::error_code ec;
        const auto size = fs::file_size(prc, ec);
        std::fprintf(stderr, "%s: %llu of %llu bytes of the application shared with the template\n",
                     name.c_str(), static_cast<unsigned long long>(SharedBytes(prc)),
                     static_cast<unsigned long long>(ec ? 0 : size));
    }

    long big = 0, tiny = 0;
    RunChild({tool, "Demo", bigPrc, fullBdb, out}, &big);
    RunChild({tool, "Demo", tinyPrc, tinyBdb, out}, &tiny);
    std::fprintf(stderr, "\nPeak memory: %ld KiB with a 192 MiB BDB and a 64 MiB template, "
                         "%ld KiB with tiny inputs: %.2fx (target: flat, under 8192 KiB)\n",
                 big, tiny,
                 tiny > 0 ? static_cast<double>(big) / static_cast<double>(tiny) : 0.0);
    MeasureSyncCost(pairs);

    std::error_code ec;
    fs::remove_all(Dir(), ec);
    if (!OtherFsDir().empty()) fs::remove_all(OtherFsDir(), ec);
    return 0;
}
