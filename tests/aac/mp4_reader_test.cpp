// The MP4 reader over files held in memory: sample placement through the
// sample-to-chunk table, atom layouts, the damaged trees it must survive, and
// the iTunes texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "fixtures/mp4_file.h"
#include "frame/memory.h"
#include "memory_file.h"
#include "mp4_reader.h"
#include "platform/testing.h"

namespace {

using namespace zb::fixtures::mp4;
using zb::fixtures::Bytes;
using zb::fixtures::put_be;
using namespace zb::aac;
using zb::test::MemoryFile;

const Bytes kConfig = {0x12, 0x10};  // AAC LC, 44100 Hz, stereo

struct Opened {
    std::unique_ptr<MemoryFile> file;
    MP4Reader *reader;
    explicit Opened(Bytes bytes) : file(std::make_unique<MemoryFile>(std::move(bytes)))
    {
        reader = mp4reader_open(&file->callbacks);
    }
    ~Opened() { mp4reader_close(reader); }

    // The bytes of a sample, empty when it cannot be read.
    Bytes sample(int32_t track, int32_t index)
    {
        uint8_t *buffer;
        uint32_t length;
        mp4reader_read_sample(reader, track, index, &buffer, &length);
        Bytes out(buffer, buffer + length);
        zb::free_vec(buffer);
        return out;
    }
    std::string tag(const char *name)
    {
        char *value;
        if (!mp4reader_get_tag(reader, name, &value))
            return "<none>";
        std::string out = value;
        zb::free_vec(value);
        return out;
    }
};

// A track of `count` samples whose sizes vary (4 + i % 3 bytes) and whose
// bytes start with the sample's index, stored `per_chunk` to a chunk.
struct MediaTrack {
    Track track;
    Bytes media;
    MediaTrack(uint32_t count, uint32_t per_chunk)
    {
        track.config = kConfig;
        track.stts = {{count, 1024}};
        track.stsc = {{1, per_chunk, 1}};
        for (uint32_t i = 0; i < count; ++i) {
            if (i % per_chunk == 0)
                track.chunk_offsets.push_back(static_cast<uint32_t>(media.size()));
            uint32_t size = 4 + i % 3;
            track.sizes.push_back(size);
            put_be(media, i, 4);
            media.resize(media.size() + size - 4, 0xEE);
        }
    }
};

uint32_t index_of(const Bytes &sample)
{
    return sample.size() < 4 ? UINT32_MAX : uint32_t{sample[0]} << 24 | sample[1] << 16 | sample[2] << 8 | sample[3];
}

TEST(Mp4Reader, SamplesArePlacedThroughTheSampleToChunkTable)
{
    MediaTrack m(3000, 1024);
    for (bool moov_last : {false, true}) {
        Opened o(file({m.track}, m.media, {}, moov_last));
        ASSERT_EQ(mp4reader_track_count(o.reader), 1);
        EXPECT_EQ(mp4reader_sample_count(o.reader, 0), 3000);
        // Sample 2500 lies in chunk 3: its third offset plus samples 2048..2499.
        for (int32_t s : {0, 1, 1023, 1024, 2047, 2048, 2500, 2999})
            EXPECT_EQ(index_of(o.sample(0, s)), static_cast<uint32_t>(s)) << s;
        EXPECT_TRUE(o.sample(0, 3000).empty());
        EXPECT_TRUE(o.sample(0, -1).empty());
        EXPECT_TRUE(o.sample(1, 0).empty());
    }
}

Bytes text(const std::string &s) { return Bytes(s.begin(), s.end()); }

// Whichever allocation fails, in the open or in a copy handed out (a sample,
// the configuration, a text), the open gives NULL (the reader's record) or a
// reader that kept what it could, the copy is NULL, and closing leaves
// nothing behind.
TEST(Mp4Reader, EveryFailedAllocationIsReleased)
{
    namespace hooks = zb::platform::testing;
    MediaTrack m(30, 7);
    Bytes tags =
        udta_meta({join({item(itunes_name("nam"), {text("Title")}), item("----", {text("custom value")}, "mood")})});
    Bytes bytes = file({m.track}, m.media, tags, false);
    size_t before = hooks::outstanding_allocations();
    bool whole = false;
    for (size_t nth = 1; !whole && nth < 200; ++nth) {
        {
            hooks::fail_allocation(nth);
            Opened o(bytes);
            if (nth == 1) {
                EXPECT_EQ(o.reader, nullptr);
            }
            whole = mp4reader_track_count(o.reader) == 1 && mp4reader_sample_count(o.reader, 0) == 30;
            for (int32_t s = 0; s < 30; ++s)
                whole = index_of(o.sample(0, s)) == static_cast<uint32_t>(s) && whole;
            uint8_t *config = nullptr;
            uint32_t length = 0;
            whole = mp4reader_decoder_config(o.reader, 0, &config, &length) == 0 &&
                    Bytes(config, config + length) == kConfig && whole;
            zb::free_vec(config);
            whole = o.tag("title") == "Title" && o.tag("mood") == "custom value" && whole;
            hooks::fail_allocation(0);
        }
        EXPECT_EQ(hooks::outstanding_allocations(), before) << nth;
    }
    EXPECT_TRUE(whole);
}

TEST(Mp4Reader, ChunksOfChangingLengthAndConstantSizes)
{
    Track t;
    t.config = kConfig;
    t.stts = {{10, 1024}};
    t.stsc = {{1, 3, 1}, {3, 2, 1}};  // chunks 1-2 hold 3 samples, chunks 3-4 hold 2
    t.constant_size = 4;
    Bytes media;
    for (uint32_t i = 0; i < 10; ++i) {
        if (i == 0 || i == 3 || i == 6 || i == 8) {
            media.resize(media.size() + 7, 0);  // gaps between chunks
            t.chunk_offsets.push_back(static_cast<uint32_t>(media.size()));
        }
        put_be(media, i, 4);
    }
    Opened o(file({t}, media));
    for (int32_t s = 0; s < 10; ++s)
        EXPECT_EQ(index_of(o.sample(0, s)), static_cast<uint32_t>(s)) << s;
}

TEST(Mp4Reader, TimesConfigurationsAndTrackOrder)
{
    Track video;  // no sample entry: no configuration
    video.timescale = 600;
    video.duration = 6000;
    Track audio;
    audio.config = kConfig;
    audio.mdhd_version = 1;
    audio.timescale = 48000;
    audio.duration = 48000ull * 100000;  // beyond 32 bits
    audio.avg_bitrate = 96000;
    Track unknown_length;
    unknown_length.duration = 0xFFFFFFFF;
    Opened o(file({video, audio, unknown_length}, Bytes(16, 0)));
    ASSERT_EQ(mp4reader_track_count(o.reader), 3);
    EXPECT_EQ(mp4reader_timescale(o.reader, 0), 600u);
    EXPECT_EQ(mp4reader_track_duration(o.reader, 0), 6000u);
    EXPECT_EQ(mp4reader_track_duration(o.reader, 1), 48000ull * 100000);
    EXPECT_EQ(mp4reader_avg_bitrate(o.reader, 1), 96000u);
    EXPECT_EQ(mp4reader_track_duration(o.reader, 2), UINT64_MAX);

    uint8_t *config;
    uint32_t length;
    EXPECT_EQ(mp4reader_decoder_config(o.reader, 0, &config, &length), 0);
    EXPECT_EQ(config, nullptr);
    EXPECT_EQ(mp4reader_decoder_config(o.reader, 1, &config, &length), 0);
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(Bytes(config, config + length), kConfig);
    zb::free_vec(config);
    EXPECT_EQ(mp4reader_decoder_config(o.reader, 3, &config, &length), 1);
    EXPECT_EQ(config, nullptr);
}

TEST(Mp4Reader, WideMediaAtomAndASecondTimeTable)
{
    MediaTrack m(20, 5);
    // A leaf after the trak still belongs to the latest track: a second
    // time table there is ignored.
    Bytes second_stts = full_atom("stts", 0, Bytes{0, 0, 0, 1, 0, 0, 0, 99, 0, 0, 4, 0});
    Bytes ftyp = atom("ftyp", Bytes{'M', '4', 'A', ' ', 0, 0, 0, 0});
    auto moov = [&] { return atom("moov", join({trak(m.track), second_stts})); };
    auto media_start = static_cast<uint32_t>(ftyp.size() + moov().size() + 16);
    for (uint32_t &offset : m.track.chunk_offsets)
        offset += media_start;
    Opened o(join({ftyp, moov(), atom64("mdat", m.media)}));
    EXPECT_EQ(mp4reader_sample_count(o.reader, 0), 20);
    EXPECT_EQ(index_of(o.sample(0, 19)), 19u);
}

TEST(Mp4Reader, SampleAtTimeFindsTheSamplePlayingThenAndItsStart)
{
    Track t;
    t.config = kConfig;
    t.stts = {{10, 1024}, {5, 2048}};
    Opened o(file({t}, {}));
    constexpr uint64_t kEnd = 10240 + 2048 * 5;
    const struct {
        uint64_t time;
        int32_t sample;
        uint64_t start;
    } rows[] = {{0, 0, 0},
                {1, 0, 0},
                {1023, 0, 0},
                {1024, 1, 1024},
                {10239, 9, 9216},
                {10240, 10, 10240},
                {10240 + 2047, 10, 10240},
                {10240 + 2048, 11, 10240 + 2048},
                {kEnd - 1, 14, kEnd - 2048},
                {kEnd, 15, kEnd},
                {1u << 30, 15, kEnd}};
    for (const auto &row : rows) {
        uint64_t start;
        EXPECT_EQ(mp4reader_sample_at(o.reader, 0, row.time, &start), row.sample) << row.time;
        EXPECT_EQ(start, row.start) << row.time;
    }
}

// Fault: sizes and counts from the file were trusted: a size below its
// header walked backwards, tables were allocated from any count, and leaves
// before the first track wrote to a missing one.
TEST(Mp4Reader, DamagedTreesAreReadSafely)
{
    MediaTrack m(8, 4);
    Bytes good_trak = trak(m.track);
    Bytes stsz_first = full_atom("stsz", 0, Bytes{0, 0, 0, 4, 0, 0, 0, 9});
    Bytes small = {0, 0, 0, 4, 'f', 'r', 'e', 'e'};             // size below its header
    Bytes huge = {0x7F, 0xFF, 0xFF, 0xF0, 'u', 'd', 't', 'a'};  // past its parent
    Bytes negative = {0x80, 0, 0, 0, 'm', 'o', 'o', 'v'};       // 2 GiB and more
    Bytes big_count = full_atom("stts", 0, Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 4, 0});
    Bytes deep = atom("udta", {});
    for (int i = 0; i < 200; ++i)
        deep = atom("udta", deep);
    const struct {
        const char *what;
        Bytes bytes;
    } cases[] = {
        {"size below header", join({small, atom("moov", good_trak)})},
        {"size past parent", atom("moov", join({huge, good_trak}))},
        {"size of 2 GiB", join({negative, good_trak})},
        {"leaf before any track", atom("moov", join({stsz_first, big_count}))},
        {"table count beyond its atom",
         atom("moov", atom("trak", atom("mdia", atom("minf", atom("stbl", big_count)))))},
        {"deep nesting", atom("moov", deep)},
        {"cut inside a header", Bytes{0, 0, 0}},
        {"empty", Bytes{}},
    };
    for (const auto &c : cases) {
        Opened o(c.bytes);
        ASSERT_NE(o.reader, nullptr) << c.what;
        for (int32_t t = 0; t < mp4reader_track_count(o.reader); ++t)
            for (int32_t s = 0; s < 10; ++s)
                o.sample(t, s);  // must stay inside the file and the tables
    }
}

