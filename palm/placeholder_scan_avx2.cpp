// The AVX2 scan. This file alone is compiled for AVX2 (-mavx2, /arch:AVX2), and
// its code runs only after the run-time check. So that no AVX2 code can stand
// in for code used elsewhere, it includes no header with inline functions the
// rest of the program also instantiates: only the intrinsics.
#include "palm/placeholder_scan.h"

#if CORVANE_SCAN_X86

#if !defined(__AVX2__)
#error "placeholder_scan_avx2.cpp must be compiled with -mavx2 (GCC, Clang) or /arch:AVX2 (MSVC)"
#endif

#include <immintrin.h>
#include <stdint.h>

namespace corvane {
namespace placeholderscan {

// Looks for the words FindThroughWords looks for (see placeholder_scan.cpp
// for why they lead to the first placeholder): 8-byte words at 8-byte-aligned
// addresses whose bytes 1 to 7 are spaces, sixteen at a time in 128 bytes read
// with aligned loads. The rare 128 bytes holding one go to FindThroughWords,
// and so do the words before the first 32-byte-aligned address and after the
// last whole 128 bytes.
std::size_t FindAvx2(const char* p, std::size_t n) {
    if (n < kSize) return n;
    constexpr std::size_t kBlock = 128;
    const uintptr_t address = reinterpret_cast<uintptr_t>(p);
    const std::size_t firstWord = static_cast<std::size_t>((0 - address) & 7);
    const std::size_t firstBlock = static_cast<std::size_t>((0 - address) & 31);
    if (firstBlock > n || n - firstBlock < kBlock) return FindThroughWords(p, n, firstWord, n);
    std::size_t at = FindThroughWords(p, n, firstWord, firstBlock);
    if (at != n) return at;
    // Byte 0 of each 64-bit lane masked off (little-endian: the low byte).
    const __m256i tail = _mm256_set1_epi64x(static_cast<long long>(0xFFFFFFFFFFFFFF00u));
    const __m256i spaces = _mm256_and_si256(_mm256_set1_epi8(' '), tail);
    auto spaceWords = [&](std::size_t i) {
        const __m256i v = _mm256_load_si256(reinterpret_cast<const __m256i*>(p + i));
        return _mm256_cmpeq_epi64(_mm256_and_si256(v, tail), spaces);
    };
    std::size_t i = firstBlock;
    for (; n - i >= kBlock; i += kBlock) {
        const __m256i any = _mm256_or_si256(_mm256_or_si256(spaceWords(i), spaceWords(i + 32)),
                                            _mm256_or_si256(spaceWords(i + 64), spaceWords(i + 96)));
        if (_mm256_testz_si256(any, any)) continue;
        at = FindThroughWords(p, n, i, i + kBlock);
        if (at != n) return at;
    }
    return FindThroughWords(p, n, i, n);
}

}  // namespace placeholderscan
}  // namespace corvane

#endif
