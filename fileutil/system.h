// The process and its text, as each platform gives them. Implemented in
// posix.cpp and windows.cpp beside the file operations.
#pragma once

#include <cstddef>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "fileutil/charset_names.h"

namespace corvane {

// Set-up before anything else runs: descriptors 0-2 open (on the null device
// when one was closed, so that no output file can take the place of standard
// output), SIGPIPE ignored (a caller that stops reading makes the messages
// fail, not the run), and every signal a caller may send to end the process
// (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM,
// SIGPROF, SIGXCPU; Ctrl-C, Ctrl-Break and console close on Windows)
// removing the run's temporary files before the process ends as the signal
// would. On Windows no system dialog may wait for a person.
void PrepareProcess();

// Writes whole lines to standard output: on POSIX in writes of at most
// PIPE_BUF bytes, each ending on a line end (a single longer line in as few
// writes as it takes), waiting while a non-blocking pipe is full; on
// Windows in one WriteFile, with each "\n" written as "\r\n" as a text
// stream writes it. False when they could not all be written.
bool WriteOutputLines(const char* lines, std::size_t size);


// The local wall-clock time now, broken down; false when it cannot be read.
bool LocalTimeNow(std::tm& now);

// The command line as UTF-8 strings, the program first. On Windows an
// argument that is not valid UTF-16 (a lone surrogate) keeps its surrogate
// in the generalized form (WTF-8), which IsText() tells apart.
std::vector<std::string> CommandLine(int argc, char** argv);
// False for a command-line argument that is not valid text where names are
// Unicode (Windows: one that held a lone surrogate). Elsewhere names are
// bytes, and any bytes will do.
bool IsText(const std::string& text);

// `directory` and `fileName` joined with the separator, whole, whatever their
// lengths. On Windows a bare drive ("D:", that drive's current folder) or a
// folder that already ends in a separator gets none added.
std::string JoinPath(const std::string& directory, const std::string& fileName);
// True when `name` holds a character that would make it a path rather than a
// file name ("/"; on Windows also "\" and ":").
bool NameHasPathSeparator(const std::string& name);
// True where file names follow the Windows rules (reserved device names,
// forbidden characters).
bool WindowsFileNames();

// Text as the messages print it, from UTF-8: on Windows in the ANSI code
// page (as Windows converts it, best fit included), elsewhere the text as it
// is; either way each control character escaped (EscapedLineText), so that
// a message is always one line. Every path, name and value in a message goes
// through it.
std::string ShownText(const std::string& text);

// The environment variable `name` as UTF-8; false when it is not set.
bool EnvironmentValue(const char* name, std::string& value);

// The code page of the system's narrow text, Windows' ANSI code page; 0
// where there is none.
unsigned SystemCodePage();

// One character set's conversions as the system does them (iconv on POSIX,
// the code page calls on Windows), each call on its own piece of text.
class CharsetCodec {
public:
    // nullptr when the system cannot convert between UTF-8 and the set.
    static std::unique_ptr<CharsetCodec> Open(const CharsetName& charset);
    virtual ~CharsetCodec() = default;
    // `utf8` in the set, no best fit; false when the set has no form for
    // some character of it.
    virtual bool Encode(const std::string& utf8, std::string& bytes) = 0;
    // `bytes` of the set as UTF-8; false unless they are whole, valid
    // characters.
    virtual bool Decode(const std::string& bytes, std::string& utf8) = 0;
};

}  // namespace corvane
