// HVL and AHX images share one layout with different widths: a header, the
// sub-song list, the positions, the tracks, the instruments with their
// performance lists, and the name area (multi-byte values big-endian).
#include "hvl_parser.h"

#include <algorithm>
#include <cstring>

#include "bytes/byte_reader.h"
#include "hvl_replayer.h"
#include "hvl_tables.h"

namespace zb::hvl {
namespace {

using zb::bytes::ByteReader;

// Both pan tables and the gain table below are indexed by default_stereo, which read_header holds
// within 0 to 4. Setting 0 gives both sides the same pan, 128, and 4 spreads them to 0 and 255.
constexpr int kDefaultPanLeft[5] = {128, 96, 64, 32, 0};
constexpr int kDefaultPanRight[5] = {128, 160, 193, 225, 255};
// An AHX tune's gain in percent for each default stereo setting.
constexpr int kAhxMixGain[5] = {71, 72, 76, 85, 100};
constexpr size_t kInstrumentBytes = 22;
constexpr uint8_t kEmptyHvlRow = 0x3F;

// Both formats are brought to the same meaning here, so after the header `ahx` matters just for
// the widths of rows and performance entries.
struct Header {
    bool ahx;
    size_t name_offset;
    bool track0_skipped;
    int speed_multiplier, position_count, channels, restart;
    int track_length, track_count, instrument_count, subsong_count;
    int mix_gain_percent, default_stereo;
};

// The reads follow the file's order and leave `in` at the sub-song list, 14 bytes in for AHX and
// 16 for HVL. A header cut short is noticed by the final ok() alone, so `h` must not be used when
// this returns false.
bool read_header(ByteReader &in, bool ahx, int default_stereo, Header &h)
{
    in.skip(4);
    h.ahx = ahx;
    h.name_offset = in.be16();
    // Three fields share b6: with b6 = 0xA1 and b7 = 0x05, track 0 is skipped, the multiplier is 2
    // and there are 261 positions.
    uint32_t b6 = in.u8(), b7 = in.u8();
    h.track0_skipped = b6 & 0x80;
    h.speed_multiplier = static_cast<int>((b6 >> 5) & 3) + 1;
    h.position_count = static_cast<int>((b6 & 0x0F) << 8 | b7);
    if (ahx) {
        h.channels = 4;
        h.restart = static_cast<int>(in.be16());
    } else {
        // With b8 = 0x11 and b9 = 0x02 there are 8 channels and the restart is 258. Six bits can
        // ask for 67 channels, hence the limit tested in HvlParseImage.
        uint32_t b8 = in.u8(), b9 = in.u8();
        h.channels = static_cast<int>(b8 >> 2) + 4;
        h.restart = static_cast<int>((b8 & 3) << 8 | b9);
    }
    h.track_length = static_cast<int>(in.u8());
    h.track_count = static_cast<int>(in.u8());
    h.instrument_count = static_cast<int>(in.u8());
    h.subsong_count = static_cast<int>(in.u8());
    if (ahx) {
        h.default_stereo = std::clamp(default_stereo, 0, 4);
        h.mix_gain_percent = kAhxMixGain[h.default_stereo];
    } else {
        h.mix_gain_percent = static_cast<int>(in.u8());
        // Only five default pans exist.
        h.default_stereo = std::min(static_cast<int>(in.u8()), 4);
    }
    return in.ok();
}

// Fields that a row does not carry keep the zeros of the cleared allocation: fxb for AHX, and the
// whole step for an empty HVL row. AHX rows take 3 bytes, HVL rows 1 or 5.
void read_row(ByteReader &in, bool ahx, HvlStep &step)
{
    if (ahx) {
        uint32_t b0 = in.u8(), b1 = in.u8(), b2 = in.u8();
        step.note = static_cast<uint8_t>(b0 >> 2);
        // The instrument number straddles two bytes: b0 = 0x06 and b1 = 0x3C give note 1,
        // instrument 35 and effect 0xC.
        step.instrument = static_cast<uint8_t>((b0 & 3) << 4 | b1 >> 4);
        step.fx = static_cast<uint8_t>(b1 & 0x0F);
        step.fx_param = static_cast<uint8_t>(b2);
        return;
    }
    uint32_t b0 = in.u8();
    if (b0 == kEmptyHvlRow)
        return;
    const uint8_t *rest = in.bytes(4);
    if (!rest)
        return;
    step.note = static_cast<uint8_t>(b0);
    step.instrument = rest[0];
    step.fx = static_cast<uint8_t>(rest[1] >> 4);
    step.fxb = static_cast<uint8_t>(rest[1] & 0x0F);
    step.fx_param = rest[2];
    step.fxb_param = rest[3];
}

// AHX keeps list commands in 3 bits, where 6 and 7 stand for 12 and 15.
uint8_t ahx_command(uint32_t bits) { return static_cast<uint8_t>(bits == 6 ? 12 : bits == 7 ? 15 : bits); }

void read_perf_entry(ByteReader &in, bool ahx, HvlPListEntry &e)
{
    const uint8_t *b = in.bytes(ahx ? 4 : 5);
    if (!b)
        return;
    uint32_t waveform;
    if (ahx) {
        // AHX stores the second command in the higher bits, yet the parameters in plain order, so
        // the two indices run opposite ways here.
        e.fx[1] = ahx_command(b[0] >> 5);
        e.fx[0] = ahx_command((b[0] >> 2) & 7);
        // b[0] = 0x02 with b[1] = 0x80 gives 5, which the check at the end turns into 0.
        waveform = (b[0] & 3) << 1 | b[1] >> 7;
        e.fixed = (b[1] >> 6) & 1;
        e.note = b[1] & 0x3F;
        e.fx_param[0] = b[2];
        e.fx_param[1] = b[3];
    } else {
        e.fx[0] = b[0] & 0x0F;
        e.fx[1] = (b[1] >> 3) & 0x0F;
        waveform = b[1] & 7;
        e.fixed = (b[2] >> 6) & 1;
        e.note = b[2] & 0x3F;
        e.fx_param[0] = b[3];
        e.fx_param[1] = b[4];
    }
    // Only four waves exist; a larger number keeps the wave.
    e.waveform = static_cast<uint8_t>(waveform <= 4 ? waveform : 0);
}

void read_instrument(ByteReader &in, bool ahx, HvlInstrument &ins)
{
    const uint8_t *b = in.bytes(kInstrumentBytes);
    if (!b)
        return;
    ins.volume = b[0];
    // The sixth bit of the filter speed sits in the top of b[12]: b[1] = 0x1D and b[12] = 0x80
    // give 3 | 32 = 35, and the low bits of b[1] leave wave length 5.
    ins.filter_speed = static_cast<uint8_t>(b[1] >> 3 | (b[12] & 0x80) >> 2);
    // Three bits in the file, but the longest wave is 128 bytes.
    ins.wave_length = static_cast<uint8_t>(std::min(b[1] & 7, kMaxWaveLength));
    ins.attack_frames = b[2];
    ins.attack_volume = b[3];
    ins.decay_frames = b[4];
    ins.decay_volume = b[5];
    ins.sustain_frames = b[6];
    ins.release_frames = b[7];
    ins.release_volume = b[8];
    ins.filter_lower = b[12] & 0x7F;
    ins.vibrato_delay = b[13];
    // 0xB4 splits into release flag 1, 3 cut frames and vibrato depth 4.
    ins.hard_cut_release = b[14] >> 7;
    ins.hard_cut_release_frames = (b[14] >> 4) & 7;
    ins.vibrato_depth = b[14] & 0x0F;
    ins.vibrato_speed = b[15];
    ins.square_lower = b[16];
    ins.square_upper = b[17];
    ins.square_speed = b[18];
    ins.filter_upper = b[19] & 0x3F;
    ins.perf_speed = b[20];
    ins.perf_length = b[21];
    for (int i = 0; i < ins.perf_length; ++i)
        read_perf_entry(in, ahx, ins.perf_entries[i]);
}

// The next NUL-terminated name at `at`, cut to fit; a name without a NUL
// ends at the image's end, and names past the end are empty.
void read_name(const uint8_t *image, size_t size, size_t &at, char (&name)[kNameBytes])
{
    // `at` moves past the NUL on each call, so successive calls walk the name area. The copy stops
    // one byte short of the buffer, whose last byte is still zero from the allocation and ends the
    // text.
    if (at >= size)
        return;
    const auto *start = image + at;
    const void *nul = memchr(start, 0, size - at);
    size_t length = nul ? static_cast<const uint8_t *>(nul) - start : size - at;
    memcpy(name, start, std::min(length, sizeof name - 1));
    at += length + 1;
}

void set_up_song(HvlTune &tune, uint32_t frequency)
{
    tune.frequency = frequency;
    tune.frequency_f = frequency;
    const int8_t *unfiltered = HvlFilterSet(kUnfilteredFilterPos);
    tune.wave_tables[0] = unfiltered + kTrianglesOffset;
    tune.wave_tables[1] = unfiltered + kSawtoothsOffset;
    // This points into the tune itself, so a tune must not be copied or moved by value once set
    // up.
    tune.wave_tables[2] = tune.voices[0].square_buffer;
    tune.wave_tables[3] = unfiltered + kNoiseOffset;
    tune.default_pan_left = kDefaultPanLeft[tune.default_stereo];
    tune.default_pan_right = kDefaultPanRight[tune.default_stereo];
    HvlSubsongStart(tune, 0);
}

// Callers pass null until the tune is allocated and the tune afterwards, and can return the result
// directly.
HvlTune *refuse(ExecIFace *exec, HvlTune *tune)
{
    exec->DebugPrintF("Invalid file.\n");
    exec->FreeVec(tune);
    return nullptr;
}

}  // namespace

HvlFormat HvlImageFormat(const uint8_t *image, size_t size)
{
    if (size < 4)
        return HvlFormat::None;
    if (memcmp(image, "THX", 3) == 0 && image[3] < 3)
        return HvlFormat::Ahx;
    if (memcmp(image, "HVL", 3) == 0 && image[3] == 0)
        return HvlFormat::Hvl;
    return HvlFormat::None;
}

HvlTune *HvlParseImage(const uint8_t *image, size_t size, int default_stereo, uint32_t frequency, ExecIFace *exec,
                       size_t *body_end)
{
    HvlFormat format = HvlImageFormat(image, size);
    ByteReader in(image, size);
    Header h{};
    if (format == HvlFormat::None || !read_header(in, format == HvlFormat::Ahx, default_stereo, h))
        return refuse(exec, nullptr);
    // These limits must be tested before the loops below write into the tune's arrays.
    if (h.position_count > kMaxPositions || h.track_length > kMaxTrackLength || h.instrument_count > kMaxInstruments) {
        exec->DebugPrintF("%d,%d,%d\n", h.position_count, h.track_length, h.instrument_count);
        return refuse(exec, nullptr);
    }
    // Without positions there is nothing to play, and the replayer holds 16
    // voices.
    if (h.position_count == 0 || h.channels > kMaxChannels)
        return refuse(exec, nullptr);

    // The clearing is relied upon: a skipped track 0, empty rows, instrument 0 and the ends of
    // names are never written.
    auto *tune = static_cast<HvlTune *>(exec->AllocVec(sizeof(HvlTune), MEMF_PRIVATE | MEMF_CLEAR));
    if (!tune) {
        exec->DebugPrintF("Out of memory!\n");
        return nullptr;
    }
    tune->speed_multiplier = h.speed_multiplier;
    tune->position_count = h.position_count;
    // position_count is at least 1 here, so this is a valid index: restart 40 in a tune of 30
    // positions becomes 29.
    tune->restart = std::min(h.restart, h.position_count - 1);
    tune->channels = h.channels;
    tune->track_length = h.track_length;
    tune->track_count = h.track_count;
    tune->instrument_count = h.instrument_count;
    tune->subsong_count = h.subsong_count;
    // The gain becomes a fraction of 256: 100 percent gives 256 and 71 percent gives 181.
    tune->mix_gain = h.mix_gain_percent * 256 / 100;
    tune->default_stereo = h.default_stereo;

    for (int s = 0; s < h.subsong_count; ++s) {
        uint32_t start = in.be16();
        tune->subsongs[s] = static_cast<uint16_t>(start < static_cast<uint32_t>(h.position_count) ? start : 0);
    }
    for (int p = 0; p < h.position_count; ++p) {
        HvlPosition &position = tune->positions[p];
        for (int c = 0; c < h.channels; ++c) {
            position.track[c] = static_cast<uint8_t>(in.u8());
            position.transpose[c] = static_cast<int8_t>(in.u8());
        }
    }
    // track_count is the highest track number, not the number of tracks: a count of 10 reads 11
    // tracks, or 10 when track 0 is skipped.
    for (int t = h.track0_skipped ? 1 : 0; t <= h.track_count; ++t)
        for (int r = 0; r < h.track_length; ++r)
            read_row(in, h.ahx, tune->tracks[t][r]);
    for (int i = 1; i <= h.instrument_count; ++i)
        read_instrument(in, h.ahx, tune->instruments[i]);
    // One test covers all the body reads above, since the readers return quietly on short data.
    if (!in.ok())
        return refuse(exec, tune);
    if (body_end)
        *body_end = in.position();

    // Names start where the header says, not where the body ended: first the tune's, then the
    // instruments' in order.
    size_t at = h.name_offset;
    read_name(image, size, at, tune->name);
    for (int i = 1; i <= h.instrument_count; ++i)
        read_name(image, size, at, tune->instruments[i].name);

    // This comes last because starting the main song copies the default pans, which depend on
    // default_stereo, into the voices.
    set_up_song(*tune, frequency);
    return tune;
}

}  // namespace zb::hvl
