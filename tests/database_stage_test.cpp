// The database stage: the BDB as the run opened it, NAME.pdb written whole or
// not at all, and the messages of the stage.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <vector>

#include "driver/database_stage.h"
#include "captured_output.h"
#include "reason.h"
#include "support.h"

using namespace testsupport;
using corvane::DatabaseResult;

namespace {

constexpr std::uint32_t kFixedPalm = kFixedPalmDate;

struct Outcome {
    DatabaseResult result;
    std::string out;
    std::string file;
};

// Runs the stage as the driver does: the BDB opened first, then the stage,
// with the name (ASCII here) shown as the field holds it, 31 bytes at most,
// and the dates of SOURCE_DATE_EPOCH=1700000000 unless told otherwise. What it
// printed is kept in `said`.
DatabaseResult Stage(const std::string& name, const std::string& input,
                     const std::string& output, std::string& said,
                     std::uint32_t date = kFixedPalm, const corvane::CopyOptions& copy = {}) {
    corvane::File bdb;
    const corvane::File::OpenResult opened = bdb.OpenExisting(input);
    corvane::FileId written;
    CapturedOutput captured;
    const DatabaseResult result = corvane::DatabaseStage(name, name.substr(0, 31),
                                                         {bdb, opened, input}, output, date,
                                                         written, {copy});
    said = captured.Text();
    return result;
}

Outcome WriteOnce(const ScratchDir& dir, const std::string& name, const std::string* bdb,
                  const corvane::CopyOptions& copy = {}) {
    const std::string input = dir.str("in.bdb");
    if (bdb) WriteFile(input, *bdb);
    Outcome o{};
    o.result = Stage(name, input, dir.str("out.pdb"), o.out, kFixedPalm, copy);
    o.file = Exists(dir.path() / "out.pdb") ? ReadFile(dir.path() / "out.pdb") : "<none>";
    fs::remove(dir.path() / "out.pdb");
    return o;
}

// The database written with the data moved inside the kernel where the system
// can, through the process's own buffer, and switching from the one to the
// other part way (as when the files stop allowing the kernel copy): all must
// come out the same.
// `more` adds points to switch at.
Outcome Write(const ScratchDir& dir, const std::string& name, const std::string* bdb,
              const std::vector<long long>& more = {}) {
    const Outcome o = WriteOnce(dir, name, bdb);
    std::vector<long long> points = {0, 3072, 5000, 300000};
    points.insert(points.end(), more.begin(), more.end());
    for (long long from : points) {
        const Outcome buffered = WriteOnce(dir, name, bdb, {from});
        EXPECT_EQ(buffered.result, o.result) << from;
        EXPECT_EQ(buffered.out, o.out) << from;
        EXPECT_TRUE(buffered.file == o.file) << "the buffered copy from " << from
                                             << " wrote another file";
    }
    return o;
}

}  // namespace

TEST(DatabaseStage, DemoDatabaseByteForByte) {
    ScratchDir dir;
    const std::string bdb = Bytes(6144, 1);
    const Outcome o = Write(dir, "Demo.pdb", &bdb);
    EXPECT_EQ(o.result, DatabaseResult::Complete);
    EXPECT_EQ(o.out, "~Creating PDB Demo.pdb...\n3072...\n6144...\n~Done.\n");
    ASSERT_EQ(o.file.size(), 6240u);
    EXPECT_EQ(o.file, ExpectedPdb("Demo.pdb", bdb, kFixedPalm));
    // The figures a reader of the format would check by hand.
    EXPECT_EQ(o.file.substr(0, 32), std::string("Demo.pdb") + std::string(24, '\0'));
    EXPECT_EQ(o.file.substr(32, 4), std::string("\x80\x00\x00\x01", 4));
    EXPECT_EQ(o.file.substr(60, 8), "DATAQARN");
    EXPECT_EQ(o.file.substr(68, 10), std::string(9, '\0') + "\x02");
    EXPECT_EQ(o.file.substr(78, 18),
              std::string("\x00\x00\x00\x60\x00\x00\x00\x00\x00\x00\x0C\x60\x00\x00\x00\x01\x00\x00", 18));
    EXPECT_EQ(o.file.substr(96), bdb);
}

