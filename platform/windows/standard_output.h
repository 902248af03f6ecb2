// Between the Windows process set-up and standard output.
#pragma once

namespace corvane {

// For a process started without standard output at all, where it cannot be
// put on the null device: the messages go nowhere, and that is no failure.
void DiscardStandardOutput();

}  // namespace corvane
