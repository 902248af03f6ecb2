// Messages: every line goes to standard output, which the caller reads line
// by line.
#pragma once

#include <cstddef>

namespace corvane {

// Prints a status line and flushes it, so that a caller reading the pipe sees
// it at once. Returns the number of characters printed, as printf does.
int Say(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
// Prints progress lines, already formatted, in one write; they are flushed at
// most every 100 ms.
void Progress(const char* text, std::size_t size);
// Flushes standard output; false when anything printed could not be written.
bool StdoutOk();
// For a process started without standard output at all, where it cannot be
// put on the null device: the messages go nowhere, and that is no failure.
void DiscardOutput();

}  // namespace corvane
