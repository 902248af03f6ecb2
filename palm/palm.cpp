#include "palm/palm.h"

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace corvane {

const char kIconPlaceholder[21] = "qQarn              .";

namespace {

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool ReadLocalDate(LocalDate& date) {
    std::time_t now = std::time(nullptr);
    if (now == static_cast<std::time_t>(-1)) return false;
    std::tm tm{};
#if defined(_WIN32)
    if (localtime_s(&tm, &now) != 0) return false;
#else
    if (localtime_r(&now, &tm) == nullptr) return false;
#endif
    date = LocalDate{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec};
    return true;
}

// Offset of the first placeholder in p[0, n), or n when there is none.
// Every placeholder holds fourteen spaces, at its offsets 5 to 18, so probing
// every fourteenth byte for a space lands on each occurrence exactly once:
// the probe at k stands for the starts k-18 to k-5, and consecutive probes'
// starts tile the buffer. Only a probe that finds a space costs more.
std::size_t FindPlaceholder(const char* p, std::size_t n) {
    constexpr std::size_t kRunStart = 5;  // the spaces occupy offsets 5..18
    constexpr std::size_t kRunEnd = 18;
    constexpr std::size_t kStride = kRunEnd - kRunStart + 1;
    if (n < kIconPlaceholderSize) return n;
    const std::size_t lastStart = n - kIconPlaceholderSize;
    const std::size_t lastProbe = lastStart + kRunEnd;
    auto tryProbe = [&](std::size_t k) -> std::size_t {
        const std::size_t from = k >= kRunEnd ? k - kRunEnd : 0;
        const std::size_t to = std::min(lastStart, k - kRunStart);
        for (std::size_t s = from; s <= to; ++s) {
            if (p[s] == kIconPlaceholder[0] &&
                std::memcmp(p + s, kIconPlaceholder, kIconPlaceholderSize) == 0) {
                return s;
            }
        }
        return n;
    };
    std::size_t k = kRunStart;
    // Four probes at a time while all four are in range.
    for (; k + 3 * kStride <= lastProbe; k += 4 * kStride) {
        if ((p[k] == ' ') | (p[k + kStride] == ' ') | (p[k + 2 * kStride] == ' ') |
            (p[k + 3 * kStride] == ' ')) {
            for (std::size_t j = 0; j < 4; ++j) {
                if (p[k + j * kStride] != ' ') continue;
                const std::size_t at = tryProbe(k + j * kStride);
                if (at != n) return at;
            }
        }
    }
    for (; k <= lastProbe; k += kStride) {
        if (p[k] != ' ') continue;
        const std::size_t at = tryProbe(k);
        if (at != n) return at;
    }
    return n;
}

// "%lld...\n", the progress line of the data copy.
void ProgressBytes(long long total) {
    char line[32];
    char* end = std::to_chars(line, line + 24, total).ptr;
    std::memcpy(end, "...\n", 4);
    Progress(line, static_cast<std::size_t>(end + 4 - line));
}

// Records read and written per pass of the data copy.
constexpr std::size_t kCopyRecords = 256;

}  // namespace

int DateToPalmSeconds(const LocalDate& date, std::uint32_t& result) {
    if (date.month < 1 || date.month > 12 || date.day < 1 || date.day > 31 ||
        date.hour < 0 || date.hour > 23 || date.minute < 0 || date.minute > 59 ||
        date.second < 0 || date.second > 60) {
        return 0;
    }
    const std::int64_t days = DaysFromCivil(date.year, static_cast<unsigned>(date.month),
                                            static_cast<unsigned>(date.day)) -
                              DaysFromCivil(1904, 1, 1);
    const std::int64_t seconds =
        days * 86400 + date.hour * 3600 + date.minute * 60 + date.second;
    result = static_cast<std::uint32_t>(static_cast<std::uint64_t>(seconds));
    return 1;
}

DateSource ReadSourceDateEpoch(std::uint32_t& palmSeconds) {
    const char* text = std::getenv("SOURCE_DATE_EPOCH");
    if (text == nullptr) return DateSource::Clock;
    // Decimal digits only, and a time a 32-bit Palm date can hold.
    const std::int64_t limit = 0xFFFFFFFFLL - kPalmToUnixSeconds;
    std::int64_t value = 0;
    if (*text == '\0') return DateSource::Malformed;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return DateSource::Malformed;
        value = value * 10 + (*p - '0');
        if (value > limit) return DateSource::Malformed;
    }
    palmSeconds = static_cast<std::uint32_t>(value + kPalmToUnixSeconds);
    return DateSource::Fixed;
}

