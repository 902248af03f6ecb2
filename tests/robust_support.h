// What the tests that run the tool as build systems run it share, on every
// platform: the expected run, comparisons that show where long outputs
// differ, the folders of a run with previous outputs in place, and what a
// run, whole or cut short, must leave in them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "stamp_model.h"
#include "support.h"

namespace testsupport {

constexpr std::size_t kBlock = std::size_t(256) << 10;  // the tool's copy block
// Just under 64 MiB of records: enough progress lines to overflow any pipe,
// and a copy long enough to interrupt. Made sparse, so it costs nothing to write.
constexpr std::size_t kBigRecords = 21845;

// What a good run prints and writes.
struct Expected {
    std::string out, pdb, prc;
};

inline std::string PdbStageOutput(const std::string& bdb) {
    std::string s = "~Creating PDB Demo.pdb...\n";
    for (std::size_t done = 3072; done <= bdb.size(); done += 3072)
        s += std::to_string(done) + "...\n";
    return s + "~Done.\n";
}

inline Expected GoodRun(const std::string& bdb, const std::string& templ) {
    Expected e;
    std::string found;
    stampmodel::Stamp(templ, "Demo", e.prc, found);
    e.out = Native(PdbStageOutput(bdb) + "~Creating palm application Demo.prc...\r\n" + found +
                   "~Done.\r\n");
    e.pdb = ExpectedPdb("Demo.pdb", bdb, kFixedPalmDate);
    return e;
}

// `size` bytes of `seed` with a placeholder at each of `at`.
inline std::string TemplateWith(std::size_t size, std::uint32_t seed,
                                const std::vector<std::size_t>& at) {
    std::string t = Bytes(size, seed);
    for (std::size_t a : at) t.replace(a, stampmodel::kPlaceholder.size(), stampmodel::kPlaceholder);
    return t;
}

// Placeholders spread through a template of `size` bytes: at the start,
// across the first block boundary, in the middle, and ending the file.
inline std::vector<std::size_t> Spread(std::size_t size) {
    return {0, kBlock - 7, size / 2 + 3, size - stampmodel::kPlaceholder.size()};
}

// Compares what the tool printed with what it should have, showing where
// they first differ rather than both (the outputs here run to megabytes).
inline testing::AssertionResult SameText(const std::string& actual, const std::string& expected) {
    if (actual == expected) return testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    const std::size_t from = at < 60 ? 0 : at - 60;
    return testing::AssertionFailure()
           << "differ at byte " << at << " (" << actual.size() << " bytes, expected "
           << expected.size() << ")\n  got:      " << testing::PrintToString(actual.substr(from, 120))
           << "\n  expected: " << testing::PrintToString(expected.substr(from, 120));
}

// True when `actual` is the start of `expected`: what a run cut short printed.
inline testing::AssertionResult StartOf(const std::string& actual, const std::string& expected) {
    return SameText(actual, expected.substr(0, actual.size()));
}

// The run's temporary files left in `dir`.
inline std::vector<std::string> Temporaries(const fs::path& dir) {
    std::vector<std::string> t;
    for (const std::string& n : ListDir(dir))
        if (n.rfind(".corvane-", 0) == 0) t.push_back(n);
    return t;
}

// True when `path` is a regular file holding exactly `bytes`; compared in
// chunks, so that large outputs are not read whole once more.
inline bool Holds(const fs::path& path, const std::string& bytes) {
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(path, ec)) || fs::file_size(path, ec) != bytes.size())
        return false;
    std::ifstream f(path, std::ios::binary);
    std::string chunk(std::size_t(1) << 20, '\0');
    for (std::size_t at = 0; f && at < bytes.size(); at += chunk.size()) {
        const std::size_t n = std::min(chunk.size(), bytes.size() - at);
        if (!f.read(&chunk[0], static_cast<std::streamsize>(n)) ||
            std::memcmp(chunk.data(), bytes.data() + at, n) != 0) {
            return false;
        }
    }
    return static_cast<bool>(f);
}

