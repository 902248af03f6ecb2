/*
 * Opens, reads, writes, clones and closes files through the platform layer, with one main handle
 * per object and, for ReadOnce, a second reader beside it. OpenExisting and CreateTemporary first
 * close what was open, so one object can serve several files in turn. Failed() records the
 * system's reason and returns false, which is why it can stand at the end of a return expression.
 * An output goes from CreateTemporary through the writes to PlaceAt, which relies on the path and
 * handle kept here.
 */
#include "files/file.h"

#include <cstdint>
#include <utility>

#include "files/temporary_name.h"
#include "platform/errors.h"
#include "platform/process.h"

namespace corvane {

AlignedBlock::AlignedBlock(std::size_t size) : raw_(new char[size + PageSize()]) {
    const std::size_t page = PageSize();
    const auto start = reinterpret_cast<std::uintptr_t>(raw_.get());
    // The outer remainder leaves an aligned start alone: with 4096-byte pages, a start 100 bytes
    // past a boundary moves on by 3996, one on a boundary by 0. The shift stays below the extra
    // page allocated.
    data_ = raw_.get() + (page - start % page) % page;
}

bool SamePathOrFile(const std::string& a, const std::string& b) {
    if (SamePathText(a, b) || SameId(IdOfPath(a), IdOfPath(b))) return true;
    // A file that does not exist yet has no identity; its folder has.
    return SameEntryName(EntryNameOf(a), EntryNameOf(b)) &&
           SameId(IdOfPath(DirectoryOf(a)), IdOfPath(DirectoryOf(b)));
}

File::~File() { Close(); }

File::OpenResult File::OpenExisting(const std::string& path) {
    Close();
    NativeHandle handle = kNoHandle;
    std::int64_t size = 0;
    const OpenResult opened = OpenForReading(path, handle, size, error_);
    if (opened == OpenResult::Opened) {
        // Set on success alone: after another result the File is closed, but Path() and Size()
        // still tell of the earlier file.
        handle_ = handle;
        path_ = path;
        size_ = size;
        opened_ = VersionOfHandle(handle);
    }
    return opened;
}

bool File::CreateTemporary(const std::string& directory, bool ownerOnly) {
    Close();
    // After as many names taken as tries, the reason is the last one's.
    SystemError taken = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = JoinPath(directory, TemporaryFileName());
        // Held from creation until registration, so that no interrupt falls between the two and
        // leaves a file behind.
        TemporariesHeld held;
        NativeHandle handle = kNoHandle;
        switch (CreateNewFile(path, handle, ownerOnly)) {
        case CreateResult::Exists:
            taken = LastSystemError();
            continue;
        case CreateResult::Failed:
            return Failed(LastSystemError());
        case CreateResult::Created:
            break;
        }
        if (!RegisterTemporary(path)) {
            // Taken before the cleanup calls, which may replace the last system error.
            const SystemError error = LastSystemError();
            CloseNative(handle);
            RemoveEntry(path);
            return Failed(error);
        }
        handle_ = handle;
        path_ = std::move(path);
        size_ = 0;
        opened_ = FileVersion{};
        return true;
    }
    return Failed(taken);
}

long long File::Read(void* buffer, std::size_t count) {
    if (!IsOpen()) return -1;
    const long long n = ReadHandle(handle_, buffer, count);
    if (n < 0) error_ = LastSystemError();
    return n;
}

bool File::Write(const void* data, std::size_t count) {
    if (!IsOpen()) return false;
    return WriteHandle(handle_, data, count) || Failed(LastSystemError());
}

long long File::ReadOnce(void* buffer, std::size_t count) {
    if (!IsOpen()) return -1;
    if (!uncachedTried_) {
        uncachedTried_ = true;
        uncached_ = OpenUncachedReader(handle_);
    }
    long long n = -1;
    if (uncached_ != kNoHandle) {
        n = ReadHandleAt(uncached_, readOnce_, buffer, count);
        if (n < 0) {
            // Not to be had for this piece (an unaligned end, say): the
            // cache from here on.
            CloseNative(uncached_);
            uncached_ = kNoHandle;
        }
    }
    // Asks for the same offset the uncached read failed at, so no bytes are skipped.
    if (n < 0) n = ReadHandleAt(handle_, readOnce_, buffer, count);
    if (n < 0) {
        error_ = LastSystemError();
        return -1;
    }
    readOnce_ += n;
    return n;
}

bool File::WriteAt(std::int64_t offset, const void* data, std::size_t count) {
    if (!IsOpen()) return false;
    return WriteHandleAt(handle_, offset, data, count) || Failed(LastSystemError());
}

bool File::ChangedSinceOpened() const {
    // A size measured apart from the version (the open's own) counts too.
    if (!opened_.known) return false;
    const FileVersion now = VersionOfHandle(handle_);
    // If the open saw 100 bytes and the version taken just after it says 120, the two versions can
    // still agree here; the size alone shows the write.
    return !SameVersion(opened_, now) || now.size != size_;
}

bool File::CloneFrom(const File& source) {
    if (!IsOpen() || !source.IsOpen()) return false;
    if (!CloneFile(source.handle_, handle_, path_)) return false;
    size_ = HandleSize(handle_);  // -1, unknown, is no size the caller expects
    return true;
}

void File::CloseReader() {
    if (uncached_ != kNoHandle) CloseNative(uncached_);
    uncached_ = kNoHandle;
    uncachedTried_ = false;
    readOnce_ = 0;
}

bool File::Close() {
    CloseReader();
    if (!IsOpen()) return true;
    const NativeHandle handle = handle_;
    // Cleared before the close, so that a close that fails is not tried again by the destructor.
    handle_ = kNoHandle;
    return CloseNative(handle) || Failed(LastSystemError());
}

bool File::PlaceAt(const std::string& finalPath) {
    CloseReader();
    SystemError error = 0;
    return PlaceTemporary(handle_, path_, finalPath, error) || Failed(error);
}

}  // namespace corvane
