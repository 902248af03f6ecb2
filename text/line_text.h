// Text made fit for one line of a message.
#pragma once

#include <string>

namespace corvane {

// `text` with each control character written as an escape, so that no
// common line reader (Python's splitlines(), .NET, JavaScript's /m) sees a
// line end in it: "\n", "\r" and "\t" for those three, "\xHH" (two
// lower-case hex digits) for the other C0 controls and DEL, and for the C1
// controls U+0080-U+009F and the separators U+2028 and U+2029, written in
// UTF-8, "\uHHHH". Every other byte, the backslash included, stays as it
// is: Windows paths are full of backslashes, and callers read them as they
// are.
std::string EscapedLineText(const std::string& text);

// True when `text` holds a control character: C0, DEL, or a C1 control
// written in UTF-8.
bool HasControlCharacter(const std::string& text);

// Text as the messages print it, from UTF-8: on Windows in the ANSI code
// page (as Windows converts it, best fit included), elsewhere the text as it
// is; either way escaped (EscapedLineText), so that a message is always one
// line. Every path, name and value in a message goes through it.
std::string ShownText(const std::string& text);

}  // namespace corvane
