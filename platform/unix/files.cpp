// Files on POSIX systems: Linux, macOS and the BSDs.
#include "platform/files.h"
#include "platform/process.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

// Linux's own calls (splice, FICLONE, O_DIRECT through /proc), unless the
// portable build (CORVANE_POSIX_PORTABLE) leaves them out, so that the paths
// macOS and the BSDs take can be tested on Linux.
#if defined(__linux__) && !defined(CORVANE_POSIX_PORTABLE)
#define CORVANE_LINUX_CALLS 1
#endif

#if defined(CORVANE_LINUX_CALLS)
#include <sys/ioctl.h>
#if !defined(FICLONE)
#define FICLONE _IOW(0x94, 9, int)
#endif
#endif
#if defined(__APPLE__)
#include <sys/clonefile.h>
#include <sys/param.h>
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

// What any new file gets: 0666 less the umask, which is read by setting it
// and setting it back (the program runs one thread).
mode_t NewFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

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

FileVersion VersionOfHandle(NativeHandle handle) {
    struct stat st{};
    FileVersion version;
    if (handle == kNoHandle || ::fstat(Fd(handle), &st) != 0) return version;
#if defined(__APPLE__)
    const struct timespec& modified = st.st_mtimespec;
    const struct timespec& changed = st.st_ctimespec;
#else
    const struct timespec& modified = st.st_mtim;
    const struct timespec& changed = st.st_ctim;
#endif
    auto nanoseconds = [](const struct timespec& t) {
        return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + static_cast<std::int64_t>(t.tv_nsec);
    };
    version.size = static_cast<std::int64_t>(st.st_size);
    version.modified = nanoseconds(modified);
    version.changed = nanoseconds(changed);
    version.known = true;
    return version;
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
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    ownerOnly ? 0600 : 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno == EEXIST ? CreateResult::Exists : CreateResult::Failed;
    if (fd <= STDERR_FILENO) {
        // A standard descriptor was closed and nothing took its place
        // (PrepareProcess refuses to run so): the messages would be written
        // into the file. Never.
        ::close(fd);
        ::unlink(path.c_str());
        errno = EBADF;
        return CreateResult::Failed;
    }
    handle = fd;
    return CreateResult::Created;
}

bool SetRemoveOnClose(NativeHandle, bool) { return true; }

