// A call tried first in a throwaway copy of the process, for library code
// that writes into memory it did not check it got.
#ifndef PLUGINS_MIDI_TRIAL_RUN_H
#define PLUGINS_MIDI_TRIAL_RUN_H

namespace zb::midi {

// Whether `call(argument)` returns instead of dying of a signal. Under a
// limit on the process's memory (address space or data) it runs first in a
// forked copy of the process, whose memory is this one's: the same
// allocations fail there and then here, so a call that dies there would die
// here. Without such a limit, or when the copy's end cannot be learnt, true
// without a trial; false when no copy can be made (no memory for it either).
bool survives_trial(void (*call)(void *), void *argument);

}  // namespace zb::midi

#endif
