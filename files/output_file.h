// Outputs written beside their final name and put in place only once whole.
#pragma once

#include <cstddef>
#include <string>

#include "files/file.h"

namespace corvane {

// A file written beside its final name and put in place only once it is
// complete: until Commit() succeeds the final path keeps whatever it held, and
// a failed, refused or interrupted run never leaves a partial file under it.
class OutputFile {
public:
    // `sync` false leaves out the sync before the rename (for measurements
    // of what it costs); the tool always syncs.
    explicit OutputFile(bool sync = true) : sync_(sync) {}
    ~OutputFile();  // removes the temporary file unless it was committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the temporary file in the folder of `finalPath`.
    bool Create(const std::string& finalPath);
    bool Write(const void* data, std::size_t count) { return file_.Write(data, count); }
    // Makes the data durable (SyncData in platform/files.h) and puts the
    // temporary file in place over the final path, closing it (in the
    // platform's order: PlaceTemporary), the permission bits of a file it
    // replaces kept. A file there that the user may not write is
    // not replaced (PrepareToReplace in platform/files.h). On any failure the
    // final path is left alone and the temporary file is still there for
    // Discard() (or the destructor) to remove.
    //
    // Every output is synced, a new one as well as one that replaces a file:
    // without it a crash soon after the run can leave the rename on disk but
    // not the data (XFS, btrfs; ext4 for a new file), and an empty or
    // unstamped file under the final name, newer than its inputs, passes for
    // a good one with any build system.
    bool Commit();

    // What Discard() could not remove.
    enum class Left {
        Nothing,    // removed, or there was none
        AtItsPath,  // still under its temporary name
        Elsewhere,  // its folder was moved meanwhile: under that folder's new name
    };
    // Closes and removes the temporary file.
    Left Discard();

    // Why the last step that failed failed (create, write, close, rename,
    // remove), as the system said it.
    SystemError Error() const { return file_.Error(); }

    const std::string& TemporaryPath() const { return file_.Path(); }
    File& file() { return file_; }

private:
    File file_;
    std::string final_;
    bool sync_ = true;
    bool temporary_ = false;  // a temporary file is there, not yet put in place
    // Whether the temporary file still had a name when Commit() closed it,
    // for Discard() to tell a moved folder from a deleted one.
    bool linkedAtClose_ = true;
};

}  // namespace corvane
