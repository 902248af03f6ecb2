// Messages: every line goes to standard output, which the caller reads line
// by line. Each write holds whole lines only, so that the lines of runs that
// share one output (a build log, a pipe) never mix.
#pragma once

#include <cstddef>

namespace corvane {

// Prints a status line at once, after any progress lines still waiting, so
// that a caller reading the pipe sees it immediately. Returns the number of
// characters printed, as printf does.
int Say(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
// Prints a fixed status line without allocating anything: for the last
// words of a run that has run out of memory.
void SayFixed(const char* text);
// Prints progress lines, already formatted and whole: they wait in a batch
// that goes out about every 100 ms, or once it holds a pipe's worth.
void Progress(const char* text, std::size_t size);
// Writes out what waits; false when anything printed could not be written.
bool StdoutOk();
// For a process started without standard output at all, where it cannot be
// put on the null device: the messages go nowhere, and that is no failure.
void DiscardOutput();

}  // namespace corvane
