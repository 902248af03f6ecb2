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
#include <string>

namespace corvane {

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
// True when both paths exist and name the same file, whatever their spelling.
bool SameFile(const std::string& a, const std::string& b);
bool IsRegularFile(const std::string& path);
// Removes a file (never a folder). A temporary file that cannot be removed is
// the caller's to report.
bool RemoveFile(const std::string& path);

class File {
public:
    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens an existing regular file for reading, or for reading and writing.
    // Directories, pipes and devices are refused, so that nothing can block on
    // a FIFO or pass a folder off as an empty file. Its size is taken from
    // this open handle and kept in Size().
    enum class Access { Read, Update };
    bool OpenExisting(const std::string& path, Access access = Access::Read);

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

    // Bytes read (0 at the end of the file), or -1 on a read error.
    long long Read(void* buffer, std::size_t count);
    // Writes all of `count` bytes; false on any failure.
    bool Write(const void* data, std::size_t count);
    bool Seek(std::int64_t offset);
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
    // removed (it is then left under its temporary name).
    bool Discard();
    // Discard(), saying so when the temporary file could not be removed.
    void DiscardReporting();

    const std::string& FinalPath() const { return final_; }
    const std::string& TemporaryPath() const { return file_.Path(); }
    File& file() { return file_; }

private:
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
    // Moves up to `count` bytes from the position of `in` to the position of
    // `out`: the bytes moved (all of them reached `out`), 0 at the end of
    // `in`, or one of the negative results. After kUnsupported nothing was
    // moved by that call.
    long long Move(File& in, File& out, std::size_t count);
    // False where Move() can never move anything, or while buffers are
    // forced (for tests and measurements of the buffered copy).
    static bool Available();
    static void ForceBuffers(bool on);

private:
    static bool Supported();  // the platform's half of Available()
    File::NativeHandle pipe_[2] = {File::kNoHandle, File::kNoHandle};
    bool unusable_ = false;
};

// The folder part of `path` ("." when it has none), as the platform splits it.
std::string DirectoryOf(const std::string& path);

// A name for a new temporary file: ".corvane-" and six lower-case letters or
// digits (file systems that ignore case see as many names), different at each
// call and in each process. A collision only costs another try, since the
// file is created exclusively.
std::string TemporaryFileName();

// The two platform steps of OutputFile: rename a temporary file over its final
// path, and remove one; either way it is no longer removed on an interrupt.
bool PutInPlace(const std::string& temporaryPath, const std::string& finalPath);
bool RemoveTemporary(const std::string& temporaryPath);

}  // namespace corvane
