// Messages the two stages share.
#pragma once

#include "files/output_file.h"
#include "platform/errors.h"

namespace corvane {

// The line after a failure that says what the system gave as its reason
// ("~Reason: Permission denied"); nothing when it gave none.
void SayReason(SystemError error);

// Removes the temporary file of `out`, saying so (and why) when it could not
// be.
void DiscardReporting(OutputFile& out);

}  // namespace corvane
