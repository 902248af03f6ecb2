// The application-name stamping: the display name written over every
// 20-byte placeholder of a PRC file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "fileutil/file.h"
#include "palm/placeholder_scan.h"

namespace corvane {

// The application-name placeholder of the PRC template is
// placeholderscan::kPattern: "qQarn", fourteen spaces, a full stop.
constexpr std::size_t kIconPlaceholderSize = placeholderscan::kSize;
// The bytes written over each placeholder: the name cut to 19 bytes (never
// inside a double-byte character of the stored code page), then its zero
// byte, so that nothing after the placeholder is overwritten.
std::string IconStamp(const std::string& iconName);

// Overwrites every application-name placeholder in `fileName`, in place, with
// `iconName` and its zero byte, printing "found at %d\n" with the offset of
// each occurrence's last byte once it is written. 1 when the file was
// processed, 0 when it was refused or could not be read or written.
// `bufferSize` is the size of the blocks the file is scanned in (at least 64).
int StampIconName(const char* fileName, const char* iconName,
                  std::size_t bufferSize = std::size_t(256) << 10);

// Copies `in` (opened, nothing read yet) to `out` in one pass, stamping
// `stamp` over every placeholder on the way, and prints the "found at" line
// of each placeholder once the block holding it has been written. Exactly
// in.Size() bytes are copied: an input that ends early or goes on past that
// size changed while it was read.
enum class StampCopyResult { Done, ReadError, WriteError, Changed };
StampCopyResult StampingCopy(File& in, File& out, const std::string& stamp,
                             std::size_t blockSize = std::size_t(256) << 10);

}  // namespace corvane