TEST(Mp4Reader, BadTablesAndDescriptorsLeaveNothingUsable)
{
    MediaTrack falling(8, 4);
    falling.track.stsc = {{2, 4, 1}, {1, 4, 1}};  // first chunks must rise
    Opened a(file({falling.track}, falling.media));
    EXPECT_TRUE(a.sample(0, 0).empty());

    MediaTrack zero_chunk(8, 4);
    zero_chunk.track.stsc = {{0, 4, 1}};
    Opened b(file({zero_chunk.track}, zero_chunk.media));
    EXPECT_TRUE(b.sample(0, 0).empty());

    MediaTrack too_big(2, 2);
    too_big.track.sizes = {2u << 20, 4};
    Opened c(file({too_big.track}, too_big.media));
    EXPECT_TRUE(c.sample(0, 0).empty());

    // A cut file: the last sample runs past the end.
    MediaTrack cut(8, 8);
    Bytes bytes = file({cut.track}, cut.media);
    bytes.resize(bytes.size() - 2);
    Opened d(bytes);
    EXPECT_EQ(index_of(d.sample(0, 6)), 6u);
    EXPECT_TRUE(d.sample(0, 7).empty());

    // A configuration descriptor longer than its atom.
    Track t;
    t.config = Bytes(40, 0x12);
    Bytes f = file({t}, {});
    auto at = std::search(f.begin(), f.end(), t.config.begin(), t.config.end());
    ASSERT_NE(at, f.end());
    at[-1] = 0x7F;  // the length byte before the configuration
    Opened e(f);
    uint8_t *config;
    uint32_t length;
    EXPECT_EQ(mp4reader_decoder_config(e.reader, 0, &config, &length), 0);
    EXPECT_EQ(config, nullptr);
}

