/*
 * Keeps the sound processor's state and turns elapsed cycles into stereo samples. Most register
 * writes only set state on voices, reverb or masks; nothing sounds until mix_samples() converts
 * the cycles that have added up. It renders the voices in runs, each voice pulling decoded blocks
 * from sound RAM, then finish_sample() adds reverb and fade and puts the pair in the output
 * buffer. Voices, reverb, DMA and the data register share sound RAM, so allocate() must succeed
 * before init() clears it.
 */
#include "spu.h"

#include <cstring>

#include "console.h"

namespace zb::psf {

namespace {

constexpr uint32_t kSpuBase = 0x1f801c00;
constexpr uint32_t kVoiceArea = 0x180;  // 24 voices of 16 bytes
constexpr uint32_t kSoundRamMask = kSoundRamBytes - 1;

constexpr uint32_t kControlReverb = 1u << 7;
constexpr uint32_t kControlIrq = 1u << 6;
constexpr uint32_t kControlUnmute = 1u << 14;

int32_t clamp_sample(int64_t value)
{
    return value < -32767 ? -32767 : value > 32767 ? 32767 : static_cast<int32_t>(value);
}

}  // namespace

// The gain of 128 in 256 halves the sum before the clamp: a mix of 40000 comes out as 20000, while
// 70000 becomes 35000 and is cut to 32767.
int16_t master_output(int64_t sum) { return static_cast<int16_t>(clamp_sample(kMasterGain * sum >> 8)); }

// On failure whichever buffer was obtained is given back and both pointers are null again, so the
// caller has nothing to undo.
bool Spu::allocate(const Services &services)
{
    sound_ram_ = static_cast<uint8_t *>(services.allocate(kSoundRamBytes));
    output_ = static_cast<int16_t *>(services.allocate(kOutputFrames * 4));
    if (sound_ram_ && output_)
        return true;
    release(services);
    return false;
}

void Spu::release(const Services &services)
{
    services.release(output_);
    services.release(sound_ram_);
    output_ = nullptr;
    sound_ram_ = nullptr;
    fill_ = 0;
}

// Needs the memory from allocate(). It also removes the song's end, so set_length() has to come
// after it; control, transfer and noise state are left to open().
void Spu::init()
{
    voices_ = {};
    reverb_ = Reverb{};
    shadow_ = {};
    memset(sound_ram_, 0, kSoundRamBytes);
    sample_count_ = 0;
    cycle_remainder_ = 0;
    length_position_ = end_position_ = kNoEnd;
}

void Spu::open()
{
    status_ = control_ = 0;
    irq_address_ = irq_register_ = 0;
    irq_address_set_ = false;
    transfer_address_ = 0;
    // Must not be 0: noise_sample() shifts this state, and from 0 it would stay 0 for good.
    noise_state_ = 1;
    reverb_mask_ = 0;
    for (Voice &voice : voices_) {
        voice = Voice{};
        voice.envelope.sustain_level = 1024;
    }
    fill_ = 0;
}

// Milliseconds become samples at 44.1 per ms, so 1500 ms is 66150 samples. Only -1 means endless;
// other negative values count as 0.
void Spu::set_length(int32_t length_ms, int32_t fade_ms)
{
    if (length_ms == -1) {
        length_position_ = end_position_ = kNoEnd;
        return;
    }
    length_position_ = static_cast<uint64_t>(length_ms < 0 ? 0 : length_ms) * 441 / 10;
    end_position_ = length_position_ + static_cast<uint64_t>(fade_ms < 0 ? 0 : fade_ms) * 441 / 10;
}

void Spu::write_voice_register(Voice &voice, uint32_t reg, uint32_t value)
{
    switch (reg) {
    case 0:
        voice.raw_left = value;
        voice.left_volume = volume_from_register(value);
        return;
    case 2:
        voice.raw_right = value;
        voice.right_volume = volume_from_register(value);
        return;
    case 4:
        return voice.write_pitch(value);
    case 6:
        voice.start = value * 8 & kSoundRamMask;
        return;
    case 8:
        return voice.envelope.write_adsr1(value);
    case 10:
        return voice.envelope.write_adsr2(value);
    case 14:
        voice.loop = value * 8 & kSoundRamMask;
        // A loop point set by register wins over loop marks in the sample data until the next
        // key-on clears this flag.
        voice.ignore_loop = true;
        return;
    default:
        return;
    }
}

// Only marks the voices; render_voice() starts them at the beginning of its next run.
void Spu::key_on(uint32_t first, uint32_t bits)
{
    for (uint32_t i = 0; i < 16 && first + i < kVoiceCount; ++i) {
        if (bits >> i & 1) {
            voices_[first + i].ignore_loop = false;
            voices_[first + i].key_on_pending = true;
        }
    }
}

// Mode 1 marks a voice whose pitch is driven, 2 the voice before it that drives it. The ascending
// order matters, as a set bit overwrites what the bit before it stored: 0b110 leaves voices 0 and
// 1 at 2 and voice 2 at 1.
void Spu::set_modulation(uint32_t first, uint32_t bits)
{
    for (uint32_t i = 0; i < 16 && first + i < kVoiceCount; ++i) {
        uint32_t v = first + i;
        if (!(bits >> i & 1)) {
            voices_[v].modulation = 0;
        } else if (v > 0) {
            voices_[v].modulation = 1;
            voices_[v - 1].modulation = 2;
        }
    }
}

// The raw value goes to shadow_ first, so a register with no case of its own still reads back.
// Example: 0x1f801d88 gives offset 0x188, past the voice area, and reg 0x88, key-on for voices 0
// to 15.
void Spu::write_register(uint32_t address, uint32_t value)
{
    uint32_t offset = (address - kSpuBase) & 0x1ff;
    shadow_[offset / 2] = static_cast<uint16_t>(value);
    if (offset < kVoiceArea)
        return write_voice_register(voices_[offset >> 4], offset & 0xf, value);
    uint32_t reg = offset - 0x100;  // 0x1f801d00 + reg
    if (reg >= 0xc0)
        return reverb_.write_register(reg, value);
    switch (reg) {
    case 0x84:
        return reverb_.set_output_volume(0, static_cast<int16_t>(value));
    case 0x86:
        return reverb_.set_output_volume(1, static_cast<int16_t>(value));
    case 0x88:
        return key_on(0, value);
    case 0x8a:
        return key_on(16, value & 0xff);
    case 0x8c:
    case 0x8e:
        for (uint32_t i = 0; i < 16; ++i) {
            uint32_t v = (reg == 0x8e ? 16 : 0) + i;
            if (v < kVoiceCount && (value >> i & 1))
                voices_[v].stop = true;
        }
        return;
    case 0x90:
        return set_modulation(0, value);
    case 0x92:
        return set_modulation(16, value & 0xff);
    case 0x94:
    case 0x96:
        for (uint32_t i = 0; i < 16; ++i) {
            uint32_t v = (reg == 0x96 ? 16 : 0) + i;
            if (v < kVoiceCount)
                voices_[v].noise = value >> i & 1;
        }
        return;
    case 0x98:
        reverb_mask_ = (reverb_mask_ & 0xff0000) | value;
        return;
    case 0x9a:
        reverb_mask_ = (reverb_mask_ & 0xffff) | (value & 0xff) << 16;
        return;
    case 0xa2:
        return reverb_.write_work_area(value);
    case 0xa4:
        irq_register_ = value;
        irq_address_ = value * 8;
        irq_address_set_ = true;
        return;
    case 0xa6:
        transfer_address_ = value * 8 & kSoundRamMask;
        return;
    case 0xa8:
        store_le16(sound_ram_ + transfer_address_, value);
        // Each access moves on one half-word and wraps at the top of sound RAM, so data can be
        // streamed through this one register.
        transfer_address_ = (transfer_address_ + 2) & kSoundRamMask;
        return;
    case 0xaa:
        control_ = value;
        return;
    case 0xae:
        status_ = value & ~0x7ffu;
        return;
    default:
        return;
    }
}

uint32_t Spu::read_register(uint32_t address)
{
    uint32_t offset = (address - kSpuBase) & 0x1ff;
    if (offset < kVoiceArea) {
        const Voice &voice = voices_[offset >> 4];
        switch (offset & 0xf) {
        case 12: {
            // A voice waiting to start still carries its old envelope, so it reports 1 rather than
            // a level that might be 0.
            if (voice.key_on_pending)
                return 1;
            uint32_t level = static_cast<uint32_t>(voice.envelope.volume) >> 16;
            return level == 0 && voice.envelope.output != 0 ? 1 : level;
        }
        case 14:
            return voice.loop / 8;
        default:
            return shadow_[offset / 2];
        }
    }
    switch (offset - 0x100) {
    case 0xa4:
        return irq_register_;
    case 0xa6:
        return transfer_address_ / 8;
    case 0xa8: {
        uint32_t value = load_le16(sound_ram_ + transfer_address_);
        transfer_address_ = (transfer_address_ + 2) & kSoundRamMask;
        return value;
    }
    case 0xaa:
        return control_;
    case 0xae:
        return status_;
    default:
        return shadow_[offset / 2];
    }
}

// Leaves the transfer address after the last half-word, so a following transfer continues there.
void Spu::dma_write(uint32_t guest_address, uint32_t half_words)
{
    for (uint32_t i = 0; i < half_words; ++i, guest_address += 2) {
        store_le16(sound_ram_ + transfer_address_, console_.memory.read16(guest_address));
        transfer_address_ = (transfer_address_ + 2) & kSoundRamMask;
    }
}

void Spu::dma_read(uint32_t guest_address, uint32_t half_words)
{
    for (uint32_t i = 0; i < half_words; ++i, guest_address += 2) {
        console_.memory.write16(guest_address, load_le16(sound_ram_ + transfer_address_));
        transfer_address_ = (transfer_address_ + 2) & kSoundRamMask;
    }
}

// Decodes the block at voice.current and, unless the sample ends here, moves current on. Between
// calls it therefore names the next block to read, not the one being played.
void Spu::decode_block(Voice &voice)
{
    uint8_t block[kBlockBytes];
    for (uint32_t i = 0; i < kBlockBytes; ++i)
        block[i] = sound_ram_[(voice.current + i) & kSoundRamMask];
    uint32_t flags = block[1];
    voice.block_position = 0;
    decode_adpcm(block, voice.history1, voice.history2, voice.decoded);

    if (irq_address_set_ && (control_ & kControlIrq)) {
        // An address equal to current does not match, but one equal to the first byte after the
        // block does. A block with the end flag also matches addresses less than one block before
        // the loop point, or at it.
        bool in_block = irq_address_ > voice.current && irq_address_ <= voice.current + kBlockBytes;
        bool at_loop = (flags & 1) && irq_address_ + kBlockBytes > voice.loop && irq_address_ <= voice.loop;
        if (in_block || at_loop)
            console_.hardware.raise(irq::kSpu);
    }
    if ((flags & 4) && !voice.ignore_loop)
        voice.loop = voice.current;
    if (flags & 1) {
        // Only the loop flag pair 3 repeats; 1 and 7 end the sample.
        if (flags == 3)
            voice.current = voice.loop;
        else
            voice.ended = true;
    } else {
        voice.current = (voice.current + kBlockBytes) & kSoundRamMask;
    }
}

// Takes the decoded samples the position has passed into the ring; false
// when the sample has ended and the voice went off.
bool Spu::fetch_samples(Voice &voice)
{
    // The position is 16.16 fixed point: each whole unit takes one decoded sample and the fraction
    // stays. From 0, a step of 0x18000 takes one sample, then two, and so on in turn.
    while (voice.position >= 0x10000) {
        if (voice.block_position == kSamplesPerBlock) {
            // The end flag set by decode_block() counts only here, once the samples of that last
            // block are used up.
            if (voice.ended) {
                voice.on = false;
                voice.envelope.volume = 0;
                voice.envelope.output = 0;
                return false;
            }
            decode_block(voice);
        }
        int32_t value = voice.decoded[voice.block_position++];
        // Muting feeds zeros but keeps decoding, so position, loops and interrupts go on.
        voice.ring[voice.ring_position] = (control_ & kControlUnmute) ? clamp_sample(value) : 0;
        voice.ring_position = (voice.ring_position + 1) & 3;
        voice.position -= 0x10000;
    }
    return true;
}

int32_t Spu::noise_sample(Voice &voice)
{
    uint32_t shifted = noise_state_ << 1;
    int32_t value = (noise_state_ >> 1) & 0x7fff;
    // Tests bit 30 of the old state; when it is set, the feedback flips bits 18 and 0 and the new
    // value is taken as negative.
    if (static_cast<int32_t>(shifted) < 0) {
        noise_state_ = shifted ^ 0x40001;
        value = -static_cast<int32_t>((noise_state_ >> 2) & 0x7fff);
    } else {
        noise_state_ = shifted;
    }
    // The 5-bit field gives a divisor from 32 down to 1, never 0: at 31 the output jumps straight
    // to the new value, at 0 it covers a 32nd of the gap.
    int32_t divisor = 32 - static_cast<int32_t>((control_ >> 9) & 31);
    voice.noise_value = clamp_sample(voice.noise_value + (value - voice.noise_value) / divisor);
    return voice.noise_value;
}

// A voice that modulates the next sets its pitch from its own output.
void Spu::modulate(uint32_t i, int32_t output)
{
    if (i + 1 >= kVoiceCount)
        return;
    Voice &next = voices_[i + 1];
    int64_t p = int64_t{next.raw_pitch} * (output + 0x8000) >> 15;
    // The cap 722490300 is 0x3fff * 44100. It keeps the step below 0x40000, within the four
    // samples per output sample that voices_independent() counts on.
    uint32_t product = p >= 0x4000 ? 722490300u : p <= 0 ? 44100u : static_cast<uint32_t>(p) * 44100;
    // Making both fields equal keeps render_voice() from replacing this step with the one from
    // raw_pitch.
    next.frequency = next.used_frequency = product / 4096;
    // Dividing by 10 first keeps the product within 32 bits: 44100 gives 4410 * 65536 / 4410 =
    // 0x10000, one decoded sample per output sample.
    next.step = next.frequency / 10 * 65536 / 4410;
    if (next.step == 0)
        next.step = 1;
}

// One voice's run of `count` output samples, added into the mix from its
// first sample on.
void Spu::render_voice(uint32_t i, uint32_t count, bool reverb_on, MixRun &mix, uint32_t first)
{
    Voice &voice = voices_[i];
    if (voice.key_on_pending)
        voice.key_on();
    bool send = (reverb_mask_ >> i & 1) && reverb_on;
    for (uint32_t n = first; n < first + count && voice.on; ++n) {
        // A raw pitch of 0x1000 gives step 0x10000, one decoded sample per output sample; pitch 0
        // still creeps on with step 1.
        if (voice.frequency != voice.used_frequency) {
            voice.used_frequency = voice.frequency;
            voice.step = voice.raw_pitch ? voice.raw_pitch * 16 : 1;
        }
        if (!fetch_samples(voice))
            return;
        int32_t sample = voice.noise ? noise_sample(voice) : interpolate(voice);
        if (!voice.envelope.clock(voice.stop)) {
            voice.on = false;
            voice.noise = false;
        }
        // An envelope of 1024 and a volume of 0x4000 change nothing: a sample of 8000 at envelope
        // 512 gives 4000, and volume 0x2000 then adds 2000 to that side.
        int32_t output = sample * voice.envelope.output >> 10;
        voice.last_output = output;
        if (voice.modulation == 2) {
            modulate(i, output);
        } else {
            int32_t l = output * voice.left_volume >> 14;
            int32_t r = output * voice.right_volume >> 14;
            mix.left[n] += l;
            mix.right[n] += r;
            if (send) {
                mix.send_left[n] += l;
                mix.send_right[n] += r;
            }
        }
        voice.position += voice.step;
    }
}

// Whether each voice can render its run alone: none takes the shared noise
// generator or sets another's pitch, and none can read a block the reverb
// writes meanwhile. A voice reads at most four samples per output sample,
// walking on from where it stands (or starts) and from its loop point.
bool Spu::voices_independent(uint32_t count, bool reverb_on) const
{
    bool reverb_writes = reverb_.enabled() && reverb_on;
    // Bytes a voice may read in this run: 256 output samples need up to 5 + 1024 decoded ones,
    // rounded up to whole blocks plus one more.
    uint32_t reach = ((5 + 4 * count) / kSamplesPerBlock + 2) * kBlockBytes;
    uint32_t limit = reverb_.work_area_start() * 2;
    for (const Voice &voice : voices_) {
        if (!voice.on && !voice.key_on_pending)
            continue;
        if (voice.noise || voice.modulation == 2)
            return false;
        uint32_t from = voice.key_on_pending ? voice.start : voice.current;
        if (reverb_writes && (from + reach > limit || voice.loop + reach > limit))
            return false;
    }
    return true;
}

// Leftover cycles wait for the next call: 1000 cycles make 2 samples and leave 232. The result is
// false only when the end position cuts the count short; landing on it exactly still returns true,
// and the next call that is due a sample reports the end.
bool Spu::mix_samples()
{
    int64_t samples = cycle_remainder_ / kCyclesPerSample;
    cycle_remainder_ %= kCyclesPerSample;
    // The song ends at its end position: the samples up to it are made.
    bool ends = false;
    if (length_position_ != kNoEnd) {
        // end_now() can put the end behind the count, so the difference is guarded against
        // wrapping below 0.
        uint64_t left = end_position_ > sample_count_ ? end_position_ - sample_count_ : 0;
        if (left < static_cast<uint64_t>(samples)) {
            samples = static_cast<int64_t>(left);
            ends = true;
        }
    }
    bool reverb_on = control_ & kControlReverb;
    MixRun mix;
    while (samples > 0) {
        uint32_t count = samples < kMixRun ? static_cast<uint32_t>(samples) : kMixRun;
        samples -= count;
        for (uint32_t n = 0; n < count; ++n)
            mix.left[n] = mix.right[n] = mix.send_left[n] = mix.send_right[n] = 0;
        // Voice after voice when they do not touch each other (for a single
        // sample both orders are the same); otherwise sample after sample,
        // each finished (reverb included) before the next.
        bool voice_major = count == 1 || voices_independent(count, reverb_on);
        if (voice_major) {
            for (uint32_t i = 0; i < kVoiceCount; ++i)
                render_voice(i, count, reverb_on, mix, 0);
        }
        for (uint32_t n = 0; n < count; ++n) {
            if (!voice_major) {
                // Ascending order lets a driving voice set the next one's pitch before that one
                // renders the same sample.
                for (uint32_t i = 0; i < kVoiceCount; ++i)
                    render_voice(i, 1, reverb_on, mix, n);
            }
            finish_sample(mix, n, reverb_on);
        }
    }
    return !ends;
}

// The reverb, the fade and the output of one mixed sample.
void Spu::finish_sample(MixRun &mix, uint32_t n, bool reverb_on)
{
    int64_t left = mix.left[n];
    int64_t right = mix.right[n];
    if (reverb_.enabled())
        reverb_.process(sound_ram_, mix.send_left[n], mix.send_right[n], reverb_on, left, right);
    if (length_position_ != kNoEnd && sample_count_ >= length_position_) {
        // No sample is made at or past the end, so this is reached only with a fade longer than 0
        // and the divisor is never 0. In a fade of 44100 samples, sample 22050 gets gain 128,
        // half.
        uint64_t gain = 256 - (sample_count_ - length_position_) * 256 / (end_position_ - length_position_);
        left = static_cast<int64_t>(gain) * left >> 8;
        right = static_cast<int64_t>(gain) * right >> 8;
    }
    produce(left, right);
}

void Spu::produce(int64_t left, int64_t right)
{
    if (fill_ == kOutputFrames * 2)
        deliver();  // a long stretch of cycles in one call: the full buffer goes first
    output_[fill_++] = master_output(left);
    output_[fill_++] = master_output(right);
    ++sample_count_;
}

// With no sink set the samples are dropped. The sink gets the buffer itself, which later samples
// overwrite.
void Spu::deliver()
{
    uint32_t bytes = fill_ * 2;
    fill_ = 0;
    if (sink_.deliver)
        sink_.deliver(sink_.context, output_, bytes);
}

}  // namespace zb::psf
