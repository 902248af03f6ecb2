// Files on POSIX systems: Linux, macOS and the BSDs.
#include "platform/files.h"
#include "platform/process.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/ioctl.h>
#if !defined(FICLONE)
#define FICLONE _IOW(0x94, 9, int)
#endif
#endif
#if defined(__APPLE__)
#include <sys/attr.h>
#include <sys/clonefile.h>
#endif

#if !defined(O_CLOEXEC)
#define O_CLOEXEC 0
#endif
#if !defined(O_NOFOLLOW)
#define O_NOFOLLOW 0
#endif

namespace corvane {

namespace {

FileId IdOf(const struct stat& st) {
    FileId id;
    id.device = static_cast<std::uint64_t>(st.st_dev);
    id.index = static_cast<std::uint64_t>(st.st_ino);
    id.known = true;
    return id;
}

int Fd(NativeHandle h) { return static_cast<int>(h); }

}  // namespace

// ---------------------------------------------------------------- identities

FileId IdOfPath(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return FileId{};
    return IdOf(st);
}

FileId IdOfHandle(NativeHandle handle) {
    struct stat st{};
    if (handle == kNoHandle || ::fstat(Fd(handle), &st) != 0) return FileId{};
    return IdOf(st);
}

bool HandleLinked(NativeHandle handle) {
    struct stat st{};
    return handle == kNoHandle || ::fstat(Fd(handle), &st) != 0 || st.st_nlink > 0;
}

// ---------------------------------------------------------------- handles

OpenResult OpenForReading(const std::string& path, NativeHandle& handle, std::int64_t& size,
                          SystemError& error) {
    // Non-blocking, so that a FIFO put in place of the file cannot hold the
    // open; it is refused just below.
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = errno;
        return errno == ENOENT || errno == ENOTDIR ? OpenResult::NotFound : OpenResult::Unusable;
    }
    struct stat st{};
    const bool measured = ::fstat(fd, &st) == 0;
    if (!measured || !S_ISREG(st.st_mode)) {
        error = measured ? kNotARegularFile : errno;
        ::close(fd);
        return OpenResult::Unusable;
    }
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl != -1) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    handle = fd;
    size = static_cast<std::int64_t>(st.st_size);
    return OpenResult::Opened;
}

CreateResult CreateNewFile(const std::string& path, NativeHandle& handle, bool ownerOnly) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          ownerOnly ? 0600 : 0666);
    if (fd >= 0) {
        handle = fd;
        return CreateResult::Created;
    }
    return errno == EEXIST || errno == EINTR ? CreateResult::Exists : CreateResult::Failed;
}

bool SetRemoveOnClose(NativeHandle, bool) { return true; }

