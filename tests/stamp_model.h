// The name stamping as a 20-byte window shifted over the bytes as read, one
// byte at a time: the plain model the fast scan is checked against.
#pragma once

#include <string>

namespace stampmodel {

inline const std::string kPlaceholder = "qQarn              .";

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