Bytes number16(uint16_t v, size_t extra = 0)
{
    Bytes out;
    put_be(out, v, 2);
    out.resize(out.size() + extra, 0);
    return out;
}
Bytes pair(uint16_t number, uint16_t total)
{
    Bytes out;
    for (uint16_t v : {uint16_t{0}, number, total, uint16_t{0}})
        put_be(out, v, 2);
    return out;
}

TEST(ITunesTags, ItemsBecomeNamedTexts)
{
    Bytes items = join({
        item(itunes_name("nam"), {text("First"), text("Second")}),
        item(itunes_name("gen"), {text("Text genre")}),
        item("gnre", {number16(1)}),
        item("tmpo", {number16(95)}),
        item("trkn", {pair(3, 12), pair(9, 9)}),
        item("disk", {pair(1, 0)}),
        item("----", {text("custom value")}, "mood"),
        item("xxxx", {text("nameless")}),
        item("covr", {Bytes{'J', 'F', 0, 'I'}}),
    });
    Opened o(file({}, {}, udta_meta({items})));
    EXPECT_EQ(o.tag("title"), "Second");
    EXPECT_EQ(o.tag("GENRE"), "Text genre");  // the first of the two
    EXPECT_EQ(o.tag("tempo"), "00095 BPM");
    EXPECT_EQ(o.tag("track"), "3");
    EXPECT_EQ(o.tag("totaltracks"), "12");
    EXPECT_EQ(o.tag("disc"), "1");
    EXPECT_EQ(o.tag("totaldiscs"), "<none>");
    EXPECT_EQ(o.tag("mood"), "custom value");
    EXPECT_EQ(o.tag("unknown"), "nameless");
    EXPECT_EQ(o.tag("cover"), "JF");
}

