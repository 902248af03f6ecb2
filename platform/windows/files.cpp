// Files on Windows, through the wide calls on full extended paths.
#include "platform/files.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "platform/process.h"
#include "platform/windows/paths.h"
#include "platform/windows/windows_api.h"
#include <winioctl.h>

namespace corvane {

namespace {

// ---------------------------------------------------------------- retries

// Antivirus scanners, indexers and backup tools open new files for a moment,
// often without sharing. An open, rename or delete that meets one is tried
// again for about a second before it counts as failed.
constexpr ULONGLONG kRetryMilliseconds = 1000;
constexpr DWORD kRetryPauseMilliseconds = 20;

using RtlGetLastNtStatusFn = LONG(WINAPI*)();
const RtlGetLastNtStatusFn g_lastNtStatus = [] {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll ? reinterpret_cast<RtlGetLastNtStatusFn>(
                       reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "RtlGetLastNtStatus")))
                 : nullptr;
}();

// ERROR_ACCESS_DENIED stands for many things; only STATUS_DELETE_PENDING (a
// file someone deleted while it is still open) goes away by itself. Must be
// asked right after the failed call.
bool DeletePending() {
    constexpr LONG kStatusDeletePending = static_cast<LONG>(0xC0000056L);
    return g_lastNtStatus != nullptr && g_lastNtStatus() == kStatusDeletePending;
}

bool IsTransient(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
           (error == ERROR_ACCESS_DENIED && DeletePending());
}

// Runs `attempt` (true on success) until it succeeds, fails for a reason that
// does not pass, or about a second has gone by. `transient` decides from the
// error. The last error is left as the last attempt set it.
template <typename Attempt, typename Transient>
bool Retrying(Attempt attempt, Transient transient) {
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        if (attempt()) return true;
        const DWORD error = GetLastError();
        if (!transient(error) || GetTickCount64() - start >= kRetryMilliseconds) {
            SetLastError(error);
            return false;
        }
        Sleep(kRetryPauseMilliseconds);
    }
}

template <typename Attempt>
bool Retrying(Attempt attempt) {
    return Retrying(attempt, IsTransient);
}

// ---------------------------------------------------------------- handles

HANDLE Native(NativeHandle h) { return reinterpret_cast<HANDLE>(h); }

// FILE_ID_INFO and its class (Windows 8 and Server 2012), as winbase.h of
// newer SDKs declares them.
struct FileIdInfo128 {
    ULONGLONG VolumeSerialNumber;
    BYTE Identifier[16];
};
constexpr auto kFileIdInfo = static_cast<FILE_INFO_BY_HANDLE_CLASS>(18);

FileId IdOfNativeHandle(HANDLE h) {
    FileId id;
    // The 128-bit id where the system has it: ReFS's file index alone is not
    // unique. The 64-bit index before Windows 8 (the class is refused) and on
    // file systems that give none.
    FileIdInfo128 wide{};
    if (GetFileInformationByHandleEx(h, kFileIdInfo, &wide, sizeof wide)) {
        std::uint64_t halves[2] = {0, 0};
        for (int i = 0; i < 16; ++i) {
            halves[i / 8] |= static_cast<std::uint64_t>(wide.Identifier[i]) << (8 * (i % 8));
        }
        id.device = wide.VolumeSerialNumber;
        id.index = halves[0];
        id.indexHigh = halves[1];
        id.known = true;
        return id;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) return FileId{};
    id.device = info.dwVolumeSerialNumber;
    id.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    id.known = true;
    return id;
}

