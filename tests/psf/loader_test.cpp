// PSF files: the tag lines and times, the library chain and its order, the
// song record, and files that must be refused without leaving anything.
#include <gtest/gtest.h>

#include <memory>

#include "fixtures/psf_fixture.h"
#include "psf_loader.h"
#include "psf_tags.h"
#include "psf_test_support.h"
#include "support/corpus.h"

namespace {

using namespace zb::psf;
using zb::fixtures::Bytes;
using zb::fixtures::psf::Executable;
using zb::fixtures::psf::psf_file;
using zb::fixtures::psf::psf_file_of;
using zb::test::psf::c_services;
using zb::test::psf::outstanding_blocks;
using zb::test::psf::write_scratch;

// PSF files are built in a scratch folder, started on a console and checked through the song
// record, guest memory and the CPU's registers. The tag tests call the parsing functions directly
// on text, and the last test does the same for library paths. In the loader tests Song owns the
// console and the record for the length of a test. Libraries have to be written before the song
// that names them is started, because the loader reads them during the start.
TEST(PsfTags, Times)
{
    struct Row {
        const char *text;
        int32_t ms;
    };
    // Fields count from the right as seconds, minutes and hours, and a fourth adds nothing:
    // 1:2:3:4 is 2 x 3600 + 3 x 60 + 4 = 7384 s. A comma works as a decimal point, digits past the
    // millisecond are cut and not rounded (1.23456 gives 1234), and a time too large stops at the
    // highest int32_t.
    const Row rows[] = {
        {"3:00", 180000},     {"2:30", 150000}, {"2.5", 2500}, {"2.25", 2250},
        {"1:2:3:4", 7384000}, {"1,5", 1500},    {"10", 10000}, {"1:25", 85000},
        {"0:01.001", 1001},   {"5s", 5000},     {"", 0},       {"99999999:00:00", 0x7fffffff},
        {"1.23456", 1234},
    };
    for (const Row &row : rows)
        EXPECT_EQ(parse_time(row.text), row.ms) << '"' << row.text << '"';
}

TEST(PsfTags, Lines)
{
    struct Row {
        const char *line;
        bool tag;
        // Compared only when the line is a tag; the empty strings in the other rows are fillers.
        const char *name, *value;
    };
    // Spaces around name and value are trimmed, and an empty name or value is still a tag. A
    // control character inside the line acts as a space and ends the name. That literal is split
    // in two because the hex escape would otherwise take the b as a further digit.
    const Row rows[] = {
        {"length = 3:00\n", true, "length", "3:00"},
        {"  title=  Hello World  \r\n", true, "title", "Hello World"},
        {"empty=\n", true, "empty", ""},
        {"=value\n", true, "", "value"},
        {"a\x01"
         "b=c\n",
         true, "a", "c"},
        {"\tkept=1\n", true, "\tkept", "1"},  // the first byte is not turned into a space
        {"no equals sign\n", false, "", ""},
        {"name\n", false, "", ""},
        {"\n", false, "", ""},
    };
    for (const Row &row : rows) {
        TagLine tag;
        ASSERT_EQ(parse_tag_line(row.line, tag), row.tag) << '"' << row.line << '"';
        if (row.tag) {
            EXPECT_EQ(tag.name, row.name);
            EXPECT_EQ(tag.value, row.value);
        }
    }
    // Lines are cut at 1023 characters, so the 1500 become one piece of 1023 and one with the
    // remaining 477. With the short lines before and after, that makes four, the last without a
    // newline.
    std::string long_line(1500, 'x');
    std::string area = "a=1\n" + long_line + "\nb=2";
    auto lines = tag_lines(area);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1].size(), 1023u);
    EXPECT_EQ(lines[3], "b=2");
}

