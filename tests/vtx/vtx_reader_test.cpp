// The VTX reader: header fields and texts, the register-major frames, the
// text builder, and every way a file can be refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/fixture.h"
#include "fixtures/vtx_fixture.h"
#include "support/corpus.h"
#include "support/test_paths.h"
#include "vtx_messages_capture.h"
#include "vtx_reader.h"

namespace {

using namespace zb::vtx;
namespace fx = zb::fixtures::vtx;
using zb::fixtures::Bytes;

std::string write(const Bytes &bytes, const std::string &name = "tune.vtx")
{
    std::string path = zb::test::scratch_dir() + "/" + name;
    EXPECT_TRUE(zb::fixtures::write_file(path, bytes));
    return path;
}

// What the reader said during the last load.
std::string &last_messages()
{
    // One string shared by the whole program and replaced by each load, so a test has to read it
    // before loading again.
    static std::string messages;
    return messages;
}

// Opens and loads a file, as the plug-in does; the tune is closed by the
// caller.
bool load(ayemu_song_t &tune, const std::string &path)
{
    // The tune is wiped without being closed, so one that is still loaded must be closed first or
    // its memory is lost. This also lets callers pass a song they have not initialised.
    tune = ayemu_song_t{};
    bool ok = false;
    // The data is not loaded when the open fails, so the messages then come from the open alone.
    last_messages() =
        zb::test::vtx::messages_of([&] { ok = ayemu_vtx_open(&tune, path.c_str()) && ayemu_vtx_load_data(&tune); });
    return ok;
}

std::vector<fx::Frame> counting_frames(size_t count)
{
    // Neighbouring frames and registers get different values, so a wrong order shows up. Frame 2,
    // register 3 holds 2 x 7 + 3 = 17. Values wrap at 256: frame 40, register 0 holds 280 - 256 =
    // 24.
    std::vector<fx::Frame> frames(count);
    for (size_t f = 0; f < count; ++f)
        for (size_t r = 0; r < 14; ++r)
            frames[f][r] = static_cast<uint8_t>(f * 7 + r);
    return frames;
}

std::string format(const ayemu_song_t &tune, const char *format, size_t max = 256)
{
    // The buffer starts full of # marks instead of zeros, so text that lacks its own NUL would not
    // pass unnoticed.
    std::vector<char> out(max, '#');
    ayemu_vtx_format_info(&tune, out.data(), max, format);
    return out.data();
}

TEST(VtxReader, ReadsTheHeaderTextsAndEveryFrameInOrder)
{
    fx::VtxTune tune;
    // The mixed case is deliberate: the reader takes the tag in either case and still answers chip
    // type 1, although the plug-in's recognition refuses upper case.
    tune.tag = "yM";
    tune.stereo = 4;
    // The loop frame is read into the song but not followed: after frame 299 the next call answers
    // false instead of going back to frame 7.
    tune.loop = 7;
    tune.chip_freq = 2000000;
    tune.player_freq = 60;
    tune.year = 1999;
    tune.title = "Title", tune.author = "Author", tune.from = "From", tune.tracker = "Tracker";
    tune.comment = "";
    tune.frames = counting_frames(300);
    ayemu_song_t song;
    ASSERT_TRUE(load(song, write(fx::file(tune))));
    EXPECT_EQ(song.chip_type, 1);
    EXPECT_EQ(song.stereo, 4);
    EXPECT_EQ(song.loop, 7);
    EXPECT_EQ(song.chip_freq, 2000000u);
    EXPECT_EQ(song.player_freq, 60);
    EXPECT_EQ(song.year, 1999);
    EXPECT_STREQ(song.title, "Title");
    EXPECT_STREQ(song.author, "Author");
    EXPECT_STREQ(song.from, "From");
    EXPECT_STREQ(song.tracker, "Tracker");
    EXPECT_STREQ(song.comment, "");
    EXPECT_EQ(song.regdata_size, 300u * 14);

    // Each call delivers one frame of 14 registers. The file keeps the data register by register,
    // so this also checks that the reader gathers the 14 values of a frame from their separate
    // runs.
    uint8_t regs[14];
    for (size_t f = 0; f < 300; ++f) {
        ASSERT_TRUE(ayemu_vtx_next_regs(&song, regs)) << "frame " << f;
        for (size_t r = 0; r < 14; ++r)
            ASSERT_EQ(regs[r], tune.frames[f][r]) << "frame " << f << " register " << r;
    }
    EXPECT_FALSE(ayemu_vtx_next_regs(&song, regs)) << "no loop after the last frame";
    ayemu_vtx_close(&song);
    EXPECT_EQ(song.image, nullptr);
    EXPECT_EQ(song.regdata, nullptr);
    // The first close has cleared both pointers, so a second one must do no harm.
    ayemu_vtx_close(&song);
}

TEST(VtxReader, BuildsTextsFromFormats)
{
    fx::VtxTune tune;
    tune.stereo = 9;
    tune.loop = 1;
    tune.year = 2001;
    tune.title = "T", tune.author = "A", tune.from = "F", tune.tracker = "K", tune.comment = "C";
    ayemu_song_t song;
    ASSERT_TRUE(load(song, write(fx::file(tune))));
    // A code is one letter long, so in "%PHZ" the P gives the rate and HZ is plain text. An
    // unknown code keeps its letter and loses the percent sign, a doubled sign gives one, and a
    // single sign at the end is dropped. A null format falls back to the author and the title.
    struct Case {
        const char *format;
        const char *text;
    } const cases[] = {
        {"%t|%a|%f|%T|%C", "T|A|F|K|C"},
        {"%c @ %PHZ", "AY @ 50HZ"},
        {"%F %y %l", "1773400 2001 looped"},
        {"%s", "ABC"},  // a layout above 6 plays as ABC
        {"%x%%", "x%"},
        {"end%", "end"},
        {nullptr, "A - T"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(format(song, c.format), c.text) << (c.format ? c.format : "NULL");
    // The song can be changed in place, since the texts are built from its current fields. A loop
    // of 0 reads as non-looped, where the 1 above read as looped.
    song.loop = 0, song.stereo = 0;
    EXPECT_EQ(format(song, "%l %s"), "non-looped MONO");
    ayemu_vtx_close(&song);
}

TEST(VtxReader, TextPiecesThatDoNotFitAreLeftOutWhole)
{
    // Filled by hand, with no file behind it, as the builder needs just the texts.
    ayemu_song_t song{};
    std::string title(250, 't');
    snprintf(song.title, sizeof song.title, "%s", title.c_str());
    snprintf(song.author, sizeof song.author, "Someone");
    // The title and the separator take 253 characters and leave no room for the 7 of the author
    // within 255. The author is then dropped whole, not cut.
    EXPECT_EQ(format(song, "%t - %a", 255), title + " - ") << "the author is left out, the separator kept";
    EXPECT_EQ(format(song, "%t", 251), "") << "250 characters need a maximum of 252";
    EXPECT_EQ(format(song, "%t", 252), title);
    EXPECT_EQ(format(song, "abcdef", 4), "abc") << "single characters up to max - 1";
}

// Fault: a text over 255 characters was cut but not skipped, so its rest
// became the next text and everything after it (the packed data too) was
// read from the wrong place. Now the rest is skipped up to its NUL.
TEST(VtxReaderFaults, LongTextShiftedTheTextsAndDataAfterIt)
{
    fx::VtxTune tune;
    // The title is 300 characters long, with the change of letter exactly at the limit of 255. If
    // the rest were not skipped, the author would come out as a row of b.
    tune.title = std::string(255, 'a') + std::string(45, 'b');
    tune.author = "Author";
    tune.comment = "Comment";
    tune.frames = counting_frames(20);
    ayemu_song_t song;
    ASSERT_TRUE(load(song, write(fx::file(tune)))) << last_messages();
    EXPECT_EQ(std::string(song.title), std::string(255, 'a'));
    EXPECT_STREQ(song.author, "Author");
    EXPECT_STREQ(song.comment, "Comment");
    uint8_t regs[14];
    ASSERT_TRUE(ayemu_vtx_next_regs(&song, regs));
    // The register data follows the texts, so a correct value here shows that unpacking began at
    // the right byte. The last register of frame 0 is expected to be 13.
    EXPECT_EQ(regs[13], tune.frames[0][13]);
    ayemu_vtx_close(&song);
}

// Fault: the unpacked size was signed and unbounded, and whatever the
// packed stream lacked was decoded from zero bits: a file of a few bytes
// could ask for gigabytes and get noise. Now the size is capped and a
// stream that ends early is refused.
TEST(VtxReaderFaults, UnboundedOrUnbackedRegisterDataWasAccepted)
{
    fx::VtxTune tune;
    tune.frames = counting_frames(2000);
    Bytes whole = fx::file(tune);
    // The size of the header alone, texts included, tells where the packed data begins in the
    // whole file.
    size_t header_size = fx::header(tune).size();

    struct Case {
        const char *what;
        Bytes bytes;
        const char *message;
    };
    std::vector<Case> cases;
    // The first two sizes would be negative as signed 32-bit numbers and could slip under a signed
    // limit. The third is one byte above the cap.
    for (uint32_t size : {0xFFFFFFF0u, 0x80000000u, kMaxRegdataSize + 1}) {
        fx::VtxTune big = tune;
        big.regdata_size = size;
        cases.push_back({"a size above the cap", fx::file(big), "bytes of register data"});
    }
    fx::VtxTune longer = tune;
    // The stream holds 2000 x 14 = 28000 bytes, and the header asks for 33000.
    longer.regdata_size = 2000 * 14 + 5000;
    cases.push_back({"a size beyond what the stream holds", fx::file(longer), "ends before"});
    // The header is kept whole along with half of the packed bytes, so the refusal has to come
    // from the unpacking and not from the header.
    Bytes cut(whole.begin(), whole.begin() + static_cast<long>(header_size + (whole.size() - header_size) / 2));
    cases.push_back({"a stream cut in half", cut, "ends before"});
    Bytes huge = fx::header(tune);
    // One byte more than the cap allows. The filler need not be a valid stream, since the message
    // expected is about its size.
    huge.resize(huge.size() + kMaxPackedSize + 1, 0x5A);
    cases.push_back({"packed data above the cap", huge, "packed data is larger"});

    for (const Case &c : cases) {
        ayemu_song_t song;
        EXPECT_FALSE(load(song, write(c.bytes))) << c.what;
        EXPECT_NE(last_messages().find(c.message), std::string::npos) << c.what << ": " << last_messages();
        EXPECT_EQ(song.regdata, nullptr) << c.what;
        // The close runs after a failed load too, and has to cope with whatever part of the song
        // was filled.
        ayemu_vtx_close(&song);
    }

    ayemu_song_t song;
    fx::VtxTune shorter = tune;
    // This asks for 14003 bytes, which is 1000 whole frames and 3 bytes over. The division drops
    // the remainder.
    shorter.regdata_size = 1000 * 14 + 3;
    ASSERT_TRUE(load(song, write(fx::file(shorter)))) << "a stream may hold more than the header asks for";
    EXPECT_EQ(song.regdata_size / 14, 1000u);
    ayemu_vtx_close(&song);
}

TEST(VtxReader, ABadCodeTableFailsTheLoad)
{
    fx::VtxTune tune;
    tune.frames = counting_frames(4);
    // The fixture supplies the header alone, and the broken stream is appended by hand so that the
    // fault lies in the code table and nowhere else.
    Bytes bytes = fx::header(tune);
    // A block of one symbol whose pre-code claims 31 lengths, of 19 symbols.
    bytes.insert(bytes.end(), {0x00, 0x01, 0xF8, 0x00});
    ayemu_song_t song;
    EXPECT_FALSE(load(song, write(bytes)));
    EXPECT_NE(last_messages().find("libayemu: lh5dec.c: Bad table\n"), std::string::npos) << last_messages();
    EXPECT_EQ(song.regdata, nullptr);
    ayemu_vtx_close(&song);
}

TEST(VtxReader, RefusesFilesThatAreNotVtxOrEndInTheHeader)
{
    fx::VtxTune tune;
    tune.frames = counting_frames(4);
    Bytes whole = fx::file(tune);
    size_t header_size = fx::header(tune).size();
    std::vector<std::pair<std::string, Bytes>> cases;
    auto first = [&](size_t count) { return Bytes(whole.begin(), whole.begin() + static_cast<long>(count)); };
    // These cuts stop at different places near the start of the file, from the middle of the tag
    // onwards, and each must be refused.
    for (size_t cut : {1, 2, 5, 11, 15, 16, 20})
        cases.emplace_back("cut at " + std::to_string(cut), first(cut));
    // One byte short of the header's end, so the last text lacks its closing NUL and must not be
    // accepted as complete.
    cases.emplace_back("cut in the last text", first(header_size - 1));
    Bytes wrong_tag = whole;
    wrong_tag[1] = 'x';
    cases.emplace_back("tag ax", wrong_tag);
    for (const auto &[what, bytes] : cases) {
        ayemu_song_t song;
        EXPECT_FALSE(load(song, write(bytes))) << what;
        // A null image shows that the open itself refused the file, before any register data was
        // looked at.
        EXPECT_EQ(song.image, nullptr) << what << ": nothing kept";
        ayemu_vtx_close(&song);
    }

    ayemu_song_t song{};
    // The helper above would stop after the failed open, so both functions are called directly
    // here. Loading a song that was not opened must answer null and say so.
    std::string messages = zb::test::vtx::messages_of([&] {
        EXPECT_FALSE(ayemu_vtx_open(&song, (zb::test::scratch_dir() + "/absent.vtx").c_str()));
        EXPECT_EQ(ayemu_vtx_load_data(&song), nullptr);
    });
    EXPECT_NE(messages.find("Cannot open file"), std::string::npos) << messages;
    EXPECT_NE(messages.find("tune file not open yet"), std::string::npos) << messages;
}

TEST(VtxReader, AnEmptyTuneLoadsWithNoFrames)
{
    // No frames are added, so the load has to succeed with nothing to unpack, and the first
    // request for registers already answers false.
    fx::VtxTune tune;
    ayemu_song_t song;
    ASSERT_TRUE(load(song, write(fx::file(tune)))) << last_messages();
    uint8_t regs[14];
    EXPECT_FALSE(ayemu_vtx_next_regs(&song, regs));
    ayemu_vtx_close(&song);
}

TEST(VtxReaderCorpus, LoadsTheTuneWithTheYearField)
{
    std::string path = zb::test::corpus_dir() + "/vtx/zxtune_Enlight3.vtx";
    ZB_REQUIRE_CORPUS_FILE(path);
    ayemu_song_t song;
    ASSERT_TRUE(load(song, path)) << last_messages();
    EXPECT_EQ(song.chip_type, 0);
    EXPECT_EQ(song.chip_freq, 1773400u);
    EXPECT_EQ(song.player_freq, 50);
    EXPECT_EQ(song.year, 1999);
    // At 14 bytes per frame this is 5120 frames, with no bytes left over.
    EXPECT_EQ(song.regdata_size, 71680u);
    EXPECT_STREQ(song.title, "BY ROMANOV VITALY/ATL/VB");
    EXPECT_STREQ(song.author, "");
    EXPECT_STREQ(song.tracker, "ProTracker 3");
    EXPECT_STREQ(song.comment, "Release by Wolf^eTc/Scene");
    ayemu_vtx_close(&song);
}

TEST(VtxReaderCorpus, RefusesTheOlderHeaderWithoutTheYear)
{
    std::string path = zb::test::corpus_dir() + "/vtx/zxtune_TOM_JERY.VTX";
    ZB_REQUIRE_CORPUS_FILE(path);
    ayemu_song_t song;
    EXPECT_FALSE(load(song, path));
    // Both pointers are null, so the file is turned away at the open and no image of it is kept.
    EXPECT_EQ(song.image, nullptr);
    EXPECT_EQ(song.regdata, nullptr);
    ayemu_vtx_close(&song);
}

}  // namespace
