// A text of the stream block, and any other text zbplay did not write
// itself (a path, a plug-in's message), as zbplay shows it on a terminal.
#ifndef HOST_SHOWN_TEXT_H
#define HOST_SHOWN_TEXT_H

#include <string>
#include <string_view>

namespace zb::host {

// `text` (a block's text field, read up to its NUL or its
// ZB_TEXT_MAX_CHARS bytes) without its trailing blanks and line ends, with
// nothing a terminal takes for a control: each C0 or C1 control (written as
// a byte or as UTF-8) and each maximal invalid UTF-8 subpart is one '?', and
// a character that the text's end cuts into is dropped. Display only: the
// block keeps what the plug-in wrote.
std::string shown_text(const char *text);

// `raw` (a path, one line of a message) whole, with each C0 or C1 control
// (a line end too), DEL and each maximal invalid UTF-8 subpart, a character
// cut at the end included, shown as one '?'.
std::string shown_line(std::string_view raw);

}  // namespace zb::host

#endif
