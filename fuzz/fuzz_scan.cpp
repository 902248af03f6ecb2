// The placeholder scan against a plain search: every occurrence, from a start offset the input
// picks (so at every alignment), to the exact end of the buffer.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_common.h"
#include "palm/placeholder_scan.h"
#include "stamp_model.h"

namespace {
const std::string& kP = stampmodel::kPlaceholder;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t start = data[0] % 64;
    const bool expand = (data[0] & 0x40) != 0;
    std::string content;
    // Byte 0xFF followed by n expands to placeholder pieces, so that whole and
    // broken placeholders turn up far more often than chance would have them.
    for (std::size_t i = 1; i < size; ++i) {
        if (expand && data[i] == 0xFF && i + 1 < size) {
            content += kP.substr(0, 1 + data[++i] % 20);
        } else {
            content += static_cast<char>(data[i]);
        }
    }
    if (start > content.size()) return 0;
    // Nothing readable after the bytes scanned; they begin start bytes into
    // the allocation, so the start takes every alignment.
    std::unique_ptr<char[]> bytes(new char[content.empty() ? 1 : content.size()]);
    std::memcpy(bytes.get(), content.data(), content.size());
    const char* const p = bytes.get() + start;
    const std::size_t n = content.size() - start;

    const auto expected = stampmodel::AllPlaceholders(p, n, stampmodel::FirstPlaceholder);
    FUZZ_CHECK(stampmodel::AllPlaceholders(p, n, corvane::FindPlaceholder) == expected);
    return 0;
}
