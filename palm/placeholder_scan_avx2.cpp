// The AVX2 scan. Its functions alone are compiled for AVX2, through a
// function attribute (GCC, Clang; MSVC emits AVX2 intrinsics without one), so
// the file needs no flag of its own and the rest of the program, the inline
// functions of any header included here among it, stays baseline x86. The
// scan runs only after the run-time check. Non-x86 targets build none of it.
#include "palm/placeholder_scan.h"

#if CORVANE_SCAN_X86

#include <immintrin.h>
#include <stdint.h>

#if defined(__GNUC__) || defined(__clang__)
#define CORVANE_AVX2_FUNCTION __attribute__((target("avx2")))
#else
#define CORVANE_AVX2_FUNCTION
#endif

namespace corvane {
namespace placeholderscan {

namespace {

// Byte 0 of each 64-bit lane masked off (little-endian: the low byte).
CORVANE_AVX2_FUNCTION inline __m256i TailMask() {
    return _mm256_set1_epi64x(static_cast<long long>(0xFFFFFFFFFFFFFF00u));
}

// The lanes of the 32 aligned bytes at p whose bytes 1 to 7 are spaces.
CORVANE_AVX2_FUNCTION inline __m256i SpaceWords(const char* p, __m256i tail, __m256i spaces) {
    const __m256i v = _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
    return _mm256_cmpeq_epi64(_mm256_and_si256(v, tail), spaces);
}

}  // namespace

// Looks for the words FindThroughWords looks for (see placeholder_scan.cpp
// for why they lead to the first placeholder): 8-byte words at 8-byte-aligned
// addresses whose bytes 1 to 7 are spaces, sixteen at a time in 128 bytes read
// with aligned loads. The rare 128 bytes holding one go to FindThroughWords,
// and so do the words before the first 32-byte-aligned address and after the
// last whole 128 bytes.
CORVANE_AVX2_FUNCTION std::size_t FindAvx2(const char* p, std::size_t n) {
    if (n < kSize) return n;
    constexpr std::size_t kBlock = 128;
    const uintptr_t address = reinterpret_cast<uintptr_t>(p);
    const std::size_t firstWord = static_cast<std::size_t>((0 - address) & 7);
    const std::size_t firstBlock = static_cast<std::size_t>((0 - address) & 31);
    if (firstBlock > n || n - firstBlock < kBlock) return FindThroughWords(p, n, firstWord, n);
    std::size_t at = FindThroughWords(p, n, firstWord, firstBlock);
    if (at != n) return at;
    const __m256i tail = TailMask();
    const __m256i spaces = _mm256_and_si256(_mm256_set1_epi8(' '), tail);
    std::size_t i = firstBlock;
    for (; n - i >= kBlock; i += kBlock) {
        const __m256i any =
            _mm256_or_si256(_mm256_or_si256(SpaceWords(p + i, tail, spaces), SpaceWords(p + i + 32, tail, spaces)),
                            _mm256_or_si256(SpaceWords(p + i + 64, tail, spaces),
                                            SpaceWords(p + i + 96, tail, spaces)));
        if (_mm256_testz_si256(any, any)) continue;
        at = FindThroughWords(p, n, i, i + kBlock);
        if (at != n) return at;
    }
    return FindThroughWords(p, n, i, n);
}

}  // namespace placeholderscan
}  // namespace corvane

#endif
