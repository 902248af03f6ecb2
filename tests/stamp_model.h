// The plain models the fast scan and the stamping are checked against: a
// search that tries every offset, and the name stamping as a 20-byte window
// shifted over the bytes as read, one byte at a time. For the tests and the
// fuzz targets alike.
#pragma once

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace stampmodel {

inline const std::string kPlaceholder = "qQarn              .";

// The offset of the first placeholder wholly inside the `n` bytes at `p`, or
// `n` when there is none.
inline std::size_t FirstPlaceholder(const char* p, std::size_t n) {
    for (std::size_t s = 0; s + kPlaceholder.size() <= n; ++s)
        if (std::memcmp(p + s, kPlaceholder.data(), kPlaceholder.size()) == 0) return s;
    return n;
}

// Every placeholder `find` (FirstPlaceholder's contract) reports in the `n`
// bytes at `p`, found as the stamping finds them: the search resumed one byte
// after each. Nothing when `find` answers past the end of what it was given.
template <typename Find>
std::optional<std::vector<std::size_t>> AllPlaceholders(const char* p, std::size_t n, Find find) {
    std::vector<std::size_t> found;
    for (std::size_t pos = 0;;) {
        const std::size_t at = find(p + pos, n - pos);
        if (at > n - pos) return std::nullopt;
        if (at == n - pos) return found;
        found.push_back(pos + at);
        pos += at + 1;
    }
}

// What stamping `name` into a file holding `original` leaves in the file and
// prints.
inline void Stamp(const std::string& original, const std::string& name, std::string& file,
                  std::string& out) {
    const std::string stamp = name.substr(0, 19) + std::string(1, '\0');
    file = original;
    out.clear();
    std::string window(20, '\0');
    for (std::size_t i = 0; i < original.size(); ++i) {
        window.erase(0, 1);
        window += original[i];
        if (window == kPlaceholder) {
            file.replace(i - 19, stamp.size(), stamp);
            out += "found at " + std::to_string(i) + "\n";
        }
    }
}

}  // namespace stampmodel
