#include "palm/placeholder_scan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if CORVANE_SCAN_X86
#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#else
#include <cpuid.h>
#endif
#endif

namespace corvane {
namespace placeholderscan {

namespace {

#if CORVANE_SCAN_X86
// AVX2 needs the processor feature (CPUID leaf 7, EBX bit 5) and an operating
// system that saves the YMM registers on a context switch: OSXSAVE (leaf 1,
// ECX bit 27) set and XCR0 showing both the SSE and the AVX state (bits 1, 2).
bool DetectAvx2() {
    constexpr unsigned kOsxsave = 1u << 27;
    constexpr unsigned kAvx = 1u << 28;
    constexpr unsigned kAvx2 = 1u << 5;
    constexpr unsigned long long kYmmState = 0x6;
#if defined(_MSC_VER) && !defined(__clang__)
    int r[4];
    __cpuid(r, 0);
    if (r[0] < 7) return false;
    __cpuid(r, 1);
    const unsigned ecx1 = static_cast<unsigned>(r[2]);
    if ((ecx1 & kOsxsave) == 0 || (ecx1 & kAvx) == 0) return false;
    if ((_xgetbv(0) & kYmmState) != kYmmState) return false;
    __cpuidex(r, 7, 0);
    return (static_cast<unsigned>(r[1]) & kAvx2) != 0;
#else
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid_max(0, nullptr) < 7) return false;
    __cpuid(1, a, b, c, d);
    if ((c & kOsxsave) == 0 || (c & kAvx) == 0) return false;
    // XGETBV by hand: the _xgetbv intrinsic would need -mxsave for this file.
    unsigned xcr0Low = 0, xcr0High = 0;
    __asm__ __volatile__("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
    const unsigned long long xcr0 =
        (static_cast<unsigned long long>(xcr0High) << 32) | xcr0Low;
    if ((xcr0 & kYmmState) != kYmmState) return false;
    __cpuid_count(7, 0, a, b, c, d);
    return (b & kAvx2) != 0;
#endif
}
#endif

}  // namespace

bool Avx2Usable() {
#if CORVANE_SCAN_X86
    static const bool usable = DetectAvx2();
    return usable;
#else
    return false;
#endif
}

// The word scan, the AVX2 scan's exact part (it tests sixteen words at a time
// and hands the rare 128 bytes holding a space word, and the words before and
// after its aligned blocks, to this). It looks only at 8-byte words at 8-byte-
// aligned addresses, and only at bytes 1 to 7 of each (byte 0, the lowest
// address, is masked off). Why that finds every placeholder, the first first:
//
// - A placeholder at s holds fourteen spaces, at s+5 to s+18. Of the eight
//   consecutive offsets s+4 to s+11 exactly one is at an 8-byte-aligned
//   address; call it w0. Its word covers w0 to w0+7, inside the placeholder,
//   and its bytes 1 to 7 (w0+1 to w0+7, within s+5 to s+18) are spaces: a
//   "space word" wholly inside p[0, n). (Whole words of eight spaces would not
//   do: fourteen spaces starting one byte past an aligned address hold none.)
// - A space word at w can belong only to placeholders starting at w-11 to
//   w-4: those eight starts (the ones inside p[0, n)) are compared in full,
//   in ascending order.
// - Words are visited in ascending order. Let s0 be the first placeholder.
//   Every earlier word w is at most w0-8 <= s0+3, so its starts end at
//   w-4 < s0 and none of them is a placeholder. At w0 the starts are tried in
//   ascending order, s0 among them and no placeholder before it: s0 is what
//   is returned.
// - Cost: random bytes almost never hold seven spaces at a word. Bytes that
//   are all spaces make every word a space word, but each costs at most eight
//   starts, each rejected at its first byte: still linear.
// - No head or tail needs care: only words wholly inside p[0, n) are read,
//   and every placeholder's space word is one of them.
//
// As the portable scan, word by word was measured slower than the byte probe
// below (one 8-byte load and test per 8 bytes against one byte per 14).

namespace {

inline std::uint64_t Load8(const void* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

constexpr std::uint64_t kSpaces = 0x2020202020202020u;
// Bytes 1 to 7 of a word in memory order, whatever the byte order.
const unsigned char kTailBytes[8] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The first placeholder starting at w-11 to w-4 (and inside p[0, n)), or n.
std::size_t TryStartsBefore(const char* p, std::size_t n, std::size_t w) {
    if (w < 4) return n;
    const std::size_t from = w >= 11 ? w - 11 : 0;
    const std::size_t to = std::min(n - kSize, w - 4);
    for (std::size_t s = from; s <= to; ++s) {
        if (p[s] == kPattern[0] && std::memcmp(p + s, kPattern, kSize) == 0) return s;
    }
    return n;
}

}  // namespace

std::size_t FindThroughWords(const char* p, std::size_t n, std::size_t from, std::size_t to) {
    const std::uint64_t tail = Load8(kTailBytes);
    const std::uint64_t spaces = kSpaces & tail;
    // Words at w < last lie wholly inside p[0, n).
    const std::size_t last = std::min(to, n - 7);
    for (std::size_t w = from; w < last; w += 8) {
        if ((Load8(p + w) & tail) != spaces) continue;
        const std::size_t at = TryStartsBefore(p, n, w);
        if (at != n) return at;
    }
    return n;
}

// Every placeholder holds fourteen spaces, at its offsets 5 to 18, so probing
// every fourteenth byte for a space lands on each occurrence exactly once:
// the probe at k stands for the starts k-18 to k-5, and consecutive probes'
// starts tile the buffer. Only a probe that finds a space costs more.
std::size_t FindPortable(const char* p, std::size_t n) {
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

}  // namespace placeholderscan

std::size_t FindPlaceholder(const char* p, std::size_t n) {
#if CORVANE_SCAN_X86
    if (placeholderscan::Avx2Usable()) return placeholderscan::FindAvx2(p, n);
#endif
    return placeholderscan::FindPortable(p, n);
}

}  // namespace corvane

namespace corvane {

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
