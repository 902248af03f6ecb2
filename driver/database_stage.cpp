#include "driver/database_stage.h"

#include <charconv>

#include "console/console.h"
#include "driver/reporting.h"
#include "files/copy.h"
#include "files/output_file.h"
#include "palm/pdb_writer.h"
#include "text/line_text.h"

namespace corvane {

namespace {

// "N...\n", the progress line of the data copy, appended to `lines`.
void AppendProgress(std::string& lines, long long total) {
    char text[24];
    const char* end = std::to_chars(text, text + sizeof text, total).ptr;
    lines.append(text, static_cast<std::size_t>(end - text));
    lines += "...\n";
}

// Writes what comes before the data, piece by piece.
bool WritePrefix(BlockWriter& block, PdbWriter& writer) {
    std::string piece;
    while (writer.NextPiece(piece)) {
        if (!block.Append(piece.data(), piece.size())) return false;
    }
    return true;
}

// Writes what comes before the data, then the BDB's bytes, with one progress
// line per 3072-byte record (and one for a short last record).
CopyResult CopyRecords(File& bdb, File& out, PdbWriter& writer, const CopyOptions& options) {
    BlockWriter block(out);
    if (!WritePrefix(block, writer)) return CopyResult::WriteError;
    long long reported = 0;
    std::string lines;
    // The lines of each step go out in one write.
    const auto progress = [&](long long total) {
        lines.clear();
        while (reported + static_cast<long long>(kRecordSize) <= total) {
            reported += static_cast<long long>(kRecordSize);
            AppendProgress(lines, reported);
        }
        if (!lines.empty()) Progress(lines.data(), lines.size());
    };
    const CopyResult copied = CopyInto(bdb, block, progress, options);
    if (copied == CopyResult::Done && reported < bdb.Size()) {
        lines.clear();
        AppendProgress(lines, bdb.Size());
        Progress(lines.data(), lines.size());
    }
    return copied;
}

}  // namespace

DatabaseResult DatabaseStage(const std::string& databaseName, const std::string& shownName,
                             BdbInput bdb, const std::string& pdbPath, std::uint32_t date,
                             FileId& written, const DatabaseOptions& options) {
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

    OutputFile out(options.sync);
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
        copied = CopyRecords(bdb.file, out.file(), writer, options.copy);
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
    const FileId id = out.file().Id();  // asked while it is open
    if (copied == CopyResult::WriteError || !out.Commit()) {
        Say("~Output PDB %s could not be written.\n", ShownText(pdbPath).c_str());
        SayReason(out.Error());
        DiscardReporting(out);
        return DatabaseResult::Failed;
    }
    written = id;
    if (!found) return DatabaseResult::Incomplete;
    Say("~Done.\n");
    return records.fit == RecordFit::Whole ? DatabaseResult::Complete : DatabaseResult::Incomplete;
}

}  // namespace corvane