bool PrepareToReplace(NativeHandle temporary, const std::string& finalPath) {
    struct stat st{};
    if (::stat(finalPath.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR;
    if (!S_ISREG(st.st_mode)) return true;  // the rename decides
    // Where the file system keeps no permissions (FAT), the new file keeps
    // what it was given.
    ::fchmod(Fd(temporary), st.st_mode & 07777);
#if defined(AT_EACCESS)
    return ::faccessat(AT_FDCWD, finalPath.c_str(), W_OK, AT_EACCESS) == 0;
#else
    return ::access(finalPath.c_str(), W_OK) == 0;
#endif
}

long long ReadHandle(NativeHandle handle, void* buffer, std::size_t count) {
    for (;;) {
        const ssize_t n = ::read(Fd(handle), buffer, count);
        if (n >= 0) return static_cast<long long>(n);
        if (errno != EINTR) return -1;
    }
}

bool WriteHandle(NativeHandle handle, const void* data, std::size_t count) {
    const char* p = static_cast<const char*>(data);
    while (count > 0) {
        const ssize_t n = ::write(Fd(handle), p, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        p += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteHandleAt(NativeHandle handle, std::int64_t offset, const void* data, std::size_t count) {
    const char* p = static_cast<const char*>(data);
    while (count > 0) {
        const ssize_t n = ::pwrite(Fd(handle), p, count, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        p += n;
        offset += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

long long ReadHandleAt(NativeHandle handle, std::int64_t offset, void* buffer, std::size_t count) {
    for (;;) {
        const ssize_t n = ::pread(Fd(handle), buffer, count, static_cast<off_t>(offset));
        if (n >= 0) return static_cast<long long>(n);
        if (errno != EINTR) return -1;
    }
}

NativeHandle OpenUncachedReader(NativeHandle handle) {
#if defined(__linux__) && defined(O_DIRECT)
    const std::string self = "/proc/self/fd/" + std::to_string(Fd(handle));
    const int fd = ::open(self.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
    return fd >= 0 ? fd : kNoHandle;
#else
    (void)handle;
    return kNoHandle;
#endif
}

std::int64_t HandleSize(NativeHandle handle) {
    struct stat st{};
    return ::fstat(Fd(handle), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

bool CloneFile(NativeHandle source, NativeHandle target, const std::string& targetPath) {
#if defined(__linux__)
    (void)targetPath;
    // All or nothing: a failed clone leaves the target as it was.
    int r;
    do {
        r = ::ioctl(Fd(target), FICLONE, Fd(source));
    } while (r != 0 && errno == EINTR);
    return r == 0;
#elif defined(__APPLE__)
    // APFS clones only into a new file: the empty one goes, the clone takes
    // its name (exclusively, never through a link) and then its descriptor,
    // so that the handle the caller holds is the clone's. Where the clone
    // cannot be made, an empty file takes the name again.
    if (::unlink(targetPath.c_str()) != 0) return false;
    int clone = -1;
    if (::fclonefileat(Fd(source), AT_FDCWD, targetPath.c_str(), CLONE_NOFOLLOW) == 0) {
        clone = ::open(targetPath.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (clone < 0) ::unlink(targetPath.c_str());
    }
    const bool cloned = clone >= 0;
    if (!cloned) {
        clone = ::open(targetPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (clone < 0) return false;
    }
    const bool replaced = ::dup2(clone, Fd(target)) >= 0;
    ::close(clone);
    return cloned && replaced;
#else
    (void)source;
    (void)target;
    (void)targetPath;
    return false;
#endif
}

bool CloseNative(NativeHandle handle) {
    // After a failed close the descriptor is gone all the same (Linux, BSD);
    // retrying could close someone else's.
    return ::close(Fd(handle)) == 0 || errno == EINTR;
}

// ---------------------------------------------------------------- entries

bool RenameOver(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool PlaceTemporary(NativeHandle& handle, const std::string& temporaryPath,
                    const std::string& finalPath, SystemError& error) {
    const NativeHandle closing = handle;
    handle = kNoHandle;
    if (!CloseNative(closing)) {
        error = errno;
        return false;
    }
    // Renamed and forgotten with interrupts held off: the handler finds it
    // either still at its temporary path or no longer its to remove.
    TemporariesHeld held;
    if (!RenameOver(temporaryPath, finalPath)) {
        error = errno;
        return false;
    }
    ForgetTemporary(temporaryPath);
    return true;
}

RemoveResult RemoveEntry(const std::string& path) {
    // unlink() never takes a folder with it.
    if (::unlink(path.c_str()) == 0) return RemoveResult::Removed;
    return errno == ENOENT ? RemoveResult::AlreadyGone : RemoveResult::Failed;
}

// ---------------------------------------------------------------- paths

// Always one "/", even after a folder that ends in one: "a//b" names the
// same file as "a/b".
std::string JoinPath(const std::string& directory, const std::string& fileName) {
    return directory + '/' + fileName;
}

std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string EntryNameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool SamePathText(const std::string& a, const std::string& b) { return a == b; }
bool SameEntryName(const std::string& a, const std::string& b) { return a == b; }

bool NameHasPathSeparator(const std::string& name) {
    return name.find('/') != std::string::npos;
}

bool WindowsFileNames() { return false; }

// ---------------------------------------------------------------- kernel copy

KernelMover::~KernelMover() {
    for (auto& fd : pipe_) {
        if (fd != kNoHandle) ::close(Fd(fd));
        fd = kNoHandle;
    }
}

bool KernelMover::Supported() {
#if defined(__linux__)
    return true;
#else
    return false;
#endif
}

KernelMover::Result KernelMover::Move(NativeHandle in, NativeHandle out, std::size_t count) {
#if defined(__linux__)
    if (unusable_) return {Status::Unsupported, 0, 0};
    // splice through a pipe rather than copy_file_range: on ext4 the latter
    // took 1.13 times the CPU and 1.36 times the wall time of this for a
    // 96 MiB BDB (medians of 21 pairs), and a database's records follow its
    // header at an offset no file system can clone at.
    if (pipe_[0] == kNoHandle) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            unusable_ = true;
            return {Status::Unsupported, 0, 0};
        }
        pipe_[0] = fds[0];
        pipe_[1] = fds[1];
        // A larger pipe moves more per call; the default size works too.
        ::fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
    }
    ssize_t n;
    do {
        n = ::splice(Fd(in), nullptr, Fd(pipe_[1]), nullptr, count, SPLICE_F_MOVE);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        // Nothing was moved: unless the input itself failed, let a plain
        // read find out.
        if (errno == EIO) return {Status::ReadError, 0, errno};
        unusable_ = true;
        return {Status::Unsupported, 0, 0};
    }
    if (n == 0) return {Status::End, 0, 0};
    std::size_t left = static_cast<std::size_t>(n);
    while (left > 0) {
        const ssize_t m = ::splice(Fd(pipe_[0]), nullptr, Fd(out), nullptr, left, SPLICE_F_MOVE);
        if (m > 0) {
            left -= static_cast<std::size_t>(m);
            continue;
        }
        if (m < 0 && errno == EINTR) continue;
        if (m < 0 && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
            // The output takes no splice: what is in the pipe goes through a
            // buffer, and from now on everything does.
            unusable_ = true;
            char buffer[4096];
            while (left > 0) {
                const ssize_t r = ::read(Fd(pipe_[0]), buffer, std::min(left, sizeof buffer));
                if (r < 0 && errno == EINTR) continue;
                if (r <= 0 || !WriteHandle(out, buffer, static_cast<std::size_t>(r))) {
                    return {Status::WriteError, 0, r < 0 ? errno : EIO};
                }
                left -= static_cast<std::size_t>(r);
            }
            break;
        }
        return {Status::WriteError, 0, m < 0 ? errno : EIO};
    }
    return {Status::Moved, static_cast<std::size_t>(n), 0};
#else
    (void)in;
    (void)out;
    (void)count;
    return {Status::Unsupported, 0, 0};
#endif
}

}  // namespace corvane
