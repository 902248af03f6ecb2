// Whole-file copy.
#pragma once

#include <string>

namespace corvane {

// ASCII letters compared without case, every other byte as unsigned.
bool EqualIgnoringAsciiCase(const std::string& a, const std::string& b);

// True when two paths name one file: the same text in any ASCII letter case,
// or the same file under another spelling or through a link.
bool SamePathOrFile(const std::string& a, const std::string& b);

// Copies `source` to `destination` byte for byte: 1 when the whole file was
// copied, 0 otherwise. Two paths that name one file are refused with
// "~Source And Destination Cant Be The Same\n". The copy is written beside the
// destination and put in place only when complete, so a failed copy leaves
// the destination as it was.
int FileCopy(const std::string& source, const std::string& destination);

}  // namespace corvane
