// The tune record of the HivelyTracker and AHX replayer: what the loader
// reads from a file (positions, tracks, instruments with their performance
// lists) and the song and voice state that the sequencer, the voice frame
// processing and the mixer keep. One HvlTune is one plain, pointer-light
// allocation of fixed size, cleared when made, so that whatever a file does
// not store (track 0 when it is skipped, tracks above the count) reads as
// empty rows.
#ifndef PLUGINS_HVL_HVL_TUNE_H
#define PLUGINS_HVL_HVL_TUNE_H

#include <cstdint>

namespace zb::hvl {

constexpr int kMaxChannels = 16;
constexpr int kMaxPositions = 1000;
constexpr int kMaxTrackLength = 64;
constexpr int kTrackSlots = 256;
constexpr int kMaxInstruments = 64;
constexpr int kMaxPerfLength = 255;
constexpr int kMaxSubsongs = 255;
constexpr int kNameBytes = 128;
constexpr int kMaxWaveLength = 5;  // waves of 4 << n bytes: 4 to 128
constexpr int kVoiceBufferBytes = 640;

// One row of a track. HVL rows have two effect slots; AHX rows only the
// first, the second being 0.
struct HvlStep {
    uint8_t note;  // 0 none; 1 to 60 (HVL stores a full byte)
    uint8_t instrument;
    uint8_t fx, fx_param;
    uint8_t fxb, fxb_param;
};

struct HvlPosition {
    uint8_t track[kMaxChannels];
    int8_t transpose[kMaxChannels];
};

// A row of an instrument's performance list.
struct HvlPListEntry {
    uint8_t note;      // 0 to 63
    uint8_t waveform;  // 0 keep; 1 triangle, 2 sawtooth, 3 square, 4 noise
    uint8_t fixed;     // the note is not transposed
    uint8_t fx[2];
    uint8_t fx_param[2];
};

struct HvlInstrument {
    char name[kNameBytes];
    uint8_t volume;
    uint8_t wave_length;
    uint8_t filter_lower, filter_upper, filter_speed;
    uint8_t square_lower, square_upper, square_speed;
    uint8_t vibrato_delay, vibrato_speed, vibrato_depth;
    uint8_t hard_cut_release, hard_cut_release_frames;
    int16_t attack_frames, attack_volume;
    int16_t decay_frames, decay_volume;
    int16_t sustain_frames;
    int16_t release_frames, release_volume;
    uint8_t perf_speed, perf_length;
    HvlPListEntry perf_entries[kMaxPerfLength];
};

struct HvlVoice {
    // From the position.
    int16_t track, next_track, transpose, next_transpose;

    // Envelope.
    int32_t adsr_volume;  // volume x 256
    int16_t attack_frames, attack_step, decay_frames, decay_step;
    int16_t sustain_frames, release_frames, release_step;
    const HvlInstrument *instrument;  // none until a row selects one

    // Pitch.
    int16_t instrument_period, track_period;
    uint8_t fixed_note, plant_period;
    int16_t audio_period, voice_period;
    int16_t vibrato_delay, vibrato_speed, vibrato_current, vibrato_depth, vibrato_period;

    // Portamento, from the track and from the performance list.
    uint8_t slide_on;
    int16_t slide_speed, slide_period, slide_limit;
    uint8_t slide_with_limit;
    uint8_t perf_slide_on;
    int16_t perf_slide_speed, perf_slide_period;

    // Volume.
    int16_t note_max_volume, perf_sub_volume;
    uint8_t track_master_volume;
    int16_t volume_slide_up, volume_slide_down, audio_volume;
    int16_t voice_volume;

    // Note timing.
    uint8_t note_delay_on, note_cut_on;
    int16_t note_delay_wait, note_cut_wait, hard_cut;
    uint8_t hard_cut_release;
    int16_t hard_cut_release_frames;

    // Wave.
    int16_t wave_length;
    uint8_t waveform;  // 0 triangle, 1 sawtooth, 2 square, 3 noise
    uint8_t new_waveform;
    const int8_t *audio_source;
    int32_t noise_random;
    int8_t square_buffer[128];
    int8_t voice_buffer[kVoiceBufferBytes + 1];
    const int8_t *audio_pointer;
    uint32_t sample_pos, delta;  // 16.16 fixed point within voice_buffer

    // Square-width modulation.
    uint8_t square_on, square_init;
    int16_t square_wait, square_lower, square_upper, square_pos, square_sign, square_sliding_in;
    uint8_t plant_square, ignore_square;

    // Filter modulation.
    uint8_t filter_on, filter_init;
    int16_t filter_wait, filter_speed, filter_upper, filter_lower;
    int16_t filter_pos;  // 1 to 63, 32 unfiltered; 0 until an instrument sets it
    int16_t filter_sign, filter_sliding_in, ignore_filter;

    // Performance list.
    const HvlInstrument *perf_list;
    int16_t perf_current, perf_speed, perf_wait;

    // Mixing.
    uint8_t voice_index, track_on;
    int32_t pan, set_pan;         // 0 full left to 255 full right
    int32_t pan_left, pan_right;  // the pan tables' multipliers

    // Ring modulation.
    int16_t ring_base_period, ring_audio_period;
    uint8_t ring_fixed_period, ring_plant_period, ring_waveform, ring_new_waveform;
    const int8_t *ring_audio_source;
    int8_t ring_buffer[kVoiceBufferBytes + 1];
    const int8_t *ring_mix;  // ring_buffer while ring modulation runs
    uint32_t ring_pos, ring_delta;
};

struct HvlTune {
    char name[kNameBytes];
    int subsong_index;  // 0 the main song
    uint32_t frequency;
    double frequency_f;
    // Unfiltered triangles, unfiltered sawtooths, the square buffer of the
    // voice that built one last, unfiltered noise.
    const int8_t *wave_tables[4];

    int restart;
    int position_count;    // 1 to 1000
    int speed_multiplier;  // 1 to 4
    int track_length;      // rows per track, at most 64
    int track_count;       // highest stored track
    int instrument_count;  // at most 64
    int subsong_count;
    int channels;  // 4 for AHX, 4 to 16 for HVL

    // Song state.
    int jump_position, ticks_played, tempo, current_position, wait_ticks, row, jump_row;
    bool fetch_position, break_pending, song_ended;

    int default_stereo;  // 0 to 4
    int default_pan_left, default_pan_right;
    int mix_gain;  // 256 = unity

    uint16_t subsongs[kMaxSubsongs];
    HvlPosition positions[kMaxPositions];
    HvlStep tracks[kTrackSlots][kMaxTrackLength];
    HvlInstrument instruments[kMaxInstruments + 1];  // 0 is empty and never selected
    HvlVoice voices[kMaxChannels];
};

}  // namespace zb::hvl

#endif
