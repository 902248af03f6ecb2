/*
 * Prints messages to standard output, sharing one flush time between Say, which flushes at once,
 * and Progress, which flushes when 100 ms have passed since the last flush. No timer runs: waiting
 * text stays until a later call.
 */
#include "fileutil/console.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>

namespace corvane {

namespace {
std::chrono::steady_clock::time_point g_lastFlush;
bool g_discard = false;
}

void DiscardOutput() { g_discard = true; }

int Say(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    // With no buffer, vsnprintf only counts, so the result matches a real print.
    const int n = g_discard ? std::vsnprintf(nullptr, 0, format, args) : std::vprintf(format, args);
    va_end(args);
    if (g_discard) return n;
    std::fflush(stdout);
    g_lastFlush = std::chrono::steady_clock::now();
    return n;
}

void Progress(const char* text, std::size_t size) {
    if (g_discard) return;
    std::fwrite(text, 1, size, stdout);
    const auto now = std::chrono::steady_clock::now();
    if (now - g_lastFlush >= std::chrono::milliseconds(100)) {
        std::fflush(stdout);
        g_lastFlush = now;
    }
}

bool StdoutOk() {
    return g_discard || (std::fflush(stdout) == 0 && std::ferror(stdout) == 0);
}

}  // namespace corvane