PdbWriter::PdbWriter(const std::string& name_, const std::string& type_,
                     const std::string& creator_, const std::string& inputPath_,
                     const std::string& outputPath_)
    : inputPath(inputPath_), outputPath(outputPath_) {
    SetDefaults();
    // A Palm database name is zero-terminated within its 32 bytes.
    std::memcpy(name, name_.data(), std::min(name_.size(), sizeof name - 1));
    std::memset(type, 0, sizeof type);
    std::memset(creator, 0, sizeof creator);
    std::memcpy(type, type_.data(), std::min(type_.size(), sizeof type));
    std::memcpy(creator, creator_.data(), std::min(creator_.size(), sizeof creator));
}

void PdbWriter::SetDefaults() {
    std::memset(name, 0, sizeof name);
    attributes = 0x8000;
    version = 1;
    modificationNumber = 1;
    appInfoID = 0;
    sortInfoID = 0;
    uniqueIDSeed = 0;
}

std::uint32_t PdbWriter::PalmNow() const {
    std::uint32_t seconds = 0;
    if (ReadSourceDateEpoch(seconds) == DateSource::Fixed) return seconds;
    LocalDate date{};
    if (!ReadLocalDate(date) || !DateToPalmSeconds(date, seconds)) return 0;
    return seconds;
}

void PdbWriter::WriteBytes(const void* data, std::size_t count) {
    if (!out || count == 0) return;
    if (std::fwrite(data, 1, count, out.get()) != count) writeFailed = true;
}

void PdbWriter::WriteByte(std::uint8_t value) { WriteBytes(&value, 1); }

void PdbWriter::WriteWord(std::uint16_t value) {
    const unsigned char b[2] = {static_cast<unsigned char>(value >> 8),
                                static_cast<unsigned char>(value)};
    WriteBytes(b, 2);
}