// A file on a disk that is not a folder: no pipe, console, device or volume.
bool IsRegularHandle(HANDLE h) {
    if (GetFileType(h) != FILE_TYPE_DISK) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    return GetFileInformationByHandle(h, &info) &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Opens a path only to look at it: no access asked, every sharing allowed,
// so that no other holder is disturbed; folders open too.
HANDLE OpenToLook(const std::string& path) {
    const std::wstring wide = ExtendedPath(path);
    if (wide.empty()) return INVALID_HANDLE_VALUE;
    return CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// What one ReadFile or WriteFile is asked for: `count`, at most 1 GiB (a
// DWORD says no more than 4 GiB; longer transfers take several calls).
DWORD IoSize(std::size_t count) {
    constexpr std::size_t kMost = std::size_t(1) << 30;
    return static_cast<DWORD>(count > kMost ? kMost : count);
}

bool DeleteRetrying(const std::wstring& wide) {
    bool tried = false;
    return Retrying([&] {
        if (DeleteFileW(wide.c_str())) return true;
        // Gone while we waited for its holder: that is what we wanted.
        if (tried && GetLastError() == ERROR_FILE_NOT_FOUND) return true;
        tried = true;
        return false;
    });
}

}  // namespace

FileId IdOfHandle(NativeHandle handle) {
    return handle == kNoHandle ? FileId{} : IdOfNativeHandle(Native(handle));
}

FileVersion VersionOfHandle(NativeHandle handle) {
    FileVersion version;
    FILE_BASIC_INFO basic{};
    LARGE_INTEGER size{};
    // The change time comes with the basic information (Vista and later);
    // times in 100-nanosecond units.
    if (handle == kNoHandle ||
        !GetFileInformationByHandleEx(Native(handle), FileBasicInfo, &basic, sizeof basic) ||
        !GetFileSizeEx(Native(handle), &size)) {
        return version;
    }
    version.size = size.QuadPart;
    version.modified = basic.LastWriteTime.QuadPart;
    version.changed = basic.ChangeTime.QuadPart;
    version.known = true;
    return version;
}

bool HandleLinked(NativeHandle handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    // When it cannot be told, it is taken to be there.
    return handle == kNoHandle || !GetFileInformationByHandle(Native(handle), &info) ||
           info.nNumberOfLinks > 0;
}

FileId IdOfPath(const std::string& path) {
    HANDLE h = OpenToLook(path);
    if (h == INVALID_HANDLE_VALUE) return FileId{};
    const FileId id = IdOfNativeHandle(h);
    ::CloseHandle(h);
    return id;
}

bool SetRemoveOnClose(NativeHandle handle, bool remove) {
    FILE_DISPOSITION_INFO info{};
    info.DeleteFile = remove ? TRUE : FALSE;
    return SetFileInformationByHandle(Native(handle), FileDispositionInfo, &info, sizeof info) != 0;
}

bool PrepareToReplace(NativeHandle temporary, const std::string& finalPath) {
    const std::wstring to = ExtendedPath(finalPath);
    if (to.empty()) return true;  // the rename will say why
    const DWORD attributes = GetFileAttributesW(to.c_str());
    // Nothing there, or a folder, which the rename refuses by itself.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return true;
    }
    // Hidden and system stay, as ReplaceFileW keeps them; the rest are the
    // new file's own (archive, not content indexed, ...).
    const DWORD kept = attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    FILE_BASIC_INFO basic{};
    if (kept != 0 && GetFileInformationByHandleEx(Native(temporary), FileBasicInfo, &basic,
                                                  sizeof basic)) {
        // Times of 0 are left as they are.
        basic.CreationTime.QuadPart = 0;
        basic.LastAccessTime.QuadPart = 0;
        basic.LastWriteTime.QuadPart = 0;
        basic.ChangeTime.QuadPart = 0;
        basic.FileAttributes = (basic.FileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL)) |
                               kept;
        SetFileInformationByHandle(Native(temporary), FileBasicInfo, &basic, sizeof basic);
    }
    // A read-only file is not replaced. Windows' rename refuses it too, but
    // not every implementation of it does (Wine's replaces it).
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return true;
}

namespace {

// FILE_RENAME_INFO and FILE_LINK_INFORMATION alike: the new name of an open
// file, in the system's own form of the path, "\??\" where the extended
// form has "\\?\" (a device path "\\.\" the same), replacing what is there.
// Built before the call, so that nothing but the call itself runs between
// the steps around it.
class NewName {
public:
    explicit NewName(const std::wstring& to) {
        if (to.size() < 4) return;
        const std::wstring target = L"\\??\\" + to.substr(4);
        const std::size_t bytes = target.size() * sizeof(wchar_t);
        size_ = offsetof(FILE_RENAME_INFO, FileName) + bytes + sizeof(wchar_t);
        buffer_.reset(new (std::nothrow)
                          std::uint64_t[(size_ + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t)]());
        if (!buffer_) return;
        auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer_.get());
        info->ReplaceIfExists = TRUE;
        info->RootDirectory = nullptr;
        info->FileNameLength = static_cast<DWORD>(bytes);
        std::memcpy(info->FileName, target.data(), bytes);
    }
    bool ok() const { return buffer_ != nullptr; }
    void* data() const { return buffer_.get(); }
    DWORD size() const { return static_cast<DWORD>(size_); }

private:
    std::unique_ptr<std::uint64_t[]> buffer_;
    std::size_t size_ = 0;
};

