// Messages: every line goes to standard output, which the caller reads line
// by line. Each write holds whole lines only, so that the lines of runs that
// share one output (a build log, a pipe) never mix. Nothing else in the
// program writes to standard output.
#pragma once

#include <cstddef>
#include <string>

namespace corvane {

// Prints a status line at once, after any progress lines still waiting, so
// that a caller reading the pipe sees it immediately.
void Say(const char* format, ...)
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

// Where the console's lines can go in place of standard output: for running
// one part of the program and reading what it said.
class LineSink {
public:
    // Whole lines, byte for byte as they would have gone out (before any
    // line-end conversion of the platform).
    virtual void Take(const char* text, std::size_t size) = 0;

protected:
    ~LineSink() = default;
};
// From now on the lines go to `sink` (null: standard output), once what
// waits has gone where it was going. Returns where they went before.
LineSink* SendLinesTo(LineSink* sink);

}  // namespace corvane