TEST(ITunesTags, GenreNumbersMapToTheNameTable)
{
    const struct {
        uint16_t value;
        const char *genre;
    } rows[] = {{1, "Blues"}, {13, "Other"}, {148, "Synthpop"}, {0, "<none>"}, {149, "<none>"}};
    for (const auto &row : rows) {
        Opened o(file({}, {}, udta_meta({item("gnre", {number16(row.value)})})));
        EXPECT_EQ(o.tag("genre"), row.genre) << row.value;
    }
}

// Fault: a child size below its header made a negative length and a heap
// overflow; such children are stepped over.
TEST(ITunesTags, ChildrenSmallerThanTheirHeaderAreSkipped)
{
    Bytes broken_data = {0, 0, 0, 6, 'd', 'a', 't', 'a', 0, 0};
    Bytes broken_name = {0, 0, 0, 9, 'n', 'a', 'm', 'e', 0, 0, 0, 0};
    Bytes items =
        join({atom(itunes_name("ART"), broken_data), atom("----", broken_name),
              item(itunes_name("alb"), {text("Album")}), item("gnre", {Bytes{0}}), item("trkn", {Bytes{0, 1}})});
    Opened o(file({}, {}, udta_meta({items})));
    EXPECT_EQ(o.tag("artist"), "<none>");
    EXPECT_EQ(o.tag("album"), "Album");
    EXPECT_EQ(o.tag("genre"), "<none>");
    EXPECT_EQ(o.tag("track"), "<none>");
}

}  // namespace
