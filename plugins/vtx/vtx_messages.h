// Where the VTX reader, depacker and emulator say what went wrong: the
// platform's debug output, which the player shows only when asked.
#ifndef PLUGINS_VTX_VTX_MESSAGES_H
#define PLUGINS_VTX_VTX_MESSAGES_H

namespace zb::vtx {

// A printf-style message; at most 1023 characters of it are kept.
void vtx_message(const char *format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace zb::vtx

#endif
