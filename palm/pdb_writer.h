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

// The database of type DATA and creator QARN named `name` (cut to 31 bytes,
// always zero-terminated; the caller cuts it on a character boundary).
class PdbWriter {
public:
    explicit PdbWriter(const std::string& name);

    // The bytes that come before the data: the 78-byte header with the three
    // dates set to `date` (Palm seconds), one 8-byte list entry per record
    // and the two-byte gap. The data of record i starts at
    // HeaderSize(count) + 3072 * i.
    std::string Header(std::uint16_t recordCount, std::uint32_t date) const;
    static std::size_t HeaderSize(std::uint16_t recordCount) { return 80 + 8 * std::size_t(recordCount); }
    // The name as the header holds it.
    const std::string& Name() const { return name_; }

private:
    static void WriteWord(std::string& out, std::uint16_t value);
    static void WriteLong(std::string& out, std::uint32_t value);

    std::string name_;
};

}  // namespace corvane
