// Small string questions the platform halves and the layers above share.
#pragma once

#include <string>

namespace corvane {

// Whether `text` begins with `prefix`, for narrow and wide text alike.
template <typename Char>
bool StartsWith(const std::basic_string<Char>& text, const Char* prefix) {
    return text.compare(0, std::char_traits<Char>::length(prefix), prefix) == 0;
}

}  // namespace corvane