// NtSetInformationFile's FileLinkInformation: a second name for the open
// file, replacing what is there. Not in kernel32 before Windows 10.
using NtSetInformationFileFn = LONG(WINAPI*)(HANDLE, void*, void*, ULONG, ULONG);
using RtlNtStatusToDosErrorFn = ULONG(WINAPI*)(LONG);
template <typename Fn>
Fn NtdllCall(const char* name) {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll ? reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(ntdll, name)))
                 : nullptr;
}
const NtSetInformationFileFn g_setInformationFile =
    NtdllCall<NtSetInformationFileFn>("NtSetInformationFile");
const RtlNtStatusToDosErrorFn g_statusToError =
    NtdllCall<RtlNtStatusToDosErrorFn>("RtlNtStatusToDosError");

bool LinkByHandle(HANDLE h, const NewName& name) {
    constexpr ULONG kFileLinkInformation = 11;
    if (g_setInformationFile == nullptr || g_statusToError == nullptr) return false;
    struct {
        void* pointer;
        ULONG_PTR information;
    } io{};
    const LONG status = g_setInformationFile(h, &io, name.data(), name.size(), kFileLinkInformation);
    if (status >= 0) return true;
    SetLastError(g_statusToError(status));
    return false;
}

}  // namespace

bool PlaceTemporary(NativeHandle& handle, const std::string& temporaryPath,
                    const std::string& finalPath, SystemError& error) {
    const std::wstring to = ExtendedPath(finalPath);
    if (to.empty()) {
        error = static_cast<SystemError>(GetLastError());
        return false;
    }
    const NewName name(to);
    if (!name.ok()) {
        error = ERROR_NOT_ENOUGH_MEMORY;
        return false;
    }
    // Each attempt holds the registry, so that the console control handler
    // either finds the file still to be removed (and removes it) or in place
    // and forgotten.
    //
    // First the final name is made a second name of the open file (a hard
    // link by handle, replacing what is there) while its delete-on-close
    // stays set: closing it then removes only the temporary name, the one it
    // was opened by. No instant is left in which a kill keeps the temporary.
    // Where that cannot be done (no hard links: FAT, ReFS; a system that
    // will not link a file due for deletion), delete-on-close is cleared and
    // at once the file is renamed by handle: only a kill inside the rename
    // call can then keep it. A file in the way that another program holds
    // open gives "access denied" rather than a sharing violation; it is
    // waited for like one, unless it is a folder or read-only, which no wait
    // mends.
    HANDLE h = Native(handle);
    const bool placed = Retrying(
        [&] {
            TemporariesHeld held;
            if (LinkByHandle(h, name)) {
                ForgetTemporary(temporaryPath);
                return true;
            }
            if (!SetRemoveOnClose(handle, false)) return false;
            if (SetFileInformationByHandle(h, FileRenameInfo, name.data(), name.size())) {
                ForgetTemporary(temporaryPath);
                return true;
            }
            const DWORD failed = GetLastError();
            SetRemoveOnClose(handle, true);
            SetLastError(failed);
            return false;
        },
        [&](DWORD failed) {
            if (IsTransient(failed)) return true;
            if (failed != ERROR_ACCESS_DENIED) return false;
            const DWORD attributes = GetFileAttributesW(to.c_str());
            return attributes != INVALID_FILE_ATTRIBUTES &&
                   (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) == 0;
        });
    if (!placed) {
        error = static_cast<SystemError>(GetLastError());
        return false;
    }
    // In place whatever the close says (Windows reports a write's failure at
    // the write); a linked file loses its temporary name as it is closed.
    CloseNative(handle);
    handle = kNoHandle;
    return true;
}

RemoveResult RemoveEntry(const std::string& path) {
    // DeleteFileW never takes a folder.
    const std::wstring wide = ExtendedPath(path);
    if (wide.empty()) return RemoveResult::Failed;
    if (DeleteRetrying(wide)) return RemoveResult::Removed;
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? RemoveResult::AlreadyGone
                                                                          : RemoveResult::Failed;
}

CreateResult CreateNewFile(const std::string& path, NativeHandle& handle, bool) {
    const std::wstring wide = ExtendedPath(path);
    if (wide.empty()) return CreateResult::Failed;
    // CREATE_NEW: never a file that exists, never through a link. Sharing
    // deletion lets the console control handler remove it while open.
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                           FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        handle = reinterpret_cast<NativeHandle>(h);
        // Removed when its handle closes, however the process ends: killed
        // (TerminateProcess: an IDE's Stop button, Task Manager) or crashed.
        // Where the file system cannot, the console control handler and
        // the program's own clean-up still remove it.
        SetRemoveOnClose(handle, true);
        return CreateResult::Created;
    }
    const DWORD error = GetLastError();
    // Taken, or a file of that name still on its way out: another name.
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS || IsTransient(error)) {
        return CreateResult::Exists;
    }
    return CreateResult::Failed;
}


