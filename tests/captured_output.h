// What the console says while one lives, kept rather than written to
// standard output: for running one part of the program and reading what it
// said, byte for byte.
#pragma once

#include <cstddef>
#include <string>

#include "console/console.h"

namespace testsupport {

class CapturedOutput : public corvane::LineSink {
public:
    CapturedOutput() : previous_(corvane::SendLinesTo(this)) {}
    ~CapturedOutput() { corvane::SendLinesTo(previous_); }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    // Everything said since it began (waiting lines written out first).
    std::string Text() {
        corvane::StdoutOk();
        return text_;
    }
    void Take(const char* text, std::size_t size) override { text_.append(text, size); }

private:
    corvane::LineSink* previous_;
    std::string text_;
};

}  // namespace testsupport
