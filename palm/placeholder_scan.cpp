#include "palm/placeholder_scan.h"

#include <algorithm>
#include <atomic>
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

std::atomic<bool> portableOnly{false};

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

void UsePortableScanOnly(bool on) {
    placeholderscan::portableOnly.store(on, std::memory_order_relaxed);
}

bool UsingAvx2Scan() {
    return !placeholderscan::portableOnly.load(std::memory_order_relaxed) &&
           placeholderscan::Avx2Usable();
}

std::size_t FindPlaceholder(const char* p, std::size_t n) {
#if CORVANE_SCAN_X86
    if (UsingAvx2Scan()) return placeholderscan::FindAvx2(p, n);
#endif
    return placeholderscan::FindPortable(p, n);
}

}  // namespace corvane
