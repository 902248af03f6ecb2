// File utilities: owned file handles, console output, whole-file copy.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace corvane {

struct FileCloser {
    void operator()(std::FILE* f) const noexcept { if (f) std::fclose(f); }
};
// A stdio stream closed whenever it goes out of scope; use CloseFile() where
// the result of the close matters (files that were written).
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Opens an existing regular file for reading ("rb") or for update ("r+b").
// Directories, pipes and devices are refused (null), so that nothing can
// block on a FIFO or pass a directory off as an empty file.
FileHandle OpenInput(const std::string& path, const char* mode = "rb");
// Creates or empties `path` for binary writing.
FileHandle OpenOutput(const std::string& path);
// Closes `f` and reports whether everything written to it reached the file.
bool CloseFile(FileHandle& f);

bool IsRegularFile(const std::string& path);
// True when both paths exist and name the same file (same device and inode,
// or the same volume and file index on Windows), whatever their spelling.
bool SameFile(const std::string& a, const std::string& b);
// 64-bit seek from the start of the file and length of an open stream.
bool SeekTo(std::FILE* f, std::int64_t offset);
std::int64_t StreamLength(std::FILE* f);  // -1 when it cannot be measured
bool RemoveFile(const std::string& path);

// ASCII letters compared without case, every other byte as unsigned.
bool EqualIgnoringAsciiCase(const std::string& a, const std::string& b);

// Messages go to standard output. Say() prints a status line and flushes it,
// so that a caller reading the pipe line by line sees it at once; Progress()
// prints a progress line and flushes at most every 100 ms.
int Say(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
void Progress(const char* text, std::size_t size);
// Flushes standard output; false when anything printed could not be written.
bool StdoutOk();

// Copies everything from the current position of `in` (freshly opened,
// nothing read yet) to the end of `out`, calling `progress` with the number
// of bytes each step copied. Where the system can copy inside the kernel
// (Linux copy_file_range) it does, otherwise through a buffer of `chunk`
// bytes.
enum class CopyStatus { Done, ReadError, WriteError };
CopyStatus CopyStream(std::FILE* in, std::FILE* out, std::size_t chunk,
                      const std::function<void(std::size_t)>& progress = {});

// Copies `source` to `destination` byte for byte. 1 when the whole file was
// copied, 0 otherwise. Refuses, with "~Source And Destination Cant Be The
// Same\n", two paths that name one file. The destination is only created once
// the source is open, and a failed copy leaves no destination behind.
int FileCopy(const std::string& source, const std::string& destination);

}  // namespace corvane
