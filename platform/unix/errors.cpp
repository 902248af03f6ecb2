// Failures on POSIX systems: errno and strerror.
#include "platform/errors.h"

#include <cerrno>
#include <cstring>

namespace corvane {

SystemError LastSystemError() { return errno; }

std::string SystemErrorText(SystemError error) {
    if (error == 0) return {};
    if (error == kNotARegularFile) return "Not a regular file";
    // strerror's text in the C locale: the program never sets another.
    return std::strerror(error);
}

}  // namespace corvane
