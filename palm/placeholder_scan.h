// Finding the 20-byte application-name placeholder ("qQarn", fourteen spaces,
// a full stop) in a block of bytes, and in a file given in blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvane {

namespace placeholderscan {

inline constexpr char kPattern[] = "qQarn              .";
inline constexpr std::size_t kSize = sizeof(kPattern) - 1;

}  // namespace placeholderscan

// Offset of the first placeholder lying wholly inside p[0, n), or n when there
// is none. Reads nothing outside p[0, n); p may be null when n is 0.
std::size_t FindPlaceholder(const char* p, std::size_t n);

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
