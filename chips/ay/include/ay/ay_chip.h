// The AY-3-8912 / YM2149 emulator of the VTX player: three tone generators,
// one noise generator and one envelope generator counted in chip ticks (one
// tick = 8 clock cycles), a volume curve of 32 levels and a stereo balance
// that spreads the three channels over left and right. It renders whole
// frames of 8- or 16-bit samples, mono or stereo.
//
// Usage: reset, the curve, balance, format and clock, then per player
// period setRegisters with the 14 register values and render for that
// period's samples. The derived values (ticks per sample, the level of each
// table entry on each side) are recomputed only after a setting changed.
#ifndef CHIPS_AY_AY_CHIP_H
#define CHIPS_AY_AY_CHIP_H

#include <cstddef>
#include <cstdint>

#include <psg/noise_register.h>

namespace zb::ay {

class AyChip {
public:
    static constexpr int32_t kDefaultClock = 1773400;
    // The curve a table was loaded as: 16 AY levels doubled, or 32 YM ones.
    enum CurveKind : int32_t { kAyCurve = 0, kYmCurve = 1 };

    // Volume curves, 16 AY levels (each fills two of the 32 entries) or 32 YM.
    static constexpr int32_t kAyLevels[16] = {0,     513,   828,   1239,  1923,  3238,  4926,  9110,
                                              10344, 17876, 24682, 30442, 38844, 47270, 56402, 65535};
    static constexpr int32_t kYmLevels[32] = {
        0,    0,    190,  286,  375,   470,   560,   664,   866,   1130,  1515,  1803,  2253,  2848,  3351,  3862,
        4844, 6058, 7290, 8559, 10474, 12878, 15297, 17787, 21500, 26172, 30866, 35676, 42664, 50986, 58842, 65535};
    static constexpr int32_t kAyLevelsB[16] = {0,     836,   1212,  1773,  2619,  3875,  5397,  8823,
                                               10392, 16706, 23339, 29292, 36969, 46421, 55195, 65535};
    static constexpr int32_t kYmLevelsB[32] = {
        0,    0,    248,  450,  670,   826,   1010,  1239,  1552,  1919,  2314,  2626,  3131,  3778,  4407,  5031,
        5968, 7161, 8415, 9622, 11421, 13689, 15957, 18280, 21759, 26148, 30523, 34879, 41434, 49404, 57492, 65535};

    // Stereo layouts 0..6 (MONO, ABC, ACB, BAC, BCA, CAB, CBA) in percent, A
    // left, A right, B left, B right, C left, C right; the AY rows for the
    // AY curve, the YM rows otherwise.
    static constexpr int kLayouts = 7;
    static constexpr int32_t kAyLayouts[kLayouts][6] = {
        {100, 100, 100, 100, 100, 100}, {100, 33, 70, 70, 33, 100}, {100, 33, 33, 100, 70, 70},
        {70, 70, 100, 33, 33, 100},     {33, 100, 100, 33, 70, 70}, {70, 70, 33, 100, 100, 33},
        {33, 100, 70, 70, 100, 33},
    };
    static constexpr int32_t kYmLayouts[kLayouts][6] = {
        {100, 100, 100, 100, 100, 100}, {100, 5, 70, 70, 5, 100}, {100, 5, 5, 100, 70, 70}, {70, 70, 100, 5, 5, 100},
        {5, 100, 100, 5, 70, 70},       {70, 70, 5, 100, 100, 5}, {5, 100, 70, 70, 100, 5},
    };

    // The noise shift register: bit 3 fed back inverted, started with bits
    // 1 to 16 set; the noise bit is its bit 0 after each clock.
    using Noise = psg::NoiseRegister<3, true>;
    static constexpr uint32_t kNoiseStart = 0x1FFFE;

    struct State {
        int32_t level_table[32];
        int32_t chip_kind;  // CurveKind
        int32_t clock_hz;
        int32_t balance[6];  // A left, A right, B left, B right, C left, C right

        // Register state.
        int32_t tone_period[3];
        int32_t noise_period;
        int32_t tone_enabled[3];
        int32_t noise_enabled[3];
        int32_t volume[3];
        int32_t env_enabled[3];
        int32_t env_period;
        int32_t env_shape;

        // Output format.
        int32_t out_rate;
        int32_t out_channels;
        int32_t out_bits;

        int32_t dirty;

        // Generators.
        int32_t tone_bit[3];
        int32_t noise_bit;
        int32_t tone_count[3];
        int32_t noise_count;
        int32_t env_count;
        int32_t env_pos;  // 0..127
        Noise noise_seed;

        // Derived by the render after any setting changed. A sample spans
        // tacts_per_sample ticks plus one more whenever the carried remainder
        // (tact_remainder per sample, out of 8 x out_rate) completes a tick,
        // so the average tick rate is exactly clock / 8 and tones keep their
        // pitch. A sample is the mean level of its ticks over amp_divisor, the
        // level of one tick with all three channels at full level on the
        // louder side.
        int32_t tacts_per_sample;
        int64_t tact_remainder;
        int64_t tact_carry;
        int32_t amp_divisor;
        int32_t channel_levels[6][32];
    };

    // Clock 1773400 Hz, the generators at their power-on state; the other
    // settings stay as they are.
    void reset();
    // Generators back to their power-on state.
    void clearGenerators();

    // The curve: 16 AY levels, each used for two entries, or 32 YM levels.
    void loadAyLevels(const int32_t levels[16]);
    void loadYmLevels(const int32_t levels[32]);
    void setBalance(const int32_t balance[6]);
    // `channels` 1 or 2, `bits` 8 or 16, `rate` at least kMinRate Hz: what
    // render can write. For anything else the first value that is wrong, in
    // that order of checks (bits, channels, rate), and the format stays as
    // it was. A chip whose format was never set renders nothing.
    static constexpr int32_t kMinRate = 50;
    enum class FormatFault { kNone, kBits, kChannels, kRate };
    [[nodiscard]] FormatFault setFormat(int32_t rate, int32_t channels, int32_t bits);
    void setClock(int32_t hz);

    // Takes registers 0 to 13 of one frame; a shape of 255 leaves the
    // envelope running.
    void setRegisters(const uint8_t regs[14]);
    // Renders `bytes` worth of whole frames into `out`: 16-bit samples as
    // native int16_t (three channels at full level peak at 25088), 8-bit
    // ones as unsigned bytes. Returns the address after the last byte
    // written.
    uint8_t *render(void *out, size_t bytes);

    const State &state() const { return state_; }

private:
    void prepare();

    State state_;  // no initialisers: the chip stays a plain record that a cleared allocation holds
};

}  // namespace zb::ay

#endif
