// The loader: every variant of the file family, packed or not, gives its
// frames, digidrums and texts; damaged files are refused with the loader's
// texts and leave nothing allocated.
#include <cstring>
#include <fstream>
#include <string>

#include "fixtures/lh5_encoder.h"
#include "lh5/lh5_decoder.h"
#include "support/test_paths.h"
#include "ym_song_support.h"

namespace zb::ym::test {
namespace {

namespace fx = fixtures::ym;
namespace hooks = platform::testing;

// Frames whose bytes tell frame and register apart.
std::vector<Frame> numbered_frames(size_t count)
{
    // The value is j * 16 + k cut to a byte, so frame 2 register 5 holds 37. It wraps at frame 16,
    // whose bytes equal those of frame 0. Up to 16 frames, a swapped frame or register shows as a
    // wrong number.
    std::vector<Frame> frames(count);
    for (size_t j = 0; j < count; ++j)
        for (size_t k = 0; k < 16; ++k)
            frames[j][k] = static_cast<uint8_t>(j * 16 + k);
    return frames;
}

// The tune behind the YM5 and YM6 tests. Loop frame 3 is valid for the default 5 frames; a caller
// that asks for 3 frames puts it one past the last. The texts stay at the fixture's defaults, and
// the offsets for the damaged files depend on these sizes.
fx::Ym5Tune ym5_tune(const std::string &magic, uint32_t attributes, size_t frames = 5)
{
    fx::Ym5Tune tune;
    tune.magic = magic;
    tune.attributes = attributes;
    tune.player_rate = 25;
    tune.loop_frame = 3;
    // An odd number of extra bytes, so a loader that does not skip exactly this many reads the
    // drums from the wrong place.
    tune.extra = {1, 2, 3};
    // The empty drum in the middle checks that a size of 0 keeps its place in the list and does
    // not shift the drum after it.
    tune.drums = {{10, 20, 30}, {}, {0x0F, 0x1F, 0x00}};
    tune.frames = numbered_frames(frames);
    return tune;
}

// Four frames of two voices, 4 bytes per voice and frame. The same tune serves YMT1 and YMT2, so a
// test can show where the two treat equal input differently.
fx::TrackerTune tracker_tune(bool ymt2, uint32_t attributes)
{
    fx::TrackerTune tune;
    tune.ymt2 = ymt2;
    tune.voice_count = 2;
    tune.attributes = attributes;
    // Each sample comes with its loop length. The second one asks for 9 bytes of loop in a sample
    // of 3, which the loader has to cut down.
    tune.samples = {{{128, 255, 0, 128}, 2}, {{1, 2, 3}, 9}};
    // The frequency word differs per voice and frame (1000 to 1003, 2000 to 2003), so a line taken
    // from the wrong voice or frame is recognised by it.
    for (uint16_t j = 0; j < 4; ++j)
        tune.frames.push_back({{0, 63, uint16_t(1000 + j)}, {1, 0x40 | 20, uint16_t(2000 + j)}});
    return tune;
}

// One file image and what the song must report once it is loaded. For a tracker tune frame_bytes
// is 0 and source is empty: its frame size then follows from the voice count and its bytes are not
// compared here.
struct Variant {
    const char *what;
    Bytes bytes;
    int32_t kind;
    int32_t frame_count;
    uint32_t player_rate;
    int32_t loop_frame;
    const char *type_text;
    const char *name;
    const char *author;
    const char *comment;
    size_t frame_bytes;         // of the source frames compared below
    std::vector<Frame> source;  // what the frames must read back as
};

// The table shared by the load test and the depacker round trip. A packed variant expects the same
// values as its unpacked twin, since packing must not show in the loaded song.
std::vector<Variant> variants()
{
    std::vector<Frame> frames = numbered_frames(6);
    fx::Ym5Tune ym5 = ym5_tune("YM5!", 1);
    fx::Ym5Tune ym5_plain = ym5_tune("YM5!", 0);
    fx::Ym5Tune ym6 = ym5_tune("YM6!", 1);
    // The packed data runs to the end of the file whatever the packed-size
    // field says: real archives carry one larger than what follows, and the
    // field is not read.
    Bytes packed_size_past_end = fixtures::lha_archive(fx::ym5(ym6), "TUNE.YM");
    // The field takes bytes 7 to 10, lowest byte first, so these two make it at least 0x7878
    // (30840), far more than the archive holds.
    packed_size_past_end[7] = packed_size_past_end[8] = 0x78;
    // Fault: a field smaller than the data cut the packed stream short, and
    // the tune was refused as damaged.
    Bytes packed_size_short = fixtures::lha_archive(fx::ym5(ym6), "TUNE.YM");
    // All four bytes are written, so the field reads exactly 4 whatever the archive had there.
    packed_size_short[7] = 4;
    packed_size_short[8] = packed_size_short[9] = packed_size_short[10] = 0;
    // The texts are compared letter for letter with what the loader gives, so "Unkonwn" has to
    // stay spelt this way. The register dumps compare 14 bytes per frame, though the source frames
    // have 16; YM5 and YM6 compare all 16.
    return {
        {"YM2!", fx::register_dump("YM2!", frames), kKindYm2, 6, 50, 0, "YM 2", "", "Unkonwn", "Converted by Quirken.",
         14, frames},
        {"YM3!", fx::register_dump("YM3!", frames), kKindYm3, 6, 50, 0, "YM 3", "", "Unkonwn", "", 14, frames},
        {"YM3b", fx::register_dump("YM3b", frames, 4), kKindYm3, 6, 50, 4, "YM 3b (loop)", "", "Unkonwn", "", 14,
         frames},
        {"YM5! interleaved", fx::ym5(ym5), kKindYm5, 5, 25, 3, "YM 5", "Fixture", "zb fixtures",
         "made by the test fixtures", 16, ym5.frames},
        {"YM5! frame-major", fx::ym5(ym5_plain), kKindYm5, 5, 25, 3, "YM 5", "Fixture", "zb fixtures",
         "made by the test fixtures", 16, ym5_plain.frames},
        {"YM6!", fx::ym5(ym6), kKindYm6, 5, 25, 3, "YM 6", "Fixture", "zb fixtures", "made by the test fixtures", 16,
         ym6.frames},
        {"YM6! packed", fixtures::lha_archive(fx::ym5(ym6), "TUNE.YM"), kKindYm6, 5, 25, 3, "YM 6", "Fixture",
         "zb fixtures", "made by the test fixtures", 16, ym6.frames},
        {"YM6! packed, packed-size field past the end", packed_size_past_end, kKindYm6, 5, 25, 3, "YM 6", "Fixture",
         "zb fixtures", "made by the test fixtures", 16, ym6.frames},
        {"YM6! packed, packed-size field short of the data", packed_size_short, kKindYm6, 5, 25, 3, "YM 6", "Fixture",
         "zb fixtures", "made by the test fixtures", 16, ym6.frames},
        {"YM3b packed", fixtures::lha_archive(fx::register_dump("YM3b", frames, 2), "T.YM"), kKindYm3, 6, 50, 2,
         "YM 3b (loop)", "", "Unkonwn", "", 14, frames},
        {"YMT1", fx::ymt(tracker_tune(false, 0)), kKindTracker, 4, 50, 0, "YM-T1", "Tracker", "zb fixtures", "", 0, {}},
        {"YMT2 interleaved packed",
         fixtures::lha_archive(fx::ymt(tracker_tune(true, 1)), "T.YM"),
         kKindTracker,
         4,
         50,
         0,
         "YM-T2",
         "Tracker",
         "zb fixtures",
         "",
         0,
         {}},
    };
}

// Checks the test's own packer against the real depacker, so that a packed variant that fails to
// load points at the loader and not at the fixture. The images that are archives already are
// packed once more, as plain bytes.
TEST_F(SongTest, EveryVariantRoundTripsThroughTheDepacker)
{
    fx::MixTune mix;
    // 3000 equal bytes give the packer one long repeat, which the numbered frames do not.
    mix.samples = Bytes(3000, 0x40);
    mix.blocks = {{0, 3000, 2, 11025}};
    std::vector<Bytes> images = {fx::mix1(mix)};
    for (const Variant &v : variants())
        images.push_back(v.bytes);
    for (const Bytes &image : images) {
        Bytes packed = fixtures::lh5_pack(image);
        // The output buffer has exactly the size of the image and the caller provides the
        // depacker's workspace.
        Bytes unpacked(image.size()), workspace(lh5::Decoder::kWorkspaceBytes);
        EXPECT_EQ(
            lh5::Decoder::unpack(packed.data(), packed.size(), unpacked.data(), unpacked.size(), workspace.data()),
            lh5::Result::Ok);
        EXPECT_EQ(unpacked, image);
    }
}

TEST_F(SongTest, EveryRegisterAndTrackerVariantLoads)
{
    for (const Variant &v : variants()) {
        SCOPED_TRACE(v.what);
        Song song = load(v.bytes);
        ASSERT_TRUE(song->loaded);
        EXPECT_EQ(song->song_kind, v.kind);
        EXPECT_EQ(song->frame_count, v.frame_count);
        EXPECT_EQ(song->player_rate, v.player_rate);
        EXPECT_EQ(song->loop_frame, v.loop_frame);
        EXPECT_TRUE(YmSong_IsSeekable(song.get()));
        EXPECT_FALSE(song->attributes & ATTR_INTERLEAVED) << "frames are frame-major once loaded";
        YmSongInfo info{};
        YmSong_GetInfo(song.get(), &info);
        EXPECT_STREQ(info.type_text, v.type_text);
        EXPECT_STREQ(info.name, v.name);
        EXPECT_STREQ(info.author, v.author);
        EXPECT_STREQ(info.comment, v.comment);
        // Whole seconds with the fraction dropped: 5 frames at 25 Hz, like every other variant
        // here, give 0.
        EXPECT_EQ(info.length_seconds, uint32_t(v.frame_count) / v.player_rate);
        // A tracker frame is 4 bytes per voice, so 8 for the two voices of tracker_tune().
        ASSERT_EQ(song->frame_bytes, v.frame_bytes ? v.frame_bytes : song->tracker.voice_count * 4);
        // Loaded frames lie end to end, byte k of frame j at j * frame_bytes + k. For the tracker
        // variants the source is empty and the loop does nothing.
        for (size_t j = 0; j < v.source.size(); ++j)
            for (size_t k = 0; k < v.frame_bytes; ++k)
                ASSERT_EQ(song->frames[j * v.frame_bytes + k], v.source[j][k]) << "frame " << j << " byte " << k;
    }
}

// YM5/YM6 frame data used to be de-interleaved whatever the file said.
TEST_F(SongTest, Ym5HonoursTheInterleavedBit)
{
    // The same frames are stored both ways and must read back alike. A loader that always
    // de-interleaves fails on 0, one that never does fails on 1.
    for (uint32_t attributes : {0u, 1u}) {
        fx::Ym5Tune tune = ym5_tune("YM5!", attributes, 3);
        Song song = load(fx::ym5(tune));
        ASSERT_EQ(song->frame_count, 3);
        for (size_t j = 0; j < 3; ++j)
            EXPECT_EQ(Bytes(song->frames + j * 16, song->frames + j * 16 + 16),
                      Bytes(tune.frames[j].begin(), tune.frames[j].end()))
                << "attributes " << attributes << ", frame " << j;
    }
}

TEST_F(SongTest, YmDigidrumsAndFourBitLevels)
{
    Song song = load(fx::ym5(ym5_tune("YM5!", 1)));
    ASSERT_EQ(song->drum_count, 3u);
    EXPECT_EQ(song->drums[0].size, 3u);
    EXPECT_EQ(Bytes(song->drums[0].data, song->drums[0].data + 3), (Bytes{10, 20, 30}));
    EXPECT_EQ(song->drums[1].size, 0u);
    EXPECT_EQ(song->drums[1].data, nullptr);

    // Each 4-bit level b becomes level[b & 15] >> 7 of the 16 amplitudes.
    fx::Ym5Tune tune = ym5_tune("YM5!", 1 | ATTR_DRUM_4BIT);
    // The first drum holds each level from 0 to 15 once; the second has a high nibble set, which
    // must be ignored: 0x1F & 15 is 15, the loudest level, 255.
    tune.drums = {Bytes(16), {0x1F}};
    for (int b = 0; b < 16; ++b)
        tune.drums[0][b] = static_cast<uint8_t>(b);
    song = load(fx::ym5(tune));
    EXPECT_EQ(Bytes(song->drums[0].data, song->drums[0].data + 16),
              (Bytes{0, 1, 2, 2, 4, 6, 9, 12, 17, 24, 35, 48, 72, 103, 165, 255}));
    EXPECT_EQ(song->drums[1].data[0], 255) << "only the low 4 bits count";
}

TEST_F(SongTest, TrackerSamplesAndFrequencyShift)
{
    // The fixture gives this sample a loop length of 2, yet YMT1 must load it with 4, its full
    // size.
    Song ymt1 = load(fx::ymt(tracker_tune(false, 0)));
    ASSERT_EQ(ymt1->drum_count, 2u);
    EXPECT_EQ(ymt1->drums[0].loop_length, 4u) << "YMT1 loops the whole sample";
    EXPECT_EQ(ymt1->tracker.freq_shift, 0u);

    // The attribute word carries two things: the 2 in its top hex digit is the frequency shift,
    // and the lowest bit marks interleaved frames.
    Song ymt2 = load(fx::ymt(tracker_tune(true, 0x20000001)));
    EXPECT_EQ(ymt2->drums[0].loop_length, 2u);
    EXPECT_EQ(ymt2->drums[1].loop_length, 3u) << "a loop longer than the sample is cut to it";
    EXPECT_EQ(ymt2->tracker.freq_shift, 2u);
    EXPECT_EQ(ymt2->attributes, uint32_t{ATTR_SEEKABLE}) << "the shift bits are cleared, interleaving undone";
    // Voice 1's line of frame 2 after de-interleaving.
    const uint8_t *line = ymt2->frames + 2 * 8 + 4;
    // A frame is 2 x 4 = 8 bytes, so frame 2 starts at 16 and voice 1 at 20. Its frequency word is
    // 2000 + 2 = 2002, stored high byte first as 7 and 210.
    EXPECT_EQ(Bytes(line, line + 4), (Bytes{1, 0x40 | 20, 2002 >> 8, 2002 & 0xFF}));
}

TEST_F(SongTest, MixLoadsItsBlocksAndCentresUnsignedSamples)
{
    fx::MixTune tune;
    // Without attributes the samples count as unsigned, and the loader moves them down by 128: 0,
    // 128 and 255 become -128, 0 and 127.
    tune.attributes = 0;
    tune.samples = {0, 128, 255};
    tune.blocks = {{0, 3, 2, 44100}, {1, 1, 1, 22050}};
    Song song = load(fx::mix1(tune));
    EXPECT_EQ(song->song_kind, kKindMix);
    EXPECT_EQ(song->mix.block_count, 2u);
    EXPECT_EQ(song->mix.blocks[1].replay_frequency, 22050u);
    EXPECT_EQ(song->mix.samples[0], -128);
    EXPECT_EQ(song->mix.samples[1], 0);
    EXPECT_EQ(song->mix.samples[2], 127);
    EXPECT_FALSE(YmSong_IsSeekable(song.get()));
    YmSongInfo info{};
    YmSong_GetInfo(song.get(), &info);
    EXPECT_EQ(info.length_seconds, 0u);
    EXPECT_STREQ(info.type_text, "MIX1");
    EXPECT_STREQ(info.player_text, "Digi-Mix driver.");
}

TEST_F(SongTest, LoopFrameOutsideTheFramesBecomesZero)
{
    fx::Ym5Tune tune = ym5_tune("YM6!", 1);
    tune.loop_frame = 5;  // one past the last frame
    EXPECT_EQ(load(fx::ym5(tune))->loop_frame, 0);
    // Read as a signed number this loop frame is -1, which a check against the frame count alone
    // would let through.
    EXPECT_EQ(load(fx::register_dump("YM3b", numbered_frames(3), 0xFFFFFFFF))->loop_frame, 0);
}

// A load used to keep the loop frame, frame count and timing of the tune
// loaded before it: a YM3 tune after a YM5 tune with a late loop frame
// looped into memory past its frames.
TEST_F(SongTest, ALoadForgetsTheTuneBeforeIt)
{
    fx::Ym5Tune late_loop = ym5_tune("YM5!", 1, 40);
    late_loop.loop_frame = 30;
    late_loop.player_rate = 100;
    Song song = load(fx::ym5(late_loop));
    // Moves the song off its start: at 100 Hz a frame lasts 441 samples, so 1000 samples end
    // inside the third frame. A position kept by the next load would then show.
    render(song.get(), 1000);
    const Bytes ym3 = fx::register_dump("YM3!", numbered_frames(3));
    ASSERT_TRUE(YmSong_LoadMemory(song.get(), ym3.data(), ym3.size()));
    EXPECT_EQ(song->loop_frame, 0);
    EXPECT_EQ(song->period_pos, 0u) << "the first frame plays before the first sample";
    YmSong_SetLoop(song.get(), true);
    // One frame at 50 Hz is 882 samples, so this plays ten frames of a three-frame loop.
    render(song.get(), 10 * 882);
    EXPECT_EQ(song->current_frame, 1) << "frames 0 1 2 0 1 2 0 1 2 0 played, frame 1 next";

    Bytes junk(20, 'x');
    EXPECT_FALSE(YmSong_LoadMemory(song.get(), junk.data(), junk.size()));
    EXPECT_FALSE(YmSong_IsSeekable(song.get())) << "a failed load leaves no tune to seek in";

    fx::MixTune mix;
    mix.samples = {1, 2, 3};
    mix.blocks = {{0, 3, 1, 44100}};
    const Bytes mix1 = fx::mix1(mix);
    ASSERT_TRUE(YmSong_LoadMemory(song.get(), mix1.data(), mix1.size()));
    EXPECT_EQ(song->frame_count, 0) << "a MIX1 tune has no frames";
    EXPECT_EQ(song->player_rate, 0u);
}

TEST_F(SongTest, AnImageStartingWithZeroIsNotPacked)
{
    // The method id stands where an LHA header has it, but the header size in the first byte is 0.
    // The loader must look at both and go on to treat the image as an unpacked file, whose magic
    // it does not know.
    Bytes fake = {0, 0, '-', 'l', 'h', '5', '-'};
    Song song = create();
    EXPECT_FALSE(YmSong_LoadMemory(song.get(), fake.data(), fake.size()));
    EXPECT_STREQ(YmSong_LastError(song.get()), "Unknow YM format !");
}

// Byte offsets in the YM5 fixture of ym5_tune(): header 34, extra 3, drums
// 4+3, 4+0, 4+3, texts 8+12+26, frames 5 x 16.
constexpr size_t kYm5Drums = 37;
constexpr size_t kYm5Texts = kYm5Drums + 18;
constexpr size_t kYm5Frames = kYm5Texts + 46;

// Takes the image by value and returns the changed copy, so one good file serves as the base of
// many damaged ones. The highest byte goes first: 6 is written as 0 0 0 6.
Bytes with_be32(Bytes bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
    return bytes;
}

Bytes with_be16(Bytes bytes, size_t at, uint16_t value)
{
    bytes[at] = static_cast<uint8_t>(value >> 8);
    bytes[at + 1] = static_cast<uint8_t>(value);
    return bytes;
}

// Meant for a size below the image's own; a larger one would append zeros instead.
Bytes cut(Bytes bytes, size_t size)
{
    bytes.resize(size);
    return bytes;
}

TEST_F(SongTest, DamagedFilesAreRefused)
{
    const Bytes ym5 = fx::ym5(ym5_tune("YM5!", 1));
    // Pins the layout the offsets above stand for: 101 + 80 = 181 bytes. If the fixture changes,
    // this stops the test before the edits hit other fields and cases fail for the wrong reason.
    ASSERT_EQ(ym5.size(), kYm5Frames + 5 * 16);
    fx::MixTune mix_tune;
    mix_tune.samples = {1, 2, 3, 4};
    mix_tune.blocks = {{0, 4, 1, 44100}};
    const Bytes mix = fx::mix1(mix_tune);               // blocks at 24, texts at 36
    const Bytes ymt = fx::ymt(tracker_tune(false, 0));  // texts at 30, samples at 51
    Bytes lha = fixtures::lha_archive(ym5, "TUNE.YM");
    Bytes lha_level1 = lha;
    lha_level1[20] = 1;
    Bytes lha_huge = lha;
    // The highest byte of the unpacked size, which is stored lowest byte first in bytes 11 to 14.
    lha_huge[14] = 0x10;  // 256 MiB unpacked
    Bytes lha_name_past_end = cut(lha, 40);
    // Byte 21 is the length of the name that starts at 22, so the name would end at 222 in a file
    // of 40 bytes.
    lha_name_past_end[21] = 200;
    // The header stays whole: 22 bytes, the 7 letters of TUNE.YM and a 2-byte checksum make 31.
    // Only the packed data is replaced, so the refusal comes from the depacker.
    Bytes lha_bad_table = cut(lha, 24 + 7);
    lha_bad_table.insert(lha_bad_table.end(), {0x00, 0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    // Fault: a packed tune cut short decoded zeros from past its end and
    // played for its full length.
    Bytes lha_cut_short = cut(lha, lha.size() / 2);
    // The file ends five letters into the name "Fixture", before any terminator.
    Bytes no_nul = cut(ym5, kYm5Texts + 5);
    Bytes ym5_wrong_check = ym5;
    ym5_wrong_check[4] = 'Q';

    const char *corrupted = "File is corrupted.";
    // Several values sit just past a limit: 6 YM5 frames need 96 bytes where 80 follow, and 5
    // tracker frames need 40 where 32 follow. Others aim at 32-bit arithmetic: 0x10000000 x 16 and
    // 0x20000000 x 2 x 4 both wrap to 0, and a block start of 0xFFFFFFFF plus its length 4 wraps
    // to 3, so a check made on the wrapped result would pass. Above a player rate of 44100, a
    // frame would last less than one sample.
    const struct {
        const char *what;
        Bytes bytes;
        const char *error;
    } cases[] = {
        {"empty", {}, corrupted},
        {"three bytes", {'Y', 'M', '5'}, corrupted},
        {"unknown magic", {'Y', 'M', '7', '!', 0, 0}, "Unknow YM format !"},
        {"YM4!", {'Y', 'M', '4', '!', 0, 0, 0, 0}, "No more YM4! support. Use YM5! format."},
        {"YM3b without its loop word", {'Y', 'M', '3', 'b', 1, 2}, corrupted},
        {"YM5 check string", ym5_wrong_check, "Not a valid YM format !"},
        {"YM5 header cut", cut(ym5, 30), corrupted},
        {"YM5 extra data past the end", with_be16(ym5, 32, 0xFFFF), corrupted},
        {"YM5 drum size past the end", with_be32(ym5, kYm5Drums, 0x7FFFFFFF), corrupted},
        {"YM5 drum count past the drums", with_be16(cut(ym5, kYm5Texts), 20, 60000), corrupted},
        {"YM5 texts without a NUL", no_nul, corrupted},
        {"YM5 frames past the end", with_be32(ym5, 12, 6), corrupted},
        {"YM5 frame count x 16 wraps 32 bits", with_be32(ym5, 12, 0x10000000), corrupted},
        {"YM5 player rate 0", with_be16(ym5, 26, 0), corrupted},
        {"YM5 player rate above 44100", with_be16(ym5, 26, 44101), corrupted},
        {"MIX1 block table past the end", with_be32(mix, 20, 1000), corrupted},
        {"MIX1 block past the samples", with_be32(mix, 28, 5), corrupted},
        {"MIX1 block start past the samples", with_be32(mix, 24, 0xFFFFFFFF), corrupted},
        {"MIX1 samples past the end", with_be32(mix, 16, 5), corrupted},
        {"YMT no voices", with_be16(ymt, 12, 0), corrupted},
        {"YMT nine voices", with_be16(ymt, 12, 9), corrupted},
        {"YMT player rate 0", with_be16(ymt, 14, 0), corrupted},
        {"YMT sample past the end", with_be16(ymt, 51, 0xFFFF), corrupted},
        {"YMT frames x voices x 4 past the end", with_be32(ymt, 16, 5), corrupted},
        {"YMT frames x voices x 4 wraps 32 bits", with_be32(ymt, 16, 0x20000000), corrupted},
        {"LHA level 1", lha_level1, "LHARC Header must be 0 !"},
        {"LHA unpacked size above the cap", lha_huge, corrupted},
        {"LHA header cut", cut(lha, 20), corrupted},
        {"LHA name past the end", lha_name_past_end, corrupted},
        {"LHA bad code table", lha_bad_table, "LH5 Depacking Error !"},
        {"LHA cut short", lha_cut_short, corrupted},
    };
    size_t before = hooks::outstanding_allocations();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A new song for each case, so the error text and the empty state come from this load
        // alone.
        Song song = create();
        EXPECT_FALSE(YmSong_LoadMemory(song.get(), c.bytes.data(), c.bytes.size()));
        EXPECT_STREQ(YmSong_LastError(song.get()), c.error);
        EXPECT_FALSE(song->loaded);
        EXPECT_EQ(song->image, nullptr);
        // Filled with 0xAA so that the zeros must have been written by the render call; 100 bytes
        // are its 50 samples of 16 bits.
        Bytes silence(100, 0xAA);
        EXPECT_TRUE(YmSong_Render(song.get(), reinterpret_cast<int16_t *>(silence.data()), 50));
        EXPECT_EQ(silence, Bytes(100, 0)) << "a song that is not loaded renders silence";
    }
    // Each song is gone at the end of its turn, so anything above the earlier count was left
    // behind by a refused load.
    EXPECT_EQ(hooks::outstanding_allocations(), before);
}

// Fails the first allocation of a load, then the second, and so on, until a load comes through
// with nothing missing. After each one the song must still render and then give back all its
// memory.
TEST_F(SongTest, EveryFailedAllocationFailsTheLoadCleanly)
{
    fx::MixTune mix;
    mix.samples = {1, 2, 3};
    mix.blocks = {{0, 3, 1, 44100}};
    // One input for each way through the loader: packed YM6, register dump, MIX1 and interleaved
    // tracker.
    const Bytes inputs[] = {
        fixtures::lha_archive(fx::ym5(ym5_tune("YM6!", 1)), "T.YM"),
        fx::register_dump("YM2!", numbered_frames(3)),
        fx::mix1(mix),
        fx::ymt(tracker_tune(true, 1)),
    };
    for (const Bytes &input : inputs) {
        size_t before = hooks::outstanding_allocations();
        bool loaded_once = false;
        // The bound of 40 only keeps the loop finite; the check after it fails if no complete load
        // was reached by then.
        for (size_t nth = 1; nth < 40 && !loaded_once; ++nth) {
            SCOPED_TRACE(nth);
            Song song = create();
            ASSERT_TRUE(song);
            // Armed after create(), so the count starts with the load's own allocations.
            hooks::fail_allocation(nth);
            bool loaded = YmSong_LoadMemory(song.get(), input.data(), input.size());
            hooks::fail_allocation(0);
            // Texts are optional; everything else fails the load.
            if (!loaded) {
                EXPECT_NE(YmSong_LastError(song.get())[0], '\0');
            }
            // A load that succeeds with a text missing means the failure hit an optional one, and
            // the search goes on. Only a song with all five texts shows that nth lies beyond the
            // last allocation.
            loaded_once = loaded && song->type_text && song->player_text && song->name && song->author && song->comment;
            render(song.get(), 2000);
            // The song must be freed before the count, or its own memory would be taken for a
            // leak.
            song.reset();
            EXPECT_EQ(hooks::outstanding_allocations(), before);
        }
        EXPECT_TRUE(loaded_once) << "a load with every allocation granted";
    }
    hooks::fail_allocation(1);
    EXPECT_EQ(YmSong_Create(), nullptr);
}

TEST_F(SongTest, LoadFromFile)
{
    Song song = create();
    EXPECT_FALSE(YmSong_LoadFile(song.get(), "/nonexistent/tune.ym"));
    EXPECT_STREQ(YmSong_LastError(song.get()), "File not Found");

    std::string path = zb::test::scratch_dir() + "/tune.ym";
    ASSERT_TRUE(fixtures::write_file(path, fixtures::lha_archive(fx::ym5(ym5_tune("YM5!", 1)), "T.YM")));
    ASSERT_TRUE(YmSong_LoadFile(song.get(), path.c_str())) << YmSong_LastError(song.get());
    // A successful load clears the "File not Found" left by the failed one before it.
    EXPECT_STREQ(YmSong_LastError(song.get()), "");
    EXPECT_EQ(song->frame_count, 5);

    std::string empty = zb::test::scratch_dir() + "/empty.ym";
    // Creates the file and closes it at once, leaving it with no bytes. The braces matter: with
    // parentheses this would declare a stream named empty.
    std::ofstream{empty};
    // Loaded into the song that still holds the good tune, so the check below sees whether that
    // tune is dropped.
    EXPECT_FALSE(YmSong_LoadFile(song.get(), empty.c_str()));
    EXPECT_STREQ(YmSong_LastError(song.get()), "File is corrupted.");
    EXPECT_FALSE(song->loaded) << "a failed load releases the tune before it";
}

}  // namespace
}  // namespace zb::ym::test
