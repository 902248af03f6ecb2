// Copying a file's bytes into an output as well as the system allows: inside
// the kernel where it can (KernelMover in platform/files.h: splice on Linux),
// through one page-aligned block elsewhere or from the point where the files
// stop allowing the kernel's copy. The copy only copies; what is said about
// it is for its caller.
#pragma once

#include <cstddef>
#include <functional>

#include "files/file.h"

namespace corvane {

// How a copy may go. The defaults are the tool's; a test or a measurement of
// the buffered copy passes its own.
struct CopyOptions {
    // From the point where the kernel has moved this many bytes on, the copy
    // goes through the block, as when the files stop allowing the kernel's
    // copy; 0 buffers from the start; negative lets the kernel copy as far
    // as it will.
    long long buffersFrom = -1;
};

// The output side of a copy: bytes gather in one page-aligned block of
// kCopyBlockSize that is written whenever it is full, so that every write
// but the last ends on a block boundary of the output.
class BlockWriter {
public:
    explicit BlockWriter(File& out);
    BlockWriter(const BlockWriter&) = delete;
    BlockWriter& operator=(const BlockWriter&) = delete;

    // False when a write failed (the output's Error() says why).
    bool Append(const char* data, std::size_t count);
    // Writes out what the block holds.
    bool Flush();
    // Bytes of the output so far, written or in the block.
    long long Offset() const { return written_ + static_cast<long long>(fill_); }
    File& Output() const { return out_; }

    // For reads straight into the block: its free room, and the bytes put
    // there.
    char* Room() const { return block_.data() + fill_; }
    std::size_t Fill() const { return fill_; }
    void Filled(std::size_t n) { fill_ += n; }

private:
    File& out_;
    AlignedBlock block_;
    std::size_t fill_ = 0;
    long long written_ = 0;
};

// Appends exactly in.Size() bytes of `in` (opened, nothing read yet) to
// `out`, then writes out the block. `progress` is called after each step
// with the bytes copied so far. Changed: the input ended early, went on past
// that size, or its size or times moved while it was read
// (File::ChangedSinceOpened). The error of a failed read or write is the
// Error() of `in` or of the output.
enum class CopyResult { Done, ReadError, WriteError, Changed };
CopyResult CopyInto(File& in, BlockWriter& out, const std::function<void(long long)>& progress,
                    const CopyOptions& options = {});

}  // namespace corvane
