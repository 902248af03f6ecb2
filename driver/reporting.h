// Messages the two stages share.
#pragma once

#include "files/output_file.h"

namespace corvane {

// Removes the temporary file of `out`, saying so when it could not be.
void DiscardReporting(OutputFile& out);

}  // namespace corvane
