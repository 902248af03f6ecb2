#include "palm/placeholder_scan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace corvane {

using placeholderscan::kPattern;
using placeholderscan::kSize;

// Every placeholder holds fourteen spaces, at its offsets 5 to 18, so probing
// every fourteenth byte for a space lands on each occurrence exactly once:
// the probe at k stands for the starts k-18 to k-5, and consecutive probes'
// starts tile the buffer. Only a probe that finds a space costs more.
//
// An AVX2 scan (8-byte words of spaces, 128 bytes a step, chosen at run time)
// was measured against this one over 64 MiB (docs/performance.md): no faster
// on random bytes (this one took 0.91 times its time), 1.9 times faster on
// text, 1.7 times slower on spaces alone. On the clone path, where the scan is
// the process's own share of the work, that is at most 2.5 ms of a 64 MiB
// stage's 30 to 50, and only for a template of text: it went, with its
// processor detection.
std::size_t FindPlaceholder(const char* p, std::size_t n) {
    constexpr std::size_t kRunStart = 5;  // the spaces occupy offsets 5..18
    constexpr std::size_t kRunEnd = 18;
    constexpr std::size_t kStride = kRunEnd - kRunStart + 1;
    if (n < kSize) return n;
    const std::size_t lastStart = n - kSize;
    const std::size_t lastProbe = lastStart + kRunEnd;
    auto tryProbe = [&](std::size_t k) -> std::size_t {
        const std::size_t from = k >= kRunEnd ? k - kRunEnd : 0;
        const std::size_t to = std::min(lastStart, k - kRunStart);
        for (std::size_t s = from; s <= to; ++s) {
            if (p[s] == kPattern[0] && std::memcmp(p + s, kPattern, kSize) == 0) {
                return s;
            }
        }
        return n;
    };
    std::size_t k = kRunStart;
    // Four probes at a time while all four are in range.
    for (; k + 3 * kStride <= lastProbe; k += 4 * kStride) {
        if ((p[k] == ' ') | (p[k + kStride] == ' ') | (p[k + 2 * kStride] == ' ') |
            (p[k + 3 * kStride] == ' ')) {
            for (std::size_t j = 0; j < 4; ++j) {
                if (p[k + j * kStride] != ' ') continue;
                const std::size_t at = tryProbe(k + j * kStride);
                if (at != n) return at;
            }
        }
    }
    for (; k <= lastProbe; k += kStride) {
        if (p[k] != ' ') continue;
        const std::size_t at = tryProbe(k);
        if (at != n) return at;
    }
    return n;
}

void PlaceholderScanner::Scan(const char* block, std::size_t n, std::vector<std::int64_t>& starts) {
    if (n == 0) return;
    const std::int64_t base = offset_;  // the file offset of block[0]
    offset_ += static_cast<std::int64_t>(n);
    if (n < kCarry) {
        // A block shorter than the tail kept (the end of a file, say): the
        // two searched as one.
        char joined[2 * kCarry];
        std::memcpy(joined, tail_, tailLen_);
        std::memcpy(joined + tailLen_, block, n);
        const std::size_t length = tailLen_ + n;
        const std::int64_t joinedBase = base - static_cast<std::int64_t>(tailLen_);
        std::size_t pos = 0;
        for (;;) {
            const std::size_t at = pos + FindPlaceholder(joined + pos, length - pos);
            if (at == length) break;
            starts.push_back(joinedBase + static_cast<std::int64_t>(at));
            pos = at + placeholderscan::kSize;
        }
        KeepTail(joined, length, pos);
        return;
    }
    // The seam: the tail kept and the first bytes of the block. It can hold
    // one placeholder at most, and only one that straddles the two.
    std::size_t pos = 0;
    if (tailLen_ > 0) {
        char seam[2 * kCarry];
        std::memcpy(seam, tail_, tailLen_);
        std::memcpy(seam + tailLen_, block, kCarry);
        const std::size_t at = FindPlaceholder(seam, tailLen_ + kCarry);
        if (at < tailLen_ + kCarry) {
            starts.push_back(base - static_cast<std::int64_t>(tailLen_ - at));
            pos = at + placeholderscan::kSize - tailLen_;
        }
    }
    // Every placeholder wholly in the block.
    for (;;) {
        const std::size_t at = pos + FindPlaceholder(block + pos, n - pos);
        if (at == n) break;
        starts.push_back(base + static_cast<std::int64_t>(at));
        pos = at + placeholderscan::kSize;
    }
    KeepTail(block, n, pos);
}

void PlaceholderScanner::KeepTail(const char* bytes, std::size_t n, std::size_t resume) {
    const std::size_t from = std::max(n - std::min(n, kCarry), std::min(n, resume));
    tailLen_ = n - from;
    std::memmove(tail_, bytes + from, tailLen_);
}

}  // namespace corvane
