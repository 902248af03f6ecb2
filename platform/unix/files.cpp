// Files on POSIX systems: Linux, macOS and the BSDs.
#include "platform/files.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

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

CreateResult CreateNewFile(const std::string& path, NativeHandle& handle) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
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
#if defined(AT_EACCESS)
    if (::faccessat(AT_FDCWD, finalPath.c_str(), W_OK, AT_EACCESS) != 0) return false;
#else
    if (::access(finalPath.c_str(), W_OK) != 0) return false;
#endif
    // Where the file system keeps no permissions (FAT), the new file keeps
    // what it was given.
    ::fchmod(Fd(temporary), st.st_mode & 07777);
    return true;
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

bool CloseNative(NativeHandle handle) {
    // After a failed close the descriptor is gone all the same (Linux, BSD);
    // retrying could close someone else's.
    return ::close(Fd(handle)) == 0 || errno == EINTR;
}

// ---------------------------------------------------------------- entries

bool RenameOver(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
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
