// A Soundmon tune over its file image: the header, the position table, the
// patterns, the synth tables and the samples of its 15 instruments.
//
// The module converts the image it is handed in place (the older "V.2" and
// "BPSM" marks and records, signed samples to unsigned), so it is given a
// copy that is its own to change. Init checks every structure against the
// image's size; after a successful Init every read stays inside the image.
#ifndef ENGINES_BS_BS_MODULE_H
#define ENGINES_BS_BS_MODULE_H

#include <array>
#include <cstddef>
#include <cstdint>

namespace zb::bs {

// One table-driven process of a synth instrument (ADSR, LFO, EG or MOD):
// which 64-byte synth table it starts in, how many entries it walks, how
// many ticks pass between steps and before the first one. ADSR has no delay.
struct SynthProcess {
    uint8_t control = 0;  // 0 off, 1 once through the table, else repeating
    uint8_t table = 0;
    uint16_t length = 0;  // table entries (bytes); may run on into the next tables
    uint8_t speed = 0;
    uint8_t delay = 0;
};

// One instrument record: a sample in the image, or a wave-table synth.
struct Instrument {
    static constexpr size_t kRecordBytes = 32;

    bool synth = false;
    uint16_t volume = 0;  // sampled: the volume word; synth: its volume byte. Voices take the low byte.

    // Sampled.
    std::array<char, 24> name{};
    const uint8_t *data = nullptr;  // `length` bytes in the image
    uint32_t length = 0;            // bytes
    uint32_t repeat_start = 0;      // bytes, as stored
    uint32_t repeat_length = 0;     // bytes

    // Synth.
    uint8_t wave_table = 0;
    uint32_t wave_length = 0;  // bytes
    SynthProcess adsr, lfo, eg, mod;
    uint8_t lfo_depth = 0;
    uint8_t fx_control = 0;
    uint8_t fx_speed = 0;
    uint8_t fx_delay = 0;

    // Fills the instrument from its 32-byte "V.3" record; a sampled one
    // takes its bytes at `sample_data`.
    void Parse(const uint8_t *record, const uint8_t *sample_data);
};

enum class LoadResult {
    Loaded,
    NotSoundmon,  // none of the marks "V.3", "V.2", "BPSM"
    Damaged,      // no steps, or the tables and samples run past the image
};

struct PositionEntry {
    uint16_t pattern = 0;  // 1-based; 0 is an empty pattern
    uint8_t instrument_transpose = 0;
    uint8_t note_transpose = 0;
};

struct Row {
    uint8_t note = 0;  // 0: none
    uint8_t instrument = 0;
    uint8_t effect = 0;
    uint8_t param = 0;
};

// Bytes a voice plays, all inside the image: a sample, or a synth wave.
struct SampleView {
    const uint8_t *data = nullptr;
    uint32_t length = 0;
    uint32_t repeat_start = 0;
    uint32_t repeat_length = 0;
};

class Module {
public:
    static constexpr int kInstruments = 15;
    static constexpr int kVoices = 4;
    static constexpr int kRows = 16;
    static constexpr size_t kHeaderBytes = 512;
    static constexpr size_t kStepBytes = 16;
    static constexpr size_t kPatternBytes = 48;
    static constexpr size_t kSynthTableBytes = 64;
    // The furthest byte a tune can reach: 65535 steps and patterns, 255
    // synth tables, 15 samples of 65535 words. Bytes beyond are never read.
    static constexpr size_t kLargestImage =
        kHeaderBytes + (kStepBytes + kPatternBytes) * 65535 + kSynthTableBytes * 255 + kInstruments * 131070;

    Module(uint8_t *image, size_t size) : image_(image), size_(size) {}

    // Converts the older variants and the sample signs (once, however often
    // it is called) and parses the tune.
    LoadResult Init();

    uint32_t step_count() const { return step_count_; }
    uint32_t pattern_count() const { return pattern_count_; }
    uint32_t synth_table_count() const { return synth_table_count_; }
    bool converted() const { return converted_; }

    // Zeros for a step or voice outside the tune.
    PositionEntry GetPosition(uint32_t step, int voice) const;
    uint16_t GetPattern(uint32_t step, int voice) const { return GetPosition(step, voice).pattern; }
    // Row `row` of the voice's pattern at `step`, before transposing; an
    // empty row for pattern 0 or anything outside the tune.
    Row GetRow(uint32_t step, int voice, int row) const;

    // Instruments are numbered 1 to 15; NULL outside.
    const Instrument *GetInstrument(int number) const;
    // A sampled instrument's sample; empty for a synth or a number outside 1-15.
    SampleView GetSampledInstrument(int number) const;
    // A synth instrument's wave, looped whole, cut where the image ends;
    // empty for a sampled instrument or a number outside 1-15.
    SampleView GetSynthInstrument(int number) const;

    // Entry `position` of synth table `table`: a position may run on into
    // the following tables and the samples behind them. 128 (the centre)
    // where the image ends, so no computed index reads outside it.
    uint8_t SynthByte(uint32_t table, uint32_t position) const;

private:
    void ConvertHeader();
    static void ConvertAmigaSample(uint8_t *bytes, int64_t count);

    uint8_t *image_;
    size_t size_;
    size_t patterns_at_ = 0;
    size_t synth_tables_at_ = 0;
    uint32_t step_count_ = 0;
    uint32_t pattern_count_ = 0;
    uint32_t synth_table_count_ = 0;
    std::array<Instrument, kInstruments> instruments_{};
    bool converted_ = false;
};

}  // namespace zb::bs

#endif
