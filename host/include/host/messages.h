// What zbplay prints: its messages and information lines, in which nothing
// a path, a plug-in's message or its texts hold can drive the terminal.
#ifndef HOST_MESSAGES_H
#define HOST_MESSAGES_H

#include <cstdio>
#include <string>
#include <string_view>

namespace zb::host {

// Each line of `text` as zb::text::shown_on_one_line() shows it, its line
// ends kept.
std::string shown_line_by_line(std::string_view text);

// Prints a message of zbplay's ("zbplay: ...\n") on `to`, shown_line_by_line: a
// message that holds several lines (a plug-in's own) starts each line after
// the first with "zbplay: ", whatever the line holds. A name (a path, a
// value from the command line) joins a message as shown_on_one_line shows it, so
// that a line end in it starts no line.
[[gnu::format(printf, 2, 3)]] void say(FILE *to, const char *format, ...);
// Prints a warning ("zbplay: warning: FILE: ...\n") as say() does: it names
// `file`, the run's input, so that a batch's warnings tie to their files.
[[gnu::format(printf, 3, 4)]] void warn(FILE *to, const std::string &file, const char *format, ...);
// Prints an information line (or a table's) on `to`, shown_line_by_line.
[[gnu::format(printf, 2, 3)]] void show(FILE *to, const char *format, ...);

}  // namespace zb::host

#endif
