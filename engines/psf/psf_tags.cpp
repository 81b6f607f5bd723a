/*
 * Turns the raw tag text of a PSF file into names, values and times. The area is first cut into
 * pieces that are views into the caller's buffer, which must outlive them; a piece is then parsed
 * into strings of its own. Times are read from a value's text separately, the fraction first and
 * then the fields from right to left.
 */
#include "psf_tags.h"

namespace zb::psf {

namespace {

constexpr size_t kTimeTextLimit = 99;
constexpr size_t kLineBuffer = 1024;
constexpr int64_t kFieldLimit = int64_t{1} << 40;  // far beyond any time, far below overflow

// The decimal number at the start of a field (after spaces), saturating.
int64_t field_value(std::string_view field)
{
    size_t i = 0;
    while (i < field.size() && field[i] == ' ')
        ++i;
    int64_t value = 0;
    for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) {
        // Clamping after each digit keeps the next multiplication in range, and even a clamped
        // hours field, 2^40 times 3600000, fits in 64 bits.
        value = value * 10 + (field[i] - '0');
        if (value > kFieldLimit)
            value = kFieldLimit;
    }
    return value;
}

}  // namespace

int32_t parse_time(std::string_view text)
{
    text = text.substr(0, kTimeTextLimit);
    int64_t ms = 0;
    size_t point = text.find_last_of(".,");
    // The point is decimal only when no colon follows it. "1:02.5" gives 500 ms here, then 2
    // seconds and 1 minute below, 62500 in all.
    if (point != std::string_view::npos && text.find(':', point) == std::string_view::npos) {
        std::string_view fraction = text.substr(point + 1);
        int64_t scale = 100;
        for (size_t i = 0; i < fraction.size() && scale > 0 && fraction[i] >= '0' && fraction[i] <= '9'; ++i) {
            ms += (fraction[i] - '0') * scale;
            scale /= 10;
        }
        text = text.substr(0, point);
    }
    static constexpr int64_t kFieldMs[] = {1000, 60000, 3600000};
    for (int64_t unit : kFieldMs) {
        size_t colon = text.rfind(':');
        std::string_view field = colon == std::string_view::npos ? text : text.substr(colon + 1);
        ms += field_value(field) * unit;
        if (colon == std::string_view::npos)
            break;
        text = text.substr(0, colon);
    }
    return static_cast<int32_t>(ms < kMaxTimeMs ? ms : kMaxTimeMs);
}

std::vector<std::string_view> tag_lines(std::string_view area)
{
    std::vector<std::string_view> lines;
    while (!area.empty()) {
        size_t length = area.find('\n');
        length = length == std::string_view::npos ? area.size() : length + 1;
        // No byte is lost by the cut: a line of 1500 bytes comes out as 1023 and 477.
        if (length > kLineBuffer - 1)
            length = kLineBuffer - 1;
        lines.push_back(area.substr(0, length));
        area.remove_prefix(length);
    }
    return lines;
}

bool parse_tag_line(std::string_view line, TagLine &tag)
{
    // A line is text: a NUL ends it.
    std::string text(line.substr(0, line.find('\0')));
    // Control bytes become spaces, all but the line's first byte.
    for (size_t i = 1; i < text.size(); ++i)
        if (text[i] >= 1 && text[i] <= 31)
            text[i] = ' ';
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    size_t begin = text.find_first_not_of(' ');
    if (begin == std::string::npos)
        return false;
    size_t name_end = text.find_first_of(" =", begin);
    if (name_end == std::string::npos)
        return false;
    // Text between the name and the equals sign is skipped, so "a b=c" gives "a" and "c". A false
    // return leaves `tag` untouched.
    size_t equals = text.find('=', name_end);
    if (equals == std::string::npos)
        return false;
    size_t value_begin = text.find_first_not_of(' ', equals + 1);
    tag.name = text.substr(begin, name_end - begin);
    tag.value = value_begin == std::string::npos ? std::string() : text.substr(value_begin);
    return true;
}

}  // namespace zb::psf
