// Palm time: seconds since 1904-01-01 00:00:00 local time, as the database
// header stores them.
#pragma once

#include <cstdint>
#include <string>

namespace corvane {

// Seconds from 1904-01-01 (Palm epoch) to 1970-01-01 (Unix epoch).
constexpr std::int64_t kPalmToUnixSeconds = 2082844800;
// The last SOURCE_DATE_EPOCH a 32-bit Palm date can hold.
constexpr std::int64_t kLastSourceDateEpoch = 0xFFFFFFFFLL - kPalmToUnixSeconds;

// A local wall-clock time, broken down. The year is wide: a clock near the
// limits of the C library's broken-down time has years past what an int
// holds once 1900 is added.
struct LocalDate {
    std::int64_t year;
    int month;   // 1-12
    int day;     // 1-31
    int hour;    // 0-23
    int minute;  // 0-59
    int second;  // 0-60
};

// Converts `date` to Palm seconds (seconds since 1904-01-01 00:00:00 in the
// same local time), exactly. False when a field is out of range, or when the
// date is outside what 32-bit Palm seconds hold: before 1904-01-01 00:00:00
// or after 2040-02-06 06:28:15.
bool DateToPalmSeconds(const LocalDate& date, std::uint32_t& result);

// SOURCE_DATE_EPOCH's value (seconds since 1970 UTC, ASCII decimal digits
// only) as Palm seconds; false when it is not such a number or is past
// kLastSourceDateEpoch.
bool ParseSourceDateEpoch(const std::string& text, std::uint32_t& palmSeconds);

}  // namespace corvane
