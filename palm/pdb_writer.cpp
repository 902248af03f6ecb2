#include "palm/pdb_writer.h"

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
    if (bdbSize > kMaxRecords * record) return {RecordFit::TooMany, 0};
    if (bdbSize % record != 0) return {RecordFit::NotMultiple, 0};
    return {RecordFit::Whole, static_cast<std::uint16_t>(bdbSize / record)};
}

PdbWriter::PdbWriter(const std::string& name)
    : name_(name.substr(0, kDatabaseNameLength)) {}

void PdbWriter::WriteWord(std::string& out, std::uint16_t value) {
    out += static_cast<char>(value >> 8);
    out += static_cast<char>(value & 0xFF);
}

void PdbWriter::WriteLong(std::string& out, std::uint32_t value) {
    WriteWord(out, static_cast<std::uint16_t>(value >> 16));
    WriteWord(out, static_cast<std::uint16_t>(value & 0xFFFF));
}

std::string PdbWriter::Header(std::uint16_t recordCount, std::uint32_t date) const {
    std::string out;
    out.reserve(HeaderSize(recordCount));
    out += name_;
    out.append(32 - name_.size(), '\0');
    WriteWord(out, kAttributes);
    WriteWord(out, kVersion);
    WriteLong(out, date);  // creation
    WriteLong(out, date);  // modification
    WriteLong(out, date);  // last backup
    WriteLong(out, kModificationNumber);
    WriteLong(out, 0);  // appInfoID
    WriteLong(out, 0);  // sortInfoID
    out.append(kType, 4);
    out.append(kCreator, 4);
    WriteLong(out, 0);  // uniqueIDSeed
    WriteLong(out, 0);  // next record list
    WriteWord(out, recordCount);
    const std::uint32_t dataStart = static_cast<std::uint32_t>(HeaderSize(recordCount));
    for (std::uint32_t i = 0; i < recordCount; ++i) {
        WriteLong(out, dataStart + static_cast<std::uint32_t>(kRecordSize) * i);
        // Record attributes 0, then the unique ID, 24 bits big-endian.
        WriteLong(out, i);
    }
    WriteWord(out, 0);  // gap
    return out;
}

}  // namespace corvane
