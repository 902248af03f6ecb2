// The parts of file.h that are the same on every platform.
#include "fileutil/file.h"

#include <chrono>
#include <cstdint>
#include <random>
#include <utility>

#include "fileutil/console.h"
#include "fileutil/system.h"

namespace corvane {

bool SameId(const FileId& a, const FileId& b) {
    return a.known && b.known && a.device == b.device && a.index == b.index;
}

bool SameFile(const std::string& a, const std::string& b) {
    return SameId(IdOfPath(a), IdOfPath(b));
}

File::~File() { Close(); }

bool File::Adopt(NativeHandle handle, std::string path, std::int64_t size, bool temporary) {
    handle_ = handle;
    path_ = std::move(path);
    size_ = size;
    temporary_ = temporary;
    return true;
}

File::File(File&& other) noexcept
    : handle_(std::exchange(other.handle_, kNoHandle)),
      path_(std::move(other.path_)),
      size_(other.size_),
      temporary_(other.temporary_) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, kNoHandle);
        path_ = std::move(other.path_);
        size_ = other.size_;
        temporary_ = other.temporary_;
    }
    return *this;
}

namespace {
bool g_forceBuffers = false;

std::uint64_t Seed() {
    std::uint64_t seed =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    seed ^= static_cast<std::uint64_t>(
        std::chrono::system_clock::now().time_since_epoch().count()) << 17;
    seed ^= static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&seed));
    try {
        std::random_device device;
        seed ^= static_cast<std::uint64_t>(device()) << 32 | device();
    } catch (...) {
        // The clocks and the address will do.
    }
    return seed;
}
}  // namespace

std::string TemporaryFileName() {
    static std::uint64_t state = Seed();
    // splitmix64
    state += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = ".corvane-xxxxxx";
    for (std::size_t i = name.size() - 6; i < name.size(); ++i) {
        name[i] = kChars[z % 36];
        z /= 36;
    }
    return name;
}

bool KernelCopy::Available() { return !g_forceBuffers && Supported(); }
void KernelCopy::ForceBuffers(bool on) { g_forceBuffers = on; }

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Create(const std::string& finalPath) {
    Discard();
    final_ = finalPath;
    return file_.CreateTemporary(DirectoryOf(finalPath));
}

bool OutputFile::Commit() {
    if (!file_.temporary_) return false;
    const bool closed = file_.Close();
    if (closed && PutInPlace(file_.Path(), final_)) {
        file_.temporary_ = false;
        return true;
    }
    return false;
}

void OutputFile::DiscardReporting() {
    const std::string path = file_.Path();
    if (!Discard()) Say("~Temporary file %s could not be removed.\n", StoredText(path).c_str());
}

bool OutputFile::Discard() {
    if (!file_.temporary_) return true;
    file_.Close();
    file_.temporary_ = false;
    return RemoveTemporary(file_.Path());
}

}  // namespace corvane
