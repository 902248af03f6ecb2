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

// While one lives, what the console would write to standard output is kept
// here instead, byte for byte as it would have gone out (before any line-end
// conversion of the platform): for running one part of the program and
// reading what it said.
class CapturedOutput {
public:
    CapturedOutput();
    ~CapturedOutput();
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;
    // Everything said since it began (waiting lines written out first).
    std::string Text();

private:
    std::string text_;
    CapturedOutput* previous_;
    friend void WriteLines(const char* text, std::size_t size);
};

}  // namespace corvane
