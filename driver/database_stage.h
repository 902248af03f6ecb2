// The database stage: NAME.pdb from the BDB file, a record per 3072 bytes.
#pragma once

#include <cstdint>
#include <string>

#include "files/copy.h"
#include "files/file.h"

namespace corvane {

enum class DatabaseResult {
    Complete,    // written, every byte of the BDB in whole records
    Incomplete,  // written and reported: no BDB (an empty database), or a
                 // BDB that is not a whole number of records (none declared)
    Failed,      // reported; the previous database file is kept
};

// How the stage may write the database. The defaults are the tool's.
struct DatabaseOptions {
    // How the BDB's bytes may be copied.
    CopyOptions copy;
    // False: the database is not synced before it is put in place (for
    // measurements of what the sync costs).
    bool sync = true;
};

// The BDB as the run opened it, before anything was written.
struct BdbInput {
    File& file;
    File::OpenResult opened;
    const std::string& path;
};

// Writes `pdbPath` from the BDB, named `databaseName` (the stored name,
// already cut to fit; `shownName` is the same as the messages print it) and
// dated `date` (Palm seconds), through a temporary file beside it that is put
// in place only when complete, and prints the database messages. `written`
// is the identity of the file put in place. `options` are the tool's unless
// a test or a measurement says.
DatabaseResult DatabaseStage(const std::string& databaseName, const std::string& shownName,
                             BdbInput bdb, const std::string& pdbPath, std::uint32_t date,
                             FileId& written, const DatabaseOptions& options = {});

}  // namespace corvane
