// The kernel's copy between two open files, where the platform has one.
#pragma once

#include <cstddef>

#include "files/file.h"
#include "platform/files.h"

namespace corvane {

// Moves bytes from one file to another inside the kernel where the platform
// can (Linux: splice through a pipe of its own), without passing them through
// the process. Elsewhere, or where the files do not allow it, every call says
// Unsupported and the caller copies through a buffer.
class KernelCopy {
public:
    using Status = KernelMover::Status;
    using Result = KernelMover::Result;

    // The most one Move() is asked to move.
    static constexpr std::size_t kChunk = std::size_t(1) << 20;
    // Moves up to `count` bytes from the position of `in` to the position of
    // `out` (KernelMover::Status says what came of it). After Unsupported
    // nothing was moved by that call, and nothing will be by later ones.
    Result Move(File& in, File& out, std::size_t count);
    // False where Move() can never move anything, or while buffers are
    // forced.
    static bool Available();
    // For tests and measurements of the buffered copy: from the point where a
    // KernelCopy has moved `bytes` bytes on, every Move() says Unsupported, as
    // when the files stop allowing it; 0 forces buffers from the start, a
    // negative value lets the kernel copy again.
    static void ForceBuffersFrom(long long bytes);

private:
    KernelMover mover_;
    long long moved_ = 0;
};

}  // namespace corvane
