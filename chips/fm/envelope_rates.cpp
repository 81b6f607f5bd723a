/*
 * Scales a base increment exponentially: rate 4 gives base itself, rate 9 gives 2.5 x base.
 */
#include "envelope_rates.h"

#include <cmath>

namespace zb::fm {

double envelope_rate(double base, int rate)
{
    if (rate <= 59)
        base *= 1.0 + (rate % 4) * 0.25;
    return base * std::pow(2.0, rate / 4 - 1);
}

}  // namespace zb::fm
