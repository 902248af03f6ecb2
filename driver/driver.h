// The driver: command line, database stage and application stage.
#pragma once

#include <string>

namespace corvane {

// Exit status of a run.
constexpr int kExitDone = 0;      // both files written
constexpr int kExitFailed = 1;    // a failure was reported along the way
constexpr int kExitUsage = 2;     // bad command line or environment; nothing touched

#if defined(_WIN32)
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

int PrintUsage();
// True when `name` could name a file outside the directory it is joined to.
bool NameHasPathSeparator(const std::string& name);
// directory + separator + name + ending, whole, whatever their lengths.
std::string ComposePath(const std::string& directory, const std::string& name,
                        const std::string& ending);

// The whole run; returns the exit status.
int Run(int argc, char* argv[]);

}  // namespace corvane
