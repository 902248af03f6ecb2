// The file operations the rest of the program uses. Each platform has its
// half in one file (posix.cpp, windows.cpp); nothing outside those two asks
// which platform it runs on.
//
// Paths are UTF-8 on every platform. A File is opened once and closed by its
// destructor on every path; Close() is there for files whose close result
// matters (those that were written).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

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

// What makes a file the same file under any spelling of its path: the device
// and inode, or the volume serial number and file index on Windows.
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t index = 0;
    bool known = false;
};
bool SameId(const FileId& a, const FileId& b);

// The identity of the file `path` names (links followed); not known when it
// does not exist.
FileId IdOfPath(const std::string& path);
// True when two paths name one file, or would once it exists: the same text
// (on Windows in any ASCII letter case), the same existing file under any
// spelling or through a link, or the same name in the same folder (on Windows
// in any letter case, trailing dots and spaces ignored).
bool SamePathOrFile(const std::string& a, const std::string& b);

class File {
public:
    File() = default;
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens an existing regular file for reading. Its size is taken from this
    // open handle and kept in Size(). NotFound: nothing at all is at `path`.
    // Unusable: something is there but cannot be read as a file: no
    // permission, held by another program, or a directory, pipe or device (so
    // that nothing can block on a FIFO or pass a folder off as an empty file).
    enum class OpenResult { Opened, NotFound, Unusable };
    OpenResult OpenExisting(const std::string& path);

    // Creates a new, empty file in `directory` under a unique name of fixed
    // length (".corvane-" and six characters), exclusively: never a path that
    // already exists, never through a link, with the permissions any new file
    // gets. The file is removed if the process is interrupted before it is put
    // in place.
    bool CreateTemporary(const std::string& directory);

    bool IsOpen() const { return handle_ != kNoHandle; }
    const std::string& Path() const { return path_; }
    std::int64_t Size() const { return size_; }
    FileId Id() const;
    // False once the open file has no name left anywhere (someone deleted
    // it); true while it still has one, wherever that now is.
    bool Linked() const;

    // Bytes read (0 at the end of the file), or -1 on a read error.
    long long Read(void* buffer, std::size_t count);
    // Writes all of `count` bytes; false on any failure.
    bool Write(const void* data, std::size_t count);
    // Closes the file; false when it was written and the close reported an
    // error. A closed File can be opened again.
    bool Close();

    using NativeHandle = std::intptr_t;
    static constexpr NativeHandle kNoHandle = -1;

private:
    // Takes over an open handle; the platform halves call it once a file is open.
    bool Adopt(NativeHandle handle, std::string path, std::int64_t size, bool temporary);

    NativeHandle handle_ = kNoHandle;
    std::string path_;
    std::int64_t size_ = 0;
    bool temporary_ = false;
    friend class OutputFile;
    friend class KernelCopy;
};

// A file written beside its final name and put in place only once it is
// complete: until Commit() succeeds the final path keeps whatever it held, and
// a failed, refused or interrupted run never leaves a partial file under it.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();  // removes the temporary file unless it was committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the temporary file in the folder of `finalPath`.
    bool Create(const std::string& finalPath);
    bool Write(const void* data, std::size_t count) { return file_.Write(data, count); }
    // Closes the temporary file and renames it over the final path. On any
    // failure the final path is left alone and the temporary file is still
    // there for Discard() (or the destructor) to remove.
    bool Commit();
    // Closes and removes the temporary file. False when it could not be
    // removed (it is then left under its temporary name, or, when its
    // folder was moved meanwhile, under that folder's new name).
    bool Discard();
    // Discard(), saying so when the temporary file could not be removed,
    // whatever the reason.
    void DiscardReporting();

    const std::string& TemporaryPath() const { return file_.Path(); }
    File& file() { return file_; }

private:
    enum class Left { Nothing, AtItsPath, Elsewhere };
    Left DiscardTemporary();

    File file_;
    std::string final_;
};

// Moves bytes from one file to another inside the kernel where the platform
// can (Linux: splice through a pipe of its own), without passing them through
// the process. Elsewhere, or where the files do not allow it, every call says
// kUnsupported and the caller copies through a buffer.
class KernelCopy {
public:
    KernelCopy() = default;
    ~KernelCopy();
    KernelCopy(const KernelCopy&) = delete;
    KernelCopy& operator=(const KernelCopy&) = delete;

    static constexpr long long kReadError = -1;
    static constexpr long long kWriteError = -2;
    static constexpr long long kUnsupported = -3;
    // The most one Move() is asked to move.
    static constexpr std::size_t kChunk = std::size_t(1) << 20;
    // Moves up to `count` bytes from the position of `in` to the position of
    // `out`: the bytes moved (all of them reached `out`), 0 at the end of
    // `in`, or one of the negative results. After kUnsupported nothing was
    // moved by that call.
    long long Move(File& in, File& out, std::size_t count);
    // False where Move() can never move anything, or while buffers are
    // forced.
    static bool Available();
    // For tests and measurements of the buffered copy: from the point where a
    // KernelCopy has moved `bytes` bytes on, every Move() says kUnsupported, as
    // when the files stop allowing it; 0 forces buffers from the start, a
    // negative value lets the kernel copy again.
    static void ForceBuffersFrom(long long bytes);

private:
    static bool Supported();  // the platform's half of Available()
    long long MovePlatform(File& in, File& out, std::size_t count);
    File::NativeHandle pipe_[2] = {File::kNoHandle, File::kNoHandle};
    bool unusable_ = false;
    long long moved_ = 0;
};

// The folder part of `path` ("." when it has none), as the platform splits it.
std::string DirectoryOf(const std::string& path);

// A name for a new temporary file: ".corvane-" and six lower-case letters or
// digits (file systems that ignore case see as many names), different at each
// call and in each process. A collision only costs another try, since the
// file is created exclusively.
std::string TemporaryFileName();

// ---- The platform halves (posix.cpp, windows.cpp) give the primitives below;
// file.cpp builds the rest of this header on them.

// Paths as the platform compares them: the same text (on Windows in any ASCII
// letter case), and the same name within one folder.
bool SamePathText(const std::string& a, const std::string& b);
bool SameEntryName(const std::string& a, const std::string& b);
// The last part of `path`, the name within DirectoryOf(path).
std::string EntryNameOf(const std::string& path);

// Keeps interrupts (and, on Windows, the console control handler) away from
// the registry of temporary files for a scope: a file is never created
// without being registered, nor renamed into place while still registered.
class TemporariesHeld {
public:
    TemporariesHeld();
    ~TemporariesHeld();
    TemporariesHeld(const TemporariesHeld&) = delete;
    TemporariesHeld& operator=(const TemporariesHeld&) = delete;
};
// The registry the interrupt handler removes files from; both with the
// registry held.
bool RegisterTemporary(const std::string& path);
void ForgetTemporary(const std::string& path);

// Creates `path` new and empty for reading and writing, exclusively: never a
// path that already exists, never through a link. Exists: that name is taken
// (or on its way out), another name may do.
enum class CreateResult { Created, Exists, Failed };
CreateResult CreateNewFile(const std::string& path, File::NativeHandle& handle);
void CloseNativeHandle(File::NativeHandle handle);
// Renames a file over another, and removes one (never a folder).
bool RenameOver(const std::string& from, const std::string& to);
enum class RemoveResult { Removed, AlreadyGone, Failed };
RemoveResult RemoveEntry(const std::string& path);
// Removes every temporary file still registered, for a run that ends early
// (an exception reaching the top); nothing is reported.
void RemoveTemporaries();

}  // namespace corvane
