// The TFC and TFD interpreters by the register writes each tick makes, the
// tick clock of the renderer, and the files that once hung or read outside
// the image.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fixtures/tfm_fixture.h"
#include "support/exact_image.h"
#include "support/watchdog.h"
#include "tfm_player.h"

namespace {

using namespace zb::tfm;
namespace fx = zb::fixtures::tfm;
using zb::fixtures::Bytes;

constexpr uint8_t kProbe = 0x40;  // operator 1's TL on channel 1: recorded, silent

// A player over its own copy of `image`.
class Player {
public:
    // tune_kind reads the mark and the name, and its answer goes to tfm_open. A refused file
    // leaves opened_ false, and the destructor closes player_ in either case.
    Player(const Bytes &image, const char *path) : image_(image)
    {
        auto size = static_cast<uint32_t>(image_.size());
        opened_ =
            tfm_open(&player_, tune_kind(path, image_.data(), size), image_.data(), size, kChipClock, kOutputRate) == 1;
    }
    ~Player() { tfm_close(&player_); }
    Player(const Player &) = delete;
    Player &operator=(const Player &) = delete;

    bool opened() const { return opened_; }
    tfm_player &operator*() { return player_; }
    tfm_player *operator->() { return &player_; }

    void tick()
    {
        if (player_.is_tfc)
            tfc_frame(&player_.tfc);
        else
            tfd_frame(&player_.tfd);
    }
    uint8_t reg(int chip, int r) const { return player_.chips[chip].state().regs[r]; }
    // The probe register of `chip` after each of `ticks` ticks.
    std::vector<int> probe(int ticks, int chip = 0)
    {
        // A tick that writes nothing repeats the value before it, so a run of equal numbers in an
        // expected list counts idle ticks. Of several writes in one tick only the last shows.
        std::vector<int> values;
        for (int i = 0; i < ticks; ++i) {
            tick();
            values.push_back(reg(chip, kProbe));
        }
        return values;
    }

private:
    zb::test::ExactImage image_;
    tfm_player player_{};
    bool opened_ = false;
};

// Three bytes long: an event code, then the register and its value. The offsets in the TFC cases
// below count on this size.
Bytes probe_event(uint8_t value)
{
    fx::TfcEvent event;
    event.writes = {{kProbe, value}};
    return fx::tfc_event(event);
}

Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Channel 0 as given, the other five idle.
Bytes tfc_channel0(const Bytes &channel)
{
    std::array<Bytes, 6> channels;
    channels[0] = channel;
    for (int i = 1; i < 6; ++i)
        channels[i] = fx::tfc_idle();
    return fx::tfc_file(channels);
}

TEST(TfmPlayer, TheMarkPicksTheInterpreterAndTheNameOnlyWithoutOne)
{
    const Bytes tfc = fx::tfc_carrier();
    const Bytes tfd = fx::tfd_header("", "", "");
    const Bytes unmarked = fx::tfd_carrier();
    const Bytes cut_mark = {'T', 'F', 'M'};
    struct Case {
        const Bytes &file;
        const char *path;
        TuneKind kind;
    } const cases[] = {
        {tfc, "x.tfc", TuneKind::Tfc},
        {tfc, "x.TFD", TuneKind::Tfc},
        {tfd, "x.tfd", TuneKind::Tfd},
        {tfd, "x.TFC", TuneKind::Tfd},
        {unmarked, "x.tfd", TuneKind::Tfd},
        {unmarked, "x.tfc", TuneKind::UnmarkedTfc},
        {unmarked, "x.Tfc", TuneKind::UnmarkedTfc},
        {unmarked, "tfc", TuneKind::Tfd},
        {cut_mark, "x.tfc", TuneKind::UnmarkedTfc},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tune_kind(c.path, c.file.data(), static_cast<uint32_t>(c.file.size())), c.kind) << c.path;

    Player module(tfc, "x.tfd");
    ASSERT_TRUE(module.opened());
    EXPECT_EQ(module->is_tfc, 1);
    Player dump(unmarked, "x.tfd");
    ASSERT_TRUE(dump.opened());
    EXPECT_EQ(dump->is_tfc, 0);
    EXPECT_FALSE(Player(unmarked, "x.tfc").opened());
}

TEST(TfmPlayer, TfdCodes)
{
    // In the 250 case tick 4 reads 251, goes back to the mark and writes 2 within the same tick.
    // In the 254 case the wait ends tick 1, ticks 2 and 3 idle, and tick 4 writes 2. A register
    // byte with no value after it writes nothing.
    struct Case {
        const char *what;
        Bytes stream;
        std::vector<int> probe;
    } const cases[] = {
        {"255 ends a tick", fx::Tfd().write(kProbe, 1).code(255).write(kProbe, 2).code(255).bytes, {1, 2, 2}},
        {"254 then 0 idles two ticks",
         fx::Tfd().write(kProbe, 1).wait(0).write(kProbe, 2).code(255).bytes,
         {1, 1, 1, 2}},
        {"250 marks and 251 jumps",
         fx::Tfd()
             .write(kProbe, 1)
             .code(255)
             .code(250)
             .write(kProbe, 2)
             .code(255)
             .write(kProbe, 3)
             .code(255)
             .code(251)
             .bytes,
         {1, 2, 3, 2, 3, 2}},
        {"251 without a mark stops", fx::Tfd().write(kProbe, 1).code(255).code(251).write(kProbe, 2).bytes, {1, 1, 1}},
        {"a cut pair stops", Bytes{kProbe, 1, 255, kProbe}, {1, 1}},
    };
    for (const Case &c : cases) {
        Player player(c.stream, "x.tfd");
        EXPECT_EQ(player.probe(static_cast<int>(c.probe.size())), c.probe) << c.what;
    }
}

TEST(TfmPlayer, TfdChipSwitches)
{
    // Tick 1 writes 5 to chip 1. Tick 2 writes 6 to chip 0, selects chip 1 and waits; ticks 3 and
    // 4 idle, and tick 5 writes 7, then 8. The 8 hides the 7 on chip 0, so only the 5 left on chip
    // 1 shows where the 7 went.
    Player player(fx::Tfd()
                      .code(253)
                      .write(kProbe, 5)
                      .code(255)
                      .write(kProbe, 6)
                      .code(253)
                      .wait(0)
                      .write(kProbe, 7)
                      .code(252)
                      .write(kProbe, 8)
                      .code(255)
                      .bytes,
                  "x.tfd");
    player.tick();
    EXPECT_EQ(player.reg(1, kProbe), 5);
    EXPECT_EQ(player.reg(0, kProbe), 0);
    player.tick();  // 255 went back to chip 0, 254 goes back too
    EXPECT_EQ(player.reg(0, kProbe), 6);
    for (int i = 0; i < 3; ++i)
        player.tick();
    EXPECT_EQ(player.reg(0, kProbe), 8);
    EXPECT_EQ(player.reg(1, kProbe), 5) << "7 went to chip 0: 254 switched back";
}

// Fault: the "TFMD" texts ran as register writes, and a text byte of 250 to
// 255 acted as a loop mark, a stop or a wait.
TEST(TfmPlayer, TfdTitleHoldingAStopPlaysItsTune)
{
    // 0xFB is 251, 0xFF is 255 and 0xFE is 254. Run as codes, the 251 in the title would stop the
    // tune, since no mark comes before it.
    Bytes file = fx::tfd_header("Title \xFB here", "Author \xFF", "\xFE");
    Bytes stream = fx::Tfd().write(kProbe, 7).code(255).write(kProbe, 8).code(255).bytes;
    file.insert(file.end(), stream.begin(), stream.end());
    Player player(file, "x.tfd");
    EXPECT_EQ(player.probe(2), (std::vector<int>{7, 8}));
    // A run from byte 0 would take the first two bytes as a write of 'F' to register 'T'.
    EXPECT_EQ(player.reg(0, 'T'), 0) << "no text byte reached a register";
    EXPECT_EQ(player->tfd.playing, 1);

    // The bytes end before three texts do, so the mark is not skipped: the pairs T F and M D go
    // out as register writes, then 3 reaches the probe register and 255 ends the tick.
    Player unterminated(Bytes{'T', 'F', 'M', 'D', kProbe, 3, 255}, "x.tfd");
    EXPECT_EQ(unterminated.probe(1), (std::vector<int>{3})) << "without three texts the stream starts at 0";
}

TEST(TfmPlayer, TfcDelaysLoopsAndRepeats)
{
    // A delay code's own tick counts too: 0xFE covers 256 - 254 = 2 ticks, the one that reads it
    // and one idle, and 0xE0 covers 32. 0x7F takes no tick of its own. A reference counts from the
    // byte after its operands: two 3-byte events and the 2-byte 0xFF make that byte 8, so 8 back
    // is the first event; for 0xBF it is byte 6, so -6 is.
    struct Case {
        const char *what;
        Bytes channel;
        std::vector<int> probe;
    } const cases[] = {
        {"0xFE idles one tick", join({probe_event(1), {0xFE}, probe_event(2), fx::tfc_idle()}), {1, 1, 1, 2}},
        {"0xE0 idles 31 ticks", join({probe_event(1), {0xE0}, probe_event(2), fx::tfc_idle()}),
         [] {
             std::vector<int> v(33, 1);
             v.push_back(2);
             return v;
         }()},
        {"0x7F before 0x7E goes to the start", join({probe_event(1), probe_event(2), {0x7F}}), {1, 2, 1, 2, 1}},
        {"0x7E marks the loop",
         join({probe_event(1), {0x7E}, probe_event(2), probe_event(3), {0x7F}}),
         {1, 2, 3, 2, 3}},
        // return_pos is the byte after the repeat's operands; the block 3
        // bytes on plays for 3 ticks, then the channel goes back.
        {"0xD0 repeats a block",
         join({fx::tfc_repeat(3, 3), probe_event(9), probe_event(1), probe_event(2), probe_event(3), fx::tfc_idle()}),
         {1, 2, 3, 9, 1}},
        {"0xFF runs an earlier event and reads on after itself",
         join({probe_event(1), probe_event(2), fx::tfc_short_reference(8), probe_event(3), fx::tfc_idle()}),
         {1, 2, 1, 3}},
        {"0xBF runs an event at a signed offset",
         join({probe_event(1), fx::tfc_long_reference(-6), probe_event(2), fx::tfc_idle()}),
         {1, 1, 2}},
    };
    for (const Case &c : cases) {
        Player player(tfc_channel0(c.channel), "x.tfc");
        ASSERT_TRUE(player.opened()) << c.what;
        EXPECT_EQ(player.probe(static_cast<int>(c.probe.size())), c.probe) << c.what;
    }
}

TEST(TfmPlayer, TfcEventsAndFrequencySteps)
{
    std::array<Bytes, 6> channels;
    for (Bytes &channel : channels)
        channel = fx::tfc_idle();
    // The low byte is high enough for the first step to overflow: 0xFE + 3 is 0x101, so 0xA1 must
    // hold 0x01 while 0xA5 stays 0x24. The step of -16 then gives 0x01 - 0x10 = 0xF1.
    fx::TfcEvent note{.key_off = true, .freq = 0x24FE, .writes = {{kProbe + 1, 0x33}}, .key_on = true};
    channels[4] = join({fx::tfc_event(note), {fx::tfc_step(3), fx::tfc_step(-16)}, fx::tfc_idle()});
    // A back-reference may land on a code of 0xC0 or above: it is an event there.
    channels[2] = join({{0x7E}, fx::tfc_long_reference(1), {0x7F}, {0xC2, kProbe, 7}});
    Player player(fx::tfc_file(channels), "x.tfc");
    player.tick();
    EXPECT_EQ(player.reg(1, 0xA5), 0x24) << "channel 4 is chip 1's channel 2";
    EXPECT_EQ(player.reg(1, 0xA1), 0xFE);
    EXPECT_EQ(player.reg(1, kProbe + 1), 0x33);
    EXPECT_EQ(player.reg(1, 0x28), 0xF5) << "key value 5, all four operators on";
    EXPECT_EQ(player->chips[1].state().channels[1].op[3].key_on, 1u);
    EXPECT_EQ(player.reg(0, 0x28), 0xF2) << "channel 2's referenced event keyed off, then on";
    EXPECT_EQ(player.reg(0, kProbe), 7);
    player.tick();
    EXPECT_EQ(player.reg(1, 0xA1), 0x01) << "the step wraps within the low byte";
    EXPECT_EQ(player.reg(1, 0xA5), 0x24);
    player.tick();
    EXPECT_EQ(player.reg(1, 0xA1), 0xF1);
}

// Fault: a tick that never ends hung the decode call.
TEST(TfmPlayer, EndlessTicksStop)
{
    // A repeat is 4 bytes, so 0xFFFC, read as -4 from the byte after it, is the repeat itself. In
    // the pair the first goes on to byte 4, and the second goes from byte 8 back to byte 0. No
    // path through these loops meets anything that ends a tick.
    struct Case {
        const char *what;
        Bytes file;
        const char *path;
    } const cases[] = {
        {"0x7E then 0x7F", tfc_channel0({0x7E, 0x7F}), "x.tfc"},
        {"0x7F first", tfc_channel0({0x7F}), "x.tfc"},
        {"0xD0 onto itself", tfc_channel0(fx::tfc_repeat(1, 0xFFFC)), "x.tfc"},
        {"two 0xD0 onto each other", tfc_channel0(join({fx::tfc_repeat(1, 0), fx::tfc_repeat(1, 0xFFF8)})), "x.tfc"},
        {"TFD loop without a wait", fx::Tfd().code(250).write(kProbe, 1).code(251).bytes, "x.tfd"},
    };
    for (const Case &c : cases) {
        // Declared before the player, so opening, ticking and closing all fall within its 20
        // seconds.
        zb::test::Watchdog watchdog(20, c.what);
        Player player(c.file, c.path);
        for (int i = 0; i < 3; ++i)
            player.tick();
        if (player->is_tfc) {
            // Only the looping channel is stopped; the idle one beside it goes on. A TFD dump is
            // one stream, so there the whole tune stops.
            EXPECT_TRUE(player->tfc.channels[0].stopped) << c.what;
            EXPECT_FALSE(player->tfc.channels[1].stopped) << c.what;
        } else {
            EXPECT_EQ(player->tfd.playing, 0) << c.what;
        }
    }
}

// Fault: neither interpreter checked its reads against the image's size.
TEST(TfmPlayer, CutFilesStayInsideTheImage)
{
    // The third file's channel is 15 bytes long, and its references and its repeat point 200 and
    // 3000 bytes back and 3000 and 0x7000 on, so even the uncut file asks for reads outside the
    // image.
    struct Case {
        Bytes file;
        const char *path;
    } const cases[] = {
        {fx::tfc_carrier(), "x.tfc"},
        {fx::tfc_busy_tune(), "x.tfc"},
        {tfc_channel0(join({probe_event(1), fx::tfc_short_reference(200), fx::tfc_long_reference(-3000),
                            fx::tfc_long_reference(3000), fx::tfc_repeat(2, 0x7000)})),
         "x.tfc"},
        {fx::tfd_carrier(), "x.tfd"},
        {fx::tfd_demo_tune(), "x.tfd"},
    };
    for (const Case &c : cases) {
        for (size_t length = 0; length <= c.file.size(); ++length) {
            // Each cut in a buffer of its own size, so that a read past it is seen.
            Player player(Bytes(c.file.begin(), c.file.begin() + static_cast<ptrdiff_t>(length)), c.path);
            // A TFC module's cuts keep its name: without the whole mark or
            // the whole header they are refused.
            if (std::string(c.path) == "x.tfc" ? length < kTfcHeaderBytes : length == 0) {
                // A TFD cut is refused only when it is empty, since a dump needs no mark and its
                // stream can start at the first byte.
                EXPECT_FALSE(player.opened()) << length;
                continue;
            }
            ASSERT_TRUE(player.opened()) << length;
            for (int i = 0; i < 40; ++i)
                player.tick();
        }
    }
}

TEST(TfmPlayer, TicksFallAfterEvery882ndSampleWhateverTheCallSizes)
{
    Player whole(fx::tfd_carrier(), "x.tfd");
    std::vector<int16_t> reference(20000);
    tfm_player_render(&*whole, reference.data(), static_cast<uint32_t>(reference.size()));
    for (size_t i = 0; i < 882; ++i)
        ASSERT_EQ(reference[i], 0) << "sample " << i << " is before the first tick";
    EXPECT_NE(*std::max_element(reference.begin() + 882, reference.begin() + 900), 0);

    // The sizes lie just below, on and just above one tick, at a single sample and at more than
    // two ticks. The samples left until the next tick must carry over from call to call: with 800,
    // the first tick falls 82 samples into the second call.
    for (uint32_t call : {1u, 800u, 881u, 882u, 883u, 1999u}) {
        Player player(fx::tfd_carrier(), "x.tfd");
        std::vector<int16_t> out(reference.size());
        for (size_t at = 0; at < out.size(); at += call)
            tfm_player_render(&*player, out.data() + at,
                              static_cast<uint32_t>(std::min<size_t>(call, out.size() - at)));
        EXPECT_EQ(out, reference) << "calls of " << call;
    }
}

}  // namespace
