// Files as each platform gives them: native handles, identities, paths,
// renames and removals, and the kernel's own copy. Everything above this
// layer (files/) is written once for every platform on top of these calls.
//
// Paths are UTF-8 on every platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/errors.h"

namespace corvane {

// An open file of the platform: a descriptor on POSIX, a HANDLE on Windows.
using NativeHandle = std::intptr_t;
constexpr NativeHandle kNoHandle = -1;

// What makes a file the same file under any spelling of its path: the device
// and inode, or on Windows the volume serial number and the 128-bit file id
// (FILE_ID_INFO; ReFS needs all 128 bits) or, where the system has none, the
// 64-bit file index.
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t index = 0;
    std::uint64_t indexHigh = 0;  // the high half of a 128-bit id, else 0
    bool known = false;
};
inline bool SameId(const FileId& a, const FileId& b) {
    return a.known && b.known && a.device == b.device && a.index == b.index &&
           a.indexHigh == b.indexHigh;
}

// The identity of the file `path` names (links followed); not known when it
// does not exist.
FileId IdOfPath(const std::string& path);
FileId IdOfHandle(NativeHandle handle);
// What moves when a file's bytes are changed: its size, and the times of
// its last modification and of its last change (nanoseconds, or the units
// the system keeps). Not known when the system cannot tell.
struct FileVersion {
    std::int64_t size = 0;
    std::int64_t modified = 0;
    std::int64_t changed = 0;
    bool known = false;
};
inline bool SameVersion(const FileVersion& a, const FileVersion& b) {
    return a.known && b.known && a.size == b.size && a.modified == b.modified &&
           a.changed == b.changed;
}
FileVersion VersionOfHandle(NativeHandle handle);
// False once the open file has no name left anywhere (someone deleted it);
// true while it still has one, wherever that now is, or when it cannot be
// told.
bool HandleLinked(NativeHandle handle);

// Opens an existing regular file for reading and takes its size from the
// open handle. NotFound: nothing at all is at `path`. Unusable: something is
// there but cannot be read as a file: no permission, held by another
// program, or a directory, pipe or device (so that nothing can block on a
// FIFO or pass a folder off as an empty file). `error` says why it was not
// opened.
enum class OpenResult { Opened, NotFound, Unusable };
OpenResult OpenForReading(const std::string& path, NativeHandle& handle, std::int64_t& size,
                          SystemError& error);

// Creates `path` new and empty for reading and writing, exclusively: never a
// path that already exists, never through a link, never as a standard
// descriptor (0-2). Exists: that name is taken (or on its way out), another
// name may do; an interrupted call is retried, not taken for a name taken.
// On Windows the file is removed when its handle is closed, however the
// process ends, until SetRemoveOnClose(handle, false) says otherwise. `ownerOnly`: readable and
// writable by its owner alone (POSIX; for a file that takes another's
// permissions before anything is written to it), else what any new file
// gets (0666 less the umask).
enum class CreateResult { Created, Exists, Failed };
CreateResult CreateNewFile(const std::string& path, NativeHandle& handle, bool ownerOnly = false);
// Whether closing the handle of a file CreateNewFile made removes the file
// (Windows); elsewhere nothing changes and it is always true.
bool SetRemoveOnClose(NativeHandle handle, bool remove);

// Before `temporary` (open) is renamed over `finalPath`: false when a file
// of any kind (a pipe, device or socket too; a folder is left to the rename)
// is there that the user running the program may not write (POSIX decides as
// cp does: the effective user's write permission, so that root may replace
// it; on Windows a file with the read-only attribute, the last error then
// ERROR_ACCESS_DENIED). A regular file that will be replaced gives its
// permission bits (0777, never set-id or sticky bits; on Windows its hidden
// and system attributes, as ReplaceFileW keeps them) to the temporary,
// whatever the answer; any other kind leaves it what a new file gets (0666
// less the umask).
bool PrepareToReplace(NativeHandle temporary, const std::string& finalPath);
// Makes what was written to the file durable (Linux and the BSDs:
// fdatasync; macOS: F_FULLFSYNC, or fsync where that is not offered;
// Windows: FlushFileBuffers), so that a crash after a later rename finds the data
// under the new name; false on failure (an I/O error, a full disk). A file
// system that cannot sync at all (EINVAL, ENOTSUP; on Windows
// ERROR_INVALID_FUNCTION, ERROR_NOT_SUPPORTED: it offers nothing to wait
// for) counts as synced.
bool SyncData(NativeHandle handle);

// Puts a finished temporary file in place: `handle`, a file CreateNewFile
// made at `temporaryPath` and registered as a temporary (process.h), is
// renamed over `finalPath`, forgotten by the registry once renamed, and
// closed, in the order that leaves no instant in which an interrupt or a
// kill keeps it. POSIX: closed first (a close that reports an error, as NFS
// may, keeps it from its place), then renamed with the registry held.
// Windows: with the registry held, the final name linked to it by handle
// while its removal on close stays set (closing it then removes only the
// temporary name), or where no link can be made, that removal cleared and
// at once the file renamed by handle; then closed. A rename that fails sets
// the removal again and leaves it open. `handle` is kNoHandle once closed.
// False with `error` set on a failure, the temporary still at its path.
bool PlaceTemporary(NativeHandle& handle, const std::string& temporaryPath,
                    const std::string& finalPath, SystemError& error);

