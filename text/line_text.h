// Text made fit for one line of a message.
#pragma once

#include <string>

namespace corvane {

// `text` with each control character (0x00-0x1F and 0x7F) written as an
// escape: "\n", "\r" and "\t" for those three, "\xHH" (two lower-case hex
// digits) for the rest. Every other byte, the backslash included, stays as
// it is: Windows paths are full of backslashes, and callers read them as
// they are.
std::string EscapedLineText(const std::string& text);

// True when `text` holds a control character.
bool HasControlCharacter(const std::string& text);

// Text as the messages print it, from UTF-8: on Windows in the ANSI code
// page (as Windows converts it, best fit included), elsewhere the text as it
// is; either way each control character escaped (EscapedLineText), so that
// a message is always one line. Every path, name and value in a message goes
// through it.
std::string ShownText(const std::string& text);

}  // namespace corvane
