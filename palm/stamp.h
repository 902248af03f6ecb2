// The application-name stamping: the display name written over every
// 20-byte placeholder of a PRC file, as it is copied or in a copy already
// made. One engine does both: the file read in blocks, each searched by one
// scanner (PlaceholderScanner), stamped, and put out whole once the next
// block has been read, since a placeholder may straddle the two.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "files/file.h"
#include "palm/placeholder_scan.h"

namespace corvane {

// The application-name placeholder of the PRC template is
// placeholderscan::kPattern: "qQarn", fourteen spaces, a full stop.
constexpr std::size_t kIconPlaceholderSize = placeholderscan::kSize;
// The bytes written over each placeholder: `storedName` (the name as the
// handheld stores it) cut to `length` bytes, then its zero byte. `length` is
// at most 19, so that nothing after the placeholder is overwritten; the
// caller gives a length that ends on a character boundary.
std::string IconStamp(const std::string& storedName, std::size_t length);

// Copies `in` (opened, nothing read yet) to `out` in one pass, stamping
// `stamp` over every placeholder on the way. `stamped` is called with the
// file offset of each placeholder's last byte once all of its bytes have
// been written, in file order. Exactly in.Size() bytes are copied: an input
// that ends early, goes on past that size, or whose size or times moved
// while it was read (File::ChangedSinceOpened) changed while it was read.
// `blockSize` (at least 64) is for tests; the tool copies in kCopyBlockSize.
enum class StampCopyResult { Done, ReadError, WriteError, Changed };
StampCopyResult StampingCopy(File& in, File& out, const std::string& stamp,
                             const std::function<void(std::int64_t)>& stamped,
                             std::size_t blockSize = kCopyBlockSize);

// The same for a copy that is already made: `file` (open for reading and
// writing, `size` bytes long: a clone of the template) is read through once
// (File::ReadOnce, in blocks of `blockSize` rounded down to whole pages) and
// each page that holds a stamped byte is written back whole, from the block
// just read, so that the system never reads a page to change part of it and
// only those pages stop being shared. The same placeholders are found, the
// same bytes result and `stamped` is called as with StampingCopy.
StampCopyResult StampInPlace(File& file, std::int64_t size, const std::string& stamp,
                             const std::function<void(std::int64_t)>& stamped,
                             std::size_t blockSize = kCopyBlockSize);

}  // namespace corvane
