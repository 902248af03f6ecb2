// Standard output as each platform writes it.
#pragma once

#include <cstddef>

namespace corvane {

// Writes whole lines to standard output: on POSIX in writes of at most
// PIPE_BUF bytes (the system's: 4096 on Linux, 512 on macOS and the BSDs and
// in the portable build), each ending on a line end (a single longer line in as few
// writes as it takes), waiting while a non-blocking pipe is full; on
// Windows in one WriteFile, with each "\n" written as "\r\n" as a text
// stream writes it. False when they could not all be written. A process
// started without any standard output writes nowhere, and that is no
// failure.
bool WriteOutputLines(const char* lines, std::size_t size);

}  // namespace corvane
