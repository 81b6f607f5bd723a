// The replayer over a loaded HvlTune: the sequencer (sub-song start, voice
// reset, ticks and rows), the voice frame processing with its performance
// lists, and the output stage (each voice's step and buffer, the mixer, and
// 1/50-s renders). The tables of hvl_tables.h must be built first.
#ifndef PLUGINS_HVL_HVL_REPLAYER_H
#define PLUGINS_HVL_HVL_REPLAYER_H

#include <cstddef>
#include <cstdint>

#include "hvl_tune.h"

namespace zb::hvl {

// The period of each note 0 to 60 (0: none).
extern const int16_t kPeriodTable[61];
constexpr int kMinPeriod = 113;
constexpr int kMaxPeriod = 3424;

// Starts sub-song `index` (0 the main song, 1 to subsong_count the listed
// ones) with fresh voices; false, with nothing changed, for any other index.
bool HvlSubsongStart(HvlTune &tune, int index);
// Clears every voice but its pan.
void HvlVoicesReset(HvlTune &tune);
// One tick: new rows when due, every voice's frame, row and position moves,
// the end test, and every voice's output parameters.
void HvlTick(HvlTune &tune);
// The current row of one voice: its effects, instrument and note.
void HvlStepRun(HvlTune &tune, HvlVoice &voice);

// One tick of one voice: delayed and cut notes, envelope, slides, vibrato,
// the performance list, square and filter modulation, the wave, the period
// and the volume.
void HvlFrameRun(HvlTune &tune, HvlVoice &voice);
void HvlPerfCommand(HvlTune &tune, HvlVoice &voice, int command, int parameter);

// Sets the voice's pan and its multipliers (set_pan is left alone).
void HvlSetPan(HvlVoice &voice, int pan);

// The voice's playback step and its 640-byte buffers after a tick.
void HvlVoiceOutput(HvlVoice &voice, double rate);
// Mixes `frames` frames of every used voice; each output advances by
// `stride` samples per frame. Samples saturate at the 16-bit range.
void HvlMix(HvlTune &tune, uint32_t frames, int16_t *left, int16_t *right, size_t stride);
// 1/50 s of sound: speed_multiplier ticks, each followed by its share of
// the slot's frames. Returns the frames written (frequency / 50).
uint32_t HvlRender(HvlTune &tune, int16_t *left, int16_t *right, size_t stride);

}  // namespace zb::hvl

#endif
