// The stamping copy against a byte-at-a-time model of it: random file contents
// (with placeholders likely, and up to about 300 KiB), random names, and block
// sizes from 64 bytes to the tool's own.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_common.h"
#include "files/output_file.h"
#include "palm/placeholder_scan.h"
#include "palm/stamp.h"
#include "stamp_model.h"

namespace {
const std::string& kP = stampmodel::kPlaceholder;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::size_t nameLength = data[0] % 24;
    // The tool's own block, or a small one that puts block seams everywhere.
    const std::size_t buffer = data[1] >= 240 ? corvane::kCopyBlockSize : 64 + data[1] * 3u;
    const unsigned char expand = data[2];
    data += 3;
    size -= 3;
    if (size < nameLength) return 0;
    std::string name(reinterpret_cast<const char*>(data), nameLength);
    // A name ends at its first zero byte, as a C string does.
    name = name.substr(0, std::strlen(name.c_str()));
    std::string content;
    // Byte 0xFF followed by n expands to placeholder pieces, so that whole and
    // broken placeholders turn up far more often than chance would have them.
    for (std::size_t i = nameLength; i < size; ++i) {
        const char c = static_cast<char>(data[i]);
        if ((expand & 1) && data[i] == 0xFF && i + 1 < size) {
            content += kP.substr(0, 1 + data[++i] % 20);
        } else {
            content += c;
        }
    }

    // One input in sixteen is repeated to a length of up to about 300 KiB,
    // so that copies in the tool's block cross its seam at every alignment.
    if ((expand & 0x1E) == 0x1E && !content.empty()) {
        const std::size_t length = content.size() + (expand >> 5) * std::size_t(45001);
        std::string repeated;
        repeated.reserve(length);
        while (repeated.size() < length)
            repeated.append(content, 0, std::min(content.size(), length - repeated.size()));
        content.swap(repeated);
    }

    std::string file, expectedOut;
    stampmodel::Stamp(content, name, file, expectedOut);

    // The stamping copy, template to a new file in one pass (the scans
    // themselves, each by name, are fuzz_scan's).
    const auto from = fuzzsupport::Scratch("template.prc");
    const auto to = fuzzsupport::Scratch("app.prc");
    fuzzsupport::Write(from, content);
    {
        corvane::File in;
        corvane::OutputFile copy;
        FUZZ_CHECK(in.OpenExisting(from.string()) == corvane::File::OpenResult::Opened &&
                   copy.Create(to.string()));
        std::string copyOut;
        const auto stamped = [&copyOut](std::int64_t offset) {
            copyOut += "found at " + std::to_string(offset) + "\n";
        };
        const corvane::StampCopyResult copied = corvane::StampingCopy(
            in, copy.file(), corvane::IconStamp(name, 19), stamped, buffer);
        FUZZ_CHECK(copied == corvane::StampCopyResult::Done && copy.Commit());
        FUZZ_CHECK(copyOut == expectedOut);
        FUZZ_CHECK(fuzzsupport::Read(to) == file);
    }
    return 0;
}
