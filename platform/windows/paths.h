// The Windows side of paths and text: UTF-8 in the program, UTF-16 at the
// system. Used by the Windows half of the platform layer and the Windows
// tests.
#pragma once

#include <string>

namespace corvane {

// UTF-8 to UTF-16 and back. Invalid UTF-8 becomes U+FFFD, an unpaired
// surrogate the same the other way; nothing is dropped or cut.
std::wstring WideFromUtf8(const std::string& text);
std::string Utf8FromWide(const std::wstring& text);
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
// when the path is empty or cannot be resolved.
std::wstring ExtendedPath(const std::string& utf8Path);

}  // namespace corvane
