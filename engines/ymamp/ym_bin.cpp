// ZB_YMAmp.bin: CYM (YM2151) and GYM (YM2612 with DAC, and SN76496)
// register dumps, played in place by the ZB_YMAmp bridge. One loaded copy
// plays one stream, so the whole player lives in module globals.
//
// Each process call runs 1/30 s of commands and renders 1470 stereo frames
// at 44100 Hz; a seek is carried out at the next call by rescanning the
// stream from its start.
#include <strings.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "chips.h"
#include "command_stream.h"
#include "engines/protocol.h"
#include "ym2151.h"
#include "ym2612.h"
#include <sn76496/sn76496.h>

namespace zb::ymamp {
namespace {

[[gnu::used]] const char verstag[] = "$VER: ZB_YMAmp.bin 1.1 (17.3.2008)";

constexpr uint32_t kHeaderBytes = 428;
constexpr uint32_t kUnpackedSizeAt = 424;
// Files and unpacked streams above this are refused.
constexpr int64_t kMaxStreamBytes = 64 << 20;
constexpr int64_t kNoSeek = -1;
// Bit 13 of the mute mask: channel 6 of the YM2612 and its DAC.
constexpr uint32_t kDacChannel = 1u << 13;

// The exec interface is set by the entry; the rest are borrowed from the
// record from open to close.
NewlibIFace *INewlib;
DOSIFace *IDOS;

int32_t samplerate;
uint32_t channels;
int32_t ym2151_clock, ym2612_clock, sn76496_clock;

uint8_t gymtag[kHeaderBytes];
uint8_t *ym_data;
uint32_t file_size;
uint32_t data_pos;
uint32_t time_length;
int64_t time_pos;
int64_t seek_needed;
int32_t update;
int32_t adjtime;
int32_t srate, srate15, srate30;
int16_t *ym_buf[2];
int16_t *snbuf;
uint8_t *dac_data;
int32_t dac_max;

void AddGYMTag()
{
    memset(gymtag, 0, sizeof gymtag);
    memcpy(gymtag, "GYMX", 4);
    strncpy(reinterpret_cast<char *>(gymtag + 4), "Unknown Song", 32);
    strncpy(reinterpret_cast<char *>(gymtag + 36), "Unknown Game", 32);
    strncpy(reinterpret_cast<char *>(gymtag + 68), "Unknown Publisher", 32);
    strncpy(reinterpret_cast<char *>(gymtag + 100), "Unknown Emulator", 32);
    strncpy(reinterpret_cast<char *>(gymtag + 132), "Unknown Person", 32);
    strncpy(reinterpret_cast<char *>(gymtag + 164), "Header added by ZB_YM.zbplug", 256);
}

uint32_t le32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A file without a "GYMX" header named *.cym (any case) is CYM. A name
// without a "." has no extension.
bool is_cym_name(const char *path)
{
    const char *dot = strrchr(path, '.');
    return dot && strcasecmp(dot + 1, "cym") == 0;
}

uint32_t chip_clock(uint32_t nominal, int32_t percent) { return uint32_t(nominal * uint32_t(percent) / 100); }

template <typename T>
T *alloc(uint32_t bytes, uint32_t flags)
{
    return static_cast<T *>(IExec->AllocVec(bytes, flags));
}

// Unpacks the file's stream into ym_data. The declared size drives the
// allocation, so it is capped: a deflate stream unpacks to at most 1032
// times its length.
bool unpack(const uint8_t *packed, uint32_t packed_bytes)
{
    uint32_t declared = le32(gymtag + kUnpackedSizeAt);
    if (declared > kMaxStreamBytes)
        return false;
    auto capacity = uint32_t(std::min<uint64_t>(declared, uint64_t(packed_bytes) * 1032 + 64));
    ym_data = alloc<uint8_t>(capacity, MEMF_SHARED);
    if (!ym_data)
        return false;
    uLongf length = capacity;
    if (uncompress(ym_data, &length, packed, packed_bytes) != Z_OK)
        return false;
    file_size = uint32_t(length);
    return true;
}

// Reads the file whole into ym_data (unpacked if need be) and sets
// file_size; the chip type it holds, or 0 on failure.
uint32_t load(const char *path)
{
    DosFile *file = IDOS->Open(path, MODE_OLDFILE);
    if (!file)
        return 0;
    uint32_t kind = 0;
    int32_t head = IDOS->Read(file, gymtag, kHeaderBytes);
    int64_t size = IDOS->GetFileSize(file);
    bool has_header = head >= 4 && memcmp(gymtag, "GYMX", 4) == 0;
    int64_t length = has_header ? size - kHeaderBytes : size;
    if (head >= 0 && size >= 0 && size <= kMaxStreamBytes && length > 0 &&
        (has_header || IDOS->ChangeFilePosition(file, 0, OFFSET_BEGINNING) != DOSFALSE)) {
        auto bytes = uint32_t(length);
        uint8_t *buffer = alloc<uint8_t>(bytes, MEMF_SHARED);
        if (buffer && IDOS->Read(file, buffer, int32_t(bytes)) == int32_t(bytes)) {
            if (!has_header && is_cym_name(path)) {
                ym_data = buffer;
                file_size = bytes;
                kind = uint32_t(DumpKind::Cym);
            } else {
                if (!has_header)
                    AddGYMTag();
                if (le32(gymtag + kUnpackedSizeAt) == 0) {
                    ym_data = buffer;
                    file_size = bytes;
                    kind = uint32_t(DumpKind::Gym);
                } else {
                    kind = unpack(buffer, bytes) ? uint32_t(DumpKind::Gym) : 0;
                    IExec->FreeVec(buffer);
                }
            }
        } else {
            IExec->FreeVec(buffer);
        }
    }
    IDOS->Close(file);
    return kind;
}

// Starts the chips of `kind`; their buffers stay for close on failure.
bool start_chips(DumpKind kind)
{
    if (kind == DumpKind::Gym) {
        dac_data = alloc<uint8_t>(uint32_t(srate30), MEMF_PRIVATE);
        if (!dac_data)
            return false;
    }
    for (int16_t *&buffer : ym_buf)
        if (!(buffer = alloc<int16_t>(uint32_t(srate15), MEMF_PRIVATE)))
            return false;
    if (kind == DumpKind::Cym) {
        int32_t answer;
        while ((answer = YM2151Init(1, chip_clock(Ym2151::kNominalClock, ym2151_clock), uint32_t(srate))) ==
               kAlreadyInit)
            YM2151Shutdown();
        return answer == kChipReady;
    }
    if (!(snbuf = alloc<int16_t>(uint32_t(srate15), MEMF_PRIVATE)))
        return false;
    int32_t answer;
    while ((answer = YM2612Init(1, chip_clock(Ym2612::kNominalClock, ym2612_clock), uint32_t(srate))) == kAlreadyInit)
        YM2612Shutdown();
    return answer == kChipReady &&
           SN76496_init(0, chip_clock(sn76496::Sn76496::kNominalClock, sn76496_clock), uint32_t(srate)) == 0;
}

int32_t ym_open(ymamp_private *record, const char *path)
{
    INewlib = record->newlib_iface;
    IDOS = record->dos_iface;
    ym_data = nullptr;
    uint32_t kind = load(path);
    if (!kind)
        return 0;
    uint64_t waits = count_waits(ym_data, file_size, DumpKind(kind));
    time_length = play_time_ms(waits, DumpKind(kind));
    srate = samplerate;
    srate15 = samplerate / 15;
    srate30 = samplerate / 30;
    if (!start_chips(DumpKind(kind)))
        return 0;
    record->chip_type = kind;
    record->play_time_ms = time_length;
    return 1;
}

void ym_close(ymamp_private *record)
{
    if (record->chip_type == uint32_t(DumpKind::Cym)) {
        YM2151Shutdown();
    } else {
        YM2612Shutdown();
        IExec->FreeVec(snbuf);
        IExec->FreeVec(dac_data);
        snbuf = nullptr;
        dac_data = nullptr;
    }
    for (int16_t *&buffer : ym_buf) {
        IExec->FreeVec(buffer);
        buffer = nullptr;
    }
    IExec->FreeVec(ym_data);
    ym_data = nullptr;
    INewlib = nullptr;
    IDOS = nullptr;
}

// No command runs while skipping: the chips keep their registers and any
// sounding notes.
void carry_out_seek(DumpKind kind)
{
    int64_t t = rounded_seek_ms(seek_needed);
    time_pos = t;
    uint64_t waits = seek_waits(t, kind);
    data_pos = file_size == 0 || waits == 0 ? 0 : position_after_waits(ym_data, file_size, kind, waits);
    adjtime = 0;
    seek_needed = kNoSeek;
    if (kind == DumpKind::Gym)
        dac_max = 0;
}

// Runs the commands of one slice, up to the wait that ends it. False when
// the stream is used up first (the slice is then not rendered).
bool run_slice(DumpKind kind)
{
    for (;;) {
        if (data_pos >= file_size)
            return false;
        uint8_t command = ym_data[data_pos];
        uint32_t length = command_length(kind, command);
        if (length > file_size - data_pos)
            return false;
        const uint8_t *operand = ym_data + data_pos + 1;
        data_pos += length;
        if (command == kWait) {
            if (update)
                return true;
            update = 1;
        } else if (kind == DumpKind::Cym) {
            YM2151WriteReg(0, command, operand[0]);
        } else if (command == kYm2612Part1 && operand[0] == 0x2A) {
            if (dac_max < srate30)
                dac_data[dac_max++] = operand[1];
        } else if (command == kYm2612Part1 || command == kYm2612Part2) {
            uint8_t port = command == kYm2612Part1 ? 0 : 2;
            YM2612Write(0, port, operand[0]);
            YM2612Write(0, uint8_t(port + 1), operand[1]);
        } else if (command == kPsgWrite) {
            SN76496Write(0, operand[0]);
        }
    }
}

// The collected DAC bytes spread evenly over the slice: the core takes one
// DAC value per render call, so each byte is heard for its share.
void render_fm_with_dac()
{
    double step = double(srate30) / dac_max;
    double pos = 0.0;
    for (int32_t i = 0; i < dac_max; ++i) {
        auto start = int32_t(pos);
        YM2612Write(0, 0, 0x2A);
        YM2612Write(0, 1, dac_data[i]);
        int32_t count;
        if (i != dac_max - 1) {
            pos += step;
            count = int32_t(pos) - start;
        } else {
            count = srate30 - start;
        }
        int16_t *const part[2] = {ym_buf[0] + start, ym_buf[1] + start};
        YM2612UpdateOne(0, part, count, channels);
    }
    dac_max = 0;
}

void render_gym(int16_t *buffer)
{
    if (dac_max && (channels & kDacChannel))
        render_fm_with_dac();
    else
        YM2612UpdateOne(0, ym_buf, srate30, channels);
    SN76496Update_16(0, snbuf, srate30, channels);
    for (int32_t i = 0; i < srate30; ++i) {
        int32_t psg = snbuf[i] >> 1;
        buffer[2 * i] = int16_t(std::clamp((ym_buf[0][i] + psg) * 2, -32768, 32767));
        buffer[2 * i + 1] = int16_t(std::clamp((ym_buf[1][i] + psg) * 2, -32768, 32767));
    }
}

void render_cym(int16_t *buffer)
{
    YM2151UpdateOne(0, ym_buf, srate30, channels);
    for (int32_t i = 0; i < srate30; ++i) {
        buffer[2 * i] = ym_buf[0][i];
        buffer[2 * i + 1] = ym_buf[1][i];
    }
}

// 100 ms per three slices.
void advance_position_clock()
{
    static constexpr int32_t kSliceMs[3] = {33, 33, 34};
    time_pos += kSliceMs[adjtime];
    adjtime = (adjtime + 1) % 3;
}

int32_t ym_process(ymamp_private *record, int16_t *buffer, uint32_t)
{
    auto kind = DumpKind(record->chip_type);
    if (seek_needed != kNoSeek)
        carry_out_seek(kind);
    if (!run_slice(kind))
        return 0;
    // Every GYM slice spans two waits; CYM keeps `update` set, so after its
    // first slice each one ends at the next wait.
    if (kind == DumpKind::Cym) {
        render_cym(buffer);
    } else {
        update = 0;
        render_gym(buffer);
    }
    advance_position_clock();
    return srate30;
}

void ym_seek(ymamp_private *, uint32_t seconds) { seek_needed = int64_t(seconds) * 1000; }

const iym g_iym = {ym_open, ym_close, ym_process, ym_seek};

// Every global of the player and the chips at its start value, so streams
// can also follow one another in one copy.
void start(ExecIFace *exec)
{
    IExec = exec;
    INewlib = nullptr;
    IDOS = nullptr;
    samplerate = 44100;
    channels = 0x3FFFF;
    ym2151_clock = ym2612_clock = sn76496_clock = 100;
    memset(gymtag, 0, sizeof gymtag);
    ym_data = nullptr;
    file_size = data_pos = time_length = 0;
    time_pos = 0;
    seek_needed = kNoSeek;
    update = adjtime = 0;
    srate = srate15 = srate30 = 0;
    ym_buf[0] = ym_buf[1] = nullptr;
    snbuf = nullptr;
    dac_data = nullptr;
    dac_max = 0;
    forget_chips();
}

}  // namespace
}  // namespace zb::ymamp

extern "C" [[gnu::visibility("default")]] intptr_t zb_module_entry(const char *, int32_t, ExecIFace *exec)
{
    zb::ymamp::start(exec);
    return reinterpret_cast<intptr_t>(&zb::ymamp::g_iym);
}
