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
    linkedAtClose_ = true;
    // A file it will replace gives it its permissions before anything is
    // written, and until then it is its owner's alone: what a 0600 output
    // holds is never readable by others on the way. Whether the file may be
    // replaced is asked at Commit().
    const bool replacing = IdOfPath(final_).known;
    if (!file_.CreateTemporary(DirectoryOf(finalPath), replacing)) return false;
    if (replacing) PrepareToReplace(file_.Handle(), final_);
    temporary_ = true;
    return true;
}

bool OutputFile::Commit() {
    if (!temporary_ || !file_.IsOpen()) return false;
    if (!PrepareToReplace(file_.Handle(), final_)) return file_.Failed(LastSystemError());
    // The data on disk before the name: a crash leaves the previous file or
    // the whole new one.
    if (sync_ && !SyncData(file_.Handle())) return file_.Failed(LastSystemError());
    linkedAtClose_ = file_.Linked();
    // Closed and put in place in the platform's order; on a failure
    // Discard() removes what is left.
    if (!file_.PlaceAt(final_)) return false;
    temporary_ = false;
    return true;
}

OutputFile::Left OutputFile::Discard() {
    if (!temporary_) return Left::Nothing;
    // Asked while it is open (or by Commit() just before it closed it):
    // nothing at its path, yet a name somewhere, means it went with its
    // folder; no name anywhere, that it was deleted with it.
    const bool linked = file_.IsOpen() ? file_.Linked() : linkedAtClose_;
    // Removed by path below, so that a file that went with its folder is
    // told apart from one that is gone.
    if (file_.IsOpen()) SetRemoveOnClose(file_.Handle(), false);
    file_.Close();
    temporary_ = false;
    SystemError error = 0;
    const RemoveResult removed = RemoveTemporary(file_.Path(), error);
    if (removed == RemoveResult::Failed) file_.Failed(error);
    switch (removed) {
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
