// The FLAC plug-in's arithmetic and its Vorbis comment slots, below the
// decoder: the worked values, the widths, the mended length and rate faults.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "coding/frame_conversion.h"
#include "flac_stream.h"
#include "vorbis_texts.h"

namespace {

using namespace zb::flac;

TEST(FlacArithmetic, PlayTimeAndBitRate)
{
    // The worked values: 441000 samples at 44100 Hz, a 1 MiB file.
    EXPECT_EQ(play_time_ms(441000, 44100), 10000u);
    EXPECT_EQ(bitrate_kbps(1048576, 441000, 44100), 838u);

    // Fault: a length unknown (0) or a rate of 0 divided by zero.
    EXPECT_EQ(play_time_ms(441000, 0), 0u);
    EXPECT_EQ(bitrate_kbps(1048576, 0, 44100), 0u);
    EXPECT_EQ(bitrate_kbps(1048576, 441000, 0), 0u);

    // Fault: the total kept to its low 32 bits. 4.41e9 samples at 96 kHz are
    // 45937.5 s; the low 32 bits alone would give 1198 s.
    const uint64_t long_total = 4'410'000'000;
    EXPECT_EQ(play_time_ms(long_total, 96000), 45'937'500u);
    // A length past the 32-bit field is held at its largest value.
    EXPECT_EQ(play_time_ms(uint64_t{1} << 40, 1), UINT32_MAX);

    // Fault: the file size taken as a signed 32-bit number. A 3 GiB file of
    // 600 s at 44100 Hz is 42949 kbit/s, not a negative figure.
    EXPECT_EQ(bitrate_kbps(uint64_t{3} << 30, 600 * 44100, 44100), 42949u);
}

TEST(FlacArithmetic, EveryWidthBecomesSixteenBits)
{
    struct Case {
        FLAC__int32 sample;
        uint32_t bits;
        int16_t expected;
    } const cases[] = {
        {7, 4, 28672},         {-8, 4, -32768},      {-128, 8, -32768},      {127, 8, 32512},
        {-2048, 12, -32768},   {1, 12, 16},          {-32768, 16, -32768},   {12345, 16, 12345},
        {0x7FFFF, 20, 32767},  {-1, 20, -1},         {-8388608, 24, -32768}, {0x123456, 24, 0x1234},
        {INT_MIN, 32, -32768}, {INT_MAX, 32, 32767},
    };
    for (const Case &c : cases) {
        const FLAC__int32 *plane = &c.sample;
        int16_t out = 0;
        zb::coding::planar_int_to_16bit(&plane, 1, c.bits, 1, &out);
        EXPECT_EQ(out, c.expected) << c.sample << " at " << c.bits << " bits";
    }
}

TEST(VorbisTexts, SlotsArePaddedCutAndNamedWithCaseIgnored)
{
    TextSlots slots{};
    struct Case {
        const char *entry;
        bool counts;
    } const cases[] = {
        {"TITLE=Abcd", true},       {"Artist=A name of more than thirty characters", true},
        {"album=", true},           {"GENRE", true},  // counts without a value and fills nothing
        {"description=Note", true}, {"TITLEX=no", false},
        {"comment=no", false},      {"=x", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(apply_comment(slots, reinterpret_cast<const uint8_t *>(c.entry), strlen(c.entry)), c.counts)
            << c.entry;
    EXPECT_EQ(std::string(slots.title), "Abcd" + std::string(26, ' '));
    EXPECT_EQ(std::string(slots.artist), "A name of more than thirty cha");
    EXPECT_EQ(std::string(slots.album), std::string(30, ' '));
    EXPECT_EQ(std::string(slots.genre), "");
    EXPECT_EQ(std::string(slots.comment), "Note" + std::string(26, ' '));

    // A later entry of the same name overwrites the slot; the value ends at
    // the entry's length, not at a NUL.
    const char later[] = "title=Xy!!";
    apply_comment(slots, reinterpret_cast<const uint8_t *>(later), 8);
    EXPECT_EQ(std::string(slots.title), "Xy" + std::string(28, ' '));
}

}  // namespace
