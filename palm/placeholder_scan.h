// Finding the 20-byte application-name placeholder ("qQarn", fourteen spaces,
// a full stop) in a block of bytes: a portable scan, and an AVX2 scan that is
// used when the processor and the operating system support it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// x86 targets get the AVX2 scan; ARM64EC claims _M_X64 but runs no AVX2.
#if (defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)) && \
    !defined(_M_ARM64EC)
#define CORVANE_SCAN_X86 1
#else
#define CORVANE_SCAN_X86 0
#endif

namespace corvane {

// Offset of the first placeholder lying wholly inside p[0, n), or n when there
// is none: the AVX2 scan where it is usable, else the portable one. Reads
// nothing outside p[0, n); p may be null when n is 0.
std::size_t FindPlaceholder(const char* p, std::size_t n);

namespace placeholderscan {

inline constexpr char kPattern[] = "qQarn              .";
inline constexpr std::size_t kSize = sizeof(kPattern) - 1;

// The two scans themselves, same contract as FindPlaceholder (tests and
// measurements call each by name). FindAvx2 exists only on x86 and may be
// called only where Avx2Usable().
std::size_t FindPortable(const char* p, std::size_t n);
std::size_t FindAvx2(const char* p, std::size_t n);

// The exact part of the AVX2 scan, in portable code (see placeholder_scan.cpp):
// the first placeholder in p[0, n) found through the 8-byte words at offsets
// from, from + 8, ... below to, or n. p + from must be 8-byte aligned and n at
// least kSize; every word read lies inside p[0, n).
std::size_t FindThroughWords(const char* p, std::size_t n, std::size_t from, std::size_t to);

// Whether the processor has AVX2 and the operating system saves its registers;
// checked once.
bool Avx2Usable();

}  // namespace placeholderscan

// The one scanner of the stamping, for the copy and the stamping in place
// alike: it takes a file in consecutive blocks of any sizes and gives the
// file offset of every placeholder, those that straddle two blocks among
// them, as one search of the whole file would find them.
class PlaceholderScanner {
public:
    // The next `n` bytes of the file, following those given before. Appends
    // to `starts` the file offset of the first byte of each placeholder that
    // ends in them, in file order; the first may start in the bytes given
    // before (at most 19 bytes back). The search goes on after each
    // placeholder, in the bytes as they were given.
    void Scan(const char* block, std::size_t n, std::vector<std::int64_t>& starts);

private:
    static constexpr std::size_t kCarry = placeholderscan::kSize - 1;
    // Keeps the last bytes of `bytes` that may start a placeholder going on
    // in the next block: at most kCarry, none before `resume`.
    void KeepTail(const char* bytes, std::size_t n, std::size_t resume);

    char tail_[kCarry] = {};
    std::size_t tailLen_ = 0;
    std::int64_t offset_ = 0;  // file offset after the bytes given so far
};

}  // namespace corvane
