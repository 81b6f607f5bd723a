// The MIDI file's chunks and its text scanner, and the adapter's sample
// arithmetic, below the synthesiser.
#include <gtest/gtest.h>

#include "fixtures/midi_file.h"
#include "midi_texts.h"
#include "song_bytes.h"
#include "support/exact_image.h"
#include "timidity.h"

namespace {

using zb::fixtures::Bytes;
using zb::fixtures::midi::Track;
using namespace zb::midi;

MidiTexts scan(const Bytes &bytes)
{
    zb::test::ExactImage image(bytes);
    return scan_texts(image.data(), image.size());
}

std::vector<uint8_t> song_of(const Bytes &bytes)
{
    zb::test::ExactImage image(bytes);
    return song_bytes(image.data(), image.size());
}

TEST(MidiTexts, FirstTextAndCopyrightAcrossEventsAndTracks)
{
    Bytes long_sysex(300, 0x11);
    long_sysex.back() = 0xF7;
    Track first, second;
    // Running status, a long sysex and other meta events before the texts;
    // the texts in the second track of a format 1 file.
    first.program(0, 5).note_on(0, 60).wait(10).running(62, 90).running(64, 0).sysex(long_sysex).meta(0x03, "Name");
    second.wait(5).text("The title").note_on(1, 50).copyright("(c) Someone").text("Second text").copyright("Later");
    MidiTexts texts = scan(zb::fixtures::midi::file(1, 96, {first, second}));
    EXPECT_EQ(texts.text, "The title");
    EXPECT_EQ(texts.copyright, "(c) Someone");

    MidiTexts none = scan(zb::fixtures::midi::file(0, 96, {first}));
    EXPECT_EQ(none.text, "");
    EXPECT_EQ(none.copyright, "");
}

// Damaged tracks end their own walk; the next track is still read.
TEST(MidiTexts, DamagedTracksStopCleanly)
{
    Track good;
    good.text("Found");
    Bytes good_chunk = good.chunk();
    struct Case {
        const char *name;
        Bytes track_events;
    } const cases[] = {
        {"data byte without a running status", {0x00, 0x3C, 0x40}},
        {"meta length past the track", {0x00, 0xFF, 0x01, 0x7F, 'a'}},
        {"sysex length past the track", {0x00, 0xF0, 0x81, 0x00, 0x01}},
        {"delta of five bytes", {0x81, 0x81, 0x81, 0x81, 0x01, 0x90}},
        {"system message", {0x00, 0xF2, 0x00, 0x00}},
        {"cut in a channel message", {0x00, 0x90, 0x3C}},
    };
    for (const Case &c : cases) {
        Bytes bytes = zb::fixtures::midi::file(1, 96, {});
        bytes[11] = 2;  // two tracks
        zb::fixtures::put_text(bytes, "MTrk");
        zb::fixtures::put_be(bytes, c.track_events.size(), 4);
        bytes.insert(bytes.end(), c.track_events.begin(), c.track_events.end());
        bytes.insert(bytes.end(), good_chunk.begin(), good_chunk.end());
        EXPECT_EQ(scan(bytes).text, "Found") << c.name;
    }

    // A track whose length runs past the file is read as far as it goes.
    Bytes cut = zb::fixtures::midi::file(0, 96, {good});
    cut[18] = 0x7F;
    EXPECT_EQ(scan(cut).text, "Found");
    // No header within the first 18 bytes: nothing.
    Bytes late(19, 'x');
    Bytes after = zb::fixtures::midi::file(0, 96, {good});
    late.insert(late.end(), after.begin(), after.end());
    EXPECT_EQ(scan(late).text, "");
    EXPECT_EQ(scan_texts(nullptr, 0).text, "");
}

// The synthesiser's copy: the header and the tracks alone, the copyright
// events made sequencer-specific, everything else as it was.
TEST(MidiSongBytes, HeaderAndTracksWithoutCopyrightEvents)
{
    Track track;
    track.text("T").copyright("C").note_on(0, 60).wait(10).note_off(0, 60);
    Bytes bytes = zb::fixtures::midi::file(0, 96, {track});
    Bytes junk = {'J', 'u', 'n', 'k', 0, 0, 0, 3, 1, 2, 3};
    Bytes with_junk(bytes.begin(), bytes.begin() + 14);
    with_junk.insert(with_junk.end(), junk.begin(), junk.end());
    with_junk.insert(with_junk.end(), bytes.begin() + 14, bytes.end());

    Bytes expected = bytes;
    // The track body from byte 22: 00 FF 01 01 'T', then 00 FF 02.
    ASSERT_EQ(expected[28], 0xFF);
    ASSERT_EQ(expected[29], 0x02);
    expected[29] = 0x7F;
    EXPECT_EQ(song_of(with_junk), expected);
    EXPECT_TRUE(song_of(junk).empty());
}

// Fault: the seek position was computed in 32 bits. 100000 s are
// 4.41e9 samples.
TEST(MidiArithmetic, SamplePositionsInSixtyFourBits)
{
    EXPECT_EQ(sample_at(100'000'000, 44100), 4'410'000'000u);
    EXPECT_EQ(sample_at(2000, 44100), 88200u);
}

}  // namespace