// Starts a song on a console of its own and keeps the record.
struct Song {
    Console console{c_services()};
    // Stays null when the start is refused. The destructor passes it to psf_free_info in that case
    // too.
    psf_info *info = nullptr;
    explicit Song(const std::string &path) { info = console.start(path.c_str()); }
    // The body runs before the members are destroyed, so the record is released while its console
    // still exists.
    ~Song() { psf_free_info(info, c_services().release); }
    uint32_t word(uint32_t address) { return console.memory.read32(address); }
};

Executable program(uint32_t pc, uint32_t text_address, std::vector<uint32_t> text)
{
    Executable exe;
    exe.pc = pc;
    // gp and sp are derived from pc, so the registers of a started song show which file they came
    // from: pc 0x800a0000 gives gp 0x800affff and sp 0x800a0100.
    exe.gp = pc ^ 0xffff;
    exe.sp = pc + 0x100;
    exe.text_address = text_address;
    exe.text = std::move(text);
    return exe;
}

TEST(PsfLoader, RecordOfTheMainFile)
{
    std::string path = write_scratch(
        "record.psf", psf_file_of(program(0x80010000, 0x80010000, {0}),
                                  "title=First\nlength = 3:00 \nfade=10\ngame=Game\ntitle=Second\nvolume=1.5\n"));
    Song song(path);
    ASSERT_NE(song.info, nullptr);
    EXPECT_EQ(song.info->length_ms, 180000);
    EXPECT_EQ(song.info->fade_ms, 10000);
    // Length plus fade: 180000 + 10000.
    EXPECT_EQ(song.info->total_ms, 190000);
    // Of two equal tags the later one fills the record's field, while the list below keeps both.
    EXPECT_STREQ(song.info->title, "Second");
    EXPECT_STREQ(song.info->game, "Game");
    // A field without a tag is null and not an empty string.
    EXPECT_EQ(song.info->artist, nullptr);
    std::vector<std::string> keys;
    for (const psf_tag *tag = song.info->tags; tag; tag = tag->next)
        keys.push_back(std::string(tag->key) + "=" + tag->value);
    // The list keeps file order and trimmed values, and also holds tags without a field checked
    // here, such as volume.
    EXPECT_EQ(keys, (std::vector<std::string>{"title=First", "length=3:00", "fade=10", "game=Game", "title=Second",
                                              "volume=1.5"}));
    EXPECT_EQ(song.console.cpu.state.pc, 0x80010000u);
    EXPECT_EQ(song.console.cpu.state.r[29], 0x80010100u);
}

TEST(PsfLoader, FadeWithoutLengthIsDropped)
{
    Song no_length(write_scratch("fade.psf", psf_file_of(program(0x80010000, 0x80010000, {0}), "fade=10\n")));
    ASSERT_NE(no_length.info, nullptr);
    // -1 marks an unknown length. The total is then unknown as well, and the fade of 10 s is reset
    // to 0.
    EXPECT_EQ(no_length.info->length_ms, -1);
    EXPECT_EQ(no_length.info->fade_ms, 0);
    EXPECT_EQ(no_length.info->total_ms, -1);
    Executable zero_stack = program(0x80010000, 0x80010000, {0});
    // A stack pointer of 0 in the file means none was given, so the loader's default near the top
    // of RAM is expected.
    zero_stack.sp = 0;
    Song default_stack(write_scratch("stack.psf", psf_file_of(zero_stack)));
    ASSERT_NE(default_stack.info, nullptr);
    EXPECT_EQ(default_stack.console.cpu.state.r[29], 0x801fff00u);
}

