// The ID3 reader: texts from ID3v1 and ID3v2 (2.3, 2.4 with synch-safe
// frame sizes, footer, 2.2 skipped), where the audio begins, and tags that
// are cut, oversized or unreadable.
#include <gtest/gtest.h>

#include <memory>

#include "fixtures/tta_file.h"
#include "frame/library.h"
#include "platform/platform.h"
#include "platform/testing.h"
#include "tta_file.h"
#include "tta_support.h"

namespace {

namespace fx = zb::fixtures::tta;
using zb::fixtures::Bytes;
using zb::tta::tta_file_info;

Bytes operator+(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<int32_t> &audio_source()
{
    static const std::vector<int32_t> source = zb::test::tta::signal(3000, 1, 16);
    return source;
}

Bytes audio() { return fx::encode(audio_source(), {.rate = 16000, .channels = 1}).bytes; }

class Id3Reader : public ::testing::Test {
protected:
    void SetUp() override { IExec = zb::platform::exec(); }
    void TearDown() override { zb::platform::testing::reset(); }

    // Opens `bytes` as a file; the decoded audio must be the source whenever
    // the open succeeds, which shows that the audio offset was right.
    tta_file_info &open(const Bytes &bytes, bool expect_open = true)
    {
        std::string path = zb::test::tta::write("x.tta", bytes);
        int result = zb::tta::tta_open_file(path.c_str(), *info_);
        EXPECT_EQ(result == 0, expect_open);
        zb::tta::tta_close_file(*info_);
        if (result == 0) {
            EXPECT_EQ(zb::test::tta::decode(path).values, audio_source());
        }
        return *info_;
    }

    std::unique_ptr<tta_file_info> info_ = std::make_unique<tta_file_info>();
};

TEST_F(Id3Reader, Id3v1Block)
{
    struct Case {
        uint8_t track, genre;
        const char *track_text, *genre_text;
    } const cases[] = {
        {7, 17, "07", "Rock"},
        {0, 0, "00", ""},
        {12, 147, "12", "Synthpop"},
        {3, 148, "03", "Other"},
        // Fault: track 100 and above overflowed the two-digit field.
        {123, 255, "12", "Other"},
    };
    for (const Case &c : cases) {
        fx::Id3v1 tag{.title = "Title  ",
                      .artist = "Artist",
                      .album = "Album",
                      .year = "1999",
                      .comment = "Comment",
                      .track = c.track,
                      .genre = c.genre};
        tta_file_info &info = open(audio() + fx::id3v1(tag));
        EXPECT_STREQ(info.tag_title, "Title  ");  // trailing spaces kept
        EXPECT_STREQ(info.tag_artist, "Artist");
        EXPECT_STREQ(info.tag_album, "Album");
        EXPECT_STREQ(info.tag_year, "1999");
        EXPECT_STREQ(info.tag_comment, "Comment");
        EXPECT_STREQ(info.tag_track, c.track_text);
        EXPECT_STREQ(info.tag_genre, c.genre_text) << int{c.genre};
        EXPECT_EQ(info.tag_found, 1);
    }
    // 30 characters fill the title field to its end.
    std::string thirty(30, 'x');
    EXPECT_STREQ(open(audio() + fx::id3v1({.title = thirty})).tag_title, thirty.c_str());
}

TEST_F(Id3Reader, Id3v2FramesWinOverId3v1AndGiveTheAudioOffset)
{
    std::string long_title(200, 't');  // a size whose synch-safe form differs from the plain one
    struct Case {
        uint32_t major;
        uint8_t flags;
    } const cases[] = {{3, 0}, {4, 0}, {4, 0x10}, {3, 0x10}};
    for (const Case &c : cases) {
        Bytes tag = fx::id3v2_tag({fx::id3v2_frame("TIT2", fx::id3v2_text(long_title), c.major),
                                   fx::id3v2_frame("TPE1", fx::id3v2_text("Artist 2", 3), c.major),
                                   fx::id3v2_frame("TRCK", fx::id3v2_text("12/15"), c.major),
                                   fx::id3v2_frame("TYER", fx::id3v2_text("20071"), c.major),
                                   fx::id3v2_frame("TCON", fx::id3v2_text("(17)"), c.major),
                                   fx::id3v2_frame("COMM", fx::id3v2_comment("", "Said"), c.major)},
                                  c.major, c.flags, 17);
        tta_file_info &info = open(tag + audio() + fx::id3v1({.title = "v1", .album = "Album 1"}));
        SCOPED_TRACE(testing::Message() << "2." << c.major << " flags " << int{c.flags});
        EXPECT_EQ(info.tag_title, long_title);
        EXPECT_STREQ(info.tag_artist, "Artist 2");
        EXPECT_STREQ(info.tag_album, "Album 1");
        EXPECT_STREQ(info.tag_track, "12");
        EXPECT_STREQ(info.tag_year, "2007");
        EXPECT_STREQ(info.tag_genre, "(17)");
        EXPECT_STREQ(info.tag_comment, "Said");
        EXPECT_EQ(info.tag_found, 3);
        EXPECT_EQ(info.audio_offset, tag.size());
        EXPECT_EQ(info.id3v2_length, tag.size());
    }
}

TEST_F(Id3Reader, FramesPassedOver)
{
    std::vector<Bytes> frames = {
        fx::id3v2_frame("TIT2", fx::id3v2_text("wide", 1)),          // UTF-16
        fx::id3v2_frame("TPE1", fx::id3v2_text("packed"), 3, 0x08),  // compressed
        fx::id3v2_frame("TXXX", fx::id3v2_text("other")),            // not read
        fx::id3v2_frame("COMM", fx::id3v2_comment("Desc", "Text")),  // the description shows
        fx::id3v2_frame("TALB", fx::id3v2_text("Album")),
    };
    tta_file_info &info = open(fx::id3v2_tag(frames) + audio());
    EXPECT_STREQ(info.tag_title, "");
    EXPECT_STREQ(info.tag_artist, "");
    EXPECT_STREQ(info.tag_comment, "Desc");
    EXPECT_STREQ(info.tag_album, "Album");

    // Unsynchronised, experimental and 2.2 tags are skipped unread.
    for (auto [major, flags] : {std::pair{2u, 0}, {3u, 0x80}, {3u, 0x20}}) {
        Bytes tag =
            fx::id3v2_tag({fx::id3v2_frame("TIT2", fx::id3v2_text("Title"))}, major, static_cast<uint8_t>(flags));
        tta_file_info &skipped = open(tag + audio());
        EXPECT_STREQ(skipped.tag_title, "");
        EXPECT_EQ(skipped.tag_found, 0);
        EXPECT_EQ(skipped.audio_offset, tag.size());
    }
}

// Fault: a frame whose size reached past the body was read past it.
TEST_F(Id3Reader, FrameReachingPastTheBodyEndsTheWalk)
{
    Bytes title = fx::id3v2_frame("TIT2", fx::id3v2_text("Kept"));
    Bytes album = fx::id3v2_frame("TALB", fx::id3v2_text("Too long"));
    album[7] = 200;  // size 200 in a body that holds far less
    tta_file_info &info = open(fx::id3v2_tag({title, album}) + audio());
    EXPECT_STREQ(info.tag_title, "Kept");
    EXPECT_STREQ(info.tag_album, "");
}

TEST_F(Id3Reader, TagsThatFailTheOpen)
{
    // Bit 7 of the first size byte.
    Bytes tag = fx::id3v2_tag({});
    tag[6] = 0x80;
    open(tag + audio(), false);
    EXPECT_EQ(info_->error_state, zb::tta::TTA_ERR_FILE);

    // Fault: the body was allocated at the size the tag claims, whatever the
    // file held. Here it claims 256 MiB in a file of a few kilobytes.
    Bytes huge = fx::id3v2_tag({fx::id3v2_frame("TIT2", fx::id3v2_text("Title"))});
    huge[6] = 0x7F;
    open(huge + audio(), false);
    EXPECT_STREQ(info_->tag_title, "Title");
    EXPECT_EQ(info_->error_state, zb::tta::TTA_ERR_READ);
    EXPECT_EQ(zb::platform::testing::outstanding_allocations(), 0u);
}

// Fault: a file shorter than an ID3v1 block failed as a read error.
TEST_F(Id3Reader, FileShorterThanAnId3v1BlockOpens)
{
    Bytes file = fx::encode({}, {.rate = 16000, .channels = 1}).bytes;
    ASSERT_LT(file.size(), 128u);
    std::string path = zb::test::tta::write("x.tta", file);
    EXPECT_EQ(zb::tta::tta_open_file(path.c_str(), *info_), 0);
    zb::tta::tta_close_file(*info_);
}

TEST_F(Id3Reader, NoMemoryForTheBodySkipsItsFrames)
{
    Bytes tag = fx::id3v2_tag({fx::id3v2_frame("TIT2", fx::id3v2_text("Title"))});
    zb::platform::testing::fail_allocation(1);
    tta_file_info &info = open(tag + audio());
    EXPECT_EQ(info.error_state, zb::tta::TTA_ERR_MEMORY);
    EXPECT_STREQ(info.tag_title, "");
    EXPECT_EQ(info.audio_offset, tag.size());
}

}  // namespace
