// Text that the system did not write itself (a name, a file's bytes, a
// plug-in's line) as a terminal is given it: nothing in it drives the
// terminal, starts a line or turns the text around it.
#ifndef ZB_TEXT_SHOWN_TEXT_H
#define ZB_TEXT_SHOWN_TEXT_H

#include <string>
#include <string_view>

namespace zb::text {

// `raw` whole on one line: each C0 or C1 control (a line end too), DEL,
// each mark that reorders or hides the text around it (U+061C, U+200E,
// U+200F, U+202A to U+202E, U+2066 to U+2069), each line or paragraph
// separator (U+2028, U+2029) and each maximal invalid UTF-8 subpart, a
// character cut at the end included, is one '?'.
std::string shown_on_one_line(std::string_view raw);

// `raw` as shown_on_one_line() shows it, but without its trailing blanks and
// line ends (the separators too), and with a character that the text's end cuts into dropped:
// a text field of a fixed size, whose end may fall inside a character.
std::string shown_field(std::string_view raw);

}  // namespace zb::text

#endif
