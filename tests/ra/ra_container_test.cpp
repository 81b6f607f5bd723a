// The container reader over file images in memory: stream headers, the
// RealMedia chunk walk and its choice of stream, the packets of a slice, and
// every header it must refuse rather than read past.
#include <gtest/gtest.h>

#include <memory>

#include "fixtures/ra_file.h"
#include "memory_source.h"
#include "ra_container.h"
#include "support/exact_image.h"

namespace {

using zb::fixtures::Bytes;
using zb::ra::Codec;
using zb::ra::ContainerReader;
using zb::ra::StreamHeader;
namespace rafile = zb::fixtures::ra;

struct Opened {
    StreamHeader header;
    std::unique_ptr<zb::test::MemorySource> memory;
    std::unique_ptr<ContainerReader> reader;
};

Opened open_image(const Bytes &bytes)
{
    Opened o;
    o.memory = std::make_unique<zb::test::MemorySource>(bytes);
    o.reader = std::make_unique<ContainerReader>(o.memory->source());
    std::vector<uint8_t> scratch(zb::ra::kHeaderBufferBytes);
    o.header = o.reader->read_header(scratch.data());
    return o;
}

// Every slice of `size` bytes until the reader gives 0.
std::vector<Bytes> slices(ContainerReader &reader, uint32_t size)
{
    std::vector<Bytes> out;
    for (int guard = 0; guard < 1000; ++guard) {
        Bytes slice(size, 0xAA);
        uint32_t n = reader.read_packets(slice.data(), size);
        if (n == 0)
            break;
        for (uint32_t i = n; i < size; ++i)
            EXPECT_EQ(slice[i], 0) << "byte " << i << " behind the data is cleared";
        slice.resize(n);
        out.push_back(slice);
    }
    return out;
}

Bytes ramp(size_t count, uint8_t start = 0)
{
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>(start + i);
    return bytes;
}

rafile::StreamHeader v4(const std::string &fourcc, uint32_t frame_size, uint32_t rate = 8000, uint32_t channels = 1)
{
    return {.version = 4, .channels = channels, .frame_size = frame_size, .rate = rate, .fourcc = fourcc};
}

TEST(RaStreamHeader, VersionsAndFourCCs)
{
    struct Case {
        const char *what;
        Bytes header;
        Codec codec;
        uint32_t rate, channels, frame_size;
    } const cases[] = {
        {"version 3", rafile::stream_header({.channels = 1, .frame_size = 20}), Codec::Ra144, 8000, 1, 20},
        {"lpcJ", rafile::stream_header(v4("lpcJ", 0, 8000, 1)), Codec::Ra144, 8000, 1, 0},
        {"28_8", rafile::stream_header(v4("28_8", 38, 8000, 1)), Codec::Ra288, 8000, 1, 38},
        {"dnet", rafile::stream_header(v4("dnet", 835, 44100, 2)), Codec::Dnet, 44100, 2, 835},
        {"another FourCC", rafile::stream_header(v4("cook", 600)), Codec::None, 0, 0, 0},
        {"version 5", rafile::stream_header({.version = 5}), Codec::None, 0, 0, 0},
    };
    for (const Case &c : cases) {
        zb::test::ExactImage header(c.header);
        StreamHeader h = zb::ra::parse_stream_header(header.data(), header.size());
        EXPECT_EQ(h.codec, c.codec) << c.what;
        EXPECT_EQ(h.rate, c.rate) << c.what;
        EXPECT_EQ(h.channels, c.channels) << c.what;
        EXPECT_EQ(h.frame_size, c.frame_size) << c.what;
    }
    // Fault: the fields were read whatever the header's length.
    Bytes full = rafile::stream_header(v4("dnet", 835));
    for (size_t cut = 0; cut < full.size(); ++cut) {
        Bytes head(full.begin(), full.begin() + cut);
        zb::test::ExactImage exact(head);
        EXPECT_EQ(zb::ra::parse_stream_header(exact.data(), exact.size()).codec, Codec::None) << cut;
    }
}

TEST(RaContainer, BareFilesPlayTheirDataFromBehindTheHeader)
{
    Bytes data = ramp(100);
    for (const rafile::StreamHeader &h : {rafile::StreamHeader{}, v4("28_8", 38)}) {
        Opened o = open_image(rafile::bare_file(h, data));
        EXPECT_NE(o.header.codec, Codec::None);
        EXPECT_FALSE(o.reader->realmedia());
        EXPECT_EQ(slices(*o.reader, 64),
                  (std::vector<Bytes>{Bytes(data.begin(), data.begin() + 64), Bytes(data.begin() + 64, data.end())}));
    }
}

TEST(RaContainer, TheFirstPlayableStreamWinsAndOthersAreDropped)
{
    rafile::RealMedia file;
    file.streams = {{.number = 3, .type_specific = rafile::stream_header(v4("cook", 600))},
                    {.number = 5, .type_specific = Bytes{'v', 'i', 'd', 'o'}, .mime = "video/x-pn-realvideo"},
                    {.number = 7, .type_specific = rafile::stream_header(v4("28_8", 38))},
                    {.number = 9, .type_specific = rafile::stream_header({})}};
    for (uint16_t stream : {3, 7, 9, 7, 5, 7})
        file.packets.push_back({stream, ramp(38, static_cast<uint8_t>(stream))});
    Opened o = open_image(rafile::realmedia_file(file));
    EXPECT_EQ(o.header.codec, Codec::Ra288);
    EXPECT_EQ(o.reader->stream(), 7);
    EXPECT_EQ(o.reader->packets_left(), 6u);
    Bytes expected = rafile::joined({ramp(38, 7), ramp(38, 7), ramp(38, 7)});
    EXPECT_EQ(slices(*o.reader, 2736), std::vector<Bytes>{expected});
}

// A file with no stream it plays names the codec of its first audio stream,
// for the plug-in to say why it refuses the file; one it plays names none.
TEST(RaContainer, NothingPlayableNamesTheFirstOtherCodec)
{
    rafile::RealMedia file;
    file.streams = {{.number = 5, .type_specific = Bytes{'v', 'i', 'd', 'o'}, .mime = "video/x-pn-realvideo"},
                    {.number = 3, .type_specific = rafile::stream_header(v4("cook", 600))},
                    {.number = 4, .type_specific = rafile::stream_header(v4("sipr", 600))}};
    file.packets.push_back({3, ramp(38)});
    EXPECT_STREQ(open_image(rafile::realmedia_file(file)).header.unplayed_fourcc, "cook");
    EXPECT_STREQ(open_image(rafile::bare_file(v4("atrc", 600), ramp(64))).header.unplayed_fourcc, "atrc");
    // Fault: a version-5 header (as "cook" files carry) named no codec.
    rafile::RealMedia v5;
    v5.streams = {{.number = 1, .type_specific = rafile::stream_header({.version = 5, .fourcc = "cook"})}};
    v5.packets.push_back({1, ramp(38)});
    EXPECT_STREQ(open_image(rafile::realmedia_file(v5)).header.unplayed_fourcc, "cook");
    file.streams.push_back({.number = 7, .type_specific = rafile::stream_header(v4("28_8", 38))});
    Opened o = open_image(rafile::realmedia_file(file));
    EXPECT_EQ(o.header.codec, Codec::Ra288);
    EXPECT_STREQ(o.header.unplayed_fourcc, "");
}

TEST(RaContainer, AChunkAboveTheBufferIsPassedOverUnexamined)
{
    // A playable "MDPR" of 3000 bytes is skipped in pieces; the next is used.
    rafile::MediaStream big{.number = 1, .type_specific = rafile::stream_header(v4("28_8", 38))};
    Bytes big_chunk = rafile::media_properties(big);
    big.type_specific.resize(big.type_specific.size() + 3000 - big_chunk.size());
    big_chunk = rafile::media_properties(big);
    ASSERT_EQ(big_chunk.size(), 3000u);
    rafile::RealMedia file;
    file.chunks_before_data = {big_chunk,
                               rafile::media_properties({.number = 2, .type_specific = rafile::stream_header({})})};
    file.packets = {{1, ramp(20)}, {2, ramp(20, 50)}};
    Opened o = open_image(rafile::realmedia_file(file));
    EXPECT_EQ(o.header.codec, Codec::Ra144);
    EXPECT_EQ(o.reader->stream(), 2);
    EXPECT_EQ(slices(*o.reader, 1440), std::vector<Bytes>{ramp(20, 50)});
}

// Fault: a packet too big for the rest of the slice was dropped, and so was
// every later packet until one fitted the hole: a 44100 Hz AC-3 stream, whose
// frames are a word longer than its header says, lost all but one slice.
TEST(RaContainer, PacketsAreNeverSplit)
{
    rafile::RealMedia file;
    file.streams = {{.number = 0, .type_specific = rafile::stream_header({})}};
    // 20 + 20 fill 40 of 50 bytes; the next 20 do not fit and start the next
    // slice; 60 bytes fit no slice and are dropped.
    file.packets = {{0, ramp(20, 0)}, {0, ramp(20, 20)}, {0, ramp(20, 40)}, {0, ramp(60, 100)}, {0, ramp(30, 200)}};
    Opened o = open_image(rafile::realmedia_file(file));
    ASSERT_EQ(o.header.codec, Codec::Ra144);
    EXPECT_EQ(slices(*o.reader, 50), (std::vector<Bytes>{ramp(40, 0), rafile::joined({ramp(20, 40), ramp(30, 200)})}));
}

// Fault: the 12-byte packet header was read into the slice at the fill
// position, past the end of the buffer when the slice was nearly full.
TEST(RaContainer, PacketHeadersStayOutOfTheSlice)
{
    rafile::RealMedia file;
    file.streams = {{.number = 0, .type_specific = rafile::stream_header({})}};
    file.packets = {{0, ramp(20)}, {1, ramp(20)}, {0, ramp(4, 90)}};
    Opened o = open_image(rafile::realmedia_file(file));
    // Exactly 25 bytes on the heap: a header written at byte 20 would run 7
    // bytes past the end, which the address sanitizer reports.
    auto slice = std::make_unique<uint8_t[]>(25);
    EXPECT_EQ(o.reader->read_packets(slice.get(), 25), 24u);
    EXPECT_EQ(Bytes(slice.get(), slice.get() + 24), rafile::joined({ramp(20), ramp(4, 90)}));
}

// Fault: a bad or cut packet dropped the packets already in the slice.
TEST(RaContainer, ABadOrCutPacketEndsTheStreamAfterTheSliceBeforeIt)
{
    rafile::RealMedia file;
    file.streams = {{.number = 0, .type_specific = rafile::stream_header({})}};
    file.packets = {{0, ramp(20)}, {0, ramp(20, 20)}, {0, ramp(20, 40), 1}, {0, ramp(20, 60)}};
    Opened bad_version = open_image(rafile::realmedia_file(file));
    EXPECT_EQ(slices(*bad_version.reader, 1440), std::vector<Bytes>{ramp(40)});

    file.packets[2].version = 0;
    Bytes cut = rafile::realmedia_file(file);
    cut.resize(cut.size() - 30);  // the last packet's payload is cut
    Opened truncated = open_image(cut);
    EXPECT_EQ(slices(*truncated.reader, 1440), std::vector<Bytes>{ramp(60)});

    // A packet whose length does not cover its own header.
    Bytes short_length = rafile::realmedia_file(file);
    size_t first_packet = short_length.size() - 4 * 32;
    short_length[first_packet + 32 + 3] = 11;
    Opened shorter = open_image(short_length);
    EXPECT_EQ(slices(*shorter.reader, 1440), std::vector<Bytes>{ramp(20)});
}

Bytes valid_realmedia()
{
    rafile::RealMedia file;
    file.streams = {{.number = 0, .type_specific = rafile::stream_header(v4("dnet", 835, 44100, 2))}};
    file.packets = {{0, ramp(20)}};
    return rafile::realmedia_file(file);
}

// Fault: header and chunk sizes were trusted, and read beyond the buffer.
TEST(RaContainer, RefusesHeadersItCannotHold)
{
    Bytes rm = valid_realmedia();
    const size_t mdpr = 18;  // behind the ".RMF" chunk
    auto with = [&](const Bytes &base, size_t at, std::initializer_list<uint8_t> values) {
        Bytes b = base;
        b.resize(std::max(b.size(), size_t{4000}), 0);
        std::copy(values.begin(), values.end(), b.begin() + at);
        return b;
    };
    Bytes bare_v4 = rafile::bare_file(v4("dnet", 835), ramp(100));
    Bytes bare_v3 = rafile::bare_file({}, ramp(100));
    struct Case {
        const char *what;
        Bytes file;
    } const cases[] = {
        {"first byte", with(rm, 0, {'x'})},
        {".RMF above the buffer", with(rm, 4, {0, 0, 0x0B, 0xB8})},
        {".RMF below its fields", with(rm, 4, {0, 0, 0, 12})},
        {".RMF object version", with(rm, 8, {0, 1})},
        {"header count 0", with(rm, 14, {0, 0, 0, 0})},
        {"header count negative", with(rm, 14, {0x80, 0, 0, 0})},
        {"chunk smaller than its header", with(rm, mdpr + 4, {0, 0, 0, 9})},
        {"MDPR object version", with(rm, mdpr + 8, {0, 1})},
        {"name past the chunk", with(rm, mdpr + 40, {255})},
        {"MIME past the chunk", with(rm, mdpr + 41 + 12, {255})},
        {"no DATA within the count", with(rm, 14, {0, 0, 0, 1})},
        {"version-4 header above the buffer", with(bare_v4, 18, {0, 0, 0x0B, 0xB8})},
        {"version-4 header size below its fixed part", with(bare_v4, 18, {0, 0, 0, 2})},
        {"version-4 interleaver past the header", with(bare_v4, 56, {200})},
        {"version-3 header of 256 bytes", with(bare_v3, 6, {1, 0})},
        {"version-3 header too short for its fields", with(bare_v3, 6, {0, 4})},
        {"version 2", with(bare_v3, 5, {2})},
    };
    for (const Case &c : cases)
        EXPECT_EQ(open_image(c.file).header.codec, Codec::None) << c.what;
}

// Fault: a file that ended inside its header, or before "DATA", opened.
TEST(RaContainer, AFileEndingInsideItsHeaderIsRefused)
{
    Bytes rm = valid_realmedia();
    size_t header_end = rm.size() - 32;  // the one packet
    ASSERT_NE(open_image(rm).header.codec, Codec::None);
    for (size_t cut = 0; cut < header_end; ++cut)
        EXPECT_EQ(open_image(Bytes(rm.begin(), rm.begin() + cut)).header.codec, Codec::None) << cut;
    Bytes bare = rafile::bare_file(v4("28_8", 38), {});
    for (size_t cut = 0; cut < bare.size(); ++cut)
        EXPECT_EQ(open_image(Bytes(bare.begin(), bare.begin() + cut)).header.codec, Codec::None) << cut;
}

}  // namespace
