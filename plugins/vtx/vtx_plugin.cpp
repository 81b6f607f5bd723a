// ZB_VTX: plays VTX register dumps through the AY/YM emulator, one register
// frame per player period, 16-bit stereo at 44100 Hz. The tune does not
// loop and cannot seek.
#include <cstdio>
#include <cstring>

#include "ayemu.h"
#include "frame/library.h"
#include "frame/plugin.h"
#include "frame/stream.h"
#include "vtx_messages.h"
#include "vtx_reader.h"

namespace {

using namespace zb::vtx;

constexpr int kRate = 44100;
constexpr uint32_t kBytesPerSecond = kRate * 2 * 2;
// The emulator needs a whole chip tick (8 clock cycles) per output sample;
// the upper bound keeps a frame's render cost in reach of real time.
constexpr uint32_t kMinClock = 8 * kRate;
constexpr uint32_t kMaxClock = 20'000'000;
// How much of the header the test looks at for the chip tag.
constexpr uint32_t kTestBytes = 11;

struct VtxPlayerData {
    ayemu_ay_t emu;
    ayemu_song_t tune;
    uint32_t bytes_per_frame;  // output bytes per player period
    uint8_t regs[14];
    int16_t *samples;  // published at pcm_buffer
};

audio_player g_descriptor = zb::make_descriptor({
    .name = "VTX",
    .description = "VTXPlayer",
    .extensions = ".vtx",
    .pattern = nullptr,
    .flags = PLAYER_OPENS_PATH,
    .plugin_version = 10400,
    .credits = "Zumbra plug-ins project; AY/YM emulation by the project. Plays ZX Spectrum ay and ym files",
});

// "ay" or "ym" in lower case anywhere in the first 11 header bytes, read as
// text up to the first NUL.
uint32_t ZBPlug_TestPlayer(ZBPlugIFace *, const char *, const uint8_t *header, uint32_t header_len, uint32_t)
{
    return zb::header_text_contains(header, header_len, kTestBytes, "ay") ||
                   zb::header_text_contains(header, header_len, kTestBytes, "ym")
               ? 1
               : 0;
}

uint32_t ZBPlug_InitPlayer(ZBPlugIFace *self, Zumbra *block, uint32_t)
{
    if (!zb::new_stream<VtxPlayerData>(block))
        return zb::fail_open(self, block);
    return 1;
}

// A player rate of 0 leaves no frame length, and a clock outside the bounds
// leaves no tick per sample or too many.
bool playable(const ayemu_song_t &tune, const char *path)
{
    if (tune.player_freq == 0) {
        vtx_message("ZB_VTX: %s has a player rate of 0\n", zb::shown_name(path).c_str());
        return false;
    }
    if (tune.chip_freq < kMinClock || tune.chip_freq > kMaxClock) {
        vtx_message("ZB_VTX: %s has a chip clock of %u Hz, outside %u to %u\n", zb::shown_name(path).c_str(),
                    tune.chip_freq, kMinClock, kMaxClock);
        return false;
    }
    return true;
}

// One block text from a format; the field cuts it at 254 characters.
void set_text(char *field, const ayemu_song_t &tune, const char *format)
{
    char text[2 * kTextSize];
    ayemu_vtx_format_info(&tune, text, sizeof text, format);
    zb::copy_text(field, text);
}

uint32_t ZBPlug_OpenPlayer(ZBPlugIFace *self, const char *path, Zumbra *block)
{
    auto *data = zb::stream_of<VtxPlayerData>(block);
    if (!data)
        return zb::fail_open(self, block);
    ayemu_ay_t *emu = &data->emu;
    ayemu_song_t *tune = &data->tune;
    memset(emu, 0, sizeof *emu);
    ayemu_start(emu);
    ayemu_select_format(emu, kRate, 2, 16);

    if (!ayemu_vtx_open(tune, path) || !playable(*tune, path) || !ayemu_vtx_load_data(tune))
        return zb::fail_open(self, block);
    data->bytes_per_frame = kBytesPerSecond / static_cast<uint32_t>(tune->player_freq);
    data->samples = static_cast<int16_t *>(IExec->AllocVec(data->bytes_per_frame, MEMF_SHARED | MEMF_CLEAR));
    if (!data->samples)
        return zb::fail_open(self, block);
    block->pcm_buffer = data->samples;
    block->pcm_right = block->pcm_buffer + 2;

    ayemu_clear_state(emu);
    ayemu_select_chip(emu, tune->chip_type, nullptr);
    ayemu_chip_clock(emu, static_cast<int>(tune->chip_freq));
    // A layout the emulator does not know stays at its default, ABC.
    ayemu_select_stereo(emu, tune->stereo, nullptr);

    zb::fill_block(block, {.frequency = kRate, .channels = 2, .subsong = 1});
    set_text(block->title, *tune, "%t");
    set_text(block->artist, *tune, "%a");
    set_text(block->genre, *tune, "%c @ %PHZ");
    set_text(block->album, *tune, "%f");
    set_text(block->comment, *tune, "%C");
    return 1;
}

int32_t ZBPlug_DecodeFramePlayer(ZBPlugIFace *, Zumbra *block, int16_t *)
{
    auto *data = zb::stream_of<VtxPlayerData>(block);
    if (!data || !block->pcm_buffer || !ayemu_vtx_next_regs(&data->tune, data->regs))
        return 0;
    ayemu_set_regs(&data->emu, data->regs);
    ayemu_render(&data->emu, block->pcm_buffer, data->bytes_per_frame);
    return static_cast<int32_t>(data->bytes_per_frame / 4);
}

int32_t ZBPlug_SeekPlayer(ZBPlugIFace *, Zumbra *, uint32_t) { return -2; }

void release_stream(VtxPlayerData &data)
{
    ayemu_vtx_close(&data.tune);
    IExec->FreeVec(data.samples);
}

constexpr zb::LibraryDefinition kDefinition = {
    .family = zb::Family::A,
    .record = zb::stream_record<VtxPlayerData, release_stream>(),
    .ops =
        {
            .announce = zb::announce<g_descriptor>,
            .init = ZBPlug_InitPlayer,
            .open = ZBPlug_OpenPlayer,
            .decode = ZBPlug_DecodeFramePlayer,
            .test = ZBPlug_TestPlayer,
            .seek = ZBPlug_SeekPlayer,
            .notify = zb::store_subsong,
        },
};

}  // namespace

ZB_PLUGIN_LIBRARY("ZB_VTX.zbplug", 51, 1, "22.11.2006", kDefinition);
