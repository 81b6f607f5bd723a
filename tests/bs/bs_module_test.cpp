// The Soundmon loader: the layout of the three variants, the conversions it
// makes in its image, and the images it refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "bs_test_support.h"
#include "support/corpus.h"

namespace {

using namespace zb::fixtures::bs;
using zb::bs::LoadResult;
using zb::bs::Module;
using zb::fixtures::Bytes;
using zb::test::LoadedTune;

// Two sampled instruments around an empty one and a synth instrument.
Tune instruments_tune(Variant variant)
{
    Tune tune;
    tune.variant = variant;
    tune.steps = {Step{Position{1}, Position{1}}};
    tune.patterns.resize(1);
    // The first and last bytes differ from the filler between them, so a sample placed one byte
    // off, or converted short of its end, shows in the checks.
    Instrument &first = tune.instruments[0];
    first.name = "first";
    first.sample.assign(4000, -128);
    first.sample[0] = 0;
    first.sample[3999] = 127;
    first.repeat_start = 1000;
    // The start is in bytes but the length in words, so this loop covers bytes 1000 to 2999.
    first.repeat_words = 1000;
    first.volume = 0x0140;                     // voices take the low byte
    Instrument &second = tune.instruments[2];  // instrument 2 is empty, 3 follows it directly
    second.sample = {-1, 1};
    // Only V.2 and V.3 tunes get a synth instrument; the BPSM image is checked for having no synth
    // tables at all.
    if (variant != Variant::Bpsm) {
        tune.synth_tables = {table_of(sine_cycle(64)), table_of(square_cycle(64))};
        Instrument &synth = tune.instruments[3];
        synth.synth = true;
        synth.wave_table = 1;
        synth.wave_words = 16;
        // The fields stand in the order control, table, length, speed, delay. A length of 300 does
        // not fit in one byte, so a loader that read only a byte of it would be caught.
        synth.adsr = {1, 2, 300, 3, 0};
        // Values that differ from field to field make a swap of length, speed and delay visible in
        // the checks.
        synth.lfo = {2, 3, 4, 5, 6};
        synth.lfo_depth = 7;
        synth.eg = {1, 8, 9, 10, 11};
        synth.volume = 50;
        // The FX and MOD fields are filled for V.3 alone; the V.2 case checks what the loader
        // gives in their place.
        if (variant == Variant::V3) {
            synth.fx_control = 2;
            synth.fx_speed = 12;
            synth.fx_delay = 13;
            synth.mod = {2, 14, 15, 16, 17};
        }
    }
    return tune;
}

TEST(BsModule, ReadsEveryVariantIntoTheSameInstruments)
{
    for (Variant variant : {Variant::V3, Variant::V2, Variant::Bpsm}) {
        LoadedTune t(instruments_tune(variant));
        SCOPED_TRACE(static_cast<int>(variant));
        ASSERT_EQ(t.module.Init(), LoadResult::Loaded);
        // The loader works in the image itself, so its rewritten mark at byte 26 can be seen here
        // for V.2 and BPSM too.
        EXPECT_EQ(memcmp(t.image.data() + 26, "V.3", 3), 0) << "the image reads V.3 afterwards";
        EXPECT_EQ(t.module.step_count(), 1u);

        // Instruments are numbered from 1 in the module but from 0 in the tune, so number 1 is
        // instruments[0] and number 4 is the synth at instruments[3].
        zb::bs::SampleView first = t.module.GetSampledInstrument(1);
        EXPECT_EQ(first.length, 4000u);
        EXPECT_EQ(first.repeat_start, 1000u) << "the repeat start is in bytes";
        EXPECT_EQ(first.repeat_length, 2000u) << "the repeat length is in words";
        // The samples close the file: 4000 bytes of the first and 2 of the third make 4002,
        // counted back from the end. This holds for every variant, whatever tables stand before
        // them.
        EXPECT_EQ(first.data, t.image.data() + t.image.size() - 4002) << "samples follow the tables";
        // The conversion adds 128 to the signed byte: 0 becomes 128, -128 becomes 0 and 127
        // becomes 255.
        EXPECT_EQ(first.data[0], 128) << "signed 0 becomes the unsigned centre";
        EXPECT_EQ(first.data[1], 0);
        EXPECT_EQ(first.data[3999], 255);
        EXPECT_EQ(t.module.GetInstrument(1)->volume & 0xFF, 0x40);
        EXPECT_EQ(t.module.GetSampledInstrument(2).length, 0u);
        EXPECT_EQ(t.module.GetSampledInstrument(3).data, first.data + 4000) << "an empty sample takes no bytes";

        if (variant == Variant::Bpsm) {
            EXPECT_EQ(t.module.synth_table_count(), 0u);
            continue;
        }
        const zb::bs::Instrument *synth = t.module.GetInstrument(4);
        ASSERT_TRUE(synth && synth->synth);
        EXPECT_EQ(synth->wave_table, 1);
        // 16 words make 32 bytes.
        EXPECT_EQ(synth->wave_length, 32u);
        EXPECT_EQ(synth->adsr.length, 300);
        EXPECT_EQ(synth->adsr.speed, 3);
        EXPECT_EQ(synth->lfo.table, 3);
        EXPECT_EQ(synth->lfo_depth, 7);
        EXPECT_EQ(synth->lfo.length, 4);
        EXPECT_EQ(synth->lfo.delay, 6);
        EXPECT_EQ(synth->lfo.speed, 5);
        EXPECT_EQ(synth->eg.control, 1);
        EXPECT_EQ(synth->eg.table, 8);
        EXPECT_EQ(synth->eg.length, 9);
        EXPECT_EQ(synth->eg.delay, 11);
        EXPECT_EQ(synth->eg.speed, 10);
        EXPECT_EQ(synth->volume, 50);
        // V.2 must come out with both controls at 0 and both speeds at 1, though the tune sets
        // none of these fields.
        if (variant == Variant::V2) {
            EXPECT_EQ(synth->fx_control, 0) << "V.2 has no FX";
            EXPECT_EQ(synth->fx_speed, 1);
            EXPECT_EQ(synth->mod.control, 0) << "V.2 has no MOD";
            EXPECT_EQ(synth->mod.speed, 1);
        } else {
            EXPECT_EQ(synth->fx_control, 2);
            EXPECT_EQ(synth->fx_speed, 12);
            EXPECT_EQ(synth->fx_delay, 13);
            EXPECT_EQ(synth->mod.table, 14);
            EXPECT_EQ(synth->mod.speed, 16);
            EXPECT_EQ(synth->mod.delay, 17);
            EXPECT_EQ(synth->mod.length, 15);
        }
        // A synth's view covers the wave from the start of its table and repeats over its whole
        // length.
        zb::bs::SampleView wave = t.module.GetSynthInstrument(4);
        EXPECT_EQ(wave.length, 32u);
        EXPECT_EQ(wave.repeat_length, 32u);
        EXPECT_EQ(wave.data[0], 255) << "table 1 is the square's: signed 127";
        // In a 64-byte cycle the peak lies a quarter in, at 16, and the zero crossing half-way, at
        // 32. Signed 127 and 0 become 255 and 128.
        EXPECT_EQ(t.module.SynthByte(0, 16), 255) << "the sine's peak";
        EXPECT_EQ(t.module.SynthByte(0, 32), 128) << "the sine's half-way point";
        EXPECT_EQ(t.module.GetSampledInstrument(4).data, nullptr) << "a synth has no sample";
        EXPECT_EQ(t.module.GetSynthInstrument(1).data, nullptr) << "a sample has no wave";
    }
}

TEST(BsModule, ConvertsItsImageOnceHoweverOftenItLoads)
{
    LoadedTune t(instruments_tune(Variant::V2));
    ASSERT_EQ(t.module.Init(), LoadResult::Loaded);
    // The second load meets an image that already reads V.3 and holds unsigned bytes. Flipping the
    // signs again would turn the 128 checked below into 0, and the 255 into 127.
    ASSERT_EQ(t.module.Init(), LoadResult::Loaded);
    EXPECT_EQ(t.module.GetSampledInstrument(1).data[0], 128) << "the signs are not flipped back";
    EXPECT_EQ(t.module.SynthByte(1, 0), 255);
    EXPECT_EQ(t.module.GetInstrument(4)->eg.speed, 10) << "the V.2 record is not moved again";
}

TEST(BsModule, ThePatternsEndAtTheHighestPatternTheTuneNames)
{
    Tune tune;
    // The first voice plays pattern 1 and the second pattern 7. The patterns between them are
    // named by neither, yet still take up room in the file.
    tune.steps = {Step{Position{1}, Position{7}}};
    tune.patterns.resize(7);
    tune.patterns[6][3] = {13, 1, 3, 9};
    tune.synth_tables = {table_of({-128, 5})};
    LoadedTune t(tune);
    ASSERT_EQ(t.module.Init(), LoadResult::Loaded);
    EXPECT_EQ(t.module.pattern_count(), 7u);
    // A pattern takes 48 bytes, 16 rows of 3, so a count one too low would look for the tables 48
    // bytes early, inside pattern 7.
    EXPECT_EQ(t.module.SynthByte(0, 0), 0) << "the synth tables follow pattern 7";
    EXPECT_EQ(t.module.SynthByte(0, 1), 133);
    // The arguments are step, voice and row, all from 0: voice 1 plays pattern 7, whose row 3 was
    // filled above.
    zb::bs::Row row = t.module.GetRow(0, 1, 3);
    EXPECT_EQ(row.note, 13);
    EXPECT_EQ(row.instrument, 1);
    EXPECT_EQ(row.effect, 3);
    EXPECT_EQ(row.param, 9);
}

// Fault: a position entry with pattern 0 read the 48 bytes before pattern 1
// (the end of the position table) as its rows.
TEST(BsModule, PatternZeroIsAnEmptyPattern)
{
    Tune tune;
    // The nonzero bytes after the pattern numbers lie just before pattern 1, so rows read from
    // there would not come out empty.
    tune.steps = {Step{Position{0, 0xFF, 0xFF}, Position{1, 0x0D, 0x11}}};
    tune.patterns.resize(1);
    LoadedTune t(tune);
    ASSERT_EQ(t.module.Init(), LoadResult::Loaded);
    EXPECT_EQ(t.module.pattern_count(), 1u);
    for (int row = 0; row < 16; ++row) {
        zb::bs::Row r = t.module.GetRow(0, 0, row);
        // The fields joined by OR give 0 only when each of them is 0.
        EXPECT_EQ(r.note | r.instrument | r.effect | r.param, 0) << "row " << row;
    }
}

// Fault: the loader took the header's counts and the sample lengths as they
// were and read the tables and samples wherever they pointed.
TEST(BsModule, RefusesImagesThatDoNotHoldWhatTheyDescribe)
{
    Tune tune = instruments_tune(Variant::V3);
    Bytes whole = file(tune);
    // Gives the first `size` bytes of the good file as a copy, so the cases do not disturb each
    // other.
    auto cut = [&whole](size_t size) { return Bytes(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(size)); };
    Bytes bad_mark = whole;
    bad_mark[28] = '4';
    Bytes no_steps = whole;
    // Bytes 30 and 31 hold the step count, high byte first.
    no_steps[30] = no_steps[31] = 0;
    Bytes many_steps = whole;
    // The count becomes 0x1001, or 4097 steps; at 16 bytes a step the position table alone would
    // need 65552 bytes.
    many_steps[30] = 0x10;
    Bytes high_pattern = whole;
    // The position table starts at byte 512 with the high byte of the first voice's pattern, so 1
    // becomes 0x0101.
    high_pattern[512] = 0x01;  // pattern 257
    Bytes many_tables = whole;
    // Byte 29 holds the number of synth tables; 200 of them at 64 bytes each would need 12800
    // bytes.
    many_tables[29] = 200;
    // NotSoundmon answers a mark that is unknown or a file under 30 bytes, even though 29 bytes
    // hold "V.3" whole. Once the mark is accepted, whatever does not fit is Damaged. The last case
    // leaves 15 of the 16 bytes that its one step needs.
    const struct {
        const char *what;
        Bytes bytes;
        LoadResult result;
    } cases[] = {
        {"the whole file", whole, LoadResult::Loaded},
        {"an unknown mark", bad_mark, LoadResult::NotSoundmon},
        {"too short for a mark", cut(29), LoadResult::NotSoundmon},
        {"a header cut short", cut(511), LoadResult::Damaged},
        {"no steps", no_steps, LoadResult::Damaged},
        {"more steps than the file holds", many_steps, LoadResult::Damaged},
        {"a pattern past the file", high_pattern, LoadResult::Damaged},
        {"more synth tables than the file holds", many_tables, LoadResult::Damaged},
        {"the last sample one byte short", cut(whole.size() - 1), LoadResult::Damaged},
        {"the position table cut short", cut(512 + 15), LoadResult::Damaged},
    };
    for (const auto &c : cases) {
        LoadedTune t(c.bytes);
        EXPECT_EQ(t.module.Init(), c.result) << c.what;
    }
}

TEST(BsModule, ReadsThatRunPastTheImageGiveTheCentre)
{
    Tune tune;
    tune.steps = {Step{Position{1}}};
    tune.patterns.resize(1);
    tune.synth_tables = {table_of(square_cycle(64))};  // the last bytes of the file
    Instrument &synth = tune.instruments[0];
    synth.synth = true;
    synth.wave_table = 0;
    synth.wave_words = 64;  // 128 bytes from a 64-byte table
    LoadedTune t(tune);
    ASSERT_EQ(t.module.Init(), LoadResult::Loaded);
    // Offset 63 is the last byte of the image, in the low half of the square: signed -128, now 0.
    EXPECT_EQ(t.module.SynthByte(0, 63), 0);
    EXPECT_EQ(t.module.SynthByte(0, 64), 128);
    // A table and an offset far outside the image must give the centre as well, not wrap round to
    // a byte inside it.
    EXPECT_EQ(t.module.SynthByte(255, 65535), 128);
    EXPECT_EQ(t.module.GetSynthInstrument(1).length, 64u) << "a wave is cut where the image ends";
    // Table 3 would start 192 bytes into an area that holds only 64. The load still succeeds, and
    // the wave comes out empty instead.
    synth.wave_table = 3;
    LoadedTune beyond(tune);
    ASSERT_EQ(beyond.module.Init(), LoadResult::Loaded);
    EXPECT_EQ(beyond.module.GetSynthInstrument(1).length, 0u);
    // Valid instrument numbers run from 1 to 15, so both neighbours of that range give null.
    EXPECT_EQ(beyond.module.GetInstrument(0), nullptr);
    EXPECT_EQ(beyond.module.GetInstrument(16), nullptr);
}

TEST(BsModule, LoadsTheCorpusModules)
{
    std::vector<std::string> files = zb::test::corpus_files("soundmon");
    ZB_REQUIRE_CORPUS(!files.empty(), "Soundmon files");
    for (const std::string &path : files) {
        // Binary mode keeps the bytes as they are on disk; the loader checks exact sizes, so a
        // translated line end could spoil a good file.
        std::ifstream in(path, std::ios::binary);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        LoadedTune t(bytes);
        EXPECT_EQ(t.module.Init(), LoadResult::Loaded) << path;
        EXPECT_GT(t.module.step_count(), 0u) << path;
    }
}

}  // namespace
