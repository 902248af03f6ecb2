// Files as the rest of the program uses them, the same on every platform
// (the platform layer gives the calls underneath).
//
// Paths are UTF-8 on every platform. A File is opened once and closed by its
// destructor on every path; Close() is there for files whose close result
// matters (those that were written).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/files.h"

namespace corvane {

// The size of the blocks files are copied in: every write but the last of a
// copy ends on a multiple of it in the output file.
constexpr std::size_t kCopyBlockSize = std::size_t(256) << 10;

// A block of memory whose data starts on a page boundary, so that the kernel
// copies whole pages into it. Not zero-filled: every byte used is written
// first.
class AlignedBlock {
public:
    explicit AlignedBlock(std::size_t size);
    char* data() const { return data_; }

private:
    std::unique_ptr<char[]> raw_;
    char* data_;
};

// True when two paths name one file, or would once it exists: the same text
// (on Windows in any ASCII letter case), the same existing file under any
// spelling or through a link, or the same name in the same folder (on Windows
// in any letter case, trailing dots and spaces ignored).
bool SamePathOrFile(const std::string& a, const std::string& b);

class File {
public:
    using NativeHandle = corvane::NativeHandle;
    using OpenResult = corvane::OpenResult;
    static constexpr NativeHandle kNoHandle = corvane::kNoHandle;

    File() = default;
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens an existing regular file for reading (platform/files.h says what
    // each result means). Its size is taken from this open handle and kept
    // in Size(), with its version (size and times) for ChangedSinceOpened().
    OpenResult OpenExisting(const std::string& path);

    // Creates a new, empty file in `directory` under a unique name of fixed
    // length (".corvane-" and six characters), exclusively: never a path that
    // already exists, never through a link, with the permissions any new file
    // gets. The file is removed if the process is interrupted before it is put
    // in place.
    // `ownerOnly`: readable by its owner alone until given other permissions
    // (CreateNewFile in platform/files.h).
    bool CreateTemporary(const std::string& directory, bool ownerOnly = false);

    bool IsOpen() const { return handle_ != kNoHandle; }
    NativeHandle Handle() const { return handle_; }
    const std::string& Path() const { return path_; }
    std::int64_t Size() const { return size_; }
    FileId Id() const { return IdOfHandle(handle_); }
    // True when the file's size, modification time or change time is no
    // longer what it was when OpenExisting opened it: its bytes were written
    // meanwhile (even where its size stayed the same). Asked on the handle.
    bool ChangedSinceOpened() const;
    // False once the open file has no name left anywhere (someone deleted
    // it); true while it still has one, wherever that now is.
    bool Linked() const { return HandleLinked(handle_); }

    // Bytes read (0 at the end of the file), or -1 on a read error.
    long long Read(void* buffer, std::size_t count);
    // Reads the file once through, from its start, independently of Read()
    // and the file position: for a file whose pages no one will want again
    // (a fresh clone), past the system's cache where it can be
    // (OpenUncachedReader in platform/files.h), so `buffer` is page-aligned
    // and `count` a multiple of the page size.
    long long ReadOnce(void* buffer, std::size_t count);
    // Writes all of `count` bytes; false on any failure.
    bool Write(const void* data, std::size_t count);
    // Writes all of `count` bytes at `offset`, the position left where it
    // was; false on any failure.
    bool WriteAt(std::int64_t offset, const void* data, std::size_t count);

    // Makes this file (new, empty, open for writing) a clone of all of
    // `source` as it is now, sharing its blocks, where the file system can
    // (CloneFile in platform/files.h); the size it then has is in Size().
    // False, with the file still empty, where it cannot.
    bool CloneFrom(const File& source);
    // Closes the file; false when the close reported an error. A closed
    // File can be opened again.
    bool Close();
    // Puts this file, made by CreateTemporary, in place over `finalPath` and
    // closes it, in the order that leaves no instant in which an interrupt
    // or a kill keeps it (PlaceTemporary in platform/files.h). False on a
    // failure, the file still at its temporary path (open or not, as the
    // platform left it), Error() saying why.
    bool PlaceAt(const std::string& finalPath);

    // Why the last call that failed on this file failed, as the system said
    // it (0 when none has).
    SystemError Error() const { return error_; }
    // For a call made on Handle() or Path() elsewhere that failed: keeps
    // `error` as Error(). Always false.
    bool Failed(SystemError error) {
        error_ = error;
        return false;
    }

private:
    void CloseReader();  // ReadOnce's reader, when there is one

    NativeHandle handle_ = kNoHandle;
    NativeHandle uncached_ = kNoHandle;  // ReadOnce's reader, when there is one
    bool uncachedTried_ = false;
    std::int64_t readOnce_ = 0;  // where ReadOnce goes on
    std::string path_;
    std::int64_t size_ = 0;
    FileVersion opened_;  // as OpenExisting found it
    SystemError error_ = 0;
};

}  // namespace corvane
