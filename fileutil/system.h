// The process and its text, as each platform gives them. Implemented in
// posix.cpp and windows.cpp beside the file operations.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <vector>

namespace corvane {

// Set-up before anything else runs: descriptors 0-2 open (on the null device
// when one was closed, so that no output file can take the place of standard
// output), SIGPIPE ignored (a caller that stops reading makes the messages
// fail, not the run), and SIGINT, SIGTERM and SIGHUP (Ctrl-C, Ctrl-Break and
// console close on Windows) removing the run's temporary files before the
// process ends as the signal would. On Windows no system dialog may wait for
// a person.
void PrepareProcess();

// The local wall-clock time now, broken down; false when it cannot be read.
bool LocalTimeNow(std::tm& now);

// The command line as UTF-8 strings, the program first.
std::vector<std::string> CommandLine(int argc, char** argv);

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

// Text as it is stored in the files and printed: on Windows the ANSI code page
// form of the UTF-8 text (`exact` false when a character has no exact form
// there), elsewhere the bytes as they are.
std::string StoredText(const std::string& text, bool* exact = nullptr);
// The code page StoredText() converts to; 0 where text is kept as it is.
unsigned StoredCodePage();
// The length of the longest start of `stored` of at most `maxBytes` bytes that
// does not end inside a double-byte character of the stored code page.
std::size_t StoredPrefixLength(const std::string& stored, std::size_t maxBytes);

}  // namespace corvane