TEST(DatabaseStage, EmptyBdbGivesEightyBytes) {
    ScratchDir dir;
    const std::string bdb;
    const Outcome o = Write(dir, "Demo.pdb", &bdb);
    EXPECT_EQ(o.result, DatabaseResult::Complete);
    EXPECT_EQ(o.out, "~Creating PDB Demo.pdb...\n~Done.\n");
    EXPECT_EQ(o.file, ExpectedPdb("Demo.pdb", "", kFixedPalm));
    EXPECT_EQ(o.file.size(), 80u);
}

TEST(DatabaseStage, MissingBdbIsReportedTwiceAndFails) {
    ScratchDir dir;
    const Outcome o = Write(dir, "Demo.pdb", nullptr);
    EXPECT_EQ(o.result, DatabaseResult::Incomplete);
    EXPECT_EQ(o.out, "~Input BDB not found.\n~Input BDB not found.\n");
    EXPECT_EQ(o.file, ExpectedPdb("Demo.pdb", "", kFixedPalm));
}

TEST(DatabaseStage, BdbThatCannotBeOpenedKeepsThePreviousDatabase) {
    // Something is there, but it is no file to read: not the missing BDB,
    // whose meaning is an empty database.
    ScratchDir dir;
    fs::create_directory(dir.path() / "in.bdb");
    WriteFile(dir.path() / "out.pdb", "previous database");
    std::string said;
    EXPECT_EQ(Stage("Demo.pdb", dir.str("in.bdb"), dir.str("out.pdb"), said),
              DatabaseResult::Failed);
#if defined(_WIN32)
    // Windows opens a folder as no file at all: access denied.
    EXPECT_EQ(ReasonsMasked(said),
              "~Input BDB " + dir.str("in.bdb") + " could not be opened.\n" + kAnyReason);
#else
    EXPECT_EQ(said, "~Input BDB " + dir.str("in.bdb") + " could not be opened.\n"
                    "~Reason: Not a regular file\n");
#endif
    EXPECT_EQ(ReadFile(dir.path() / "out.pdb"), "previous database");
    EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"in.bdb", "out.pdb"}));
}

TEST(DatabaseStage, OddSizedBdbIsCopiedWithoutRecordsAndFails) {
    ScratchDir dir;
    const std::string bdb = Bytes(5000, 2);
    const Outcome o = Write(dir, "Odd.pdb", &bdb);
    EXPECT_EQ(o.result, DatabaseResult::Incomplete);
    EXPECT_EQ(o.out,
              "~Input BDB size 5000 is not a multiple of 3072 bytes; no records declared.\n"
              "~Creating PDB Odd.pdb...\n3072...\n5000...\n~Done.\n");
    // Only the bytes read follow the gap: nothing uninitialised is written.
    EXPECT_EQ(o.file, ExpectedPdb("Odd.pdb", bdb, kFixedPalm, false));
}

TEST(DatabaseStage, ManyRecordsCrossingCopyBlocks) {
    ScratchDir dir;
    const std::string bdb = Bytes(3072 * 130, 3);  // more than two copy blocks
    const Outcome o = Write(dir, "Many.pdb", &bdb);
    EXPECT_EQ(o.result, DatabaseResult::Complete);
    std::string expectedOut = "~Creating PDB Many.pdb...\n";
    for (int i = 1; i <= 130; ++i) expectedOut += std::to_string(3072 * i) + "...\n";
    EXPECT_EQ(o.out, expectedOut + "~Done.\n");
    EXPECT_EQ(o.file, ExpectedPdb("Many.pdb", bdb, kFixedPalm));
}

