/*
 * Turns register values into a voice's pitch, volume levels and envelope settings, steps the
 * envelope and decodes ADPCM blocks. The ADSR writes only unpack fields; the clock turns these
 * into an index of the rate table, where a higher index means a step at least as large. Key on
 * puts the envelope at zero in its attack phase and clears the history that decoding carries from
 * block to block.
 */
#include "spu_voice.h"

#include "spu_tables.h"

namespace zb::psf {

namespace {

constexpr int32_t kExponentialKnee = 0x60000000;

// The index shrinks as the level falls, so falling phases slow down towards silence: 12 at the
// top, 0 below 0x10000000.
uint32_t shift_index(int32_t volume) { return kEnvelopeShift[(volume >> 28) & 7]; }

// An increase that saturates at the top; true when it went past it.
bool add_saturating(int32_t &volume, uint32_t step)
{
    int64_t sum = int64_t{volume} + step;
    if (sum > kEnvelopeMax) {
        volume = kEnvelopeMax;
        return true;
    }
    volume = static_cast<int32_t>(sum);
    return false;
}

void subtract_to_zero(int32_t &volume, uint32_t step)
{
    int64_t rest = int64_t{volume} - step;
    volume = rest < 0 ? 0 : static_cast<int32_t>(rest);
}

}  // namespace

void Envelope::write_adsr1(uint32_t value)
{
    attack_exponential = value & 0x8000;
    attack_rate = (value >> 8) & 0x7f;
    decay_rate = (value >> 4) & 0xf;
    sustain_level = value & 0xf;
}

void Envelope::write_adsr2(uint32_t value)
{
    sustain_exponential = value & 0x8000;
    sustain_increase = !(value & 0x4000);
    sustain_rate = (value >> 6) & 0x7f;
    release_exponential = value & 0x20;
    release_rate = value & 0x1f;
}

bool Envelope::clock(bool released)
{
    const auto &rate = kRateTable;
    bool sounding = true;
    if (released) {
        uint32_t index =
            release_exponential ? 4 * (release_rate ^ 0x1f) + shift_index(volume) + 8 : 4 * (release_rate ^ 0x1f) + 20;
        int64_t rest = int64_t{volume} - rate[index];
        // A level of exactly 0 still counts as sounding; the voice ends at the step that would go
        // below it.
        if (rest < 0) {
            volume = 0;
            sounding = false;
        } else {
            volume = static_cast<int32_t>(rest);
        }
    } else if (state == kAttack) {
        // The XOR reverses the rate, so 0x7f is the slowest: a linear attack then uses index 16,
        // whose step is 0, and the level stands still.
        uint32_t base = (attack_rate ^ 0x7f);
        uint32_t index = attack_exponential && volume >= kExponentialKnee ? base + 8 : base + 16;
        if (add_saturating(volume, rate[index]))
            state = kDecay;
    } else if (state == kDecay) {
        subtract_to_zero(volume, rate[4 * (decay_rate ^ 0x1f) + shift_index(volume) + 8]);
        // Compares the top four level bits with the setting: with 7, sustain begins once the level
        // is below 0x40000000.
        if (static_cast<uint32_t>((volume >> 27) & 0xf) <= sustain_level)
            state = kSustain;
    } else if (sustain_increase) {
        uint32_t base = (sustain_rate ^ 0x7f);
        add_saturating(volume, rate[sustain_exponential && volume >= kExponentialKnee ? base + 8 : base + 16]);
    } else {
        uint32_t base = (sustain_rate ^ 0x7f);
        subtract_to_zero(volume, rate[sustain_exponential ? base + shift_index(volume) + 5 : base + 17]);
    }
    output = volume >> 21;
    return sounding;
}

void Voice::key_on()
{
    block_position = kSamplesPerBlock;
    current = start;
    ended = false;
    position = 0x40000;  // four samples are taken at once to fill the ring
    envelope.output = 1;
    envelope.state = Envelope::kAttack;
    envelope.volume = 0;
    history1 = history2 = 0;
    key_on_pending = false;
    stop = false;
    on = true;
    ring_position = 0;
    ring[0] = ring[1] = 0;
}

void Voice::write_pitch(uint32_t value)
{
    raw_pitch = value < 0x3fff ? value : 0x3fff;
    // Pitch 4096 gives 44100; the limit above keeps the product inside 32 bits.
    frequency = raw_pitch * 44100 / 4096;
    if (frequency == 0)
        frequency = 1;
}

int32_t volume_from_register(uint32_t value)
{
    if (value & 0x8000) {
        // Signed, so that dividing by -2 lowers the level: 0x807f gives x = 64, raised to 96 and
        // returned as 0x3000, while 0xa07f lowers it to 32, returned as 0x1000.
        int32_t x = static_cast<int32_t>((((value & 0x1000) ? ~value : value) & 0x7f) + 1) / 2;
        x += x / ((value & 0x2000) ? -2 : 2);
        return (x << 7) & 0x3f80;
    }
    int32_t level = value & 0x7fff;
    // Bit 14 is the sign: 0x7fff becomes -1 and 0x4000 becomes -16384.
    return (level & 0x4000) ? level - 0x8000 : level;
}

void decode_adpcm(const uint8_t *block, int32_t &history1, int32_t &history2,
                  std::array<int32_t, kSamplesPerBlock> &out)
{
    const AdpcmFilter filter = kAdpcmFilters[block[0] >> 4];
    uint32_t shift = block[0] & 15;
    // The history in locals: the output array could alias it otherwise.
    int32_t h1 = history1;
    int32_t h2 = history2;
    for (uint32_t i = 0; i < kSamplesPerBlock; ++i) {
        uint32_t nibble = (block[2 + i / 2] >> ((i & 1) * 4)) & 15;
        // The nibble fills the top of a 16-bit value, which gives it its sign: 0xF becomes -4096,
        // and a shift of 4 leaves -256.
        int32_t s = static_cast<int16_t>(nibble << 12) >> shift;
        int64_t predicted = (int64_t{h1} * filter.f0 >> 6) + (int64_t{h2} * filter.f1 >> 6);
        int64_t value = s + predicted;
        // The history never leaves what the filters can reach from 16-bit
        // input; the clamp only keeps a hostile block inside 32 bits.
        value = value > INT32_MAX / 2 ? INT32_MAX / 2 : value < INT32_MIN / 2 ? INT32_MIN / 2 : value;
        h2 = h1;
        h1 = static_cast<int32_t>(value);
        out[i] = h1;
    }
    history1 = h1;
    history2 = h2;
}

}  // namespace zb::psf