// Bytes read (0 at the end of the file), or -1 on a read error.
long long ReadHandle(NativeHandle handle, void* buffer, std::size_t count);
// Writes all of `count` bytes; false on any failure.
bool WriteHandle(NativeHandle handle, const void* data, std::size_t count);
// Writes all of `count` bytes at `offset`, the file position left where it
// was; false on any failure.
bool WriteHandleAt(NativeHandle handle, std::int64_t offset, const void* data, std::size_t count);
// The size of the open file; -1 when it cannot be told.
std::int64_t HandleSize(NativeHandle handle);
// Up to `count` bytes from `offset` (0 at the end of the file), or -1 on a
// read error, the file position left where it was.
long long ReadHandleAt(NativeHandle handle, std::int64_t offset, void* buffer, std::size_t count);
// A second handle on the open file for reading it past the system's cache
// (Linux: O_DIRECT; macOS: F_NOCACHE), for a file read once whose pages no
// one will want again, such as a fresh clone; kNoHandle where there is none
// (and in the portable build). It takes page-aligned buffers, offsets and
// counts.
NativeHandle OpenUncachedReader(NativeHandle handle);
// The system's memory page size (4 KiB on most systems, 16 KiB on macOS on
// Apple silicon, 64 KiB on some ARM Linux systems), asked once.
std::size_t PageSize();

// Makes `target` (a file CreateNewFile made at `targetPath`, still empty)
// a clone of all of `source` as it is now: the two share their blocks until
// either is written, and the clone is a snapshot that later changes to the
// source do not reach. Where the file system clones (Linux: FICLONE, on
// btrfs, XFS and others; macOS: APFS's clonefile; Windows: ReFS block
// cloning, tried only on a volume that says it supports it, in pieces below
// 4 GiB). False where it does not (another file system than the source's,
// one that does not clone, a failure): `target` is then left empty, at the
// start, for an ordinary copy. On macOS the clone is a new file put under
// `targetPath` in the empty one's place, with its mode: `target` is then
// replaced by a handle on it (the old one closed).
bool CloneFile(NativeHandle source, NativeHandle& target, const std::string& targetPath);
// False when the close reported an error, an interrupted close (EINTR)
// included; the handle is gone either way.
bool CloseNative(NativeHandle handle);

// Removes a file (never a folder).
enum class RemoveResult { Removed, AlreadyGone, Failed };
RemoveResult RemoveEntry(const std::string& path);

// `directory` and `fileName` joined with the separator, whole, whatever their
// lengths. On Windows a bare drive ("D:", that drive's current folder) or a
// folder that already ends in a separator gets none added.
std::string JoinPath(const std::string& directory, const std::string& fileName);
// The folder part of `path` ("." when it has none), as the platform splits it.
std::string DirectoryOf(const std::string& path);
// The last part of `path`, the name within DirectoryOf(path).
std::string EntryNameOf(const std::string& path);
// Paths as the platform compares them: the same text (on Windows in any ASCII
// letter case), and the same name within one folder (on Windows in any letter
// case, trailing dots and spaces ignored).
bool SamePathText(const std::string& a, const std::string& b);
bool SameEntryName(const std::string& a, const std::string& b);
// May a file be named `name` (an extension added) in a folder here?
// PathSeparator: it holds a character that would make it a path ("/"; on
// Windows also "\" and ":"). NotAllowed: this platform's file names do not
// allow it (Windows: a reserved device name or a character Windows forbids
// in names, platform/windows/file_names.h). Control characters are the
// caller's to refuse first.
enum class FileNameCheck { Allowed, PathSeparator, NotAllowed };
FileNameCheck CheckFileName(const std::string& name);

// Moves bytes from one file to another inside the kernel (Linux: splice
// through a pipe of its own), without passing them through the process.
class KernelMover {
public:
    KernelMover() = default;
    ~KernelMover();
    KernelMover(const KernelMover&) = delete;
    KernelMover& operator=(const KernelMover&) = delete;

    // False where Move() can never move anything.
    static bool Supported();

    enum class Status {
        Moved,        // `bytes` bytes moved, all of them reached the output
        End,          // the end of the input
        ReadError,
        WriteError,
        Unsupported,  // nothing moved: the files do not allow it (from now on)
    };
    struct Result {
        Status status;
        std::size_t bytes;
        SystemError error;  // why, for ReadError and WriteError
    };
    // Moves up to `count` bytes from the position of `in` to that of `out`.
    Result Move(NativeHandle in, NativeHandle out, std::size_t count);

private:
    NativeHandle pipe_[2] = {kNoHandle, kNoHandle};
    bool unusable_ = false;
};

}  // namespace corvane