OpenResult OpenForReading(const std::string& path, NativeHandle& handle, std::int64_t& size,
                          SystemError& error) {
    const std::wstring wide = ExtendedPath(path);
    if (wide.empty()) {
        // Too long is no missing file: it is there for all we know.
        const DWORD failed = GetLastError();
        error = static_cast<SystemError>(failed == ERROR_FILENAME_EXCED_RANGE ? failed
                                                                              : ERROR_PATH_NOT_FOUND);
        return failed == ERROR_FILENAME_EXCED_RANGE ? OpenResult::Unusable : OpenResult::NotFound;
    }
    HANDLE h = INVALID_HANDLE_VALUE;
    // Others may go on reading, writing or deleting it: a caller that holds
    // its own file open must not make the run fail.
    Retrying([&] {
        h = CreateFileW(wide.c_str(), GENERIC_READ,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        return h != INVALID_HANDLE_VALUE;
    });
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD failed = GetLastError();
        error = static_cast<SystemError>(failed);
        return failed == ERROR_FILE_NOT_FOUND || failed == ERROR_PATH_NOT_FOUND
                   ? OpenResult::NotFound
                   : OpenResult::Unusable;
    }
    LARGE_INTEGER bytes{};
    if (!IsRegularHandle(h)) {
        error = kNotARegularFile;
        ::CloseHandle(h);
        return OpenResult::Unusable;
    }
    if (!GetFileSizeEx(h, &bytes)) {
        error = static_cast<SystemError>(GetLastError());
        ::CloseHandle(h);
        return OpenResult::Unusable;
    }
    handle = reinterpret_cast<NativeHandle>(h);
    size = bytes.QuadPart;
    return OpenResult::Opened;
}

long long ReadHandle(NativeHandle handle, void* buffer, std::size_t count) {
    const DWORD ask = IoSize(count);
    DWORD got = 0;
    if (!::ReadFile(Native(handle), buffer, ask, &got, nullptr)) {
        return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    }
    return static_cast<long long>(got);
}

bool WriteHandle(NativeHandle handle, const void* data, std::size_t count) {
    const char* p = static_cast<const char*>(data);
    while (count > 0) {
        const DWORD ask = IoSize(count);
        DWORD put = 0;
        if (!::WriteFile(Native(handle), p, ask, &put, nullptr) || put == 0) return false;
        p += put;
        count -= put;
    }
    return true;
}

bool WriteHandleAt(NativeHandle handle, std::int64_t offset, const void* data, std::size_t count) {
    const char* p = static_cast<const char*>(data);
    while (count > 0) {
        const DWORD ask = IoSize(count);
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
        DWORD put = 0;
        // On a handle opened for synchronous use this moves the file
        // position too: put it back where it was.
        LARGE_INTEGER here{}, zero{};
        if (!SetFilePointerEx(Native(handle), zero, &here, FILE_CURRENT)) return false;
        const BOOL wrote = ::WriteFile(Native(handle), p, ask, &put, &at);
        if (!SetFilePointerEx(Native(handle), here, nullptr, FILE_BEGIN)) return false;
        if (!wrote || put == 0) return false;
        p += put;
        offset += put;
        count -= put;
    }
    return true;
}

long long ReadHandleAt(NativeHandle handle, std::int64_t offset, void* buffer, std::size_t count) {
    const DWORD ask = IoSize(count);
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    LARGE_INTEGER here{}, zero{};
    if (!SetFilePointerEx(Native(handle), zero, &here, FILE_CURRENT)) return -1;
    DWORD got = 0;
    const BOOL read = ::ReadFile(Native(handle), buffer, ask, &got, &at);
    const DWORD error = GetLastError();
    if (!SetFilePointerEx(Native(handle), here, nullptr, FILE_BEGIN)) return -1;
    if (!read) {
        SetLastError(error);
        return error == ERROR_HANDLE_EOF ? 0 : -1;
    }
    return static_cast<long long>(got);
}

NativeHandle OpenUncachedReader(NativeHandle) { return kNoHandle; }

std::size_t PageSize() {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    return info.dwPageSize > 0 ? info.dwPageSize : 4096;
}

std::int64_t HandleSize(NativeHandle handle) {
    LARGE_INTEGER size{};
    return GetFileSizeEx(Native(handle), &size) ? size.QuadPart : -1;
}