// The switch to the buffer in the middle of a kernel chunk (1 MiB), after a
// whole chunk went through the kernel: the data starts 80 + 8 * 1024 bytes
// into the output, so the buffered copy starts off a block boundary and its
// first write is cut short to reach one; then whole blocks across several
// boundaries, then the tail. Also the switch at a chunk boundary, where the
// output is on a block boundary already, and one byte before the end.
TEST(DatabaseStage, BufferedCopyTakesOverMidChunk) {
    ScratchDir dir;
    constexpr long long kMiB = 1 << 20;
    const std::string bdb = Bytes(3 * kMiB, 6);
    const long long dataStart = 80 + 8 * 1024;
    const long long onBlock = 4 * static_cast<long long>(corvane::kCopyBlockSize) - dataStart;
    const Outcome o = Write(dir, "Mid.pdb", &bdb, {kMiB + 5, 2 * kMiB, onBlock, 3 * kMiB - 1});
    EXPECT_EQ(o.result, DatabaseResult::Complete);
    EXPECT_EQ(o.file, ExpectedPdb("Mid.pdb", bdb, kFixedPalm));
    std::string expectedOut = "~Creating PDB Mid.pdb...\n";
    for (int i = 1; i <= 1024; ++i) expectedOut += std::to_string(3072 * i) + "...\n";
    EXPECT_EQ(o.out, expectedOut + "~Done.\n");
}

TEST(DatabaseStage, NameFieldKeepsItsTerminator) {
    for (std::size_t length : {30u, 31u, 32u, 40u}) {
        ScratchDir dir;
        const std::string name(length, 'N');
        const std::string bdb = Bytes(3072, 4);
        const Outcome o = Write(dir, name, &bdb);
        EXPECT_EQ(o.result, DatabaseResult::Complete);
        EXPECT_EQ(o.file.substr(0, 32), name.substr(0, 31) + std::string(32 - std::min<std::size_t>(length, 31), '\0'))
            << length;
        EXPECT_EQ(o.out.substr(0, 14 + std::min<std::size_t>(length, 31) + 4),
                  "~Creating PDB " + name.substr(0, 31) + "...\n");
    }
}

TEST(DatabaseStage, UnopenableOutputLeavesEverythingAlone) {
    ScratchDir dir;
    const std::string input = dir.str("in.bdb");
    WriteFile(input, Bytes(3072, 5));
    std::string said;
    EXPECT_EQ(Stage("Demo.pdb", input, dir.str("missing") + Sep() + "out.pdb", said),
              DatabaseResult::Failed);
    EXPECT_EQ(said, "~Output PDB path not found.\n" + Reason(kNoSuchFolder));
    EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"in.bdb"});
}

TEST(DatabaseStage, RecordCountLimit) {
    ScratchDir dir;
    const std::string input = dir.str("in.bdb");
    const std::string output = dir.str("out.pdb");
    std::string said;
    {
        // One record too many: refused before the existing output is touched.
        WriteFile(input, "");
        fs::resize_file(input, 3072ull * 65536);
        WriteFile(output, "previous database");
        EXPECT_EQ(Stage("Big.pdb", input, output, said, 0), DatabaseResult::Failed);
        EXPECT_EQ(said, "~Input BDB " + input +
                      " is too large: a Palm database holds at most 65535 records of 3072 bytes.\n");
        EXPECT_EQ(ReadFile(output), "previous database");
    }
    {
        // The largest database: the count and the last offset need all their bits.
        fs::resize_file(input, 3072ull * 65535);
        EXPECT_EQ(Stage("Big.pdb", input, output, said, 0), DatabaseResult::Complete);
        EXPECT_NE(said.find("\n201323520...\n~Done.\n"), std::string::npos);
        EXPECT_EQ(fs::file_size(output), 80u + 8u * 65535u + 3072u * 65535u);
        std::ifstream f(output, std::ios::binary);
        std::string head(78 + 8 * 65535 + 2, '\0');
        f.read(head.data(), static_cast<std::streamsize>(head.size()));
        EXPECT_EQ(head.substr(76, 2), "\xFF\xFF");
        EXPECT_EQ(head.substr(78 + 8 * 65534, 8),
                  BigEndian(80 + 8 * 65535 + 3072ull * 65534, 4) + BigEndian(65534, 4));
        EXPECT_EQ(head.substr(head.size() - 2), std::string(2, '\0'));
    }
}
