// The VTX player's calls into the AY/YM emulator: the defaults, the preset
// rows by chip kind, and the errors and messages of wrong calls.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ayemu.h"
#include "fixtures/ay_registers.h"
#include "layout_rows.h"
#include "vtx_messages_capture.h"

namespace {

using namespace zb::vtx;
using namespace zb::fixtures::ay;

constexpr int kRate = 44100;

// Brings a zeroed emulator to a playable state: start first, then chip, layout, format and clock.
// The null tables select the built-in ones. A refused selection is recorded as a test failure, but
// the emulator is still returned.
ayemu_ay_t started(int chip, int layout, int clock, int rate = kRate, int channels = 2, int bits = 16)
{
    ayemu_ay_t emu{};
    ayemu_start(&emu);
    EXPECT_TRUE(ayemu_select_chip(&emu, chip, nullptr));
    EXPECT_TRUE(ayemu_select_stereo(&emu, layout, nullptr));
    EXPECT_TRUE(ayemu_select_format(&emu, rate, channels, bits));
    ayemu_chip_clock(&emu, clock);
    return emu;
}

// The buffer is counted in 16-bit samples but handed over in bytes: 100 stereo frames are 200
// samples, or 400 bytes. The render call answers the position just past its last written byte, so
// an answer equal to the buffer's end shows that it was filled exactly. The emulator must
// therefore be set to 16 bits.
std::vector<int16_t> render_frames(ayemu_ay_t &emu, size_t frames)
{
    std::vector<int16_t> samples(frames * emu.chip.state().out_channels);
    auto *end = ayemu_render(&emu, samples.data(), samples.size() * sizeof(int16_t));
    EXPECT_EQ(end, reinterpret_cast<uint8_t *>(samples.data() + samples.size()));
    return samples;
}

// No select call is made, so whatever is heard comes from the defaults. With the mixer off and the
// three volumes at 15, the output is a constant level and every sample can be compared with one
// number.
TEST(AyEmulator, DefaultsAreAyAbcAt44100StereoSixteenBit)
{
    ayemu_ay_t emu{};
    ayemu_start(&emu);
    Regs regs;
    regs.mixer(kAllOff).volume(0, 15).volume(1, 15).volume(2, 15);
    ayemu_set_regs(&emu, regs.r);
    std::vector<int16_t> samples = render_frames(emu, 100);
    EXPECT_EQ(emu.chip.state().out_rate, kRate);
    for (int16_t sample : samples)
        ASSERT_EQ(sample, kFullLevel);
}

TEST(AyEmulator, LayoutRowsFollowTheChipKind)
{
    for (int chip : {0, 1, 2, 3, 4, 5}) {
        // Odd chip numbers are of the YM kind and even ones of the AY kind: chip 3 gives 3 % 2 = 1
        // and is checked against the YM rows.
        const auto &rows = chip % 2 ? zb::test::vtx::kYmRows : zb::test::vtx::kAyRows;
        for (int layout = 0; layout < 7; ++layout) {
            ayemu_ay_t emu = started(chip, layout, 1773400);
            EXPECT_EQ(emu.chip.state().chip_kind, chip % 2) << "chip " << chip;
            EXPECT_EQ(0, memcmp(emu.chip.state().balance, rows[layout], sizeof emu.chip.state().balance))
                << "chip " << chip << " layout " << layout;
        }
    }
}

TEST(AyEmulator, SelectionsRefuseBadArgumentsWithTheirErrors)
{
    // The refusals depend on this pointer not being null, so its contents do not matter.
    const int32_t table[32] = {};
    struct Case {
        std::function<int(ayemu_ay_t *)> call;
        const char *error;
    } const cases[] = {
        {[](ayemu_ay_t *e) { return ayemu_select_chip(e, 6, nullptr); }, "Incorrect chip type"},
        {[&](ayemu_ay_t *e) { return ayemu_select_chip(e, kChipYm, table); },
         "For non-custom chip type 'custom_table' param must be NULL"},
        {[](ayemu_ay_t *e) { return ayemu_select_format(e, kRate, 2, 12); }, "Incorrect bits value"},
        {[](ayemu_ay_t *e) { return ayemu_select_format(e, kRate, 3, 16); }, "Incorrect number of channels"},
        {[](ayemu_ay_t *e) { return ayemu_select_format(e, 49, 2, 16); }, "Incorrect output sound freq"},
        {[&](ayemu_ay_t *e) { return ayemu_select_stereo(e, kStereoAbc, table); },
         "Stereo type not custom, 'custom_eq' parametr must be NULL"},
        {[](ayemu_ay_t *e) { return ayemu_select_stereo(e, 7, nullptr); }, "Incorrect stereo type"},
        {[](ayemu_ay_t *e) { return ayemu_select_stereo(e, kStereoCustom, nullptr); }, "Incorrect stereo type"},
    };
    // Each case gets a newly started emulator. The three default flags are still set after the
    // refused call, which shows that a wrong argument did not count as a selection.
    for (const Case &c : cases) {
        ayemu_ay_t emu{};
        ayemu_start(&emu);
        EXPECT_EQ(c.call(&emu), 0) << c.error;
        EXPECT_STREQ(ayemu_last_error(), c.error);
        EXPECT_TRUE(emu.chip_is_default && emu.stereo_is_default && emu.format_is_default) << c.error;
    }

    // Pairs of left and right: A is on the left, B on the right and C is halved between them. The
    // custom row must arrive in the chip state unchanged.
    const int32_t custom[6] = {100, 0, 0, 100, 50, 50};
    ayemu_ay_t emu{};
    ayemu_start(&emu);
    EXPECT_EQ(ayemu_select_stereo(&emu, kStereoCustom, custom), 1);
    EXPECT_EQ(0, memcmp(emu.chip.state().balance, custom, sizeof custom));
    EXPECT_EQ(ayemu_select_format(&emu, 50, 1, 8), 1) << "the lowest rate";
}

TEST(AyEmulator, SuspiciousRegisterValuesAreReportedAndUsedAnyway)
{
    ayemu_ay_t emu = started(kChipAy, kStereoAbc, 1773400);
    Regs regs;
    // The tone value is split over two registers: R0 gets 0x05 and R1 gets 0x1F, or 31, which is
    // above 15. Keeping the low four bits of R1 gives the period 0xF05. The volume 0x2F is 47,
    // above 31. Its low four bits give 15, and bit 4, the envelope switch, is clear, so the
    // envelope stays off.
    regs.tone(0, 0x1F05).mixer(kAllOff).volume(0, 0x2F);
    std::string messages = zb::test::vtx::messages_of([&] { ayemu_set_regs(&emu, regs.r); });
    EXPECT_NE(messages.find("possible bad register data- R1 > 15"), std::string::npos) << messages;
    EXPECT_NE(messages.find("possible bad register data- R8 > 31"), std::string::npos) << messages;
    EXPECT_EQ(emu.chip.state().tone_period[0], 0xF05) << "the high register keeps its low four bits";
    EXPECT_EQ(emu.chip.state().volume[0], 15);
    EXPECT_FALSE(emu.chip.state().env_enabled[0]);
}

TEST(AyEmulator, AnUnstartedEmulatorIsRefused)
{
    // Zeroed but not started, which the emulator must notice by itself. Render answers the start
    // of the buffer, meaning that it wrote no bytes.
    ayemu_ay_t emu{};
    std::string messages = zb::test::vtx::messages_of([&] {
        EXPECT_EQ(ayemu_check_ready(&emu), 0);
        EXPECT_EQ(ayemu_select_chip(&emu, kChipAy, nullptr), 0);
        uint8_t out[16];
        EXPECT_EQ(ayemu_render(&emu, out, sizeof out), out) << "nothing rendered";
    });
    EXPECT_NE(messages.find("uninitialized ayemu_ay_t structure"), std::string::npos) << messages;
}

}  // namespace
