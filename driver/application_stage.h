// The application stage: the template copied into the destination with the
// display name stamped over its placeholders.
#pragma once

#include <string>

namespace corvane {

// Writes `finalPath` from `templatePath`, `stamp` written over every
// placeholder, in one pass through a temporary file beside it that is put in
// place only when complete. `shownName` is the display name as printed.
// Returns 1 when the application file was written, 0 after a reported failure.
int ApplicationStage(const std::string& shownName, const std::string& stamp,
                     const std::string& templatePath, const std::string& finalPath);

}  // namespace corvane
