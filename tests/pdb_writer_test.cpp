// The Palm database format: header and record list from values.
#include <gtest/gtest.h>

#include "palm/pdb_writer.h"
#include "support.h"

using namespace testsupport;
using corvane::CountRecords;
using corvane::PdbWriter;
using corvane::RecordFit;

namespace {

// Everything before the data, its pieces put together; `pieces` counts them.
std::string Prefix(const std::string& name, std::uint16_t count, std::uint32_t date,
                   std::size_t* pieces = nullptr) {
    PdbWriter writer(name, count, date);
    std::string all, piece;
    std::size_t n = 0;
    while (writer.NextPiece(piece)) {
        EXPECT_LE(piece.size(), 8u * PdbWriter::kListPiece);
        all += piece;
        ++n;
    }
    if (pieces) *pieces = n;
    return all;
}

}  // namespace

TEST(PdbWriter, TwoRecordHeaderByteForByte) {
    const std::string h = Prefix("Demo.pdb", 2, 0x01020304);
    const std::string expected =
        std::string("Demo.pdb") + std::string(24, '\0') +  // name, zero-filled
        std::string("\x80\x00\x00\x01", 4) +               // attributes, version
        std::string("\x01\x02\x03\x04", 4) + std::string("\x01\x02\x03\x04", 4) +
        std::string("\x01\x02\x03\x04", 4) +              // three equal dates
        std::string("\x00\x00\x00\x01", 4) +              // modification number
        std::string(8, '\0') +                            // app info, sort info
        "DATAQARN" + std::string(8, '\0') +               // unique ID seed, next list
        std::string("\x00\x02", 2) +                      // record count
        std::string("\x00\x00\x00\x60\x00\x00\x00\x00", 8) +
        std::string("\x00\x00\x0C\x60\x00\x00\x00\x01", 8) + std::string(2, '\0');
    EXPECT_EQ(h, expected);
    EXPECT_EQ(h.size(), PdbWriter::HeaderSize(2));
    // The same as the tests' own reading of the format.
    EXPECT_EQ(h, ExpectedPdb("Demo.pdb", std::string(6144, 'x'), 0x01020304).substr(0, 96));
}

TEST(PdbWriter, NameAlwaysZeroTerminated) {
    for (std::size_t length : {0u, 30u, 31u, 32u, 40u}) {
        const std::string name(length, 'N');
        const std::string h = Prefix(name, 0, 0);
        const std::size_t kept = std::min<std::size_t>(length, 31);
        EXPECT_EQ(h.substr(0, 32), name.substr(0, kept) + std::string(32 - kept, '\0')) << length;
        EXPECT_EQ(h.size(), 80u);
    }
}

TEST(PdbWriter, LargestRecordListNeedsEveryBit) {
    std::size_t pieces = 0;
    const std::string h = Prefix("Big.pdb", 65535, 0, &pieces);
    ASSERT_EQ(h.size(), 80u + 8u * 65535u);
    // The header, the list in pieces that never hold it whole, the gap.
    EXPECT_EQ(pieces, 2u + (65535u + PdbWriter::kListPiece - 1) / PdbWriter::kListPiece);
    EXPECT_EQ(h.substr(76, 2), "\xFF\xFF");
    EXPECT_EQ(h.substr(78 + 8 * 65534, 8),
              BigEndian(80 + 8 * 65535 + 3072ull * 65534, 4) + BigEndian(65534, 4));
}

TEST(PdbWriter, RecordsFromTheBdbSize) {
    struct Case {
        std::int64_t size;
        RecordFit fit;
        std::uint16_t count;
    };
    const Case cases[] = {
        {0, RecordFit::Whole, 0},
        {3072, RecordFit::Whole, 1},
        {5000, RecordFit::NotMultiple, 0},
        {3072LL * 65535, RecordFit::Whole, 65535},
        {3072LL * 65535 + 1, RecordFit::TooMany, 0},
        {3072LL * 65536, RecordFit::TooMany, 0},
        {1LL << 40, RecordFit::TooMany, 0},
    };
    for (const Case& c : cases) {
        const corvane::RecordCount r = CountRecords(c.size);
        EXPECT_EQ(r.fit, c.fit) << c.size;
        EXPECT_EQ(r.count, c.count) << c.size;
    }
}
