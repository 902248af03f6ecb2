// The application stage: the template copied into the destination with the
// display name stamped over its placeholders.
#pragma once

#include <string>

#include "files/file.h"

namespace corvane {

// The template as the run opened it, before anything was written.
struct TemplateInput {
    File& file;
    File::OpenResult opened;
    const std::string& path;
};

// How the stage may write the application. The defaults are the tool's.
struct ApplicationOptions {
    // False: the template is copied even where the destination's file
    // system clones (for tests and measurements of the copy).
    bool clone = true;
    // False: the application is not synced before it is put in place (for
    // measurements of what the sync costs).
    bool sync = true;
};

// Writes `prcPath` from the template, `stamp` written over every placeholder,
// in one pass through a temporary file beside it that is put in place only
// when complete, and prints the application messages. `shownName` is the
// display name as printed; `databaseWritten` is the identity of the database
// this run wrote (unknown when it wrote none). True when the application file
// was written.
bool ApplicationStage(const std::string& shownName, const std::string& stamp,
                      TemplateInput tmpl, const std::string& prcPath,
                      const FileId& databaseWritten, const ApplicationOptions& options = {});

}  // namespace corvane
