#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>

#include "fileutil/file.h"
#include "palm/pdb_writer.h"
#include "support.h"

using namespace testsupport;
using corvane::PdbWriter;

namespace {

constexpr std::uint32_t kFixedPalm = kFixedPalmDate;

struct Outcome {
    int result;
    std::string out;
    std::string file;
};

Outcome WriteOnce(const ScratchDir& dir, const std::string& name, const std::string* bdb) {
    const std::string input = dir.str("in.bdb");
    if (bdb) WriteFile(input, *bdb);
    ScopedEnv date("SOURCE_DATE_EPOCH", "1700000000");
    PdbWriter writer(name, "DATA", "QARN", input, dir.str("out.pdb"));
    testing::internal::CaptureStdout();
    const int result = writer.Create();
    Outcome o{result, testing::internal::GetCapturedStdout(), ""};
    o.file = Exists(dir.path() / "out.pdb") ? ReadFile(dir.path() / "out.pdb") : "<none>";
    fs::remove(dir.path() / "out.pdb");
    return o;
}

// The database written with the data moved inside the kernel where the system
// can, and through the process's own buffer: both must come out the same.
Outcome Write(const ScratchDir& dir, const std::string& name, const std::string* bdb) {
    const Outcome o = WriteOnce(dir, name, bdb);
    corvane::KernelCopy::ForceBuffers(true);
    const Outcome buffered = WriteOnce(dir, name, bdb);
    corvane::KernelCopy::ForceBuffers(false);
    EXPECT_EQ(buffered.result, o.result);
    EXPECT_EQ(buffered.out, o.out);
    EXPECT_TRUE(buffered.file == o.file) << "the buffered copy wrote another file";
    return o;
}

}  // namespace

TEST(PdbWriter, DemoDatabaseByteForByte) {
    ScratchDir dir;
    const std::string bdb = Bytes(6144, 1);
    const Outcome o = Write(dir, "Demo.pdb", &bdb);
    EXPECT_EQ(o.result, 1);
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

TEST(PdbWriter, EmptyBdbGivesEightyBytes) {
    ScratchDir dir;
    const std::string bdb;
    const Outcome o = Write(dir, "Demo.pdb", &bdb);
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.out, "~Creating PDB Demo.pdb...\n~Done.\n");
    EXPECT_EQ(o.file, ExpectedPdb("Demo.pdb", "", kFixedPalm));
    EXPECT_EQ(o.file.size(), 80u);
}

TEST(PdbWriter, MissingBdbIsReportedTwiceAndFails) {
    ScratchDir dir;
    const Outcome o = Write(dir, "Demo.pdb", nullptr);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.out, "~Input BDB not found.\n~Input BDB not found.\n");
    EXPECT_EQ(o.file, ExpectedPdb("Demo.pdb", "", kFixedPalm));
}

TEST(PdbWriter, OddSizedBdbIsCopiedWithoutRecordsAndFails) {
    ScratchDir dir;
    const std::string bdb = Bytes(5000, 2);
    const Outcome o = Write(dir, "Odd.pdb", &bdb);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.out,
              "~Input BDB size 5000 is not a multiple of 3072 bytes; no records declared.\n"
              "~Creating PDB Odd.pdb...\n3072...\n5000...\n~Done.\n");
    // Only the bytes read follow the gap: nothing uninitialised is written.
    EXPECT_EQ(o.file, ExpectedPdb("Odd.pdb", bdb, kFixedPalm, false));
}

TEST(PdbWriter, ManyRecordsCrossingCopyBlocks) {
    ScratchDir dir;
    const std::string bdb = Bytes(3072 * 130, 3);  // more than two copy blocks
    const Outcome o = Write(dir, "Many.pdb", &bdb);
    EXPECT_EQ(o.result, 1);
    std::string expectedOut = "~Creating PDB Many.pdb...\n";
    for (int i = 1; i <= 130; ++i) expectedOut += std::to_string(3072 * i) + "...\n";
    EXPECT_EQ(o.out, expectedOut + "~Done.\n");
    EXPECT_EQ(o.file, ExpectedPdb("Many.pdb", bdb, kFixedPalm));
}

TEST(PdbWriter, NameFieldKeepsItsTerminator) {
    for (std::size_t length : {30u, 31u, 32u, 40u}) {
        ScratchDir dir;
        const std::string name(length, 'N');
        const std::string bdb = Bytes(3072, 4);
        const Outcome o = Write(dir, name, &bdb);
        EXPECT_EQ(o.result, 1);
        EXPECT_EQ(o.file.substr(0, 32), name.substr(0, 31) + std::string(32 - std::min<std::size_t>(length, 31), '\0'))
            << length;
        EXPECT_EQ(o.out.substr(0, 14 + std::min<std::size_t>(length, 31) + 4),
                  "~Creating PDB " + name.substr(0, 31) + "...\n");
    }
}

TEST(PdbWriter, UnopenableOutputLeavesEverythingAlone) {
    ScratchDir dir;
    const std::string input = dir.str("in.bdb");
    WriteFile(input, Bytes(3072, 5));
    PdbWriter writer("Demo.pdb", "DATA", "QARN", input, dir.str("missing") + Sep() + "out.pdb");
    testing::internal::CaptureStdout();
    EXPECT_EQ(writer.Create(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "~Output PDB path not found.\n");
    EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"in.bdb"});
}

TEST(PdbWriter, BdbThatIsTheOutputIsNeverEmptied) {
    ScratchDir dir;
    const std::string bdb = Bytes(6144, 6);
    WriteFile(dir.path() / "Demo.pdb", bdb);
    for (const std::string& output :
         {dir.str("Demo.pdb"), dir.str() + Sep() + "." + Sep() + "Demo.pdb"}) {
        PdbWriter writer("Demo.pdb", "DATA", "QARN", dir.str("Demo.pdb"), output);
        testing::internal::CaptureStdout();
        EXPECT_EQ(writer.Create(), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "~Source And Destination Cant Be The Same\n");
        EXPECT_EQ(ReadFile(dir.path() / "Demo.pdb"), bdb);
    }
}

TEST(PdbWriter, RecordCountLimit) {
    ScratchDir dir;
    const std::string input = dir.str("in.bdb");
    const std::string output = dir.str("out.pdb");
    ScopedEnv date("SOURCE_DATE_EPOCH", "0");
    {
        // One record too many: refused before the existing output is touched.
        WriteFile(input, "");
        fs::resize_file(input, 3072ull * 65536);
        WriteFile(output, "previous database");
        PdbWriter writer("Big.pdb", "DATA", "QARN", input, output);
        testing::internal::CaptureStdout();
        EXPECT_EQ(writer.Create(), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "~Input BDB " + input +
                      " is too large: a Palm database holds at most 65535 records of 3072 bytes.\n");
        EXPECT_EQ(ReadFile(output), "previous database");
    }
    {
        // The largest database: the count and the last offset need all their bits.
        fs::resize_file(input, 3072ull * 65535);
        PdbWriter writer("Big.pdb", "DATA", "QARN", input, output);
        testing::internal::CaptureStdout();
        EXPECT_EQ(writer.Create(), 1);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("\n201323520...\n~Done.\n"), std::string::npos);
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
