#include "palm/pdb_writer.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>

#include "fileutil/console.h"
#include "fileutil/filecopy.h"
#include "fileutil/system.h"
#include "palm/palm_time.h"

namespace corvane {

namespace {

// "%lld...\n", the progress line of the data copy, appended to `lines`.
void AppendProgress(std::string& lines, long long total) {
    char text[32];
    char* end = std::to_chars(text, text + 24, total).ptr;
    std::memcpy(end, "...\n", 4);
    lines.append(text, static_cast<std::size_t>(end + 4 - text));
}

}  // namespace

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

std::uint32_t PdbWriter::PalmNow() const { return PalmSecondsNow(); }

bool PdbWriter::FlushBlock() {
    if (fill > 0 && !writeFailed && !out.Write(block, fill)) writeFailed = true;
    written += static_cast<std::int64_t>(fill);
    fill = 0;
    return !writeFailed;
}

void PdbWriter::WriteBytes(const void* data, std::size_t count) {
    if (!outOpen) return;
    const char* p = static_cast<const char*>(data);
    while (count > 0) {
        const std::size_t n = std::min(count, kBlockSize - fill);
        std::memcpy(block + fill, p, n);
        fill += n;
        p += n;
        count -= n;
        if (fill == kBlockSize) FlushBlock();
    }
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

int PdbWriter::CountRecords() {
    if (!in.IsOpen()) {
        Say("~Input BDB not found.\n");
        inputFailed = true;
        return 0;
    }
    const std::int64_t size = in.Size();
    if (size % static_cast<std::int64_t>(kRecordSize) != 0) {
        Say("~Input BDB size %lld is not a multiple of %d bytes; no records declared.\n",
            static_cast<long long>(size), static_cast<int>(kRecordSize));
        inputFailed = true;
        return 0;
    }
    return static_cast<int>(size / static_cast<std::int64_t>(kRecordSize));
}

int PdbWriter::CopyRecords() {
    if (!in.IsOpen()) {
        Say("~Input BDB not found.\n");
        return 0;
    }
    Say("~Creating PDB %s...\n", name);
    // Exactly the size measured when the BDB was opened is copied; a BDB that
    // ends early or goes on past it changed while it was read.
    const long long size = in.Size();
    long long total = 0;
    long long reported = 0;
    std::string lines;
    // One progress line per 3072-byte record, with the bytes copied so far;
    // the lines of each step go out in one write.
    auto progress = [&] {
        lines.clear();
        while (reported + static_cast<long long>(kRecordSize) <= total) {
            reported += static_cast<long long>(kRecordSize);
            AppendProgress(lines, reported);
        }
        if (!lines.empty()) Progress(lines.data(), lines.size());
    };
    auto readFailed = [&] {
        // Nothing half-copied is put in place.
        inputUnreadable = true;
        Say("~Input BDB %s could not be read.\n", StoredText(inputPath).c_str());
        return 0;
    };

    // Inside the kernel where the system can: the header goes out first and
    // the data follows without passing through this process.
    bool kernel = KernelCopy::Available();
    KernelCopy mover;
    // Where the data starts in the output, and how far the first block of the
    // buffered copy falls short of a block boundary.
    const long long dataStartOffset = static_cast<long long>(written + fill);
    std::size_t skew = 0;
    if (kernel && !FlushBlock()) return 0;
    while (total < size) {
        const long long want = size - total;
        long long n;
        if (kernel) {
            n = mover.Move(in, out.file(), static_cast<std::size_t>(
                                               std::min<long long>(want, kKernelChunk)));
            if (n == KernelCopy::kUnsupported) {
                // On through the block, its first read cut short so that its
                // writes still end on block boundaries of the output.
                kernel = false;
                skew = static_cast<std::size_t>(
                    (dataStartOffset + total) % static_cast<long long>(kBlockSize));
                continue;
            }
            if (n == KernelCopy::kWriteError) {
                writeFailed = true;
                return 0;
            }
            if (n == KernelCopy::kReadError) return readFailed();
        } else {
            // Through the block: reads go straight into it, so that every
            // write but the last ends on a block boundary of the output.
            const std::size_t end = kBlockSize - skew;
            n = in.Read(block + fill, static_cast<std::size_t>(std::min<long long>(
                                          want, static_cast<long long>(end - fill))));
            if (n < 0) return readFailed();
            fill += static_cast<std::size_t>(n);
            if (fill == end) {
                if (!FlushBlock()) return 0;
                skew = 0;
            }
        }
        if (n == 0) break;
        total += n;
        progress();
    }
    if (!FlushBlock()) return 0;
    // The BDB must end where it ended when it was measured.
    char probe;
    const long long more = total == size ? in.Read(&probe, 1) : 0;
    if (more < 0) return readFailed();
    if (total != size || more > 0) {
        inputChanged = true;
        return 0;
    }
    // And one line for a short last record.
    if (reported < total) {
        lines.clear();
        AppendProgress(lines, total);
        Progress(lines.data(), lines.size());
    }
    return 1;
}

int PdbWriter::Create() {
    writeFailed = false;
    inputFailed = false;
    inputChanged = false;
    inputUnreadable = false;
    // Writing the output would replace the BDB before it is read.
    if (SamePathOrFile(inputPath, outputPath)) {
        Say("~Source And Destination Cant Be The Same\n");
        return 0;
    }
    // The BDB is opened once, and measured on that open, before the output
    // is created, so that one too large for the header's record count is
    // refused without creating anything.
    in.OpenExisting(inputPath);
    if (in.IsOpen() && in.Size() > kMaxRecords * static_cast<std::int64_t>(kRecordSize)) {
        Say("~Input BDB %s is too large: a Palm database holds at most %lld records "
            "of %d bytes.\n",
            StoredText(inputPath).c_str(), static_cast<long long>(kMaxRecords),
            static_cast<int>(kRecordSize));
        in.Close();
        return 0;
    }
    if (!out.Create(outputPath)) {
        Say("~Output PDB path not found.\n");
        in.Close();
        return 0;
    }
    outOpen = true;
    // Not zero-filled: every byte written was put there first. Page-aligned,
    // so that the kernel copies whole pages into it.
    constexpr std::size_t kPage = 4096;
    blockMemory.reset(new char[kBlockSize + kPage]);
    const auto at = reinterpret_cast<std::uintptr_t>(blockMemory.get());
    block = blockMemory.get() + (kPage - at % kPage) % kPage;
    fill = 0;
    written = 0;

    const std::uint32_t count = static_cast<std::uint32_t>(CountRecords());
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
    FlushBlock();
    in.Close();
    outOpen = false;
    blockMemory.reset();
    block = nullptr;

    if (inputUnreadable) {
        out.DiscardReporting();
        return 0;
    }
    if (inputChanged) {
        Say("~Input BDB %s changed while it was read.\n", StoredText(inputPath).c_str());
        out.DiscardReporting();
        return 0;
    }
    if (writeFailed || !out.Commit()) {
        Say("~Output PDB %s could not be written.\n", StoredText(outputPath).c_str());
        out.DiscardReporting();
        return 0;
    }
    if (copied) Say("~Done.\n");
    return copied && !inputFailed ? 1 : 0;
}

}  // namespace corvane
