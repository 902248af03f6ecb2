#include "palm/stamp.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "fileutil/console.h"
#include "fileutil/system.h"
#include "palm/placeholder_scan.h"

namespace corvane {

const char kIconPlaceholder[21] = "qQarn              .";

namespace {

// Bytes of a block that may start an occurrence straddling into the next.
constexpr std::size_t kCarry = kIconPlaceholderSize - 1;
constexpr std::size_t kPage = 4096;

// A block buffer whose reads land on a page boundary, with room for the
// carried bytes just in front of it. Not zero-filled: every byte used was
// read first.
class BlockBuffer {
public:
    explicit BlockBuffer(std::size_t blockSize)
        : raw_(new char[blockSize + kCarry + kPage]) {
        const auto start = reinterpret_cast<std::uintptr_t>(raw_.get()) + kCarry;
        data_ = raw_.get() + ((kPage - start % kPage) % kPage) + kCarry;
    }
    char* data() const { return data_; }

private:
    std::unique_ptr<char[]> raw_;
    char* data_;
};

}  // namespace

std::string IconStamp(const std::string& iconName) {
    std::string stamp = iconName.substr(0, StoredPrefixLength(iconName, kIconPlaceholderSize - 1));
    stamp += '\0';
    return stamp;
}

StampCopyResult StampingCopy(File& in, File& out, const std::string& stamp,
                             std::size_t blockSize) {
    blockSize = std::max<std::size_t>(blockSize, 64);
    BlockBuffer buffer(blockSize);
    char* const data = buffer.data();
    const std::int64_t size = in.Size();
    std::int64_t total = 0;  // bytes read
    std::int64_t base = 0;   // file offset of data - kept
    std::size_t kept = 0;    // bytes carried in front of data
    const std::size_t stampSize = std::min(stamp.size(), kIconPlaceholderSize);
    std::vector<std::size_t> found;  // placeholders of the current block

    for (;;) {
        const long long n = in.Read(data, blockSize);
        if (n < 0) return StampCopyResult::ReadError;
        total += n;
        if (total > size) return StampCopyResult::Changed;
        char* const window = data - kept;
        const std::size_t avail = kept + static_cast<std::size_t>(n);
        if (n == 0) {
            // The end: what was carried holds no whole placeholder.
            if (total != size) return StampCopyResult::Changed;
            if (kept > 0 && !out.Write(window, kept)) return StampCopyResult::WriteError;
            return StampCopyResult::Done;
        }
        // Stamp every placeholder that lies wholly in the window; scanning
        // resumes after each, as the bytes were read, not as stamped.
        found.clear();
        std::size_t pos = 0;
        for (;;) {
            const std::size_t at = pos + FindPlaceholder(window + pos, avail - pos);
            if (at == avail) break;
            std::memcpy(window + at, stamp.data(), stampSize);
            found.push_back(at);
            pos = at + kIconPlaceholderSize;
        }
        // Everything but the last kCarry bytes is written now (less when a
        // placeholder stamped ends among them).
        const std::size_t from = std::max(pos, avail > kCarry ? avail - kCarry : 0);
        if (from > 0 && !out.Write(window, from)) return StampCopyResult::WriteError;
        for (const std::size_t at : found) {
            Say("found at %lld\n",
                static_cast<long long>(base + static_cast<std::int64_t>(at + kCarry)));
        }
        // Carry the rest in front of the next read.
        kept = avail - from;
        std::memmove(data - kept, window + from, kept);
        base += static_cast<std::int64_t>(from);
    }
}

int StampIconName(const char* fileName, const char* iconName, std::size_t bufferSize) {
    if (iconName == nullptr) {
        Say("~IconName Cant Be Empty\n");
        return 0;
    }
    if (fileName == nullptr) {
        Say("~FileName Cant Be Empty\n");
        return 0;
    }
    File file;
    if (!file.OpenExisting(fileName, File::Access::Update)) {
        Say("~Prcfile %s Cant Be Found\n", StoredText(fileName).c_str());
        return 0;
    }
    const std::string stamp = IconStamp(iconName);

    bufferSize = std::max<std::size_t>(bufferSize, 64);
    BlockBuffer buffer(bufferSize);
    char* const data = buffer.data();
    std::size_t kept = 0;      // bytes carried in front of data
    std::int64_t base = 0;     // file offset of data - kept
    std::int64_t readPos = 0;  // file offset of the next read
    bool writeFailed = false;
    bool readFailed = false;

    for (;;) {
        const long long got = file.Read(data, bufferSize);
        if (got < 0) {
            readFailed = true;
            break;
        }
        if (got == 0) break;
        const std::size_t n = static_cast<std::size_t>(got);
        readPos += got;
        char* const window = data - kept;
        const std::size_t avail = kept + n;
        std::size_t pos = 0;  // scanning resumes here, after the last occurrence
        bool wrote = false;
        for (;;) {
            const std::size_t at = pos + FindPlaceholder(window + pos, avail - pos);
            if (at == avail) break;
            const std::int64_t offset = base + static_cast<std::int64_t>(at);
            if (!file.Seek(offset) || !file.Write(stamp.data(), stamp.size())) {
                writeFailed = true;
                break;
            }
            wrote = true;
            Say("found at %lld\n", static_cast<long long>(offset + kCarry));
            pos = at + kIconPlaceholderSize;
        }
        if (writeFailed) break;
        // Reading resumes where it stopped (a write moved the position).
        if (wrote && !file.Seek(readPos)) {
            writeFailed = true;
            break;
        }
        // Keep the tail that may start an occurrence straddling the blocks.
        const std::size_t from = std::max(pos, avail > kCarry ? avail - kCarry : 0);
        kept = avail - from;
        std::memmove(data - kept, window + from, kept);
        base += static_cast<std::int64_t>(from);
    }

    if (readFailed && !writeFailed) {
        file.Close();
        Say("~Prcfile %s could not be read.\n", StoredText(fileName).c_str());
        return 0;
    }
    if (!file.Close() || writeFailed) {
        Say("~Prcfile %s could not be written.\n", StoredText(fileName).c_str());
        return 0;
    }
    return 1;
}

}  // namespace corvane
