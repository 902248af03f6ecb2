#include "files/copy.h"

#include <algorithm>
#include <cstring>

#include "platform/files.h"

namespace corvane {

namespace {
// The most one kernel move is asked to move.
constexpr std::size_t kKernelChunk = std::size_t(1) << 20;
}  // namespace

BlockWriter::BlockWriter(File& out) : out_(out), block_(kCopyBlockSize) {}

bool BlockWriter::Append(const char* data, std::size_t count) {
    while (count > 0) {
        const std::size_t n = std::min(count, kCopyBlockSize - fill_);
        std::memcpy(block_.data() + fill_, data, n);
        fill_ += n;
        data += n;
        count -= n;
        if (fill_ == kCopyBlockSize && !Flush()) return false;
    }
    return true;
}

bool BlockWriter::Flush() {
    if (fill_ > 0 && !out_.Write(block_.data(), fill_)) return false;
    written_ += static_cast<long long>(fill_);
    fill_ = 0;
    return true;
}

CopyResult CopyInto(File& in, BlockWriter& out, const std::function<void(long long)>& progress,
                    const CopyOptions& options) {
    File& output = out.Output();
    const long long size = in.Size();
    long long total = 0;
    bool kernel = options.buffersFrom != 0 && KernelMover::Supported() && in.IsOpen() &&
                  output.IsOpen();
    KernelMover mover;
    // Where the data starts in the output, and how far the first block of the
    // buffered copy falls short of a block boundary.
    const long long dataStart = out.Offset();
    std::size_t skew = 0;
    if (kernel && !out.Flush()) return CopyResult::WriteError;
    while (total < size) {
        const long long want = size - total;
        long long n;
        if (kernel) {
            long long count = std::min<long long>(want, kKernelChunk);
            if (options.buffersFrom > 0) count = std::min(count, options.buffersFrom - total);
            const KernelMover::Result moved =
                count > 0 ? mover.Move(in.Handle(), output.Handle(), static_cast<std::size_t>(count))
                          : KernelMover::Result{KernelMover::Status::Unsupported, 0, 0};
            switch (moved.status) {
            case KernelMover::Status::Unsupported:
                // On through the block, its first read cut short so that its
                // writes still end on block boundaries of the output.
                kernel = false;
                skew = static_cast<std::size_t>((dataStart + total) %
                                                static_cast<long long>(kCopyBlockSize));
                continue;
            case KernelMover::Status::WriteError:
                output.Failed(moved.error);
                return CopyResult::WriteError;
            case KernelMover::Status::ReadError:
                in.Failed(moved.error);
                return CopyResult::ReadError;
            case KernelMover::Status::Moved:
            case KernelMover::Status::End:
                break;
            }
            n = static_cast<long long>(moved.bytes);
        } else {
            // Reads go straight into the block.
            const std::size_t end = kCopyBlockSize - skew;
            n = in.Read(out.Room(), static_cast<std::size_t>(std::min<long long>(
                                        want, static_cast<long long>(end - out.Fill()))));
            if (n < 0) return CopyResult::ReadError;
            out.Filled(static_cast<std::size_t>(n));
            if (out.Fill() == end) {
                if (!out.Flush()) return CopyResult::WriteError;
                skew = 0;
            }
        }
        if (n == 0) break;
        total += n;
        progress(total);
    }
    if (!out.Flush()) return CopyResult::WriteError;
    // The input must end where it ended when it was measured, and be the
    // file it was then.
    char probe;
    const long long more = total == size ? in.Read(&probe, 1) : 0;
    if (more < 0) return CopyResult::ReadError;
    if (total != size || more > 0 || in.ChangedSinceOpened()) return CopyResult::Changed;
    return CopyResult::Done;
}

}  // namespace corvane
