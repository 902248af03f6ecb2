// Names for the temporary files outputs are written under.
#pragma once

#include <string>

namespace corvane {

// A name for a new temporary file: ".corvane-" and six lower-case letters or
// digits (file systems that ignore case see as many names), different at each
// call and in each process. A collision only costs another try, since the
// file is created exclusively.
std::string TemporaryFileName();

}  // namespace corvane
