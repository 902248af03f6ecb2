#include "driver/application_stage.h"

#include "fileutil/console.h"
#include "fileutil/file.h"
#include "fileutil/system.h"
#include "palm/stamp.h"

namespace corvane {

int ApplicationStage(const std::string& shownName, const std::string& stamp,
                     const std::string& templatePath, const std::string& finalPath) {
    Say("~Creating palm application %s.prc...\r\n", shownName.c_str());
    const std::string shownTemplate = StoredText(templatePath);

    // The template is checked before anything is created.
    File in;
    if (!in.OpenExisting(templatePath)) {
        Say("~Prcfile %s Cant Be Found\n", shownTemplate.c_str());
        return 0;
    }
    int ok = 1;
    OutputFile out;
    if (!out.Create(finalPath)) {
        ok = 0;
    } else {
        switch (StampingCopy(in, out.file(), stamp)) {
        case StampCopyResult::Done:
            if (!out.Commit()) ok = 0;
            break;
        case StampCopyResult::ReadError:
            Say("~Prcfile %s could not be read.\n", shownTemplate.c_str());
            out.DiscardReporting();
            Say("~Done.\r\n");
            return 0;
        case StampCopyResult::Changed:
            Say("~Prcfile %s changed while it was read.\n", shownTemplate.c_str());
            out.DiscardReporting();
            Say("~Done.\r\n");
            return 0;
        case StampCopyResult::WriteError:
            ok = 0;
            break;
        }
    }
    if (!ok) {
        Say("~Cant Copy %s To %s\n", shownTemplate.c_str(), StoredText(finalPath).c_str());
        out.DiscardReporting();
    }
    Say("~Done.\r\n");
    return ok;
}

}  // namespace corvane
