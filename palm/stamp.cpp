#include "palm/stamp.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/files.h"

namespace corvane {

namespace {

// Bytes of a block that may start an occurrence straddling into the next.
constexpr std::size_t kCarry = kIconPlaceholderSize - 1;

// Fills `block` with `read` (a File's Read or ReadOnce): a whole block
// unless the file ends, so that only the last is short. The bytes read, or
// -1 on a read error.
template <typename Read>
long long FillBlock(Read read, char* block, std::size_t blockSize) {
    std::size_t n = 0;
    while (n < blockSize) {
        const long long got = read(block + n, blockSize - n);
        if (got < 0) return -1;
        if (got == 0) break;
        n += static_cast<std::size_t>(got);
    }
    return static_cast<long long>(n);
}

}  // namespace

std::string IconStamp(const std::string& storedName, std::size_t length) {
    std::string stamp = storedName.substr(0, std::min(length, kIconPlaceholderSize - 1));
    stamp += '\0';
    return stamp;
}

StampCopyResult StampingCopy(File& in, File& out, const std::string& stamp,
                             const std::function<void(std::int64_t)>& stamped,
                             std::size_t blockSize) {
    // Two page-aligned blocks in turn: a block is written whole, at a block
    // boundary of the output, once the next one has been read and the seam
    // between the two searched, since a placeholder may straddle them.
    blockSize = std::max<std::size_t>(blockSize, 64);
    const AlignedBlock first(blockSize), second(blockSize);
    char* prev = first.data();
    char* cur = second.data();
    std::size_t prevLen = 0;     // bytes held in prev, not yet written
    std::size_t prevResume = 0;  // the search in prev went on from here
    std::int64_t prevBase = 0;   // file offset of prev[0]
    const std::int64_t size = in.Size();
    std::int64_t total = 0;
    const std::size_t stampSize = std::min(stamp.size(), kIconPlaceholderSize);
    // File offsets of the last bytes of the placeholders stamped and not yet
    // reported: a "found at" line waits until its bytes are written.
    std::vector<std::int64_t> pending;
    std::size_t reported = 0;
    auto writePrev = [&]() -> bool {
        if (prevLen > 0 && !out.Write(prev, prevLen)) return false;
        const std::int64_t written = prevBase + static_cast<std::int64_t>(prevLen);
        while (reported < pending.size() && pending[reported] < written) {
            stamped(pending[reported++]);
        }
        if (reported == pending.size()) {
            pending.clear();
            reported = 0;
        }
        return true;
    };

    for (;;) {
        const long long got =
            FillBlock([&](char* to, std::size_t count) { return in.Read(to, count); }, cur, blockSize);
        if (got < 0) return StampCopyResult::ReadError;
        const std::size_t n = static_cast<std::size_t>(got);
        total += static_cast<std::int64_t>(n);
        if (total > size) return StampCopyResult::Changed;
        if (n == 0) break;
        const std::int64_t curBase = prevBase + static_cast<std::int64_t>(prevLen);

        // The seam: the end of prev not yet searched (under 20 bytes) and the
        // start of cur. It can hold one placeholder at most, and only one
        // that straddles the two blocks.
        std::size_t pos = 0;
        if (prevLen > 0) {
            const std::size_t tailFrom = std::max(prevResume, prevLen - std::min(prevLen, kCarry));
            const std::size_t tail = prevLen - tailFrom;
            const std::size_t head = std::min(n, kCarry);
            char seam[2 * kCarry];
            std::memcpy(seam, prev + tailFrom, tail);
            std::memcpy(seam + tail, cur, head);
            const std::size_t at = FindPlaceholder(seam, tail + head);
            if (at < tail + head) {
                std::memcpy(seam + at, stamp.data(), stampSize);
                std::memcpy(prev + tailFrom + at, seam + at, tail - at);
                std::memcpy(cur, seam + tail, head);
                pending.push_back(prevBase + static_cast<std::int64_t>(tailFrom + at + kCarry));
                pos = at + kIconPlaceholderSize - tail;
            }
        }
        // Every placeholder wholly in cur; the search resumes after each, as
        // the bytes were read, not as stamped.
        for (;;) {
            const std::size_t at = pos + FindPlaceholder(cur + pos, n - pos);
            if (at == n) break;
            std::memcpy(cur + at, stamp.data(), stampSize);
            pending.push_back(curBase + static_cast<std::int64_t>(at + kCarry));
            pos = at + kIconPlaceholderSize;
        }
        if (!writePrev()) return StampCopyResult::WriteError;
        std::swap(prev, cur);
        prevBase = curBase;
        prevLen = n;
        prevResume = pos;
    }
    if (total != size) return StampCopyResult::Changed;
    if (!writePrev()) return StampCopyResult::WriteError;
    return StampCopyResult::Done;
}

StampCopyResult StampInPlace(File& file, std::int64_t size, const std::string& stamp,
                             const std::function<void(std::int64_t)>& stamped,
                             std::size_t blockSize) {
    // One page-aligned block at a time, read once past the system's cache
    // where it can be (the clone's pages are wanted by no one after this),
    // with the seam between two blocks searched on its own, as the stamping
    // copy does: the end of the last block not yet searched (under 20
    // bytes, kept aside) and the start of this one.
    const std::size_t page = PageSize();
    blockSize = std::max<std::size_t>(blockSize / page * page, page);
    const AlignedBlock block(blockSize);
    char* const cur = block.data();
    const std::size_t stampSize = std::min(stamp.size(), kIconPlaceholderSize);
    char tail[kCarry];
    std::size_t tailLen = 0;   // bytes of the last block not yet searched
    std::int64_t base = 0;     // file offset of cur[0]
    std::int64_t total = 0;
    auto stampAt = [&](std::int64_t offset) {
        if (!file.WriteAt(offset, stamp.data(), stampSize)) return false;
        stamped(offset + static_cast<std::int64_t>(kCarry));
        return true;
    };
    for (;;) {
        const long long got = FillBlock(
            [&](char* to, std::size_t count) { return file.ReadOnce(to, count); }, cur, blockSize);
        if (got < 0) return StampCopyResult::ReadError;
        const std::size_t n = static_cast<std::size_t>(got);
        total += static_cast<std::int64_t>(n);
        if (total > size) return StampCopyResult::Changed;
        if (n == 0) break;

        std::size_t pos = 0;
        if (tailLen > 0) {
            const std::size_t head = std::min(n, kCarry);
            char seam[2 * kCarry];
            std::memcpy(seam, tail, tailLen);
            std::memcpy(seam + tailLen, cur, head);
            const std::size_t at = FindPlaceholder(seam, tailLen + head);
            if (at < tailLen + head) {
                if (!stampAt(base - static_cast<std::int64_t>(tailLen - at))) {
                    return StampCopyResult::WriteError;
                }
                pos = at + kIconPlaceholderSize - tailLen;
            }
        }
        for (;;) {
            const std::size_t at = pos + FindPlaceholder(cur + pos, n - pos);
            if (at == n) break;
            if (!stampAt(base + static_cast<std::int64_t>(at))) return StampCopyResult::WriteError;
            pos = at + kIconPlaceholderSize;
        }
        // What may start a placeholder that goes on in the next block: the
        // last bytes, never any before where the search went on.
        const std::size_t from = std::max(n - std::min(n, kCarry), std::min(n, pos));
        tailLen = n - from;
        std::memcpy(tail, cur + from, tailLen);
        base += static_cast<std::int64_t>(n);
    }
    if (total != size) return StampCopyResult::Changed;
    return StampCopyResult::Done;
}

}  // namespace corvane
