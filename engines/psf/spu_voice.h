// One voice of the sound processor: its ADPCM decoder state, pitch,
// interpolation ring, volumes and ADSR envelope.
#ifndef ENGINES_PSF_SPU_VOICE_H
#define ENGINES_PSF_SPU_VOICE_H

#include <array>
#include <cstdint>

#include "spu_tables.h"

namespace zb::psf {

constexpr uint32_t kSamplesPerBlock = 28;
constexpr uint32_t kBlockBytes = 16;
constexpr int32_t kEnvelopeMax = 0x7fffffff;

// The ADSR envelope: a 31-bit level stepped once per output sample.
struct Envelope {
    enum State : uint32_t { kAttack = 0, kDecay = 1, kSustain = 2 };

    uint32_t state = kAttack;
    bool attack_exponential = false;
    uint32_t attack_rate = 0;
    uint32_t decay_rate = 0;
    uint32_t sustain_level = 0;
    bool sustain_exponential = false;
    bool sustain_increase = false;
    uint32_t sustain_rate = 0;
    bool release_exponential = false;
    uint32_t release_rate = 0;
    int32_t volume = 0;  // 0 to 0x7fffffff
    int32_t output = 0;  // volume >> 21, 0 to 1023

    void write_adsr1(uint32_t value);
    void write_adsr2(uint32_t value);
    // One sample's step; `released` after key off. False when the release
    // has reached silence (the voice goes off).
    bool clock(bool released);
};

struct Voice {
    bool key_on_pending = false;
    bool on = false;
    bool stop = false;  // key off received: release phase
    bool ignore_loop = false;
    bool noise = false;
    bool ended = false;  // the next block to decode is past the sample's end

    uint32_t block_position = kSamplesPerBlock;
    uint32_t position = 0;  // 16.16 fraction of the current step
    uint32_t step = 0;
    std::array<int32_t, kSamplesPerBlock> decoded{};
    uint32_t ring_position = 0;
    std::array<int32_t, 4> ring{};
    int32_t last_output = 0;

    uint32_t start = 0;  // sound RAM byte positions
    uint32_t current = 0;
    uint32_t loop = 0;

    uint32_t raw_pitch = 0;
    uint32_t frequency = 0;
    uint32_t used_frequency = 0;
    uint32_t raw_left = 0;
    uint32_t raw_right = 0;
    int32_t left_volume = 0;
    int32_t right_volume = 0;

    int32_t history1 = 0;
    int32_t history2 = 0;
    int32_t noise_value = 0;
    uint32_t modulation = 0;  // 0 none, 1 modulated, 2 modulates the next voice
    Envelope envelope;

    void key_on();
    void write_pitch(uint32_t value);
};

// The level of a volume register: a sweep setting (bit 15) gives a fixed
// level from its rate bits, otherwise the low 15 bits are a signed level.
int32_t volume_from_register(uint32_t value);

// Decodes the 14 data bytes of a block into 28 samples with the predictor
// and shift of its header byte, carrying the two-sample history.
void decode_adpcm(const uint8_t *block, int32_t &history1, int32_t &history2,
                  std::array<int32_t, kSamplesPerBlock> &out);

// The 4-point interpolation of the ring (oldest entry at `ring_position`)
// at the fraction's row; inline, as it runs for every voice and sample.
inline int32_t interpolate(const Voice &voice)
{
    const GaussRow &row = kGaussRows[(voice.position & 0xffff) >> 8];
    uint32_t p = voice.ring_position;
    const auto &ring = voice.ring;
    return ((row[0] * ring[p] >> 9) + (row[1] * ring[(p + 1) & 3] >> 9) + (row[2] * ring[(p + 2) & 3] >> 9) +
            (row[3] * ring[(p + 3) & 3] >> 9)) >>
           2;
}

}  // namespace zb::psf

#endif
