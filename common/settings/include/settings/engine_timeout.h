// ZB_ENGINE_TIMEOUT, how long a bridge waits for its engine module: one rule
// for zbplay, which refuses a bad value, and for the bridges, which read it.
#ifndef ZB_SETTINGS_ENGINE_TIMEOUT_H
#define ZB_SETTINGS_ENGINE_TIMEOUT_H

#include <cstdint>
#include <optional>
#include <string_view>

namespace zb::settings {

constexpr const char *kEngineTimeoutVariable = "ZB_ENGINE_TIMEOUT";
constexpr uint32_t kDefaultEngineTimeoutMs = 10000;
constexpr uint32_t kMaxEngineTimeoutSeconds = 86400;

// A number as the settings are written: decimal digits, then optionally a
// '.' and more digits; nothing else (no sign, blank, exponent or other
// base). `thousandths` is its value rounded to the nearest thousandth
// (at most UINT64_MAX), `zero` whether every digit is 0, `rounded_down`
// whether the value is above `thousandths` (digits past the thousandths
// that did not round it up). nullopt for any other text.
struct Decimal {
    uint64_t thousandths;
    bool zero;
    bool rounded_down = false;
};
std::optional<Decimal> parse_decimal(std::string_view text);

// The time-out that `text` gives, in milliseconds: a number of seconds in
// parse_decimal's form, above 0 and at most kMaxEngineTimeoutSeconds (the
// value as written, before it is rounded); a value under half a millisecond
// waits 1 ms. nullopt for every other text.
std::optional<uint32_t> engine_timeout_ms(std::string_view text);

}  // namespace zb::settings

#endif
