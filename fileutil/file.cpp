// The parts of file.h that are the same on every platform.
#include "fileutil/file.h"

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
