// Palm output files: the database writer and the application-name stamping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fileutil/fileutil.h"

namespace corvane {

constexpr std::size_t kRecordSize = 3072;
// The Palm header's record count is an unsigned 16-bit number.
constexpr std::int64_t kMaxRecords = 65535;
// Seconds from 1904-01-01 (Palm epoch) to 1970-01-01 (Unix epoch).
constexpr std::int64_t kPalmToUnixSeconds = 2082844800;

// A local wall-clock time, broken down.
struct LocalDate {
    int year;
    int month;   // 1-12
    int day;     // 1-31
    int hour;    // 0-23
    int minute;  // 0-59
    int second;  // 0-60
};

// Converts `date` to Palm seconds (seconds since 1904-01-01 00:00:00 in the
// same local time), exactly, kept to 32 bits as the header stores it.
// Returns 1, or 0 when a field is out of range.
int DateToPalmSeconds(const LocalDate& date, std::uint32_t& result);

// The time the database header carries: SOURCE_DATE_EPOCH (seconds since
// 1970 UTC) when set, for byte-identical output across runs; the local
// wall-clock time otherwise.
enum class DateSource { Clock, Fixed, Malformed };
DateSource ReadSourceDateEpoch(std::uint32_t& palmSeconds);

class PdbWriter {
public:
    PdbWriter(const std::string& name, const std::string& type, const std::string& creator,
              const std::string& inputPath, const std::string& outputPath);

    void SetDefaults();
    // Writes the whole .pdb file. 1 when the database was written with every
    // byte of the BDB file as whole records; 0 after any reported failure.
    int Create();
    // Number of 3072-byte records in the BDB file, 0 when it has none usable.
    int CountRecords();
    // Appends the BDB data to the open output. 1 done, 0 on a failure.
    int CopyRecords();

    void WriteWord(std::uint16_t value);
    void WriteLong(std::uint32_t value);
    void WriteByte(std::uint8_t value);
    void WriteBytes(const void* data, std::size_t count);

    std::uint32_t PalmNow() const;

private:
    // Size of the BDB file in bytes; kNotFound when it cannot be opened,
    // kUnreadable when it cannot be measured.
    static constexpr std::int64_t kNotFound = -1;
    static constexpr std::int64_t kUnreadable = -2;
    std::int64_t MeasureInput() const;
    // The record count of a BDB of `size` bytes, reporting why there is none.
    int RecordsIn(std::int64_t size);

    char name[32];
    char type[4];
    char creator[4];
    std::uint16_t attributes;
    std::uint16_t version;
    std::uint32_t modificationNumber;
    std::uint32_t appInfoID;
    std::uint32_t sortInfoID;
    std::string inputPath;
    std::string outputPath;
    std::uint32_t uniqueIDSeed;
    FileHandle out;
    bool writeFailed = false;
    bool inputFailed = false;
};

// The 20-byte application-name placeholder of the PRC template.
extern const char kIconPlaceholder[21];
constexpr std::size_t kIconPlaceholderSize = 20;

// Overwrites every application-name placeholder in `fileName`, in place, with
// `iconName` and its zero byte (a name of 20 bytes or more is cut to 19, so it
// never runs past the placeholder), printing "found at %d\n" with the offset
// of each occurrence's last byte. 1 when the file was processed, 0 when it was
// refused or could not be read or written. `bufferSize` is the size of the
// blocks the file is scanned in (at least 64 bytes).
int StampIconName(const char* fileName, const char* iconName,
                  std::size_t bufferSize = std::size_t(256) << 10);

}  // namespace corvane
