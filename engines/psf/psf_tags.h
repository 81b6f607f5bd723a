// The tag area of a PSF file: text lines of name=value after "[TAG]", and
// the time syntax of the length and fade tags.
#ifndef ENGINES_PSF_PSF_TAGS_H
#define ENGINES_PSF_PSF_TAGS_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zb::psf {

// Times are held at this many milliseconds.
constexpr int32_t kMaxTimeMs = 0x7fffffff;

// Milliseconds of a time [[h:]m:]s[.d] ("," may stand for "."); fields
// beyond hours are ignored, text after a field's digits too.
int32_t parse_time(std::string_view text);

// The lines of a tag area as a line reader with a 1024-byte buffer returns
// them: each piece ends at a newline or after 1023 bytes.
std::vector<std::string_view> tag_lines(std::string_view area);

struct TagLine {
    std::string name;
    std::string value;
};
// One line's tag; false when the line holds none (no name, or no "=").
bool parse_tag_line(std::string_view line, TagLine &tag);

}  // namespace zb::psf

#endif
