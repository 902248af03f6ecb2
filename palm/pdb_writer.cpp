/*
 * Builds, in memory, the bytes that precede the record data in a Palm database. CountRecords turns
 * a byte count into the 16-bit record count that the constructor takes. Successive NextPiece calls
 * then move one way through header, record list and gap, each replacing the caller's string, so a
 * PdbWriter yields its sequence once.
 */
#include "palm/pdb_writer.h"

#include <algorithm>

namespace corvane {

namespace {
// The header's fixed values.
constexpr std::uint16_t kAttributes = 0x8000;
constexpr std::uint16_t kVersion = 1;
constexpr std::uint32_t kModificationNumber = 1;
constexpr char kType[] = "DATA";
constexpr char kCreator[] = "QARN";
}  // namespace

RecordCount CountRecords(std::int64_t bdbSize) {
    const std::int64_t record = static_cast<std::int64_t>(kRecordSize);
    // Tested first, so an oversized input reports TooMany even when it is no multiple, and the
    // cast below fits 16 bits. Size 0 is Whole with count 0.
    if (bdbSize > kMaxRecords * record) return {RecordFit::TooMany, 0};
    if (bdbSize % record != 0) return {RecordFit::NotMultiple, 0};
    return {RecordFit::Whole, static_cast<std::uint16_t>(bdbSize / record)};
}

PdbWriter::PdbWriter(const std::string& name, std::uint16_t recordCount, std::uint32_t date)
    : name_(name.substr(0, kDatabaseNameLength)), recordCount_(recordCount), date_(date) {}

void PdbWriter::WriteWord(std::string& out, std::uint16_t value) {
    // High byte first, whatever the host's byte order.
    out += static_cast<char>(value >> 8);
    out += static_cast<char>(value & 0xFF);
}

void PdbWriter::WriteLong(std::string& out, std::uint32_t value) {
    WriteWord(out, static_cast<std::uint16_t>(value >> 16));
    WriteWord(out, static_cast<std::uint16_t>(value & 0xFFFF));
}

bool PdbWriter::NextPiece(std::string& piece) {
    piece.clear();
    switch (next_) {
    case Next::Header:
        piece += name_;
        // The constructor's cut to 31 bytes leaves at least one zero here and keeps the
        // subtraction from wrapping.
        piece.append(32 - name_.size(), '\0');
        WriteWord(piece, kAttributes);
        WriteWord(piece, kVersion);
        WriteLong(piece, date_);  // creation
        WriteLong(piece, date_);  // modification
        WriteLong(piece, date_);  // last backup
        WriteLong(piece, kModificationNumber);
        WriteLong(piece, 0);  // appInfoID
        WriteLong(piece, 0);  // sortInfoID
        // Length 4 leaves out the literal's terminating zero.
        piece.append(kType, 4);
        piece.append(kCreator, 4);
        WriteLong(piece, 0);  // uniqueIDSeed
        WriteLong(piece, 0);  // next record list
        WriteWord(piece, recordCount_);
        next_ = recordCount_ > 0 ? Next::List : Next::Gap;
        return true;
    case Next::List: {
        const std::uint32_t dataStart = static_cast<std::uint32_t>(HeaderSize(recordCount_));
        // listed_ persists between calls: 5000 records give pieces of 4096 and 904 entries.
        const std::uint32_t end = std::min<std::uint32_t>(recordCount_, listed_ + kListPiece);
        piece.reserve(8 * std::size_t(end - listed_));
        for (; listed_ < end; ++listed_) {
            // With two records dataStart is 96, so the offsets are 96 and 3168.
            WriteLong(piece, dataStart + static_cast<std::uint32_t>(kRecordSize) * listed_);
            // Record attributes 0, then the unique ID, 24 bits big-endian.
            WriteLong(piece, listed_);
        }
        if (listed_ == recordCount_) next_ = Next::Gap;
        return true;
    }
    case Next::Gap:
        // These two bytes complete HeaderSize: 78 + 8 per record + 2.
        WriteWord(piece, 0);
        next_ = Next::Nothing;
        return true;
    case Next::Nothing:
        break;
    }
    return false;
}

}  // namespace corvane