// "_lib2 B" then "_lib A": A loads while its line is read, the main text
// goes over it after the tags, then B over both; the registers stay A's.
TEST(PsfLoader, LibraryChainOrder)
{
    write_scratch("a.psflib",
                  psf_file_of(program(0x800a0000, 0x80010000, {0xaaaaaaaa, 0xaaaaaaaa, 0xaaaaaaaa}), "title=A\n"));
    write_scratch("b.psflib", psf_file_of(program(0x800b0000, 0x80010004, {0xbbbbbbbb})));
    // _lib2 stands before _lib in the text, so loading in plain file order would give a different
    // result. none.psflib is never written: trying to load it would fail the start.
    std::string main = write_scratch(
        "chain.psf", psf_file_of(program(0x80010000, 0x80010000, {0x11111111, 0x11111111}),
                                 "_lib2=b.psflib\n_lib=a.psflib\n_lib1=none.psflib\n_libx=none.psflib\ntitle=Main\n"));
    Song song(main);
    ASSERT_NE(song.info, nullptr);
    // The three words separate the layers: the first shows main over A, the second B over both,
    // and the third, which only A reaches, shows that A was loaded.
    EXPECT_EQ(song.word(0x80010000), 0x11111111u);
    EXPECT_EQ(song.word(0x80010004), 0xbbbbbbbbu);
    EXPECT_EQ(song.word(0x80010008), 0xaaaaaaaau);
    EXPECT_EQ(song.console.cpu.state.pc, 0x800a0000u);
    EXPECT_EQ(song.console.cpu.state.r[28], 0x800a0000u ^ 0xffff);
    EXPECT_EQ(song.console.cpu.state.r[29], 0x800a0100u);
    EXPECT_STREQ(song.info->title, "Main") << "a library's tags are its own";
    int libs = 0;
    for (const psf_tag *tag = song.info->tags; tag; tag = tag->next)
        libs += strncmp(tag->key, "_lib", 4) == 0;
    EXPECT_EQ(libs, 4) << "_lib1 and _libx stay in the list and load nothing";
}

TEST(PsfLoader, EqualLibraryNumbersLoadInFileOrder)
{
    write_scratch("x.psflib", psf_file_of(program(0, 0x80010000, {0x0000000a})));
    write_scratch("y.psflib", psf_file_of(program(0, 0x80010000, {0x0000000b})));
    // "3" and "03" are the same number, so the file's order decides and y, loaded last, overwrites
    // x. The main text sits at another address and hides neither.
    Song song(write_scratch("equal.psf",
                            psf_file_of(program(0x80010000, 0x80020000, {0}), "_lib3=x.psflib\n_lib03=y.psflib\n")));
    ASSERT_NE(song.info, nullptr);
    EXPECT_EQ(song.word(0x80010000), 0x0000000bu);
}

// Every refused file fails the start with nothing left allocated.
TEST(PsfLoader, RefusedFilesLeaveNothing)
{
    Bytes good = psf_file_of(program(0x80010000, 0x80010000, {1, 2, 3}));
    // The first two bytes are a valid zlib header, so the failure comes while inflating and not at
    // the header check.
    Bytes bad_zlib = psf_file(Bytes{0x78, 0x9c, 0xff, 0xff, 0xff, 0xff});
    Bytes past_end = good;
    past_end[8] += 1;  // P one byte past the end
    Bytes version = good;
    version[3] = 2;
    Bytes huge = good;
    huge[10] = 0x00;
    huge[11] = 0x02;  // P = 32 MiB
    // The library names itself, so following the chain without a limit would never finish.
    write_scratch("self.psflib", psf_file_of(program(0, 0x80010000, {0}), "_lib=self.psflib\n"));
    std::string numbered;
    write_scratch("one.psflib", psf_file_of(program(0, 0x80010000, {0})));
    // 68 entries plus the main file exceed 64. They name the same library, so it is loads that
    // count, not distinct files.
    for (int i = 2; i < 70; ++i)
        numbered += "_lib" + std::to_string(i) + "=one.psflib\n";
    struct Row {
        const char *name;
        Bytes bytes;
    };
    const Row rows[] = {
        {"bad zlib stream", bad_zlib},
        {"program past the end", past_end},
        {"wrong version", version},
        {"program above 16 MiB", huge},
        {"self-naming library", psf_file_of(program(0x80010000, 0x80010000, {0}), "_lib=self.psflib\n")},
        {"missing library", psf_file_of(program(0x80010000, 0x80010000, {0}), "_lib=absent.psflib\n")},
        {"more than 64 files", psf_file_of(program(0x80010000, 0x80010000, {0}), numbered)},
        {"short header", Bytes{'P', 'S', 'F', 1, 0}},
    };
    for (const Row &row : rows) {
        // Taken before the song starts and compared while it is still alive, so the refusal itself
        // must have released the blocks; the destructor has not run yet.
        size_t before = outstanding_blocks();
        std::string path = write_scratch("refused.psf", row.bytes);
        Song song(path);
        EXPECT_EQ(song.info, nullptr) << row.name;
        EXPECT_EQ(outstanding_blocks(), before) << row.name;
    }
    // The log is read once after the loop, so it must still hold the message from the
    // missing-library row.
    EXPECT_NE(zb::test::psf::take_log().find("absent.psflib failed to load"), std::string::npos);
}

