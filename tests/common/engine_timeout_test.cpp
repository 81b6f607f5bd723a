// ZB_ENGINE_TIMEOUT's one rule, which zbplay and the bridges both read by:
// decimal digits with an optional fraction, above 0, at most a day.
#include <gtest/gtest.h>

#include "settings/engine_timeout.h"

namespace {

using zb::settings::engine_timeout_ms;

TEST(EngineTimeout, DecimalSecondsAreReadToTheMillisecond)
{
    const struct {
        const char *text;
        uint32_t ms;
    } rows[] = {
        {"10", 10000},
        {"0.25", 250},
        {"007", 7000},
        {"1.2345", 1235},
        {"1.2344999", 1234},
        {"0.0005", 1},
        {"0.0000001", 1},
        {"86400", 86400000},
        {"86399.9996", 86400000},
        {"0.9995", 1000},
        {"86400.0000", 86400000},
    };
    for (const auto &row : rows)
        EXPECT_EQ(engine_timeout_ms(row.text), row.ms) << row.text;
}

// Fault: 86400.0004 was rounded to 86400 before the range check and taken.
TEST(EngineTimeout, AValueJustPastADayIsRefusedBeforeItIsRounded)
{
    for (const char *text : {"86400.0004", "86400.0000001", "86400.0001"})
        EXPECT_EQ(engine_timeout_ms(text), std::nullopt) << text;
}

// Fault: the value was read by strtod, which took hexadecimal, exponents,
// signs and leading blanks (1e-300 waited 1 ms), where ZB_DEFAULT_LENGTH
// refuses all of them.
TEST(EngineTimeout, EveryOtherFormIsRefused)
{
    for (const char *text : {"",   "0",    "00.000", "-1",    "+5",         " 5",    "5 ",
                             "5s", "0x10", "0x1p3",  "1e3",   "1e-300",     "inf",   "nan",
                             ".5", "5.",   "1,5",    "1.2.3", "86400.0005", "86401", "99999999999999999999999"})
        EXPECT_EQ(engine_timeout_ms(text), std::nullopt) << "'" << text << "'";
}

}  // namespace
