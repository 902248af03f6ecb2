#include "files/output_file.h"

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/process.h"

namespace corvane {

namespace {

// Removing is one of the two steps that end a temporary file's life (the
// other, PlaceTemporary, is the platform's): it is no longer removed on an
// interrupt.
RemoveResult RemoveTemporary(const std::string& temporaryPath, SystemError& error) {
    TemporariesHeld held;
    const RemoveResult removed = RemoveEntry(temporaryPath);
    if (removed == RemoveResult::Failed) error = LastSystemError();
    ForgetTemporary(temporaryPath);
    return removed;
}

}  // namespace

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Create(const std::string& finalPath) {
    Discard();
    final_ = finalPath;
    // A file it will replace gives it its permissions before anything is
    // written, and until then it is its owner's alone: what a 0600 output
    // holds is never readable by others on the way. Whether the file may be
    // replaced is asked at Commit().
    const bool replacing = IdOfPath(final_).known;
    if (!file_.CreateTemporary(DirectoryOf(finalPath), replacing)) return false;
    if (replacing) PrepareToReplace(file_.handle_, final_);
    return true;
}

bool OutputFile::Commit() {
    if (!file_.temporary_ || !file_.IsOpen()) return false;
    if (!PrepareToReplace(file_.handle_, final_)) return file_.Failed(LastSystemError());
    // Closed and renamed in the platform's order; on a failure Discard()
    // removes what is left.
    if (!PlaceTemporary(file_.handle_, file_.Path(), final_, file_.error_)) return false;
    file_.temporary_ = false;
    file_.Close();  // what else it held: the file itself is closed
    return true;
}

OutputFile::Left OutputFile::Discard() {
    if (!file_.temporary_) return Left::Nothing;
    // Asked while it is open: nothing at its path, yet a name somewhere,
    // means it went with its folder.
    const bool linked = file_.Linked();
    // Removed by path below, so that a file that went with its folder is
    // told apart from one that is gone.
    if (file_.IsOpen()) SetRemoveOnClose(file_.handle_, false);
    file_.Close();
    file_.temporary_ = false;
    switch (RemoveTemporary(file_.Path(), file_.error_)) {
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
