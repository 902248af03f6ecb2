// The AVX2 scan. This file alone is compiled for AVX2 (-mavx2, /arch:AVX2), and
// its code runs only after the run-time check. So that no AVX2 code can stand
// in for code used elsewhere, it includes no header with inline functions the
// rest of the program also instantiates: only the intrinsics and memcmp.
#include "palm/placeholder_scan.h"

#if CORVANE_SCAN_X86

#if !defined(__AVX2__)
#error "placeholder_scan_avx2.cpp must be compiled with -mavx2 (GCC, Clang) or /arch:AVX2 (MSVC)"
#endif

#include <immintrin.h>
#include <string.h>

namespace corvane {
namespace placeholderscan {

namespace {

constexpr std::size_t kLast = kSize - 1;  // offset of the full stop

inline unsigned LowestBit(unsigned mask) {
#if defined(_MSC_VER) && !defined(__clang__)
    unsigned long index;
    _BitScanForward(&index, mask);
    return static_cast<unsigned>(index);
#else
    return static_cast<unsigned>(__builtin_ctz(mask));
#endif
}

// Bit j set when p[j] is 'q' and p[j + 19] is '.', for j in 0..31; reads
// p[0, 51).
inline unsigned Candidates(const char* p, __m256i first, __m256i last) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + kLast));
    return static_cast<unsigned>(_mm256_movemask_epi8(
        _mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(b, last))));
}

// The first candidate in mask (starts at p + bit) that is a whole placeholder,
// or -1. Every candidate lies inside the buffer: its start is one of the 32
// whose first and last bytes were read.
inline long Confirm(const char* p, unsigned mask) {
    while (mask != 0) {
        const unsigned bit = LowestBit(mask);
        if (memcmp(p + bit + 1, kPattern + 1, kSize - 2) == 0) return static_cast<long>(bit);
        mask &= mask - 1;
    }
    return -1;
}

}  // namespace

std::size_t FindAvx2(const char* p, std::size_t n) {
    constexpr std::size_t kLanes = 32;
    const __m256i first = _mm256_set1_epi8(kPattern[0]);
    const __m256i last = _mm256_set1_epi8(kPattern[kLast]);
    std::size_t i = 0;
    // 64 starts at a time while their bytes, i to i + 63 + 19, are all inside.
    for (; n >= 2 * kLanes + kLast && i <= n - (2 * kLanes + kLast); i += 2 * kLanes) {
        const unsigned low = Candidates(p + i, first, last);
        const unsigned high = Candidates(p + i + kLanes, first, last);
        if ((low | high) == 0) continue;
        long at = Confirm(p + i, low);
        if (at >= 0) return i + static_cast<std::size_t>(at);
        at = Confirm(p + i + kLanes, high);
        if (at >= 0) return i + kLanes + static_cast<std::size_t>(at);
    }
    for (; n >= kLanes + kLast && i <= n - (kLanes + kLast); i += kLanes) {
        const long at = Confirm(p + i, Candidates(p + i, first, last));
        if (at >= 0) return i + static_cast<std::size_t>(at);
    }
    // Fewer than 32 starts left whose bytes could all be read at once.
    return i + FindPortable(p + i, n - i);
}

}  // namespace placeholderscan
}  // namespace corvane

#endif
