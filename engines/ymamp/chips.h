// The three chip cores as the module drives them: one module-global set of
// chips per core, created and released through the exec interface the
// module was handed. The YM2151 and YM2612 answer kAlreadyInit while chips
// exist and kNoMemory when an allocation fails (nothing then stays
// allocated).
#ifndef ENGINES_YMAMP_CHIPS_H
#define ENGINES_YMAMP_CHIPS_H

#include <cstdint>

#include "platform/exec.h"

namespace zb::ymamp {

// The exec interface of the loaded copy, set by the module's entry.
extern ExecIFace *IExec;

enum : int32_t { kChipReady = 0, kNoMemory = 8, kAlreadyInit = 0x20000000 };

// Forgets every chip without releasing it: the start state of a fresh copy.
void forget_chips();

int32_t YM2151Init(int32_t chips, uint32_t clock, uint32_t rate);
void YM2151Shutdown();
void YM2151WriteReg(int32_t chip, uint8_t reg, uint8_t value);
// `channels` is the module's mute mask (bits 0-7).
void YM2151UpdateOne(int32_t chip, int16_t *const buffers[2], int32_t count, uint32_t channels);

int32_t YM2612Init(int32_t chips, uint32_t clock, uint32_t rate);
void YM2612Shutdown();
uint8_t YM2612Write(int32_t chip, uint8_t port, uint8_t value);
// `channels` is the module's mute mask (bits 8-13).
void YM2612UpdateOne(int32_t chip, int16_t *const buffers[2], int32_t count, uint32_t channels);

// Chips 0 to 3; never fails.
int32_t SN76496_init(int32_t chip, uint32_t clock, uint32_t rate);
void SN76496Write(int32_t chip, uint8_t data);
// `channels` is the module's mute mask (bits 14-17).
void SN76496Update_16(int32_t chip, int16_t *buffer, int32_t count, uint32_t channels);

}  // namespace zb::ymamp

#endif
