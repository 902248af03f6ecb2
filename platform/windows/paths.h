// The Windows side of paths and text: generalized UTF-8 (WTF-8) in the
// program, UTF-16 at the system. Used by the Windows half of the platform
// layer and the Windows tests.
#pragma once

#include <cstddef>
#include <string>

namespace corvane {

// The program's text to UTF-16 and back, exactly. The program holds text
// in the generalized form of UTF-8 (WTF-8): UTF-8, but a lone surrogate of
// UTF-16 (U+D800-U+DFFF unpaired, legal in Windows file names) is kept as
// the three bytes it would have if it were a character (ED A0 80 for
// U+D800). So every UTF-16 string, valid or not, comes back as it went.
// Bytes that are neither become U+FFFD each; nothing is dropped or cut.
std::wstring WideFromUtf8(const std::string& text);
std::string Utf8FromWide(const std::wstring& text);
// The most UTF-16 units a path may have at the system, its "\\?\" prefix
// included: the length of a path is a 16-bit count of bytes in Windows'
// own calls (Wine cuts a longer one short).
constexpr std::size_t kMaxPathUnits = 32767;
// Between UTF-16 and a code page, as Windows converts (best fit included).
std::wstring WideFromNarrow(unsigned codePage, const std::string& text);
std::string NarrowFromWide(unsigned codePage, const std::wstring& wide);

// The full, extended form of a path, as every file call here takes it:
// GetFullPathNameW resolves it against the current folder (relative paths,
// a drive-relative "X:rel" against that drive's current folder, "/" and
// "\" to the current drive's root, "." and "..", forward and doubled
// slashes, trailing dots and spaces of the last part), then "\\?\" is put
// in front ("\\?\UNC\server\share\..." for a UNC path) so that no length
// limit and no further rewriting applies. A path that is already extended
// ("\\?\...") is kept as it is, and so is a device path ("\\.\..."). Empty
// when the path is empty or cannot be resolved, and, before any call to the
// system, when it or its full form is longer than kMaxPathUnits (the last
// error then ERROR_FILENAME_EXCED_RANGE).
std::wstring ExtendedPath(const std::string& utf8Path);

}  // namespace corvane
