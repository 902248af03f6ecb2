#include "palm/stamp.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/files.h"

namespace corvane {

namespace {

// A placeholder's last byte lies this far after its first.
constexpr std::int64_t kLastByte = kIconPlaceholderSize - 1;

// Fills `block` with `read` (a File's Read or ReadOnce): a whole block
// unless the file ends, so that only the last is short. The bytes read, or
// -1 on a read error.
template <typename Read>
long long FillBlock(Read read, char* block, std::size_t blockSize) {
    std::size_t n = 0;
    while (n < blockSize) {
        const long long got = read(block + n, blockSize - n);
        if (got < 0) return -1;
        if (got == 0) break;
        n += static_cast<std::size_t>(got);
    }
    return static_cast<long long>(n);
}

// A block of the file as the engine holds it: its bytes, where it lies in
// the file, and the bytes in it that were stamped (offsets in the block,
// in file order).
struct Held {
    char* data = nullptr;
    std::size_t length = 0;
    std::int64_t base = 0;
    std::vector<std::pair<std::size_t, std::size_t>> stamped;  // [from, to)

    std::int64_t End() const { return base + static_cast<std::int64_t>(length); }
    // Writes `stamp` over the bytes at file offsets [at, at + size) that lie
    // in this block.
    void Stamp(std::int64_t at, const char* stamp, std::size_t size) {
        const std::int64_t from = std::max(at, base);
        const std::int64_t to = std::min(at + static_cast<std::int64_t>(size), End());
        if (from >= to) return;
        const auto first = static_cast<std::size_t>(from - base);
        const auto last = static_cast<std::size_t>(to - base);
        std::memcpy(data + first, stamp + (from - at), last - first);
        stamped.emplace_back(first, last);
    }
};

// The one stamping engine. Reads the file through `read` in blocks of
// `blockSize`, two in turn: the scanner searches each block as it comes,
// the stamp goes over every placeholder found (one that straddles from the
// block before into both), and a block is handed to `put` once the next
// has been read and searched, since nothing in it can change after that.
// `stamped` hears of a placeholder once `put` has taken all of its bytes.
// `unchanged` is asked once the input has been read to its end.
template <typename Read, typename Put, typename Unchanged>
StampCopyResult StampBlocks(Read read, Put put, Unchanged unchanged, std::int64_t size,
                            const std::string& stamp,
                            const std::function<void(std::int64_t)>& stamped,
                            std::size_t blockSize) {
    const AlignedBlock first(blockSize), second(blockSize);
    Held prev, cur;
    prev.data = first.data();
    cur.data = second.data();
    const std::size_t stampSize = std::min(stamp.size(), kIconPlaceholderSize);
    PlaceholderScanner scanner;
    std::vector<std::int64_t> starts;
    // The last bytes of the placeholders stamped and not yet reported: a
    // "found at" line waits until its bytes have been put out.
    std::vector<std::int64_t> pending;
    std::size_t reported = 0;
    auto putPrev = [&]() -> bool {
        if (prev.length > 0 && !put(prev)) return false;
        while (reported < pending.size() && pending[reported] < prev.End()) {
            stamped(pending[reported++]);
        }
        if (reported == pending.size()) {
            pending.clear();
            reported = 0;
        }
        return true;
    };

    std::int64_t total = 0;
    bool ended = false;  // a block came short: the file had ended
    for (;;) {
        const long long got =
            FillBlock([&](char* to, std::size_t count) { return read(to, count); }, cur.data,
                      blockSize);
        if (got < 0) return StampCopyResult::ReadError;
        const auto n = static_cast<std::size_t>(got);
        if (n == 0) break;
        // Bytes after an end, or past the size measured: the file grew.
        total += static_cast<std::int64_t>(n);
        if (ended || total > size) return StampCopyResult::Changed;
        ended = n < blockSize;
        cur.length = n;
        cur.base = prev.End();
        cur.stamped.clear();

        starts.clear();
        scanner.Scan(cur.data, n, starts);
        for (const std::int64_t at : starts) {
            prev.Stamp(at, stamp.data(), stampSize);
            cur.Stamp(at, stamp.data(), stampSize);
            pending.push_back(at + kLastByte);
        }
        if (!putPrev()) return StampCopyResult::WriteError;
        std::swap(prev, cur);
    }
    if (total != size || !unchanged()) return StampCopyResult::Changed;
    if (!putPrev()) return StampCopyResult::WriteError;
    return StampCopyResult::Done;
}

}  // namespace

std::string IconStamp(const std::string& storedName, std::size_t length) {
    std::string stamp = storedName.substr(0, std::min(length, kIconPlaceholderSize - 1));
    stamp += '\0';
    return stamp;
}

StampCopyResult StampingCopy(File& in, File& out, const std::string& stamp,
                             const std::function<void(std::int64_t)>& stamped,
                             std::size_t blockSize) {
    // Every block is written whole, so that every write but the last ends on
    // a block boundary of the output.
    return StampBlocks([&](char* to, std::size_t count) { return in.Read(to, count); },
                       [&](const Held& block) { return out.Write(block.data, block.length); },
                       [&] { return !in.ChangedSinceOpened(); }, in.Size(), stamp, stamped,
                       std::max<std::size_t>(blockSize, 64));
}

StampCopyResult StampInPlace(File& file, std::int64_t size, const std::string& stamp,
                             const std::function<void(std::int64_t)>& stamped,
                             std::size_t blockSize) {
    // Read past the system's cache where it can be (the clone's pages are
    // wanted by no one after this). Blocks of whole pages start on page
    // boundaries of the file: every page that holds a stamped byte is
    // written whole (the last one up to the end of the file), so the system
    // has no page to read first, and pages next to each other go in one write.
    const std::size_t page = PageSize();
    const auto put = [&](const Held& block) {
        const auto write = [&](std::size_t from, std::size_t to) {
            return file.WriteAt(block.base + static_cast<std::int64_t>(from), block.data + from,
                                to - from);
        };
        bool waiting = false;  // pages [from, to) wait to be written
        std::size_t from = 0, to = 0;
        for (const auto& [first, last] : block.stamped) {
            const std::size_t pageFrom = first / page * page;
            const std::size_t pageTo = std::min(block.length, (last + page - 1) / page * page);
            if (waiting && pageFrom > to) {
                if (!write(from, to)) return false;
                waiting = false;
            }
            if (!waiting) from = pageFrom;
            to = waiting ? std::max(to, pageTo) : pageTo;
            waiting = true;
        }
        return !waiting || write(from, to);
    };
    return StampBlocks([&](char* to, std::size_t count) { return file.ReadOnce(to, count); }, put,
                       [] { return true; }, size, stamp, stamped,
                       std::max<std::size_t>(blockSize / page * page, page));
}

}  // namespace corvane
