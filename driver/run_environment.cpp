/*
 * Reads the run's settings into a struct, then derives the database date from that struct or, with
 * no fixed date in it, from the local clock. A malformed fixed date is reported as such and does
 * not fall back to the clock.
 */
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
    std::tm now{};
    // A time() of -1 is the system's "no time", not 1969-12-31 23:59:59.
    if (!LocalTimeNow(now)) return DateSource::ClockUnreadable;
    return ClockDate(now, palmSeconds, clock);
}

DateSource ClockDate(const std::tm& now, std::uint32_t& palmSeconds, std::string* clock) {
    // A tm_year of 124 with a tm_mon of 0 becomes year 2024, month 1.
    palmSeconds = 0;
    // In 64 bits: tm_year is an int, and 1900 more than its largest value is
    // past what an int holds.
    const LocalDate date{static_cast<std::int64_t>(now.tm_year) + 1900, now.tm_mon + 1,
                         now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec};
    if (DateToPalmSeconds(date, palmSeconds)) return DateSource::Clock;
    // Cleared again so the caller gets 0 whatever the failed conversion left there.
    palmSeconds = 0;
    if (clock != nullptr) {
        // Room for the widest fields: 11 characters for the year, 11 for each of five ints, 5
        // separators and the terminator make 72.
        char text[96];
        std::snprintf(text, sizeof text, "%04lld-%02d-%02d %02d:%02d:%02d",
                      static_cast<long long>(date.year), date.month, date.day, date.hour,
                      date.minute, date.second);
        *clock = text;
    }
    return DateSource::ClockOutOfRange;
}

}  // namespace corvane
