#include "files/output_file.h"

#include "platform/files.h"
#include "platform/process.h"

namespace corvane {

namespace {

// The two steps that end a temporary file's life: renamed over its final
// path, or removed. Either way it is no longer removed on an interrupt.
bool PutInPlace(const std::string& temporaryPath, const std::string& finalPath) {
    TemporariesHeld held;
    if (!RenameOver(temporaryPath, finalPath)) return false;
    ForgetTemporary(temporaryPath);
    return true;
}

RemoveResult RemoveTemporary(const std::string& temporaryPath) {
    TemporariesHeld held;
    const RemoveResult removed = RemoveEntry(temporaryPath);
    ForgetTemporary(temporaryPath);
    return removed;
}

}  // namespace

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

OutputFile::Left OutputFile::Discard() {
    if (!file_.temporary_) return Left::Nothing;
    // Asked while it is open: nothing at its path, yet a name somewhere,
    // means it went with its folder.
    const bool linked = file_.Linked();
    file_.Close();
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
