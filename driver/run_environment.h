// What a run takes from its environment, read once at its start, and the
// database date it gives.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace corvane {

struct RunEnvironment {
    // SOURCE_DATE_EPOCH, when set and not empty (an empty one counts as
    // unset, as compilers take it).
    std::optional<std::string> sourceDateEpoch;
    // PILOT_CHARSET; empty when unset.
    std::string pilotCharset;
};
RunEnvironment ReadRunEnvironment();

// The date the database header carries, in Palm seconds: SOURCE_DATE_EPOCH's
// when it is set (Fixed; Malformed when it is not a valid time), for
// byte-identical output across runs; the local wall-clock time otherwise
// (Clock; ClockUnreadable when the system gives no time, or one it cannot
// show as a local time; ClockOutOfRange when the clock says a time Palm
// seconds cannot hold, with `clock` that time as "YYYY-MM-DD HH:MM:SS").
// `palmSeconds` is 0 when the clock is unreadable or out of range.
enum class DateSource { Clock, ClockOutOfRange, ClockUnreadable, Fixed, Malformed };
DateSource DatabaseDate(const RunEnvironment& environment, std::uint32_t& palmSeconds,
                        std::string* clock = nullptr);

// The date of one reading of the clock, `now` (local time, broken down):
// Clock or ClockOutOfRange, as DatabaseDate says. Any year the broken-down
// time holds is shown whole, never wrapped.
DateSource ClockDate(const std::tm& now, std::uint32_t& palmSeconds, std::string* clock);

}  // namespace corvane
