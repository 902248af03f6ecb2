#include "driver/database_stage.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "console/console.h"
#include "driver/reporting.h"
#include "files/kernel_copy.h"
#include "files/output_file.h"
#include "palm/pdb_writer.h"
#include "text/line_text.h"

namespace corvane {

namespace {

enum class CopyResult { Done, ReadError, WriteError, Changed };

// "N...\n", the progress line of the data copy, appended to `lines`.
void AppendProgress(std::string& lines, long long total) {
    char text[24];
    const char* end = std::to_chars(text, text + sizeof text, total).ptr;
    lines.append(text, static_cast<std::size_t>(end - text));
    lines += "...\n";
}

// The output side of the copy: bytes gather in one page-aligned block that is
// written whenever it is full, so that every write but the last ends on a
// block boundary of the output.
class BlockWriter {
public:
    explicit BlockWriter(File& out) : out_(out), block_(kCopyBlockSize) {}

    bool Append(const char* data, std::size_t count) {
        while (count > 0) {
            const std::size_t n = std::min(count, kCopyBlockSize - fill_);
            std::memcpy(block_.data() + fill_, data, n);
            fill_ += n;
            data += n;
            count -= n;
            if (fill_ == kCopyBlockSize && !Flush()) return false;
        }
        return true;
    }
    bool Flush() {
        if (fill_ > 0 && !out_.Write(block_.data(), fill_)) return false;
        written_ += static_cast<long long>(fill_);
        fill_ = 0;
        return true;
    }
    // Room for reads straight into the block, up to `end`.
    char* Free() const { return block_.data() + fill_; }
    std::size_t Fill() const { return fill_; }
    void Filled(std::size_t n) { fill_ += n; }
    // Bytes of the output so far, written or in the block.
    long long Offset() const { return written_ + static_cast<long long>(fill_); }

private:
    File& out_;
    AlignedBlock block_;
    std::size_t fill_ = 0;
    long long written_ = 0;
};

// Writes what comes before the data, piece by piece.
bool WritePrefix(BlockWriter& block, PdbWriter& writer) {
    std::string piece;
    while (writer.NextPiece(piece)) {
        if (!block.Append(piece.data(), piece.size())) return false;
    }
    return true;
}

// Writes what comes before the data, then exactly bdb.Size() bytes of the
// BDB, with one progress line per 3072-byte record (and one for a short last
// record). The data moves inside the kernel where the system can.
CopyResult CopyRecords(File& bdb, File& out, PdbWriter& writer) {
    BlockWriter block(out);
    if (!WritePrefix(block, writer)) return CopyResult::WriteError;

    const long long size = bdb.Size();
    long long total = 0;
    long long reported = 0;
    std::string lines;
    // The lines of each step go out in one write.
    auto progress = [&] {
        lines.clear();
        while (reported + static_cast<long long>(kRecordSize) <= total) {
            reported += static_cast<long long>(kRecordSize);
            AppendProgress(lines, reported);
        }
        if (!lines.empty()) Progress(lines.data(), lines.size());
    };

    bool kernel = KernelCopy::Available();
    KernelCopy mover;
    // Where the data starts in the output, and how far the first block of the
    // buffered copy falls short of a block boundary.
    const long long dataStart = block.Offset();
    std::size_t skew = 0;
    if (kernel && !block.Flush()) return CopyResult::WriteError;
    while (total < size) {
        const long long want = size - total;
        long long n;
        if (kernel) {
            const KernelCopy::Result moved = mover.Move(
                bdb, out,
                static_cast<std::size_t>(std::min<long long>(want, KernelCopy::kChunk)));
            switch (moved.status) {
            case KernelCopy::Status::Unsupported:
                // On through the block, its first read cut short so that its
                // writes still end on block boundaries of the output.
                kernel = false;
                skew = static_cast<std::size_t>((dataStart + total) %
                                                static_cast<long long>(kCopyBlockSize));
                continue;
            case KernelCopy::Status::WriteError:
                return CopyResult::WriteError;
            case KernelCopy::Status::ReadError:
                return CopyResult::ReadError;
            case KernelCopy::Status::Moved:
            case KernelCopy::Status::End:
                break;
            }
            n = static_cast<long long>(moved.bytes);
        } else {
            // Reads go straight into the block.
            const std::size_t end = kCopyBlockSize - skew;
            n = bdb.Read(block.Free(), static_cast<std::size_t>(std::min<long long>(
                                           want, static_cast<long long>(end - block.Fill()))));
            if (n < 0) return CopyResult::ReadError;
            block.Filled(static_cast<std::size_t>(n));
            if (block.Fill() == end) {
                if (!block.Flush()) return CopyResult::WriteError;
                skew = 0;
            }
        }
        if (n == 0) break;
        total += n;
        progress();
    }
    if (!block.Flush()) return CopyResult::WriteError;
    // The BDB must end where it ended when it was measured.
    char probe;
    const long long more = total == size ? bdb.Read(&probe, 1) : 0;
    if (more < 0) return CopyResult::ReadError;
    if (total != size || more > 0) return CopyResult::Changed;
    if (reported < total) {
        lines.clear();
        AppendProgress(lines, total);
        Progress(lines.data(), lines.size());
    }
    return CopyResult::Done;
}

}  // namespace

DatabaseResult DatabaseStage(const std::string& databaseName, const std::string& shownName,
                             BdbInput bdb, const std::string& pdbPath, std::uint32_t date,
                             FileId& written) {
    const std::string shownBdb = ShownText(bdb.path);
    // Refused before anything is created: the previous database stays.
    RecordCount records{RecordFit::Whole, 0};
    if (bdb.opened == File::OpenResult::Opened) {
        records = CountRecords(bdb.file.Size());
        if (records.fit == RecordFit::TooMany) {
            Say("~Input BDB %s is too large: a Palm database holds at most %lld records "
                "of %d bytes.\n",
                shownBdb.c_str(), static_cast<long long>(kMaxRecords),
                static_cast<int>(kRecordSize));
            return DatabaseResult::Failed;
        }
    } else if (bdb.opened == File::OpenResult::Unusable) {
        Say("~Input BDB %s could not be opened.\n", shownBdb.c_str());
        SayReason(bdb.file.Error());
        return DatabaseResult::Failed;
    }

    OutputFile out;
    if (!out.Create(pdbPath)) {
        Say("~Output PDB path not found.\n");
        SayReason(out.Error());
        return DatabaseResult::Failed;
    }
    // No BDB at all is an empty database, as the tool has always made it,
    // and "~Input BDB not found." is said twice, as it always has been: once
    // where the BDB is measured and once where its data would be copied.
    // Callers match the pair.
    const bool found = bdb.opened == File::OpenResult::Opened;
    if (!found) {
        Say("~Input BDB not found.\n");
    } else if (records.fit == RecordFit::NotMultiple) {
        Say("~Input BDB size %lld is not a multiple of %d bytes; no records declared.\n",
            static_cast<long long>(bdb.file.Size()), static_cast<int>(kRecordSize));
    }

    PdbWriter writer(databaseName, records.count, date);
    CopyResult copied;
    if (found) {
        Say("~Creating PDB %s...\n", shownName.c_str());
        copied = CopyRecords(bdb.file, out.file(), writer);
    } else {
        Say("~Input BDB not found.\n");
        BlockWriter block(out.file());
        copied = WritePrefix(block, writer) && block.Flush() ? CopyResult::Done
                                                             : CopyResult::WriteError;
    }
    bdb.file.Close();

    switch (copied) {
    case CopyResult::ReadError:
        Say("~Input BDB %s could not be read.\n", shownBdb.c_str());
        SayReason(bdb.file.Error());
        DiscardReporting(out);
        return DatabaseResult::Failed;
    case CopyResult::Changed:
        Say("~Input BDB %s changed while it was read.\n", shownBdb.c_str());
        DiscardReporting(out);
        return DatabaseResult::Failed;
    case CopyResult::WriteError:
    case CopyResult::Done:
        break;
    }
    written = out.file().Id();
    if (copied == CopyResult::WriteError || !out.Commit()) {
        Say("~Output PDB %s could not be written.\n", ShownText(pdbPath).c_str());
        SayReason(out.Error());
        DiscardReporting(out);
        return DatabaseResult::Failed;
    }
    if (!found) return DatabaseResult::Incomplete;
    Say("~Done.\n");
    return records.fit == RecordFit::Whole ? DatabaseResult::Complete : DatabaseResult::Incomplete;
}

}  // namespace corvane
