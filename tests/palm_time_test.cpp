/*
 * Pins down how dates become the 32-bit seconds, counted from 1904-01-01 00:00:00, that go into a
 * Palm database. The conversion of a plain date is checked first, then the choice of source: the
 * text of SOURCE_DATE_EPOCH when the environment carries it, otherwise the clock. Clock handling
 * is tested twice, once loosely against the real time and once exactly with hand-made broken-down
 * times. The tests share no state.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "driver/run_environment.h"
#include "palm/palm_time.h"
#include "palm/pdb_writer.h"
#include "support.h"

using namespace testsupport;

namespace {
// Must equal 1700000000 + 2082844800 = 3782844800, because the epoch table pairs it with the text
// "1700000000".
constexpr std::uint32_t kFixedPalm = kFixedPalmDate;
}  // namespace

TEST(PalmTime, DatesToPalmSeconds) {
    struct Case { corvane::LocalDate date; std::uint32_t seconds; };
    // The leap day row works out as 35123 whole days since 1904-01-01, times 86400, plus 86399
    // seconds, which is 3034713599.
    const Case cases[] = {
        {{1904, 1, 1, 0, 0, 0}, 0u},
        {{1904, 1, 1, 0, 0, 1}, 1u},
        {{1970, 1, 1, 0, 0, 0}, 2082844800u},
        {{2000, 2, 29, 23, 59, 59}, 3034713599u},
        {{2038, 1, 19, 3, 14, 8}, 4230328448u},  // past 32-bit Unix time
        {{2040, 2, 6, 6, 28, 15}, 4294967295u},  // the last Palm second
    };
    for (const Case& c : cases) {
        // A nonzero start value makes the first row meaningful: its expected 0 has to be written
        // by the call.
        std::uint32_t result = 12345;
        EXPECT_TRUE(corvane::DateToPalmSeconds(c.date, result));
        EXPECT_EQ(result, c.seconds) << c.date.year << "-" << c.date.month << "-" << c.date.day;
    }
    // Fields out of range, and dates that would wrap: a second past the last
    // Palm second would be 1904 again, a second before the first 2040.
    for (const corvane::LocalDate& refused :
         {corvane::LocalDate{2026, 13, 1, 0, 0, 0}, corvane::LocalDate{2026, 1, 1, 24, 0, 0},
          corvane::LocalDate{2040, 2, 6, 6, 28, 16}, corvane::LocalDate{2041, 3, 1, 0, 0, 0},
          corvane::LocalDate{1903, 12, 31, 23, 59, 59}}) {
        std::uint32_t result = 12345;
        EXPECT_FALSE(corvane::DateToPalmSeconds(refused, result)) << refused.year;
        // A refused date must leave the caller's value untouched, not zeroed.
        EXPECT_EQ(result, 12345u) << refused.year;
    }
}

TEST(PalmTime, SourceDateEpoch) {
    struct Case { const char* text; corvane::DateSource source; std::uint32_t seconds; };
    // Unix seconds gain 2082844800 on the way to Palm seconds, so 2212122495 lands exactly on
    // 4294967295 and 2212122496 no longer fits in 32 bits.
    const Case cases[] = {
        {"0", corvane::DateSource::Fixed, 2082844800u},
        {"1700000000", corvane::DateSource::Fixed, kFixedPalm},
        {"2212122495", corvane::DateSource::Fixed, 4294967295u},
        {"2212122496", corvane::DateSource::Malformed, 0},
        {"99999999999999999999999", corvane::DateSource::Malformed, 0},
        {"", corvane::DateSource::Malformed, 0},
        {"-1", corvane::DateSource::Malformed, 0},
        {"12a", corvane::DateSource::Malformed, 0},
        {" 12", corvane::DateSource::Malformed, 0},
    };
    for (const Case& c : cases) {
        std::uint32_t seconds = 0;
        EXPECT_EQ(corvane::ParseSourceDateEpoch(c.text, seconds),
                  c.source == corvane::DateSource::Fixed)
            << '"' << c.text << '"';
        corvane::RunEnvironment environment;
        environment.sourceDateEpoch = c.text;
        // Cleared so that the value compared below comes from DatabaseDate and is not left over
        // from the parser call above.
        seconds = 0;
        EXPECT_EQ(corvane::DatabaseDate(environment, seconds), c.source) << '"' << c.text << '"';
        // For malformed text only the returned source is checked, so the 0 in those rows is a
        // filler.
        if (c.source == corvane::DateSource::Fixed) {
            EXPECT_EQ(seconds, c.seconds) << c.text;
        }
    }
}

TEST(PalmTime, ClockDatesAreNowInLocalTime) {
    const std::int64_t before = static_cast<std::int64_t>(std::time(nullptr));
    std::uint32_t seconds = 0;
    EXPECT_EQ(corvane::DatabaseDate(corvane::RunEnvironment{}, seconds), corvane::DateSource::Clock);
    const std::int64_t now = seconds;
    // Local time is UTC shifted by at most 14 hours either way.
    const std::int64_t utcPalm = before + 2082844800;
    // The extra 5 seconds allow for time passing between reading the clock above and the call.
    EXPECT_LE(std::llabs(now - utcPalm), 14 * 3600 + 5);
}

// One reading of the clock, broken down as localtime gives it: in range, a
// second either side of the Palm dates, and the years at the ends of what
// the broken-down time holds, shown whole (1900 more than the largest int
// year, never wrapped to a negative number).
TEST(PalmTime, ClockReadings) {
    struct Case {
        int tmYear, month, day, hour, minute, second;
        corvane::DateSource source;
        std::uint32_t seconds;
        // Expected text for an out-of-range reading; it stays empty when the date fits.
        const char* shown;
    };
    const Case cases[] = {
        {126, 12, 18, 9, 30, 0, corvane::DateSource::Clock, 3880431000u, ""},
        {4, 1, 1, 0, 0, 0, corvane::DateSource::Clock, 0u, ""},
        {140, 2, 6, 6, 28, 15, corvane::DateSource::Clock, 4294967295u, ""},
        {140, 2, 6, 6, 28, 16, corvane::DateSource::ClockOutOfRange, 0, "2040-02-06 06:28:16"},
        {3, 12, 31, 23, 59, 59, corvane::DateSource::ClockOutOfRange, 0, "1903-12-31 23:59:59"},
        {141, 3, 1, 12, 0, 0, corvane::DateSource::ClockOutOfRange, 0, "2041-03-01 12:00:00"},
        {2147483647, 12, 31, 23, 59, 59, corvane::DateSource::ClockOutOfRange, 0,
         "2147485547-12-31 23:59:59"},
        {2147481804, 1, 1, 0, 0, 0, corvane::DateSource::ClockOutOfRange, 0,
         "2147483704-01-01 00:00:00"},
        {-2147483647 - 1, 1, 1, 0, 0, 0, corvane::DateSource::ClockOutOfRange, 0,
         "-2147481748-01-01 00:00:00"},
        {-1900, 1, 1, 0, 0, 0, corvane::DateSource::ClockOutOfRange, 0, "0000-01-01 00:00:00"},
    };
    for (const Case& c : cases) {
        std::tm now{};
        // The tm structure counts years from 1900 and months from 0, so the first row's 126 and 12
        // mean December 2026.
        now.tm_year = c.tmYear;
        now.tm_mon = c.month - 1;
        now.tm_mday = c.day;
        now.tm_hour = c.hour;
        now.tm_min = c.minute;
        now.tm_sec = c.second;
        // Unlike DateToPalmSeconds, ClockDate has to overwrite this with 0 when the reading is out
        // of range.
        std::uint32_t seconds = 12345;
        std::string shown;
        EXPECT_EQ(corvane::ClockDate(now, seconds, &shown), c.source) << c.tmYear;
        EXPECT_EQ(seconds, c.seconds) << c.tmYear;
        EXPECT_EQ(shown, c.shown) << c.tmYear;
    }
}
