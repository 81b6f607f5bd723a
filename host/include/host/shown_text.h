// A text of the stream block as zbplay shows it on a terminal.
#ifndef HOST_SHOWN_TEXT_H
#define HOST_SHOWN_TEXT_H

#include <string>

namespace zb::host {

// `text` (a block's text field, read up to its NUL or its
// ZB_TEXT_MAX_CHARS bytes) as zb::text::shown_field() shows it: without
// its trailing blanks and line ends, with nothing a terminal takes for a
// control or that turns the text, and without a character the slot cuts.
// Display only: the block keeps what the plug-in wrote.
std::string shown_text(const char *text);

}  // namespace zb::host

#endif