// Waits until `ready` holds, polling; false (and a failure) after a minute.
inline bool WaitUntil(const std::function<bool()>& ready) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the tool never got there";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// The folders of a run, with previous outputs to keep or replace, and what
// a run in them must leave, on every platform.
class RobustFolders : public RunFolders {
public:
    fs::path Out(const std::string& file) const { return root.path() / "out" / file; }
    // A BDB of `records` zero records, sparse.
    void SparseBdb(std::size_t records) {
        WriteFile(bdb(), "");
        fs::resize_file(bdb(), records * 3072);
    }
    void Previous() {
        for (const auto& e : fs::directory_iterator(out())) fs::remove(e.path());
        WriteFile(Out("Demo.pdb"), "previous database");
        WriteFile(Out("Demo.prc"), "previous application");
    }
    // The inputs of a short run (the application template, two records), and
    // what it prints and writes.
    Expected ShortRun() {
        const std::string templ = MakeTemplatePrc(), data = Bytes(6144, 11);
        WriteFile(tmpl(), templ);
        WriteFile(bdb(), data);
        return GoodRun(data, templ);
    }
    // The inputs of a long run, one to interrupt or abandon: kBigRecords
    // records (sparse) and a template of `templateSize` bytes with placeholders
    // spread through it; what it prints and writes.
    Expected LongRun(std::size_t templateSize = std::size_t(8) << 20) {
        SparseBdb(kBigRecords);
        const std::string t = TemplateWith(templateSize, 31, Spread(templateSize));
        WriteFile(tmpl(), t);
        return GoodRun(std::string(kBigRecords * 3072, '\0'), t);
    }
    // Builds of `count` variants for parallel runs: each its own template
    // (`templateSize` bytes, placeholders spread through it), BDB and
    // destination, and what its run should print and write.
    struct Job {
        fs::path templ, bdb, dest;
        Expected expected;
    };
    std::vector<Job> MakeJobs(int count, std::size_t templateSize) const {
        std::vector<Job> jobs;
        for (int j = 0; j < count; ++j) {
            const std::string n = std::to_string(j);
            Job job{root.path() / "in" / ("t" + n + ".prc"), root.path() / "in" / ("d" + n + ".bdb"),
                    root.path() / ("out" + n), {}};
            fs::create_directory(job.dest);
            const std::string t = TemplateWith(templateSize, 100 + j, Spread(templateSize));
            const std::string d = Bytes(3072 * (40 + j), static_cast<std::uint32_t>(200 + j));
            WriteFile(job.templ, t);
            WriteFile(job.bdb, d);
            job.expected = GoodRun(d, t);
            jobs.push_back(std::move(job));
        }
        return jobs;
    }
    // A job's run printed and wrote what it should, and nothing else.
    static void ExpectJobDone(const Job& job, const std::string& printed, const std::string& what) {
        EXPECT_TRUE(SameText(printed, job.expected.out)) << what;
        EXPECT_TRUE(Holds(job.dest / "Demo.pdb", job.expected.pdb)) << what;
        EXPECT_TRUE(Holds(job.dest / "Demo.prc", job.expected.prc)) << what;
        EXPECT_EQ(ListDir(job.dest), (std::vector<std::string>{"Demo.pdb", "Demo.prc"})) << what;
    }

    // The two outputs and nothing else in the destination (no temporary file
    // left), nothing in the working directory.
    void ExpectOnlyOutputs(const std::string& what) const {
        EXPECT_EQ(ListDir(out()), (std::vector<std::string>{"Demo.pdb", "Demo.prc"})) << what;
        EXPECT_EQ(ListDir(work()), std::vector<std::string>{}) << what;
    }
    // Whole new files, nothing else in the destination or the working directory.
    void ExpectDone(const Expected& e, const std::string& what) const {
        EXPECT_TRUE(Holds(Out("Demo.pdb"), e.pdb)) << what << ": the database";
        EXPECT_TRUE(Holds(Out("Demo.prc"), e.prc)) << what << ": the application";
        ExpectOnlyOutputs(what);
    }
    // Both previous outputs untouched, and nothing else left.
    void ExpectPrevious(const std::string& what) const {
        EXPECT_EQ(ReadFile(Out("Demo.pdb")), "previous database") << what;
        EXPECT_EQ(ReadFile(Out("Demo.prc")), "previous application") << what;
        ExpectOnlyOutputs(what);
    }
    // After a run cut short: each output the previous file or the new one,
    // whole, and never a new application beside the previous database (the
    // database is written first); beside the outputs at most `temporaries` of
    // the run's temporary files, and nothing in the working directory.
    void ExpectWholeOutputs(const Expected& e, const std::string& what,
                            std::size_t temporaries) const {
        const State pdb = Of("Demo.pdb", "previous database", e.pdb);
        const State prc = Of("Demo.prc", "previous application", e.prc);
        EXPECT_NE(pdb, State::Other) << what << ": the database";
        EXPECT_NE(prc, State::Other) << what << ": the application";
        EXPECT_FALSE(pdb == State::Previous && prc == State::New) << what;
        std::vector<std::string> outputs;
        for (const std::string& n : ListDir(out()))
            if (n.rfind(".corvane-", 0) != 0) outputs.push_back(n);
        EXPECT_EQ(outputs, (std::vector<std::string>{"Demo.pdb", "Demo.prc"})) << what;
        EXPECT_LE(Temporaries(out()).size(), temporaries) << what;
        EXPECT_EQ(ListDir(work()), std::vector<std::string>{}) << what;
    }

private:
    enum class State { Previous, New, Other };
    State Of(const std::string& file, const std::string& previous, const std::string& now) const {
        if (Holds(Out(file), previous)) return State::Previous;
        if (Holds(Out(file), now)) return State::New;
        return State::Other;
    }
};

}  // namespace testsupport