void PdbWriter::WriteLong(std::uint32_t value) {
    const unsigned char b[4] = {
        static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
        static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
    WriteBytes(b, 4);
}

std::int64_t PdbWriter::MeasureInput() const {
    FileHandle in = OpenInput(inputPath);
    if (!in) return kNotFound;
    const std::int64_t size = StreamLength(in.get());
    return size < 0 ? kUnreadable : size;
}

int PdbWriter::RecordsIn(std::int64_t size) {
    if (size == kNotFound) {
        Say("~Input BDB not found.\n");
        inputFailed = true;
        return 0;
    }
    if (size == kUnreadable) {
        Say("~Input BDB %s could not be read.\n", inputPath.c_str());
        inputFailed = true;
        return 0;
    }
    if (size % static_cast<std::int64_t>(kRecordSize) != 0) {
        Say("~Input BDB size %lld is not a multiple of %d bytes; no records declared.\n",
            static_cast<long long>(size), static_cast<int>(kRecordSize));
        inputFailed = true;
        return 0;
    }
    return static_cast<int>(size / static_cast<std::int64_t>(kRecordSize));
}

int PdbWriter::CountRecords() { return RecordsIn(MeasureInput()); }

int PdbWriter::CopyRecords() {
    FileHandle in = OpenInput(inputPath);
    if (!in) {
        Say("~Input BDB not found.\n");
        return 0;
    }
    Say("~Creating PDB %s...\n", name);
    // One progress line per 3072-byte record, with the bytes copied so far,
    // and one for a short last record.
    long long total = 0;
    long long reported = 0;
    const CopyStatus status =
        CopyStream(in.get(), out.get(), kRecordSize * kCopyRecords, [&](std::size_t n) {
            total += static_cast<long long>(n);
            while (reported + static_cast<long long>(kRecordSize) <= total) {
                reported += static_cast<long long>(kRecordSize);
                ProgressBytes(reported);
            }
        });
    if (reported < total) ProgressBytes(total);
    in.reset();
    if (status == CopyStatus::WriteError) {
        writeFailed = true;
        return 0;
    }
    if (status == CopyStatus::ReadError) {
        Say("~Input BDB %s could not be read.\n", inputPath.c_str());
        return 0;
    }
    Say("~Done.\n");
    return 1;
}

int PdbWriter::Create() {
    writeFailed = false;
    inputFailed = false;
    // Creating the output would empty the BDB before it is read.
    if (inputPath == outputPath || SameFile(inputPath, outputPath)) {
        Say("~Source And Destination Cant Be The Same\n");
        return 0;
    }
    // The BDB is measured before the output is touched, so that one too large
    // for the header's record count never empties an existing database; what
    // else the measure found is reported once the output is open.
    const std::int64_t size = MeasureInput();
    if (size > kMaxRecords * static_cast<std::int64_t>(kRecordSize)) {
        Say("~Input BDB %s is too large: a Palm database holds at most %lld records "
            "of %d bytes.\n",
            inputPath.c_str(), static_cast<long long>(kMaxRecords),
            static_cast<int>(kRecordSize));
        return 0;
    }

    out = OpenOutput(outputPath);
    if (!out) {
        Say("~Output PDB path not found.\n");
        return 0;
    }
    const std::uint32_t count = static_cast<std::uint32_t>(RecordsIn(size));
    const std::uint32_t dataStart = 80 + 8 * count;

    WriteBytes(name, sizeof name);
    WriteWord(attributes);
    WriteWord(version);
    const std::uint32_t now = PalmNow();
    WriteLong(now);  // creation
    WriteLong(now);  // modification
    WriteLong(now);  // last backup
    WriteLong(modificationNumber);
    WriteLong(appInfoID);
    WriteLong(sortInfoID);
    WriteBytes(type, sizeof type);
    WriteBytes(creator, sizeof creator);
    WriteLong(uniqueIDSeed);
    WriteLong(0);  // next record list
    WriteWord(static_cast<std::uint16_t>(count));
    for (std::uint32_t i = 0; i < count; ++i) {
        WriteLong(dataStart + static_cast<std::uint32_t>(kRecordSize) * i);
        // Record attributes 0, then the unique ID, 24 bits big-endian.
        const unsigned char idField[4] = {0, static_cast<unsigned char>(i >> 16),
                                          static_cast<unsigned char>(i >> 8),
                                          static_cast<unsigned char>(i)};
        WriteBytes(idField, sizeof idField);
    }
    WriteWord(0);  // gap

    const int copied = CopyRecords();
    const bool closed = CloseFile(out);
    if (writeFailed || !closed) {
        Say("~Output PDB %s could not be written.\n", outputPath.c_str());
        RemoveFile(outputPath);
        return 0;
    }
    return copied && !inputFailed ? 1 : 0;
}

int StampIconName(const char* fileName, const char* iconName, std::size_t bufferSize) {
    if (iconName == nullptr) {
        Say("~IconName Cant Be Empty\n");
        return 0;
    }
    if (fileName == nullptr) {
        Say("~FileName Cant Be Empty\n");
        return 0;
    }
    FileHandle file = OpenInput(fileName, "r+b");
    if (!file) {
        Say("~Prcfile %s Cant Be Found\n", fileName);
        return 0;
    }

    // The name and its zero byte, never longer than the placeholder.
    char stamp[kIconPlaceholderSize] = {};
    const std::size_t stampSize =
        std::min(std::strlen(iconName), kIconPlaceholderSize - 1) + 1;
    std::memcpy(stamp, iconName, stampSize - 1);

    constexpr std::size_t kCarry = kIconPlaceholderSize - 1;
    bufferSize = std::max<std::size_t>(bufferSize, 64);
    std::vector<char> buffer(kCarry + bufferSize);
    std::size_t kept = 0;     // bytes carried over from the previous block
    std::int64_t base = 0;    // file offset of buffer[0]
    std::int64_t readPos = 0; // file offset of the next read
    bool writeFailed = false;
    bool readFailed = false;

    for (;;) {
        const std::size_t n = std::fread(buffer.data() + kept, 1, bufferSize, file.get());
        if (n < bufferSize && std::ferror(file.get())) readFailed = true;
        if (n == 0) break;
        readPos += static_cast<std::int64_t>(n);
        const std::size_t avail = kept + n;
        const char* const begin = buffer.data();
        std::size_t pos = 0;  // scanning resumes here, after the last occurrence
        bool wrote = false;
        for (;;) {
            const std::size_t at = pos + FindPlaceholder(begin + pos, avail - pos);
            if (at == avail) break;
            const std::int64_t offset = base + static_cast<std::int64_t>(at);
            // Flushed before it is reported, so that "found at" means written.
            if (!SeekTo(file.get(), offset) ||
                std::fwrite(stamp, 1, stampSize, file.get()) != stampSize ||
                std::fflush(file.get()) != 0) {
                writeFailed = true;
                break;
            }
            wrote = true;
            Say("found at %lld\n", static_cast<long long>(offset + kCarry));
            pos = at + kIconPlaceholderSize;
        }
        if (writeFailed) break;
        // Reading resumes where it stopped (a write moved the position).
        if (wrote && !SeekTo(file.get(), readPos)) {
            writeFailed = true;
            break;
        }
        if (readFailed || n < bufferSize) break;
        // Keep the tail that may start an occurrence straddling the blocks.
        const std::size_t from = std::max(pos, avail > kCarry ? avail - kCarry : 0);
        kept = avail - from;
        std::memmove(buffer.data(), buffer.data() + from, kept);
        base += static_cast<std::int64_t>(from);
    }

    if (readFailed && !writeFailed) {
        file.reset();
        Say("~Prcfile %s could not be read.\n", fileName);
        return 0;
    }
    if (!CloseFile(file) || writeFailed) {
        Say("~Prcfile %s could not be written.\n", fileName);
        return 0;
    }
    return 1;
}

}  // namespace corvane
