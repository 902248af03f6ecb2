// Standard output on POSIX systems.
#include "platform/output.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include <poll.h>
#include <unistd.h>

namespace corvane {


namespace {

// The most one write puts into a pipe whole: the system's PIPE_BUF (4096 on
// Linux, 512 on macOS and the BSDs). Where <limits.h> leaves it out (it may
// differ between files there), and in the portable build, the least any
// POSIX system gives, 512 (_POSIX_PIPE_BUF), so that the splits macOS and
// the BSDs make are the ones tested.
#if defined(PIPE_BUF) && !defined(CORVANE_POSIX_PORTABLE)
constexpr std::size_t kWholeWrite = PIPE_BUF;
#else
constexpr std::size_t kWholeWrite = _POSIX_PIPE_BUF;
#endif

// Writes all of `size` bytes to standard output. A pipe left non-blocking by
// the caller (EAGAIN) is waited on until it takes more; a reader that has
// gone for good gives EPIPE, and that is a failure.
bool WriteAll(const char* p, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, p, size);
        if (n > 0) {
            p += n;
            size -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd fd{STDOUT_FILENO, POLLOUT, 0};
            if (::poll(&fd, 1, -1) < 0 && errno != EINTR) return false;
            continue;
        }
        return false;
    }
    return true;
}

}  // namespace

bool WriteOutputLines(const char* lines, std::size_t size) {
    // Writes of at most PIPE_BUF bytes go into a pipe whole, never mixed
    // with another writer's; each ends on a line end, so that no line is
    // ever split between two. A single line longer than that goes out on
    // its own, in as few writes as it takes.
    while (size > 0) {
        std::size_t take = size;
        if (take > kWholeWrite) {
            take = 0;
            for (std::size_t i = kWholeWrite; i > 0; --i) {
                if (lines[i - 1] == '\n') {
                    take = i;
                    break;
                }
            }
            if (take == 0) {
                const void* end = std::memchr(lines, '\n', size);
                take = end ? static_cast<std::size_t>(static_cast<const char*>(end) - lines) + 1
                           : size;
            }
        }
        if (!WriteAll(lines, take)) return false;
        lines += take;
        size -= take;
    }
    return true;
}

}  // namespace corvane
