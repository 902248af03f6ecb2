#include "driver/application_stage.h"

#include <charconv>
#include <cstddef>

#include "console/console.h"
#include "driver/reporting.h"
#include "files/output_file.h"
#include "palm/stamp.h"
#include "text/line_text.h"

namespace corvane {

namespace {
// A clone is read past the cache in pieces this large: fewer, larger reads
// cost the process less than the copy's 256 KiB blocks would.
constexpr std::size_t kCloneScanBlock = std::size_t(1) << 20;

void SayStage(const std::string& shownName) {
    Say("~Creating palm application %s.prc...\r\n", shownName.c_str());
}

// Says the stage's first line and writes the application, or says what
// failed.
bool WriteApplication(const std::string& shownName, const std::string& stamp,
                      TemplateInput tmpl, const std::string& prcPath,
                      const ApplicationOptions& options) {
    const std::string shownTemplate = ShownText(tmpl.path);
    OutputFile out(options.sync);
    // The temporary file first, then the line, as the database stage does:
    // once a caller sees the line, a kill finds the file already due for
    // removal (Windows), never in the instant of its creation.
    const bool created = out.Create(prcPath);
    SayStage(shownName);
    if (!created) {
        Say("~Cant Copy %s To %s\n", shownTemplate.c_str(), ShownText(prcPath).c_str());
        SayReason(out.Error());
        return false;
    }
    // Printed as progress, in batches: a template may hold a great many
    // placeholders.
    const auto found = [](std::int64_t offset) {
        char line[48] = "found at ";
        char* end = std::to_chars(line + 9, line + 40, static_cast<long long>(offset)).ptr;
        *end++ = '\n';
        Progress(line, static_cast<std::size_t>(end - line));
    };
    // Where the file system clones, the temporary file becomes a clone of
    // the template (the run's snapshot of it, sharing its blocks) and is
    // stamped in place; elsewhere the template is copied and stamped on the
    // way. The same bytes and messages either way. The snapshot is taken
    // after the database stage: a template written to since the run opened
    // it (its size or times moved) is refused, as the copy refuses one
    // written to while it reads it.
    const bool cloned = options.clone && out.file().CloneFrom(tmpl.file);
    StampCopyResult result;
    if (cloned) {
        result = out.file().Size() == tmpl.file.Size() && !tmpl.file.ChangedSinceOpened()
                     ? StampInPlace(out.file(), tmpl.file.Size(), stamp, found, kCloneScanBlock)
                     : StampCopyResult::Changed;
    } else {
        result = StampingCopy(tmpl.file, out.file(), stamp, found);
    }
    switch (result) {
    case StampCopyResult::Done:
        if (out.Commit()) return true;
        break;
    case StampCopyResult::ReadError:
        // What was read is the clone where there is one: its name and its
        // reason, not the template's.
        if (cloned) {
            Say("~Temporary file %s could not be read.\n", ShownText(out.TemporaryPath()).c_str());
            SayReason(out.Error());
        } else {
            Say("~Prcfile %s could not be read.\n", shownTemplate.c_str());
            SayReason(tmpl.file.Error());
        }
        DiscardReporting(out);
        return false;
    case StampCopyResult::Changed:
        Say("~Prcfile %s changed while it was read.\n", shownTemplate.c_str());
        DiscardReporting(out);
        return false;
    case StampCopyResult::WriteError:
        break;
    }
    Say("~Cant Copy %s To %s\n", shownTemplate.c_str(), ShownText(prcPath).c_str());
    SayReason(out.Error());
    DiscardReporting(out);
    return false;
}

}  // namespace

bool ApplicationStage(const std::string& shownName, const std::string& stamp,
                      TemplateInput tmpl, const std::string& prcPath,
                      const FileId& databaseWritten, const ApplicationOptions& options) {
    switch (tmpl.opened) {
    case File::OpenResult::Opened:
        break;
    case File::OpenResult::NotFound:
        SayStage(shownName);
        // A template that did not exist when the run began may be the
        // database this run has just written, under another spelling.
        if (SameId(IdOfPath(tmpl.path), databaseWritten)) {
            Say("~Source And Destination Cant Be The Same\n");
        } else {
            Say("~Prcfile %s Cant Be Found\n", ShownText(tmpl.path).c_str());
        }
        return false;
    case File::OpenResult::Unusable:
        SayStage(shownName);
        Say("~Prcfile %s could not be opened.\n", ShownText(tmpl.path).c_str());
        SayReason(tmpl.file.Error());
        return false;
    }
    // Once the template is open, the stage ends with this line, written or not.
    const bool written = WriteApplication(shownName, stamp, tmpl, prcPath, options);
    Say("~Done.\r\n");
    return written;
}

}  // namespace corvane
