#include "palm/palm_time.h"

namespace corvane {

namespace {

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

}  // namespace

bool DateToPalmSeconds(const LocalDate& date, std::uint32_t& result) {
    if (date.month < 1 || date.month > 12 || date.day < 1 || date.day > 31 ||
        date.hour < 0 || date.hour > 23 || date.minute < 0 || date.minute > 59 ||
        date.second < 0 || date.second > 60) {
        return false;
    }
    // Whole centuries either side of the Palm dates are out of range anyway,
    // and the day count stays far inside 64 bits.
    if (date.year < 1900 || date.year > 2100) return false;
    const std::int64_t days = DaysFromCivil(date.year, static_cast<unsigned>(date.month),
                                            static_cast<unsigned>(date.day)) -
                              DaysFromCivil(1904, 1, 1);
    const std::int64_t seconds =
        days * 86400 + date.hour * 3600 + date.minute * 60 + date.second;
    if (seconds < 0 || seconds > 0xFFFFFFFFLL) return false;
    result = static_cast<std::uint32_t>(seconds);
    return true;
}

bool ParseSourceDateEpoch(const std::string& text, std::uint32_t& palmSeconds) {
    // ASCII decimal digits only (no other script's digits), and a time a
    // 32-bit Palm date can hold.
    std::int64_t value = 0;
    if (text.empty()) return false;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
        if (value > kLastSourceDateEpoch) return false;
    }
    palmSeconds = static_cast<std::uint32_t>(value + kPalmToUnixSeconds);
    return true;
}

}  // namespace corvane
