// The driver: the command line, then the database stage and the application
// stage, in that order.
#pragma once

#include <string>
#include <vector>

namespace corvane {

// Exit status of a run.
constexpr int kExitDone = 0;      // both files written
constexpr int kExitFailed = 1;    // a failure was reported along the way
constexpr int kExitUsage = 2;     // bad command line or environment; nothing touched

struct RunEnvironment;

void PrintUsage();

// The whole run, from the command line as UTF-8 strings (the program first)
// and the environment (read once, here or by the caller); returns the exit
// status.
int Run(const std::vector<std::string>& args);
int Run(const std::vector<std::string>& args, const RunEnvironment& environment);

}  // namespace corvane
