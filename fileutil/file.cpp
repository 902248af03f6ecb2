// The parts of file.h that are the same on every platform.
#include "fileutil/file.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <utility>

#include "fileutil/console.h"
#include "fileutil/system.h"

namespace corvane {

namespace {
constexpr std::size_t kPage = 4096;
}

// Two unknown identities are not the same file: without the known flags, two missing paths would
// both compare as device 0, index 0.
bool SameId(const FileId& a, const FileId& b) {
    return a.known && b.known && a.device == b.device && a.index == b.index;
}

AlignedBlock::AlignedBlock(std::size_t size) : raw_(new char[size + kPage]) {
    const auto start = reinterpret_cast<std::uintptr_t>(raw_.get());
    // The last remainder matters for a start already on a boundary: 4096 - 0 would skip a whole
    // page and leave too little room, while % kPage makes it 0. A start 4000 bytes into a page
    // moves on by 96.
    data_ = raw_.get() + (kPage - start % kPage) % kPage;
}

bool SamePathOrFile(const std::string& a, const std::string& b) {
    if (SamePathText(a, b) || SameId(IdOfPath(a), IdOfPath(b))) return true;
    // A file that does not exist yet has no identity; its folder has.
    return SameEntryName(EntryNameOf(a), EntryNameOf(b)) &&
           SameId(IdOfPath(DirectoryOf(a)), IdOfPath(DirectoryOf(b)));
}

// Closes only; removing a temporary file is left to OutputFile, whose destructor body runs before
// this one.
File::~File() { Close(); }

// Returns true in every case, so that a caller can end with it. The old handle is overwritten, not
// closed, so close it first.
bool File::Adopt(NativeHandle handle, std::string path, std::int64_t size, bool temporary) {
    handle_ = handle;
    path_ = std::move(path);
    size_ = size;
    temporary_ = temporary;
    return true;
}

namespace {
long long g_buffersFrom = -1;

std::uint64_t Seed() {
    std::uint64_t seed =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    seed ^= static_cast<std::uint64_t>(
        std::chrono::system_clock::now().time_since_epoch().count()) << 17;
    seed ^= static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&seed));
    try {
        std::random_device device;
        // Widened to 64 bits before the shift, so that the first draw lands in the upper half and
        // the second in the lower.
        seed ^= static_cast<std::uint64_t>(device()) << 32 | device();
    } catch (...) {
        // The clocks and the address will do.
    }
    return seed;
}
}  // namespace

std::string TemporaryFileName() {
    // Seeded at the first call and shared by all later ones, which is what makes successive names
    // differ.
    static std::uint64_t state = Seed();
    // splitmix64
    state += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = ".corvane-xxxxxx";
    // The name has 15 characters, so the loop fills positions 9 to 14 and leaves the prefix alone.
    for (std::size_t i = name.size() - 6; i < name.size(); ++i) {
        name[i] = kChars[z % 36];
        z /= 36;
    }
    return name;
}

bool KernelCopy::Available() { return g_buffersFrom != 0 && Supported(); }
void KernelCopy::ForceBuffersFrom(long long bytes) { g_buffersFrom = bytes; }

long long KernelCopy::Move(File& in, File& out, std::size_t count) {
    // Checked at each call, so a ForceBuffersFrom() made in the middle of a copy takes effect at
    // the next Move().
    if (unusable_ || !Available() || !in.IsOpen() || !out.IsOpen()) return kUnsupported;
    if (g_buffersFrom > 0) {
        if (moved_ >= g_buffersFrom) return kUnsupported;
        // Cuts the last move so that it ends exactly at the limit: with a limit of 300000 and
        // 262144 already moved, at most 37856 bytes are asked for.
        count = static_cast<std::size_t>(
            std::min<long long>(static_cast<long long>(count), g_buffersFrom - moved_));
    }
    const long long n = MovePlatform(in, out, count);
    // Error results are negative and must not lower the total.
    if (n > 0) moved_ += n;
    return n;
}

bool File::CreateTemporary(const std::string& directory) {
    Close();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = JoinPath(directory, TemporaryFileName());
        // Lives for one try, and covers both creation and registration: an interrupt between them
        // would leave a file that the registry does not know.
        TemporariesHeld held;
        NativeHandle handle = kNoHandle;
        switch (CreateNewFile(path, handle)) {
        case CreateResult::Exists:
            continue;
        case CreateResult::Failed:
            return false;
        case CreateResult::Created:
            break;
        }
        if (!RegisterTemporary(path)) {
            CloseNativeHandle(handle);
            // An unregistered file would outlive an interrupt, so it is removed here and the call
            // fails without trying another name.
            RemoveEntry(path);
            return false;
        }
        return Adopt(handle, std::move(path), 0, true);
    }
    return false;
}

namespace {

// The two steps that end a temporary file's life: renamed over its final
// path, or removed. Either way it is no longer removed on an interrupt.
bool PutInPlace(const std::string& temporaryPath, const std::string& finalPath) {
    TemporariesHeld held;
    // A failed rename leaves the file registered, so an interrupt can still remove it until it is
    // discarded.
    if (!RenameOver(temporaryPath, finalPath)) return false;
    ForgetTemporary(temporaryPath);
    return true;
}

RemoveResult RemoveTemporary(const std::string& temporaryPath) {
    TemporariesHeld held;
    const RemoveResult removed = RemoveEntry(temporaryPath);
    // Forgotten even when the removal failed: from then on the caller's report is what tells of
    // the file left behind.
    ForgetTemporary(temporaryPath);
    return removed;
}

}  // namespace

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Create(const std::string& finalPath) {
    // An earlier output not yet committed is removed before its path is replaced by the new one.
    Discard();
    final_ = finalPath;
    return file_.CreateTemporary(DirectoryOf(finalPath));
}

bool OutputFile::Commit() {
    if (!file_.temporary_) return false;
    const bool closed = file_.Close();
    // Renamed only after a close without error, since a failed close can mean that written data
    // was lost. The flag is cleared only after the rename, so on either failure Discard() still
    // has a file to remove.
    if (closed && PutInPlace(file_.Path(), final_)) {
        file_.temporary_ = false;
        return true;
    }
    return false;
}

void OutputFile::DiscardReporting() {
    const std::string path = file_.Path();
    switch (DiscardTemporary()) {
    case Left::Nothing:
        break;
    case Left::AtItsPath:
        Say("~Temporary file %s could not be removed.\n", ShownText(path).c_str());
        break;
    case Left::Elsewhere:
        Say("~Temporary file %s could not be removed: the destination folder was moved.\n",
            ShownText(path).c_str());
        break;
    }
}

bool OutputFile::Discard() { return DiscardTemporary() == Left::Nothing; }

OutputFile::Left OutputFile::DiscardTemporary() {
    if (!file_.temporary_) return Left::Nothing;
    // Asked while it is open: nothing at its path, yet a name somewhere,
    // means it went with its folder.
    const bool linked = file_.Linked();
    file_.Close();
    // Cleared whatever the removal brings, so a second discard, such as the destructor's, does
    // nothing. The path stays in file_ after the close and is what the removal uses.
    file_.temporary_ = false;
    switch (RemoveTemporary(file_.Path())) {
    case RemoveResult::Removed:
        return Left::Nothing;
    case RemoveResult::AlreadyGone:
        return linked ? Left::Elsewhere : Left::Nothing;
    case RemoveResult::Failed:
        break;
    }
    return Left::AtItsPath;
}

}  // namespace corvane
