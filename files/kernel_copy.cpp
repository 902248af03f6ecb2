/*
 * Checks that a kernel copy may run, hands it to the platform's mover, and passes a read or write
 * error on to the File it concerns.
 */
#include "files/kernel_copy.h"

#include <algorithm>

namespace corvane {

namespace {
long long g_buffersFrom = -1;
}  // namespace

bool KernelCopy::Available() { return g_buffersFrom != 0 && KernelMover::Supported(); }
void KernelCopy::ForceBuffersFrom(long long bytes) { g_buffersFrom = bytes; }

KernelCopy::Result KernelCopy::Move(File& in, File& out, std::size_t count) {
    if (!Available() || !in.IsOpen() || !out.IsOpen()) return {Status::Unsupported, 0, 0};
    if (g_buffersFrom > 0) {
        if (moved_ >= g_buffersFrom) return {Status::Unsupported, 0, 0};
        // With a limit of 100000 and 65536 bytes moved, a larger count becomes 34464; the next
        // call then says Unsupported.
        count = static_cast<std::size_t>(
            std::min<long long>(static_cast<long long>(count), g_buffersFrom - moved_));
    }
    const Result result = mover_.Move(in.Handle(), out.Handle(), count);
    moved_ += static_cast<long long>(result.bytes);
    if (result.status == Status::ReadError) in.error_ = result.error;
    if (result.status == Status::WriteError) out.error_ = result.error;
    return result;
}

}  // namespace corvane