TEST(PsfLoader, LongProgramKeepsItsFirstTwoMegabytes)
{
    // 2 MiB plus 0x400 bytes, so the text alone is already longer than what is kept.
    std::vector<uint32_t> text(0x200400 / 4, 0x01020304);
    Song song(write_scratch("long.psf", psf_file_of(program(0x80010000, 0x80000000, text))));
    ASSERT_NE(song.info, nullptr);
    EXPECT_EQ(song.word(0x80000000), 0x01020304u);
    // The last word kept. The two megabytes include the executable's 0x800-byte header, which
    // leaves 0x1ff800 bytes of text.
    EXPECT_EQ(song.word(0x801ff7fc), 0x01020304u);
    EXPECT_EQ(song.word(0x801ffffc), 0u) << "beyond what the image holds";
}

TEST(PsfLoader, Corpus)
{
    struct Expected {
        const char *file;
        const char *title;
        int32_t length_ms, fade_ms;
    };
    const Expected files[] = {
        {"msp_102_revelation.psf", "Revelation", 85000, 10000},
        {"01_main_menu.minipsf", "Main Menu", 374000, 8000},
    };
    for (const Expected &expected : files) {
        std::string path = zb::test::corpus_dir() + "/psf/" + expected.file;
        // Has to come before the song is started, which needs the file.
        ZB_REQUIRE_CORPUS_FILE(path);
        Song song(path);
        ASSERT_NE(song.info, nullptr) << expected.file;
        EXPECT_STREQ(song.info->title, expected.title);
        EXPECT_EQ(song.info->length_ms, expected.length_ms);
        EXPECT_EQ(song.info->fade_ms, expected.fade_ms);
        EXPECT_EQ(song.info->total_ms, expected.length_ms + expected.fade_ms);
        // Only the top byte is compared, as the exact entry point differs from song to song.
        EXPECT_EQ(song.console.cpu.state.pc >> 24, 0x80u) << "a program counter in RAM";
    }
}

// Beside the file, in its folder as the platform reads folders: a ':' or a
// '\\' is a character of a Linux name, and a library named with one beside
// a file without a folder is no volume.
TEST(PsfLoader, LibraryPathIsBesideTheFile)
{
    struct Case {
        const char *path, *name, *library;
    } const cases[] = {
        {"/music/game/song.psf", "lib.psflib", "/music/game/lib.psflib"},
        {"./Disc 1: Live/song.minipsf", "Art: lib.psflib", "./Disc 1: Live/Art: lib.psflib"},
        {"/music/AC\\DC/song.minipsf", "lib.psflib", "/music/AC\\DC/lib.psflib"},
        {"song.psf", "Art: lib.psflib", "./Art: lib.psflib"},
        {"/song.psf", "lib.psflib", "/lib.psflib"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(library_path(c_services(), c.path, c.name), c.library) << c.path;
}

}  // namespace