namespace {

// ReFS block cloning (Windows Server 2016, Windows 11 Dev Drives), as
// winioctl.h of newer SDKs declares it.
constexpr DWORD kDuplicateExtentsToFile = CTL_CODE(FILE_DEVICE_FILE_SYSTEM, 209, METHOD_BUFFERED,
                                                   FILE_WRITE_DATA);
struct DuplicateExtentsData {
    HANDLE FileHandle;
    LARGE_INTEGER SourceFileOffset;
    LARGE_INTEGER TargetFileOffset;
    LARGE_INTEGER ByteCount;
};

// The cluster size of the volume `path` is on; 0 when it cannot be told.
DWORD ClusterSize(const std::string& path) {
    const std::wstring wide = ExtendedPath(path);
    if (wide.empty()) return 0;
    std::wstring volume(wide.size() + 1, L'\0');
    if (!GetVolumePathNameW(wide.c_str(), &volume[0], static_cast<DWORD>(volume.size()))) return 0;
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
    if (!GetDiskFreeSpaceW(volume.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters,
                           &clusters)) {
        return 0;
    }
    return sectorsPerCluster * bytesPerSector;
}

#ifndef FILE_SUPPORTS_BLOCK_REFCOUNTING
#define FILE_SUPPORTS_BLOCK_REFCOUNTING 0x08000000
#endif

// True when the volume of the open file `h` says it clones blocks (ReFS).
bool VolumeClones(HANDLE h) {
    DWORD flags = 0;
    return GetVolumeInformationByHandleW(h, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
           (flags & FILE_SUPPORTS_BLOCK_REFCOUNTING) != 0;
}

// The most one FSCTL_DUPLICATE_EXTENTS_TO_FILE may be asked for: less than
// 4 GiB, in whole clusters.
std::int64_t ClonePiece(DWORD cluster) {
    const std::int64_t limit = (std::int64_t(1) << 32) - 1;
    return limit / cluster * cluster;
}

}  // namespace

bool CloneFile(NativeHandle source, NativeHandle& target, const std::string& targetPath) {
    // Tried only where it can work: elsewhere the attempt would give the
    // temporary the template's length and take it back, which makes its
    // close slow (and a kill's window wide) for nothing.
    if (!VolumeClones(Native(target))) return false;
    const FileId from = IdOfNativeHandle(Native(source));
    const FileId to = IdOfNativeHandle(Native(target));
    if (!from.known || !to.known || from.device != to.device) return false;  // not one volume
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(Native(source), &size)) return false;
    if (size.QuadPart == 0) return true;  // nothing to share
    const DWORD cluster = ClusterSize(targetPath);
    if (cluster == 0) return false;
    // The target takes the source's length first; the region is whole
    // clusters, the last one reaching past the end of both files.
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile = size;
    if (!SetFileInformationByHandle(Native(target), FileEndOfFileInfo, &end, sizeof end)) {
        return false;
    }
    const std::int64_t total = (size.QuadPart + cluster - 1) / cluster * cluster;
    const std::int64_t piece = ClonePiece(cluster);
    bool cloned = true;
    for (std::int64_t at = 0; cloned && at < total; at += piece) {
        DuplicateExtentsData extents{};
        extents.FileHandle = Native(source);
        extents.SourceFileOffset.QuadPart = at;
        extents.TargetFileOffset.QuadPart = at;
        extents.ByteCount.QuadPart = total - at < piece ? total - at : piece;
        DWORD returned = 0;
        cloned = DeviceIoControl(Native(target), kDuplicateExtentsToFile, &extents, sizeof extents,
                                 nullptr, 0, &returned, nullptr) != 0;
    }
    if (cloned) return true;
    // Not cloned: empty again, for an ordinary copy.
    end.EndOfFile.QuadPart = 0;
    SetFileInformationByHandle(Native(target), FileEndOfFileInfo, &end, sizeof end);
    return false;
}

bool SyncData(NativeHandle handle) {
    // With the registry held: the console control handler (on a thread of
    // its own) waits until the flush is over before it removes the file and
    // the process ends. A process ended while a thread was inside the flush
    // hung under Wine instead of ending.
    TemporariesHeld held;
    if (::FlushFileBuffers(Native(handle))) return true;
    // A volume that cannot flush (some network redirectors and RAM disks)
    // has nothing to wait for.
    const DWORD error = GetLastError();
    return error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED;
}

bool CloseNative(NativeHandle handle) { return ::CloseHandle(Native(handle)) != 0; }

// Windows has no splice; the data goes through the process's own buffer.
KernelMover::~KernelMover() = default;

bool KernelMover::Supported() { return false; }

KernelMover::Result KernelMover::Move(NativeHandle in, NativeHandle out, std::size_t count) {
    (void)in;
    (void)out;
    (void)count;
    return {Status::Unsupported, 0, 0};
}

}  // namespace corvane
