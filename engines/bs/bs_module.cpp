/*
 * Turns a Soundmon file image into a tune that can be read by step, row and instrument. Init
 * recognises the mark, brings older synth records to the "V.3" layout, then works out where
 * patterns, synth tables and samples begin, each from the size of what lies before it. Only when
 * all of it fits are sample bytes converted and the instruments parsed. The getters compute
 * addresses from those stored offsets, so they depend on an Init that returned Loaded. Sampled
 * instruments and views point into the image, which has to outlive them.
 */
#include "bs_module.h"

#include <algorithm>
#include <cstring>

#include "bytes/byte_reader.h"

namespace zb::bs {
namespace {

constexpr size_t kMarkAt = 26;
constexpr size_t kHeaderEnd = 32;  // tune name, mark, synth-table count, step count
constexpr uint8_t kSynthRecord = 0xFF;

}  // namespace

void Instrument::Parse(const uint8_t *record, const uint8_t *sample_data)
{
    // The reads below follow the record's byte order, so adding or moving one shifts every field
    // after it.
    bytes::ByteReader r(record, kRecordBytes);
    synth = record[0] == kSynthRecord;
    if (!synth) {
        memcpy(name.data(), r.bytes(name.size()), name.size());
        // Lengths are stored in words, the repeat start in bytes: a stored length of 100 makes 200
        // bytes.
        length = r.be16() * 2;
        repeat_start = r.be16();
        repeat_length = r.be16() * 2;
        volume = static_cast<uint16_t>(r.be16());
        data = sample_data;
        return;
    }
    auto u8 = [&r] { return static_cast<uint8_t>(r.u8()); };
    auto be16 = [&r] { return static_cast<uint16_t>(r.be16()); };
    r.skip(1);
    wave_table = u8();
    wave_length = be16() * 2u;
    adsr.control = u8();
    adsr.table = u8();
    adsr.length = be16();
    adsr.speed = u8();
    lfo.control = u8();
    lfo.table = u8();
    lfo_depth = u8();
    lfo.length = be16();
    lfo.delay = u8();
    lfo.speed = u8();
    eg.control = u8();
    eg.table = u8();
    eg.length = be16();
    eg.delay = u8();
    eg.speed = u8();
    fx_control = u8();
    fx_speed = u8();
    fx_delay = u8();
    mod.control = u8();
    mod.table = u8();
    mod.speed = u8();
    mod.delay = u8();
    volume = u8();
    mod.length = be16();
}

// The "V.2" synth record in the "V.3" layout: the LFO delay and speed, the
// EG fields and the volume move; FX and MOD did not exist and stay off.
void Module::ConvertHeader()
{
    for (int i = 0; i < kInstruments; ++i) {
        uint8_t *record = image_ + kHeaderEnd + i * Instrument::kRecordBytes;
        if (record[0] != kSynthRecord)
            continue;
        // The moves overlap (bytes 15 to 18 go to 14 to 17), so they read from an untouched copy.
        uint8_t old[Instrument::kRecordBytes];
        memcpy(old, record, sizeof old);
        memcpy(record + 14, old + 15, 4);
        memcpy(record + 18, old + 20, 2);
        memcpy(record + 20, old + 23, 2);
        record[29] = old[25];
        // Both controls are 0, which is off, and both speeds 1.
        static constexpr uint8_t kNoFxNoMod[] = {0, 1, 0, 0, 0, 1, 0};  // bytes 22 to 28
        memcpy(record + 22, kNoFxNoMod, sizeof kNoFxNoMod);
        record[30] = 0;
        record[31] = 0;
    }
}

// The file's samples are signed; the mixer plays unsigned bytes.
void Module::ConvertAmigaSample(uint8_t *bytes, int64_t count)
{
    // Moves the centre from 0 to 128: -128 becomes 0 and 127 becomes 255. A second pass would undo
    // it, which is why Init guards its calls with converted_.
    for (int64_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>(bytes[i] - 128);
}

LoadResult Module::Init()
{
    if (size_ < kMarkAt + 4)
        return LoadResult::NotSoundmon;
    uint8_t *mark = image_ + kMarkAt;
    bool bpsm = memcmp(mark, "BPSM", 4) == 0;
    bool v2 = memcmp(mark, "V.2", 3) == 0;
    if (!bpsm && !v2 && memcmp(mark, "V.3", 3) != 0)
        return LoadResult::NotSoundmon;
    if (size_ < kHeaderBytes)
        return LoadResult::Damaged;
    // Byte 29, the last letter of this mark, is read below as the synth-table count.
    if (bpsm)
        memcpy(mark, "V.3", 4);  // with the terminating zero: no synth tables
    if (v2) {
        // With the mark changed, another Init does not move the record fields again.
        memcpy(mark, "V.3", 3);
        ConvertHeader();
    }

    bytes::ByteReader header(image_ + kMarkAt + 3, 3);
    synth_table_count_ = header.u8();
    step_count_ = header.be16();
    if (step_count_ == 0)
        return LoadResult::Damaged;
    uint64_t patterns_at = kHeaderBytes + uint64_t{kStepBytes} * step_count_;
    if (patterns_at > size_)
        return LoadResult::Damaged;
    bytes::ByteReader positions(image_ + kHeaderBytes, patterns_at - kHeaderBytes);
    // The count is the highest pattern number that the position table names, so GetRow needs no
    // upper check of its own.
    pattern_count_ = 0;
    for (uint32_t entry = 0; entry < step_count_ * kVoices; ++entry) {
        pattern_count_ = std::max(pattern_count_, positions.be16());
        positions.skip(2);
    }
    uint64_t synth_tables_at = patterns_at + uint64_t{kPatternBytes} * pattern_count_;
    uint64_t samples_end = synth_tables_at + uint64_t{kSynthTableBytes} * synth_table_count_;
    for (int i = 0; i < kInstruments; ++i) {
        const uint8_t *record = image_ + kHeaderEnd + i * Instrument::kRecordBytes;
        // The instruments are not parsed yet, so the length comes from the raw record: bytes 24
        // and 25, in words, as Parse reads them.
        if (record[0] != kSynthRecord)
            samples_end += (uint32_t{record[24]} << 8 | record[25]) * 2;
    }
    if (samples_end > size_)
        return LoadResult::Damaged;
    patterns_at_ = patterns_at;
    synth_tables_at_ = synth_tables_at;

    if (!converted_)
        ConvertAmigaSample(image_ + synth_tables_at_, int64_t{kSynthTableBytes} * synth_table_count_);
    uint8_t *samples = image_ + synth_tables_at_ + kSynthTableBytes * synth_table_count_;
    for (int i = 0; i < kInstruments; ++i) {
        Instrument &instrument = instruments_[i];
        // Parse fills only the fields of one kind, so the others are reset first.
        instrument = Instrument{};
        instrument.Parse(image_ + kHeaderEnd + i * Instrument::kRecordBytes, samples);
        if (instrument.synth)
            continue;
        if (!converted_)
            ConvertAmigaSample(samples, instrument.length);
        // Samples lie back to back in instrument order; a synth takes no room among them.
        samples += instrument.length;
    }
    converted_ = true;
    return LoadResult::Loaded;
}

PositionEntry Module::GetPosition(uint32_t step, int voice) const
{
    if (step >= step_count_ || voice < 0 || voice >= kVoices)
        return {};
    const uint8_t *entry = image_ + kHeaderBytes + step * kStepBytes + voice * 4;
    return {static_cast<uint16_t>(entry[0] << 8 | entry[1]), entry[2], entry[3]};
}

Row Module::GetRow(uint32_t step, int voice, int row) const
{
    uint16_t pattern = GetPattern(step, voice);
    if (pattern == 0 || row < 0 || row >= kRows)
        return {};
    // Pattern 2, row 3 starts 48 + 9 = 57 bytes past patterns_at_. Of a second byte 0x37, 3 is the
    // instrument and 7 the effect.
    const uint8_t *bytes = image_ + patterns_at_ + (pattern - 1) * kPatternBytes + row * 3;
    return {bytes[0], static_cast<uint8_t>(bytes[1] >> 4), static_cast<uint8_t>(bytes[1] & 0x0F), bytes[2]};
}

const Instrument *Module::GetInstrument(int number) const
{
    return number >= 1 && number <= kInstruments ? &instruments_[number - 1] : nullptr;
}

SampleView Module::GetSampledInstrument(int number) const
{
    const Instrument *instrument = GetInstrument(number);
    if (!instrument || instrument->synth)
        return {};
    return {instrument->data, instrument->length, instrument->repeat_start, instrument->repeat_length};
}

SampleView Module::GetSynthInstrument(int number) const
{
    const Instrument *instrument = GetInstrument(number);
    if (!instrument || !instrument->synth)
        return {};
    // A wave may run on from the tables into the samples; the image's end is its bound.
    size_t wave_at = synth_tables_at_ + kSynthTableBytes * instrument->wave_table;
    if (wave_at >= size_)
        return {};
    auto length = static_cast<uint32_t>(std::min<size_t>(instrument->wave_length, size_ - wave_at));
    return {image_ + wave_at, length, 0, length};
}

uint8_t Module::SynthByte(uint32_t table, uint32_t position) const
{
    // Table 1, position 70 is 134 bytes in, which is entry 6 of table 2.
    uint64_t at = synth_tables_at_ + uint64_t{kSynthTableBytes} * table + position;
    return at < size_ ? image_[at] : 128;
}

}  // namespace zb::bs
