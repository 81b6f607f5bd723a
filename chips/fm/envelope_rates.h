// The envelope rate curve of the chips that step their envelopes by a
// per-sample increment: rates 4 to 63 double every four, with quarter steps
// between, up to rate 59.
#ifndef CHIPS_FM_ENVELOPE_RATES_H
#define CHIPS_FM_ENVELOPE_RATES_H

namespace zb::fm {

// `base` x (1 + (rate % 4) / 4 below rate 60) x 2^(rate / 4 - 1).
double envelope_rate(double base, int rate);

}  // namespace zb::fm

#endif
