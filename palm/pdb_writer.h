// The Palm database format: the header and record list of a .pdb whose
// records are the 3072-byte blocks of a BDB file. Values in, bytes out: no
// files, no messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace corvane {

constexpr std::size_t kRecordSize = 3072;
// The Palm header's record count is an unsigned 16-bit number.
constexpr std::int64_t kMaxRecords = 65535;
// A Palm database name is at most 31 bytes and its zero byte.
constexpr std::size_t kDatabaseNameLength = 31;

// How the BDB's bytes become records.
enum class RecordFit {
    Whole,        // a whole number of records: each becomes one
    NotMultiple,  // a size that is not a multiple of 3072: no records declared
    TooMany,      // more records than the header can count
};
struct RecordCount {
    RecordFit fit;
    std::uint16_t count;  // records declared in the header
};
RecordCount CountRecords(std::int64_t bdbSize);

// The bytes before the data of the database of type DATA and creator QARN
// named `name` (cut to 31 bytes, always zero-terminated; the caller cuts it
// on a character boundary), given in pieces so that a long record list is
// never held whole: the 78-byte header with the three dates set to `date`
// (Palm seconds), then the record list, one 8-byte entry per record and at
// most kListPiece entries a piece, then the two-byte gap. The data of record
// i starts at HeaderSize(recordCount) + 3072 * i.
class PdbWriter {
public:
    static constexpr std::uint32_t kListPiece = 4096;

    PdbWriter(const std::string& name, std::uint16_t recordCount, std::uint32_t date);

    // Puts the next piece in `piece`; false, with `piece` empty, once every
    // piece has been given.
    bool NextPiece(std::string& piece);

    static std::size_t HeaderSize(std::uint16_t recordCount) { return 80 + 8 * std::size_t(recordCount); }

private:
    static void WriteWord(std::string& out, std::uint16_t value);
    static void WriteLong(std::string& out, std::uint32_t value);

    enum class Next { Header, List, Gap, Nothing };
    std::string name_;
    std::uint16_t recordCount_;
    std::uint32_t date_;
    Next next_ = Next::Header;
    std::uint32_t listed_ = 0;  // list entries given so far
};

}  // namespace corvane
