// Failures as the system states them.
#pragma once

#include <string>

namespace corvane {

// errno on POSIX, GetLastError() on Windows; 0 for none.
using SystemError = int;
// An input that is there but is no regular file: a folder, pipe or device.
constexpr SystemError kNotARegularFile = -1;

// The error of the system call that failed last on this thread: to be asked
// right after it.
SystemError LastSystemError();

// What the system says of `error`, in one line ("Permission denied"); empty
// for 0.
std::string SystemErrorText(SystemError error);

}  // namespace corvane