bool PrepareToReplace(NativeHandle temporary, const std::string& finalPath) {
    struct stat st{};
    if (::stat(finalPath.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR;
    // A folder is never replaced: the rename refuses it, with its own reason.
    if (S_ISDIR(st.st_mode)) return true;
    // A file gives its permission bits alone, never set-user-ID, set-group-ID
    // or sticky: a 4755 file planted at the output would otherwise make
    // root's run a set-user-ID copy of the template. A pipe, device or socket
    // gives none: the new file gets what any new file gets. Where the file
    // system keeps no permissions (FAT), the new file keeps what it was given.
    ::fchmod(Fd(temporary), S_ISREG(st.st_mode) ? (st.st_mode & 0777) : NewFileMode());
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
#if defined(CORVANE_LINUX_CALLS) && defined(O_DIRECT)
    const std::string self = "/proc/self/fd/" + std::to_string(Fd(handle));
    const int fd = ::open(self.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
    return fd >= 0 ? fd : kNoHandle;
#elif defined(__APPLE__) && defined(F_NOCACHE) && defined(F_GETPATH)
    // F_NOCACHE holds for an open file, not a descriptor, so the reader is
    // an open of its own: the file's path (F_GETPATH, at most MAXPATHLEN
    // bytes) opened again, and used only if it is still the same file.
    char path[MAXPATHLEN];
    if (::fcntl(Fd(handle), F_GETPATH, path) == -1) return kNoHandle;
    const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return kNoHandle;
    if (!SameId(IdOfHandle(fd), IdOfHandle(handle)) || ::fcntl(fd, F_NOCACHE, 1) == -1) {
        ::close(fd);
        return kNoHandle;
    }
    return fd;
#else
    (void)handle;
    return kNoHandle;
#endif
}

std::size_t PageSize() {
    static const std::size_t size = [] {
        const long n = ::sysconf(_SC_PAGESIZE);
        return n > 0 ? static_cast<std::size_t>(n) : std::size_t(4096);
    }();
    return size;
}

std::int64_t HandleSize(NativeHandle handle) {
    struct stat st{};
    return ::fstat(Fd(handle), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

#if defined(__APPLE__)
namespace {

// The clone under its fresh name given up: closed (when open), removed, and
// no longer registered. Always false, for the caller to return.
bool DropClone(const std::string& fresh, int fd) {
    if (fd >= 0) ::close(fd);
    TemporariesHeld held;
    ::unlink(fresh.c_str());
    ForgetTemporary(fresh);
    return false;
}

}  // namespace
#endif

bool CloneFile(NativeHandle source, NativeHandle& target, const std::string& targetPath) {
#if defined(CORVANE_LINUX_CALLS)
    (void)targetPath;
    // All or nothing: a failed clone leaves the target as it was.
    int r;
    do {
        r = ::ioctl(Fd(target), FICLONE, Fd(source));
    } while (r != 0 && errno == EINTR);
    return r == 0;
#elif defined(__APPLE__)
    // APFS clones only into a name that does not exist yet (clonefile(2)).
    // The clone is made under a fresh name beside the temporary (registered
    // for removal on an interrupt like the temporary), opened and checked,
    // given the mode decided for the temporary (a clone takes the source's),
    // and renamed over the temporary: one atomic step after which the
    // temporary's name names the clone. Only then does the caller's handle
    // become the clone's. Before that step the temporary is untouched
    // (empty, at its start, under its name), so every failure leaves it for
    // the ordinary copy; its name is never freed for another file to take.
    struct stat temporary{};
    if (::fstat(Fd(target), &temporary) != 0) return false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string fresh = targetPath + ".clone" + std::to_string(attempt);
        int cloned;
        int why;
        {
            TemporariesHeld held;
            if (!RegisterTemporary(fresh)) return false;
            // The owner the caller's new files get, not the source's.
            cloned = ::fclonefileat(Fd(source), AT_FDCWD, fresh.c_str(),
                                    CLONE_NOFOLLOW | CLONE_NOOWNERCOPY);
            why = errno;
            if (cloned != 0) ForgetTemporary(fresh);
        }
        if (cloned != 0) {
            if (why == EEXIST) continue;  // a name of someone else's: another
            return false;
        }
        // The template's mode came with the clone: the temporary's first, so
        // that a read-only template's clone can be opened for the stamping.
        if (::fchmodat(AT_FDCWD, fresh.c_str(), temporary.st_mode & 07777,
                       AT_SYMLINK_NOFOLLOW) != 0) {
            return DropClone(fresh, -1);
        }
        const int fd = ::open(fresh.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return DropClone(fresh, -1);
        // The clone this call made: a regular file with this one name, owned
        // as the temporary is, given the temporary's mode.
        struct stat st{};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
            st.st_uid != temporary.st_uid || ::fchmod(fd, temporary.st_mode & 07777) != 0) {
            return DropClone(fresh, fd);
        }
        {
            TemporariesHeld held;
            if (::rename(fresh.c_str(), targetPath.c_str()) != 0) {
                ::close(fd);
                ::unlink(fresh.c_str());
                ForgetTemporary(fresh);
                return false;
            }
            ForgetTemporary(fresh);
        }
        // The empty temporary, nameless now, goes with its descriptor.
        ::close(Fd(target));
        target = fd;
        return true;
    }
    return false;
#else
    (void)source;
    (void)target;
    (void)targetPath;
    return false;
#endif
}

bool SyncData(NativeHandle handle) {
    int r;
    do {
#if defined(__APPLE__)
        // fsync() on macOS hands the data to the drive, whose cache may
        // still lose it; F_FULLFSYNC asks the drive to flush it, where the
        // file system offers it.
        r = ::fcntl(Fd(handle), F_FULLFSYNC);
        if (r != 0 && errno != EINTR) r = ::fsync(Fd(handle));
#else
        r = ::fdatasync(Fd(handle));
#endif
    } while (r != 0 && errno == EINTR);
    // A file system that cannot sync at all (some network and virtual ones)
    // has nothing to wait for.
    if (r == 0 || errno == EINVAL || errno == ENOTSUP) return true;
#if EOPNOTSUPP != ENOTSUP
    if (errno == EOPNOTSUPP) return true;
#endif
    return false;
}

bool CloseNative(NativeHandle handle) {
    // After a failed close the descriptor is gone all the same (Linux, BSD),
    // so it is never retried: that could close someone else's. Interrupted
    // (EINTR) included: what was written may not have reached the file
    // (NFS reports its write errors here), so it is a failure like any other.
    return ::close(Fd(handle)) == 0;
}

// ---------------------------------------------------------------- entries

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
    if (::rename(temporaryPath.c_str(), finalPath.c_str()) != 0) {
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

FileNameCheck CheckFileName(const std::string& name) {
    return name.find('/') != std::string::npos ? FileNameCheck::PathSeparator
                                               : FileNameCheck::Allowed;
}

// ---------------------------------------------------------------- kernel copy

KernelMover::~KernelMover() {
    for (auto& fd : pipe_) {
        if (fd != kNoHandle) ::close(Fd(fd));
        fd = kNoHandle;
    }
}

bool KernelMover::Supported() {
#if defined(CORVANE_LINUX_CALLS)
    return true;
#else
    return false;
#endif
}

KernelMover::Result KernelMover::Move(NativeHandle in, NativeHandle out, std::size_t count) {
#if defined(CORVANE_LINUX_CALLS)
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
    unusable_ = true;  // nothing moves here, now or later
    return {Status::Unsupported, 0, 0};
#endif
}

}  // namespace corvane
