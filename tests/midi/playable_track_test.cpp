// The tracks the synthesiser is handed: whole events up to the first damaged
// one, then an End-of-Track event; songs of no whole event are refused.
#include <gtest/gtest.h>

#include "fixtures/midi_file.h"
#include "playable_track.h"
#include "song_bytes.h"
#include "support/exact_image.h"

namespace {

using zb::fixtures::Bytes;
using zb::midi::playable_track;
using zb::midi::PlayableTrack;
namespace midi = zb::fixtures::midi;

const Bytes kEndOfTrack = {0x00, 0xFF, 0x2F, 0x00};

Bytes ended(Bytes events)
{
    events.insert(events.end(), kEndOfTrack.begin(), kEndOfTrack.end());
    return events;
}

PlayableTrack rebuilt(const Bytes &body)
{
    zb::test::ExactImage image(body);
    return playable_track(image.data(), image.size());
}

std::vector<uint8_t> song_of(const Bytes &bytes)
{
    zb::test::ExactImage image(bytes);
    return zb::midi::song_bytes(image.data(), image.size());
}

TEST(PlayableTrack, CutAtTheFirstDamagedEvent)
{
    for (const midi::DamagedTrack &track : midi::damaged_tracks()) {
        PlayableTrack playable = rebuilt(track.body);
        Bytes whole(track.body.begin(), track.body.begin() + static_cast<long>(track.whole_bytes));
        EXPECT_EQ(playable.body, ended(whole)) << track.name;
        EXPECT_EQ(playable.events_kept, track.whole_events) << track.name;
    }
}

TEST(PlayableTrack, WholeTracksKeptAsTheyAre)
{
    // Running status across a meta event, as files are written; the
    // track's own End-of-Track event and its delta time are kept, what
    // follows it is not part of the track.
    const Bytes across_meta = {0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x01, 0x01, 'a', 0x60, 0x3C, 0x00};
    PlayableTrack playable = rebuilt(ended(across_meta));
    EXPECT_EQ(playable.body, ended(across_meta));
    EXPECT_EQ(playable.events_kept, 4u);

    Bytes late_end = across_meta;
    late_end.insert(late_end.end(), {0x83, 0x60, 0xFF, 0x2F, 0x00});
    Bytes after_end = late_end;
    after_end.insert(after_end.end(), {0x00, 0x90, 0x3C, 0x40});
    EXPECT_EQ(rebuilt(after_end).body, late_end);

    // A track of no event at all, and a track whose body is its end alone.
    EXPECT_EQ(rebuilt({}).body, kEndOfTrack);
    EXPECT_EQ(rebuilt({}).events_kept, 0u);
    EXPECT_EQ(rebuilt(kEndOfTrack).events_kept, 1u);
}

// Fault: the synthesiser read past the 60 bytes it was handed for this file
// (its track of 38 bytes, 0xF5 then 0xFF, taken whole) and crashed inside
// its open. No event of it parses: the song is refused.
TEST(MidiSongBytes, TrackDamagedFromItsStartIsRefused)
{
    Bytes file = midi::overrunning_track_file();
    ASSERT_EQ(file.size(), 126u);
    EXPECT_TRUE(song_of(file).empty());
}

// A damaged track among good ones, and a track chunk cut by the end of the
// file inside its End-of-Track event: the header as it was, every track in
// its playable part.
TEST(MidiSongBytes, EachTrackInItsPlayablePart)
{
    auto chunk = [](const Bytes &body) {
        Bytes out;
        zb::fixtures::put_text(out, "MTrk");
        zb::fixtures::put_be(out, body.size(), 4);
        out.insert(out.end(), body.begin(), body.end());
        return out;
    };
    midi::Track good;
    good.note_on(0, 60).wait(96).note_off(0, 60);
    const Bytes good_chunk = good.chunk();
    const midi::DamagedTrack damaged = midi::damaged_tracks().front();
    const Bytes header = zb::fixtures::midi::file(1, 96, {good, good, good});
    Bytes bytes(header.begin(), header.begin() + 14);
    Bytes expected = bytes;
    for (const Bytes &part : {good_chunk, chunk(damaged.body), Bytes(good_chunk.begin(), good_chunk.end() - 2)})
        bytes.insert(bytes.end(), part.begin(), part.end());
    Bytes playable_damaged = chunk(ended(Bytes(damaged.body.begin(), damaged.body.begin() + 11)));
    for (const Bytes &part : {good_chunk, playable_damaged, good_chunk})
        expected.insert(expected.end(), part.begin(), part.end());
    ASSERT_EQ(damaged.whole_bytes, 11u);
    EXPECT_EQ(song_of(bytes), expected);
}

}  // namespace
