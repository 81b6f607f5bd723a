// The YM2149 sound generator as the YM plug-in plays it: three square-wave
// tones, one noise generator and one envelope generator, mixed through the
// chip's 16-level volume curve into one mono channel at 44100 Hz, then a DC
// remover and a three-tap low-pass filter. It also carries the Atari ST
// timer effects a tune's frames start: a digidrum per voice (a sample played
// through the voice's volume), the "SID" square modulation of a voice's
// volume, and the sync-buzzer (the envelope restarted at a timer rate).
//
// The API: setClock and clear set the chip up; storeRegister and
// readRegister are the 14 registers (0-13, masked as the chip masks them);
// render makes samples; the start/stop calls drive the effects, which the
// frame player restarts every frame. Voices are 0 (A) to 2 (C); timer
// frequencies are in Hz. Not thread-safe; one chip per song.
#ifndef CHIPS_YM2149_YM_CHIP_H
#define CHIPS_YM2149_YM_CHIP_H

#include <array>
#include <cstddef>
#include <cstdint>

#include <psg/noise_register.h>

namespace zb::ym2149 {

class YmChip {
public:
    static constexpr uint32_t kOutputRate = 44100;
    static constexpr uint32_t kDefaultClock = 2000000;  // master clock 2 MHz, predivider 1
    static constexpr int kRegisterCount = 14;
    static constexpr int kVoices = 3;
    // A voice's output level at volume 0 to 15, on the chip's logarithmic
    // curve (16-bit full scale).
    static constexpr std::array<uint16_t, 16> kLevels = {62,   161,  265,  377,  580,  774,   1155,  1575,
                                                         2260, 3088, 4570, 6233, 9330, 13187, 21220, 32767};

    YmChip();

    // The internal clock in Hz; periods stored after this call use it.
    void setClock(uint32_t hz) { state_.clock = hz; }

    // Mixer all off and volumes 0, envelope at shape 0 step 0, noise
    // restarted, effects stopped, DC remover emptied. Tone and noise
    // periods and the low-pass history survive.
    void clear();
    // The chip as built: every register, generator, effect and filter as
    // construction leaves it. Only the clock survives.
    void reset();

    // Register r (0-13) takes `value`; other registers are ignored.
    void storeRegister(int r, uint32_t value);
    // The stored value of register r, or -1 for r above 13.
    int32_t readRegister(int r) const;

    // Renders n samples to `out`.
    void render(int16_t *out, size_t n);

    // Plays `size` bytes of 8-bit unsigned levels at `data` through the
    // voice's volume at `frequency` bytes per second, until the sample ends.
    // The bytes must outlive the drum. A drum of size 0 does not start.
    void startDigidrum(int voice, const uint8_t *data, uint32_t size, uint32_t frequency);
    // Switches the voice's volume between `level` (0-15) and 0 at
    // `frequency`, until stopped.
    void startSidEffect(int voice, uint32_t frequency, uint32_t level);
    void stopSidEffect(int voice);
    // Sets the envelope shape (0-15) and restarts the envelope at
    // `frequency`, until stopped.
    void startSyncBuzzer(uint32_t frequency, uint32_t shape);
    void stopSyncBuzzer();

    // The generators, small parts of the chip (public so that tests can
    // clock them alone).

    // One square-wave tone: bit 31 of the phase is the output.
    struct Tone {
        uint32_t step = 0;
        uint32_t pos = 0;
        void setPeriod(uint32_t period, uint32_t clock);
    };

    // The 17-bit noise shift register, clocked when its 16.16 phase passes
    // 1; the output flips whenever a 0 is fed in.
    struct Noise {
        static constexpr uint32_t kStepPerSample = 0x10000;
        static constexpr uint32_t kStart = 1;
        uint32_t step = 0;
        uint32_t pos = 0;
        psg::NoiseRegister<2, false> lfsr{kStart};
        uint32_t out = 0xFFFF;
        void setPeriod(uint32_t period, uint32_t clock);
        void clock();
    };

    // The envelope: shape, phase 0 (first two ramps, once) and phase 1 (last
    // two ramps, for ever), the top 5 bits of `pos` the step within a phase.
    struct Envelope {
        uint32_t step = 0;
        uint32_t pos = 0;
        uint32_t phase = 0;
        uint32_t shape = 0;
        void setPeriod(uint32_t period, uint32_t clock);
        void restart();
        uint32_t level() const;
        void advance();
    };

private:
    // A digidrum's progress; its bytes are held apart (drum_data_) so that
    // State stays free of pointers.
    struct Digidrum {
        bool on = false;
        uint32_t size = 0;
        uint32_t pos = 0;  // 17.15 fixed point
        uint32_t step = 0;
    };

    struct Sid {
        bool on = false;
        uint32_t pos = 0;  // bit 31: the volume is on
        uint32_t step = 0;
        uint32_t volume = 0;
    };

    // Subtracts the mean of the last 512 samples.
    struct DcRemover {
        static constexpr uint32_t kLength = 512;
        std::array<int32_t, kLength> history{};
        uint32_t index = 0;
        int32_t sum = 0;
        int32_t filter(int32_t sample);
    };

    struct State {
        uint32_t clock = kDefaultClock;
        std::array<uint8_t, kRegisterCount> registers{};
        std::array<Tone, kVoices> tone{};
        Noise noise;
        Envelope envelope;
        std::array<uint32_t, kVoices> volume{};     // the voice's fixed volume, from the table
        std::array<bool, kVoices> uses_envelope{};  // the voice plays the envelope's volume instead
        std::array<uint32_t, kVoices> tone_off{};   // 0xFFFF when the mixer disables the tone
        std::array<uint32_t, kVoices> noise_off{};  // 0xFFFF when the mixer disables the noise
        std::array<Digidrum, kVoices> drum{};
        std::array<Sid, kVoices> sid{};
        uint32_t sync_step = 0;   // sync-buzzer phase step; 0 when stopped
        uint32_t sync_phase = 0;  // 31 bits
        DcRemover dc;
        std::array<int32_t, 2> lowpass_history{};  // the last two samples before the low-pass
    };

    void setVolume(int voice, uint32_t value);
    void playDigidrum(int voice);

    State state_;
    std::array<const uint8_t *, kVoices> drum_data_{};
};

}  // namespace zb::ym2149

#endif
