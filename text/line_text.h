// Text made fit for one line of a message.
#pragma once

#include <string>

namespace corvane {

// `text` made valid UTF-8 that is one line to every common line reader of
// UTF-8 (Python's splitlines(), .NET, JavaScript's /m, Perl's \R), holds no
// stray byte that a reader of bytes or Latin-1 takes for a line end (0x85),
// and shows in its own order in a terminal or an editor:
// - "\n", "\r" and "\t" for those three, "\xHH" (two lower-case hex digits)
//   for the other C0 controls and DEL;
// - "\uHHHH" for the characters some readers take for a line end (the C1
//   controls U+0080-U+009F, U+2028, U+2029) and for the bidirectional
//   controls (U+061C, U+200E, U+200F, U+202A-U+202E, U+2066-U+2069), which
//   would show the text around them in another order;
// - "\uHHHH" also for a surrogate written as UTF-8 (ED A0 80 to ED BF BF,
//   WTF-8's form of a lone surrogate in a Windows name);
// - "\xHH" for every other byte that is no part of valid UTF-8.
// Every other byte, the backslash included, stays as it is: Windows paths
// are full of backslashes, and callers read them as they are.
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
