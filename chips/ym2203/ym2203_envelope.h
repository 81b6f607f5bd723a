// Inside the YM2203 core: the rate look-ups that register writes and the
// refresh share, the refresh of a channel's steps, and the envelope step.
#ifndef CHIPS_YM2203_YM2203_ENVELOPE_H
#define CHIPS_YM2203_YM2203_ENVELOPE_H

#include "ym2203.h"

namespace zb::fm {

// The attack's shift and select at attack_rate + ks_rate.
void look_up_attack(Ym2203::Operator &op);
// A decay, sustain or release shift and select at `rate` (base plus ks_rate).
void look_up_rate(int32_t rate, uint8_t &shift, uint8_t &select);

// Recomputes the phase steps of channel `c` (0-2) and, where the key-scale
// rate changed, its operators' rates; channel 3 in special or CSM mode
// takes the per-operator frequencies.
void refresh_channel(Ym2203::State &chip, int c);

// One envelope step of a channel's four operators at envelope clock
// `counter`; channels step apart, as they share only the clock. `settled`
// says the channel has stepped since the last register write with its
// result: the step then skips operators that cannot change. Returns whether
// the channel is settled afterwards (no SSG-EG swap).
bool envelope_step(Ym2203::Channel &ch, uint32_t counter, bool settled);
// The clock bits that are all 0 where some operator's rate fires: a settled
// channel's step changes nothing at other clocks.
uint32_t fire_mask(const Ym2203::Channel &ch);

}  // namespace zb::fm

#endif
