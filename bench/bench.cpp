// Speed and memory against plain copies of the same bytes.
//
// Stamping is measured in process against a sequential read of the same file.
// Whole runs of the tool are measured as child processes against `cp` of the
// same bytes, by the CPU time (user + system) the kernel accounts to them.
// The ratios are printed at the end; nothing here fails a build.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "palm/pdb_writer.h"
#include "palm/stamp.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMiB = 1 << 20;
const std::string kP = "qQarn              .";

fs::path Dir() {
    static fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("corvane-bench-" + std::to_string(getpid()));
        fs::create_directories(d / "out");
        return d;
    }();
    return dir;
}

// A file of pseudo-random bytes with placeholders at the given offsets.
fs::path MakeFile(const std::string& name, std::size_t size, const std::vector<std::size_t>& at) {
    const fs::path path = Dir() / name;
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

void PutPlaceholders(const fs::path& path, const std::vector<std::size_t>& at) {
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    for (std::size_t offset : at) {
        f.seekp(static_cast<std::streamoff>(offset));
        f.write(kP.data(), 20);
    }
}

const std::vector<std::size_t> kStampAt = {1000, 17 * kMiB + 5, 40 * kMiB - 7, 64 * kMiB - 20};

void BM_SequentialRead(benchmark::State& state) {
    const fs::path path = MakeFile("stamp.prc", 64 * kMiB, kStampAt);
    std::vector<char> buffer(kMiB);
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        std::size_t total = 0, n = 0;
        while ((n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) total += n;
        std::fclose(f);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 64 * kMiB));
}
BENCHMARK(BM_SequentialRead)->Unit(benchmark::kMillisecond);

void BM_StampIconName(benchmark::State& state) {
    const fs::path path = MakeFile("stamp.prc", 64 * kMiB, kStampAt);
    for (auto _ : state) {
        state.PauseTiming();
        PutPlaceholders(path, kStampAt);
        state.ResumeTiming();
        if (corvane::StampIconName(path.c_str(), "Demo") != 1) state.SkipWithError("stamp failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 64 * kMiB));
}
BENCHMARK(BM_StampIconName)->Unit(benchmark::kMillisecond);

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
    auto secs = [](const timeval& tv) { return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6; };
    return secs(ru.ru_utime) + secs(ru.ru_stime);
}

struct Inputs {
    std::string bigBdb, tinyBdb, bigPrc, tinyPrc;
};
const Inputs& GetInputs() {
    static Inputs in = [] {
        Inputs i;
        i.bigBdb = MakeFile("big.bdb", 96 * kMiB, {}).string();  // 32768 records
        i.tinyBdb = MakeFile("tiny.bdb", 3072, {}).string();
        i.bigPrc = MakeFile("big.prc", 64 * kMiB, kStampAt).string();
        i.tinyPrc = MakeFile("tiny.prc", 4096, {100}).string();
        return i;
    }();
    return in;
}

void ChildBenchmark(benchmark::State& state, const std::vector<std::vector<std::string>>& commands) {
    for (auto _ : state) {
        double cpu = 0;
        for (const auto& c : commands) cpu += RunChild(c);
        state.SetIterationTime(cpu);
    }
}

void BM_ToolDatabase96MiB(benchmark::State& state) {
    const Inputs& in = GetInputs();
    ChildBenchmark(state, {{CORVANE_EXE, "Demo", in.tinyPrc, in.bigBdb, "out"}});
}
BENCHMARK(BM_ToolDatabase96MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CpBdb96MiB(benchmark::State& state) {
    const Inputs& in = GetInputs();
    ChildBenchmark(state, {{"cp", in.bigBdb, "out/copy.bdb"}});
}
BENCHMARK(BM_CpBdb96MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ToolApplication64MiB(benchmark::State& state) {
    const Inputs& in = GetInputs();
    ChildBenchmark(state, {{CORVANE_EXE, "Demo", in.bigPrc, in.tinyBdb, "out"}});
}
BENCHMARK(BM_ToolApplication64MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CpTwicePrc64MiB(benchmark::State& state) {
    const Inputs& in = GetInputs();
    ChildBenchmark(state, {{"cp", in.bigPrc, "copy.prc.tmp"}, {"cp", "copy.prc.tmp", "out/copy.prc"}});
}
BENCHMARK(BM_CpTwicePrc64MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Keeps the timings of every benchmark so the ratios can be printed.
class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                times[r.run_name.function_name] = r.GetAdjustedCPUTime();
            if (r.run_type == Run::RT_Iteration && r.run_name.function_name.rfind("BM_Tool", 0) == 0)
                manual[r.run_name.function_name] = r.GetAdjustedRealTime();
            if (r.run_type == Run::RT_Iteration && r.run_name.function_name.rfind("BM_Cp", 0) == 0)
                manual[r.run_name.function_name] = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times, manual;
};

}  // namespace

int main(int argc, char** argv) {
    // The tool's own lines ("found at ...") go nowhere; the report goes to stderr.
    if (!std::freopen("/dev/null", "w", stdout)) return 1;
    benchmark::Initialize(&argc, argv);
    Collector reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);

    auto ratio = [&](const char* what, double a, double b, double target) {
        if (a <= 0 || b <= 0) return;
        std::fprintf(stderr, "%-58s %6.2fx  (target at most %.1fx)\n", what, a / b, target);
    };
    std::fprintf(stderr, "\nRatios, CPU time against plain copies of the same bytes:\n");
    ratio("stamping 64 MiB / sequential read of it", reporter.times["BM_StampIconName"],
          reporter.times["BM_SequentialRead"], 1.3);
    ratio("database of a 96 MiB BDB / cp of the BDB", reporter.manual["BM_ToolDatabase96MiB"],
          reporter.manual["BM_CpBdb96MiB"], 1.2);
    ratio("application stage, 64 MiB template / two cp of it",
          reporter.manual["BM_ToolApplication64MiB"], reporter.manual["BM_CpTwicePrc64MiB"], 1.2);

    if (reporter.manual.count("BM_ToolDatabase96MiB")) {
        const Inputs& in = GetInputs();
        long big = 0, tiny = 0;
        RunChild({CORVANE_EXE, "Demo", in.bigPrc, in.bigBdb, "out"}, &big);
        RunChild({CORVANE_EXE, "Demo", in.tinyPrc, in.tinyBdb, "out"}, &tiny);
        std::fprintf(stderr, "\nPeak memory: %ld KiB with a 96 MiB BDB and a 64 MiB template, "
                     "%ld KiB with tiny inputs: %.2fx (target within 1.10x, under 8192 KiB)\n",
                     big, tiny, tiny > 0 ? static_cast<double>(big) / static_cast<double>(tiny) : 0.0);
    }
    std::error_code ec;
    fs::remove_all(Dir(), ec);
    return 0;
}
