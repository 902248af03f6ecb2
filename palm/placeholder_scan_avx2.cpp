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

// Bytes j (0..31) that are 'q' where p[j + 19] is '.', as 0xFF; reads p[0, 51).
inline __m256i Candidates(const char* p, __m256i first, __m256i last) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + kLast));
    return _mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(b, last));
}

inline unsigned Mask(__m256i candidates) {
    return static_cast<unsigned>(_mm256_movemask_epi8(candidates));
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
    constexpr std::size_t kWide = 4 * kLanes;
    std::size_t i = 0;
    // 128 starts at a time while their bytes, i to i + 127 + 19, are all
    // inside; one test for the lot, since candidates are rare.
    for (; n >= kWide + kLast && i <= n - (kWide + kLast); i += kWide) {
        const __m256i c0 = Candidates(p + i, first, last);
        const __m256i c1 = Candidates(p + i + kLanes, first, last);
        const __m256i c2 = Candidates(p + i + 2 * kLanes, first, last);
        const __m256i c3 = Candidates(p + i + 3 * kLanes, first, last);
        const __m256i any = _mm256_or_si256(_mm256_or_si256(c0, c1), _mm256_or_si256(c2, c3));
        if (_mm256_testz_si256(any, any)) continue;
        const unsigned masks[4] = {Mask(c0), Mask(c1), Mask(c2), Mask(c3)};
        for (std::size_t k = 0; k < 4; ++k) {
            const long at = Confirm(p + i + k * kLanes, masks[k]);
            if (at >= 0) return i + k * kLanes + static_cast<std::size_t>(at);
        }
    }
    for (; n >= kLanes + kLast && i <= n - (kLanes + kLast); i += kLanes) {
        const long at = Confirm(p + i, Mask(Candidates(p + i, first, last)));
        if (at >= 0) return i + static_cast<std::size_t>(at);
    }
    // Fewer than 32 starts left whose bytes could all be read at once.
    return i + FindPortable(p + i, n - i);
}

}  // namespace placeholderscan
}  // namespace corvane

#endif
