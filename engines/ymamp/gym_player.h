// The CYM/GYM player of one loaded copy of ZB_YMAmp.bin: the command stream
// in memory, where playback stands, the render buffers, and the chips it
// plays through (a YM2151 for CYM; a YM2612 with its DAC and an SN76496 for
// GYM), owned as members and driven through their calls' usual names.
//
// Each process call runs 1/30 s of commands and renders 1470 stereo frames
// at 44100 Hz; a seek is carried out at the next call by running the
// stream's writes from its start on restarted chips, without rendering.
// The bridge calls open once, then process and seek, then close once, also
// after a failed open. Buffers are allocated through the exec interface the
// module was handed; files are read through the DOS interface that the
// record lends from open to close.
#ifndef ENGINES_YMAMP_GYM_PLAYER_H
#define ENGINES_YMAMP_GYM_PLAYER_H

#include <array>
#include <cstdint>
#include <optional>

#include <sn76496/sn76496.h>

#include "command_stream.h"
#include "engines/protocol.h"
#include "ym2151.h"
#include "ym2612.h"

namespace zb::ymamp {

using fm::Ym2151;
using fm::Ym2612;

class GymPlayer {
public:
    explicit GymPlayer(ExecIFace *exec) : exec_(exec) {}
    // The chips hold pointers to the player's level tables.
    GymPlayer(const GymPlayer &) = delete;
    GymPlayer &operator=(const GymPlayer &) = delete;

    // 1 when the file at `path` loaded and the chips started; then the
    // record's chip type and play time are set.
    int32_t open(ymamp_private *record, const char *path);
    // Frees everything open took, after a failed open too.
    void close(ymamp_private *record);
    // Interleaved stereo frames written to `buffer` (1470), 0 at the end.
    int32_t process(ymamp_private *record, int16_t *buffer);
    // Takes effect at the next process call.
    void seek(uint32_t seconds) { seek_needed_ = int64_t(seconds) * 1000; }

private:
    // The output rate, a slice of 1/30 s, and the byte size of a render
    // buffer that holds one slice.
    static constexpr int32_t kSampleRate = 44100;
    static constexpr int32_t kSliceFrames = kSampleRate / 30;
    static constexpr uint32_t kBufferBytes = kSampleRate / 15;
    // The mute mask, one bit per channel: YM2151 0-7, YM2612 8-13 (13 also
    // the DAC), SN76496 14-17. Every channel sounds.
    static constexpr uint32_t kChannels = 0x3FFFF;
    static constexpr uint32_t kHeaderBytes = 428;
    static constexpr int64_t kNoSeek = -1;

    // The chips' calls.
    void YM2151Init(uint32_t clock, uint32_t rate);
    void YM2151Shutdown() { ym2151_.reset(); }
    void YM2151WriteReg(uint8_t reg, uint8_t value);
    void YM2151UpdateOne(int16_t *const buffers[2], int32_t count);
    void YM2612Init(uint32_t clock, uint32_t rate);
    void YM2612Shutdown() { ym2612_.reset(); }
    void YM2612Write(uint8_t port, uint8_t value);
    void YM2612UpdateOne(int16_t *const buffers[2], int32_t count);
    void SN76496_init(uint32_t clock, uint32_t rate);
    void SN76496Write(uint8_t data);
    void SN76496Update_16(int16_t *buffer, int32_t count);

    void AddGYMTag();
    uint32_t unpacked_size() const;
    template <typename T>
    T *alloc(uint32_t bytes, uint32_t flags);
    bool unpack(const uint8_t *packed, uint32_t packed_bytes);
    DumpKind load(const char *path);
    bool start_chips(DumpKind kind);
    void carry_out_seek(DumpKind kind);
    void execute(DumpKind kind, uint8_t command, const uint8_t *operand);
    bool run_slice(DumpKind kind);
    void render_fm_with_dac();
    void render_gym(int16_t *buffer);
    void render_cym(int16_t *buffer);
    void advance_position_clock();

    ExecIFace *exec_;
    DOSIFace *dos_ = nullptr;  // borrowed from the record from open to close

    uint8_t gymtag_[kHeaderBytes] = {};
    uint8_t *ym_data_ = nullptr;
    uint32_t file_size_ = 0;
    uint32_t data_pos_ = 0;
    uint32_t time_length_ = 0;
    int64_t time_pos_ = 0;
    int64_t seek_needed_ = kNoSeek;
    bool update_ = false;  // a wait that did not end the slice was seen
    int32_t adjtime_ = 0;  // which of 33, 33, 34 ms the next slice adds
    int16_t *ym_buf_[2] = {};
    int16_t *snbuf_ = nullptr;
    uint8_t *dac_data_ = nullptr;
    int32_t dac_max_ = 0;

    // The level tables are built by their chip's Init.
    std::array<int32_t, Ym2151::kLevelTableSize> ym2151_levels_;
    std::optional<Ym2151> ym2151_;
    std::array<int32_t, Ym2612::kLevelTableSize> ym2612_levels_;
    std::optional<Ym2612> ym2612_;
    std::optional<sn76496::Sn76496> sn76496_;
};

}  // namespace zb::ymamp

#endif
