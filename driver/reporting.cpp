/*
 * Prints the reason line that follows a failure message, and turns the outcome of discarding a
 * temporary file into messages.
 */
#include "driver/reporting.h"

#include <string>

#include "console/console.h"
#include "text/line_text.h"

namespace corvane {

void SayReason(SystemError error) {
    if (error == 0) return;
    Say("~Reason: %s\n", ShownText(SystemErrorText(error)).c_str());
}

void DiscardReporting(OutputFile& out) {
    // Read before Discard, so the messages below do not depend on what Discard leaves in `out`.
    const std::string path = out.TemporaryPath();
    switch (out.Discard()) {
    case OutputFile::Left::Nothing:
        break;
    case OutputFile::Left::AtItsPath:
        Say("~Temporary file %s could not be removed.\n", ShownText(path).c_str());
        SayReason(out.Error());
        break;
    case OutputFile::Left::Elsewhere:
        Say("~Temporary file %s could not be removed: the destination folder was moved.\n",
            ShownText(path).c_str());
        break;
    }
}

}  // namespace corvane
