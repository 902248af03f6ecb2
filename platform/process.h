// The process as each platform gives it: set-up, the signals that end it and
// the temporary files they remove, the clock, the command line and the
// environment.
#pragma once

#include <ctime>
#include <string>
#include <vector>

namespace corvane {

// Set-up before anything else runs: descriptors 0-2 open (on the null device
// when one was closed, so that no output file can take the place of standard
// output; false, and nothing else done, when the null device cannot take
// it), SIGPIPE ignored (a caller that stops reading makes the messages
// fail, not the run), and every signal a caller may send to end the process
// (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM,
// SIGPROF, SIGXCPU; Ctrl-C, Ctrl-Break and console close on Windows)
// removing the run's temporary files before the process ends as the signal
// would. On Windows no system dialog may wait for a person.
bool PrepareProcess();

// Keeps interrupts (and, on Windows, the console control handler) away from
// the registry of temporary files for a scope: a file is never created
// without being registered, nor renamed into place while still registered.
class TemporariesHeld {
public:
    TemporariesHeld();
    ~TemporariesHeld();
    TemporariesHeld(const TemporariesHeld&) = delete;
    TemporariesHeld& operator=(const TemporariesHeld&) = delete;
};
// The registry the interrupt handler removes files from; both with the
// registry held.
bool RegisterTemporary(const std::string& path);
void ForgetTemporary(const std::string& path);
// Removes every temporary file still registered, for a run that ends early
// (an exception reaching the top); nothing is reported.
void RemoveTemporaries();

// The local wall-clock time now, broken down; false when it cannot be read
// (on POSIX: time() gives -1, the system's "no time", or localtime_r cannot
// convert what it gives).
bool LocalTimeNow(std::tm& now);

// The command line as UTF-8 strings, the program first. On Windows an
// argument that is not valid UTF-16 (a lone surrogate) keeps its surrogate
// in the generalized form (WTF-8), which IsText() tells apart.
std::vector<std::string> CommandLine(int argc, char** argv);
// False for a command-line argument that is not valid text where names are
// Unicode (Windows: one that held a lone surrogate). Elsewhere names are
// bytes, and any bytes will do.
bool IsText(const std::string& text);

// The environment variable `name` as UTF-8; false when it is not set.
bool EnvironmentValue(const char* name, std::string& value);

}  // namespace corvane
