// The line the tool prints after a failure with the system's reason.
#pragma once

#include <string>

#include "platform/errors.h"
#include "text/line_text.h"

namespace testsupport {

// As the tool shows it: on Windows in the ANSI code page, in the system's
// language.
inline std::string Reason(corvane::SystemError error) {
    return "~Reason: " + corvane::ShownText(corvane::SystemErrorText(error)) + "\n";
}

// A path through a folder that does not exist, as the system says it.
#if defined(_WIN32)
constexpr corvane::SystemError kNoSuchFolder = 3;  // ERROR_PATH_NOT_FOUND
#else
constexpr corvane::SystemError kNoSuchFolder = 2;  // ENOENT
#endif

}  // namespace testsupport

namespace testsupport {

// Any reason line: what ReasonsMasked() makes of each.
static const std::string kAnyReason = "~Reason: *\n";

// `out` with the text of each reason line replaced by "*", for comparing
// whole outputs where the system's wording (which differs between systems)
// is not what is tested.
inline std::string ReasonsMasked(const std::string& out) {
    static const std::string kLead = "~Reason: ";
    std::string masked;
    std::size_t at = 0;
    for (;;) {
        const std::size_t lead = out.find(kLead, at);
        if (lead == std::string::npos || (lead > 0 && out[lead - 1] != '\n')) {
            if (lead == std::string::npos) break;
            masked.append(out, at, lead + kLead.size() - at);
            at = lead + kLead.size();
            continue;
        }
        const std::size_t end = out.find_first_of("\r\n", lead);
        masked.append(out, at, lead + kLead.size() - at);
        masked += '*';
        at = end == std::string::npos ? out.size() : end;
    }
    masked.append(out, at, std::string::npos);
    return masked;
}

}  // namespace testsupport
