/*
 * Copies one file to another through a heap buffer, after refusing two paths that name the same
 * file. The copy counts as good only if the bytes read add up to the size the opened source
 * reported. Only then is the output committed; the earlier returns all leave Commit uncalled.
 */
#include "fileutil/filecopy.h"

#include <memory>

#include "fileutil/console.h"
#include "fileutil/file.h"

namespace corvane {

namespace {
constexpr std::size_t kCopyBuffer = std::size_t(256) << 10;
}

bool EqualIgnoringAsciiCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool SamePathOrFile(const std::string& a, const std::string& b) {
    return EqualIgnoringAsciiCase(a, b) || SameFile(a, b);
}

int FileCopy(const std::string& source, const std::string& destination) {
    if (SamePathOrFile(source, destination)) {
        Say("~Source And Destination Cant Be The Same\n");
        return 0;
    }
    File in;
    if (!in.OpenExisting(source)) return 0;
    OutputFile out;
    if (!out.Create(destination)) return 0;

    // Exactly the size the source had when it was opened.
    std::unique_ptr<char[]> buffer(new char[kCopyBuffer]);
    std::int64_t left = in.Size();
    for (;;) {
        const long long n = in.Read(buffer.get(), kCopyBuffer);
        // A source that grew trips n > left before the excess is written; one that shrank ends the
        // loop with left above zero. With 600 KiB and full reads, left goes 600, 344, 88, 0 KiB.
        if (n < 0 || n > left) return 0;
        if (n == 0) break;
        if (!out.Write(buffer.get(), static_cast<std::size_t>(n))) return 0;
        left -= n;
    }
    if (left != 0) return 0;
    return out.Commit() ? 1 : 0;
}

}  // namespace corvane
