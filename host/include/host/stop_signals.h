// How zbplay stops: SIGINT, SIGTERM and SIGHUP ask it to, and it finishes
// the WAV for what was written; a closed pipe and a file-size limit are
// failed writes, not the end of the process.
#ifndef HOST_STOP_SIGNALS_H
#define HOST_STOP_SIGNALS_H

#include <csignal>

namespace zb::host {

// From the start: SIGPIPE and SIGXFSZ ignored, so that a closed pipe
// (standard output as much as the WAV's) and a file-size limit show up as
// failed writes.
void ignore_write_signals();

// From just before the output is made: SIGINT, SIGTERM and SIGHUP set
// stop_flag() instead of ending the process, without SA_RESTART, so that
// they also end a write that waits for a pipe's reader. Before, they end
// the process, which has made nothing yet; zbplay looks at the flag before
// it makes the output, so that no stop leaves an output made and unwritten. A signal ignored at start (nohup,
// a background job) stays ignored, as the shells do it.
void handle_stop_signals();

// The number of the signal that asked zbplay to stop, 0 before one came.
// The decode loop looks at it after each block, and the WAV writer when a
// write to a pipe waits.
const volatile sig_atomic_t *stop_flag();

}  // namespace zb::host

#endif
