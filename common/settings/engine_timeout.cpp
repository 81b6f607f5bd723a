/*
 * Reads a decimal number digit by digit into whole thousandths, with two flags for what the
 * rounding hides, so that engine_timeout_ms can take thousandths of a second as milliseconds and
 * still judge the value as it was written.
 */
#include "settings/engine_timeout.h"

#include <algorithm>

namespace zb::settings {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<Decimal> parse_decimal(std::string_view text)
{
    // Past this the value only has to stay too large.
    constexpr uint64_t kCap = UINT64_MAX / 10000;
    size_t at = 0;
    uint64_t whole = 0;
    bool zero = true;
    for (; at < text.size() && is_digit(text[at]); ++at) {
        // Clamped on each digit, so that neither the next whole * 10 + 9 nor the later whole *
        // 1000 + 1000 can overflow.
        whole = std::min(whole * 10 + static_cast<uint64_t>(text[at] - '0'), kCap);
        zero = zero && text[at] == '0';
    }
    if (at == 0)
        return std::nullopt;
    uint64_t thousandths = whole * 1000;
    bool dropped = false, rounded_up = false;  // digits past the thousandths
    if (at < text.size() && text[at] == '.') {
        size_t first = ++at;
        uint64_t scale = 100;
        // "1.2345" adds 200, 30 and 4 to 1000, and the 5 in fourth place makes it 1235; digits
        // after the fourth only affect the flags.
        for (; at < text.size() && is_digit(text[at]); ++at) {
            auto digit = static_cast<uint64_t>(text[at] - '0');
            size_t place = at - first;
            if (place < 3)
                thousandths += digit * scale;
            else if (place == 3 && digit >= 5)
                rounded_up = true;
            dropped = dropped || (place >= 3 && digit != 0);
            scale /= 10;
            zero = zero && digit == 0;
        }
        if (at == first)
            return std::nullopt;
    }
    if (at != text.size())
        return std::nullopt;
    return Decimal{thousandths + rounded_up, zero, dropped && !rounded_up};
}

std::optional<uint32_t> engine_timeout_ms(std::string_view text)
{
    std::optional<Decimal> seconds = parse_decimal(text);
    constexpr uint64_t kMax = uint64_t{kMaxEngineTimeoutSeconds} * 1000;
    // "86400.0004" rounds to exactly kMax, so only rounded_down tells that it is over.
    if (!seconds || seconds->zero || seconds->thousandths > kMax ||
        (seconds->thousandths == kMax && seconds->rounded_down))
        return std::nullopt;
    return std::max<uint32_t>(1, static_cast<uint32_t>(seconds->thousandths));
}

}  // namespace zb::settings
