#include "driver/run_environment.h"

#include <cstdio>
#include <ctime>

#include "palm/palm_time.h"
#include "platform/process.h"

namespace corvane {

RunEnvironment ReadRunEnvironment() {
    RunEnvironment environment;
    std::string value;
    if (EnvironmentValue("SOURCE_DATE_EPOCH", value) && !value.empty()) {
        environment.sourceDateEpoch = value;
    }
    if (EnvironmentValue("PILOT_CHARSET", value)) environment.pilotCharset = value;
    return environment;
}

DateSource DatabaseDate(const RunEnvironment& environment, std::uint32_t& palmSeconds,
                        std::string* clock) {
    if (environment.sourceDateEpoch) {
        return ParseSourceDateEpoch(*environment.sourceDateEpoch, palmSeconds) ? DateSource::Fixed
                                                                               : DateSource::Malformed;
    }
    palmSeconds = 0;
    std::tm tm{};
    if (LocalTimeNow(tm)) {
        const LocalDate date{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                             tm.tm_hour,        tm.tm_min,     tm.tm_sec};
        if (!DateToPalmSeconds(date, palmSeconds)) {
            palmSeconds = 0;
            if (clock != nullptr) {
                char text[64];
                std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", date.year,
                              date.month, date.day, date.hour, date.minute, date.second);
                *clock = text;
            }
            return DateSource::ClockOutOfRange;
        }
    }
    return DateSource::Clock;
}

}  // namespace corvane
