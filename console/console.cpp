#include "console/console.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/output.h"

namespace corvane {

namespace {

// A batch is written once it holds this much: what one write to a pipe
// delivers whole on Linux (its PIPE_BUF). Where a pipe takes less whole
// (512 bytes on macOS and the BSDs), WriteOutputLines writes the batch in
// pieces of at most that size, each ending on a line end.
constexpr std::size_t kBatchBytes = 4096;
constexpr auto kBatchInterval = std::chrono::milliseconds(100);

std::chrono::steady_clock::time_point g_lastFlush;
bool g_failed = false;
LineSink* g_sink = nullptr;
unsigned g_shortLines = 0;

// The lines waiting, whole. Reserved once, so that batching allocates
// nothing in the copy loops.
std::string& Batch() {
    static std::string batch = [] {
        std::string b;
        try {
            b.reserve(2 * kBatchBytes);
        } catch (const std::bad_alloc&) {
            // It grows as lines come, then.
        }
        return b;
    }();
    return batch;
}

void WriteLines(const char* text, std::size_t size) {
    if (g_sink != nullptr) {
        g_sink->Take(text, size);
        return;
    }
    if (size == 0 || g_failed) return;
    // A caller that stopped reading stays gone: the rest is dropped.
    if (!WriteOutputLines(text, size)) g_failed = true;
}

void Flush() {
    std::string& batch = Batch();
    WriteLines(batch.data(), batch.size());
    batch.clear();
    g_lastFlush = std::chrono::steady_clock::now();
}

}  // namespace

void Say(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n > 0) {
        // Appended to what waits, and everything goes out now: the batch
        // before the status line, in order, in as few writes as may be.
        std::string& batch = Batch();
        const std::size_t at = batch.size();
        batch.resize(at + static_cast<std::size_t>(n) + 1);
        std::vsnprintf(&batch[at], static_cast<std::size_t>(n) + 1, format, again);
        batch.resize(at + static_cast<std::size_t>(n));
    }
    va_end(again);
    Flush();
}

void SayFixed(const char* text) {
    Flush();
    WriteLines(text, std::strlen(text));
}

void Progress(const char* text, std::size_t size) {
    std::string& batch = Batch();
    // A batch that would pass a pipe's worth goes first: one write each.
    if (!batch.empty() && batch.size() + size > kBatchBytes) Flush();
    batch.append(text, size);
    if (batch.size() >= kBatchBytes) {
        Flush();
        return;
    }
    // The clock is asked at every call that brings several lines (a step of
    // a copy), but only at every 16th call that brings a short one (a
    // placeholder each, perhaps a million of them): reading the clock would
    // cost more than the lines.
    if (size < 64 && ++g_shortLines % 16 != 0) return;
    if (std::chrono::steady_clock::now() - g_lastFlush >= kBatchInterval) Flush();
}

bool StdoutOk() {
    if (!Batch().empty()) Flush();
    return !g_failed;
}

LineSink* SendLinesTo(LineSink* sink) {
    Flush();
    LineSink* const previous = g_sink;
    g_sink = sink;
    return previous;
}

}  // namespace corvane
