// What zbplay prints: its messages and information lines, in which nothing
// a path, a plug-in's message or its texts hold can drive the terminal.
#ifndef HOST_MESSAGES_H
#define HOST_MESSAGES_H

#include <cstdio>
#include <string>
#include <string_view>

namespace zb::host {

// `text` line by line through shown_line, its line ends kept.
std::string shown_lines(std::string_view text);

// Prints a message of zbplay's ("zbplay: ...\n") on `to`, shown_lines: a
// message that holds several lines (a plug-in's own) starts each of them
// with "zbplay: ".
[[gnu::format(printf, 2, 3)]] void say(FILE *to, const char *format, ...);
// Prints an information line (or a table's) on `to`, shown_lines.
[[gnu::format(printf, 2, 3)]] void show(FILE *to, const char *format, ...);

}  // namespace zb::host

#endif
