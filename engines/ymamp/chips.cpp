/*
 * Keeps one module-wide set of chips per core and passes writes and render calls on to the chip at
 * the given index. The YM2151 and YM2612 sets are allocated through IExec, which must be set
 * first, and the chips of a set share one level table. Writing and rendering need a chip that init
 * has created and an index within its set. Shutdown clears the pointers, after which init can
 * build a new set.
 */
#include "chips.h"

#include <new>
#include <optional>

#include "ym2151.h"
#include "ym2612.h"
#include <sn76496/sn76496.h>

namespace zb::ymamp {

ExecIFace *IExec;

namespace {

Ym2151 *g_ym2151;  // YMPSG
int32_t *g_ym2151_levels;
Ym2612 *g_ym2612;  // FM2612
int32_t *g_ym2612_levels;
std::optional<sn76496::Sn76496> g_sn76496[4];

// Allocates `chips` chips and their shared amplitude table, builds the
// table and constructs the chips in place.
template <typename Chip>
int32_t create_chips(Chip *&chip_array, int32_t *&level_table, int32_t chips, uint32_t clock, uint32_t rate)
{
    if (chip_array)
        return kAlreadyInit;
    // A count below one gets the out-of-memory answer too, before anything is allocated.
    if (chips <= 0)
        return kNoMemory;
    chip_array = static_cast<Chip *>(IExec->AllocVec(uint32_t(sizeof(Chip) * chips), MEMF_PRIVATE));
    if (!chip_array)
        return kNoMemory;
    level_table = static_cast<int32_t *>(IExec->AllocVec(sizeof(int32_t) * Chip::kLevelTableSize, MEMF_PRIVATE));
    if (!level_table) {
        // Undone so that a null `chip_array` means nothing is allocated, and a later init can try
        // again.
        IExec->FreeVec(chip_array);
        chip_array = nullptr;
        return kNoMemory;
    }
    // Built before the chips, which are constructed with a pointer to it.
    Chip::build_level_table(level_table);
    for (int32_t i = 0; i < chips; ++i)
        new (&chip_array[i]) Chip(clock, rate, level_table);
    return kChipReady;
}

template <typename Chip>
void release_chips(Chip *&chip_array, int32_t *&level_table)
{
    if (!chip_array)
        return;
    IExec->FreeVec(chip_array);  // the chips hold nothing to destroy
    chip_array = nullptr;
    IExec->FreeVec(level_table);
    level_table = nullptr;
}

}  // namespace

void forget_chips()
{
    // With the pointers left set, the next init would answer kAlreadyInit.
    g_ym2151 = nullptr;
    g_ym2151_levels = nullptr;
    g_ym2612 = nullptr;
    g_ym2612_levels = nullptr;
    for (auto &chip : g_sn76496)
        chip.reset();
}

int32_t YM2151Init(int32_t chips, uint32_t clock, uint32_t rate)
{
    return create_chips(g_ym2151, g_ym2151_levels, chips, clock, rate);
}

void YM2151Shutdown() { release_chips(g_ym2151, g_ym2151_levels); }

void YM2151WriteReg(int32_t chip, uint8_t reg, uint8_t value) { g_ym2151[chip].write(reg, value); }

void YM2151UpdateOne(int32_t chip, int16_t *const buffers[2], int32_t count, uint32_t channels)
{
    g_ym2151[chip].render(buffers[0], buffers[1], count, channels & 0xFF);
}

int32_t YM2612Init(int32_t chips, uint32_t clock, uint32_t rate)
{
    return create_chips(g_ym2612, g_ym2612_levels, chips, clock, rate);
}

void YM2612Shutdown() { release_chips(g_ym2612, g_ym2612_levels); }

uint8_t YM2612Write(int32_t chip, uint8_t port, uint8_t value) { return g_ym2612[chip].write(port, value); }

void YM2612UpdateOne(int32_t chip, int16_t *const buffers[2], int32_t count, uint32_t channels)
{
    // The shift binds before the mask: bits 8-13 arrive as bits 0-5, so 0x2000 becomes 0x20.
    g_ym2612[chip].render(buffers[0], buffers[1], count, channels >> 8 & 0x3F);
}

int32_t SN76496_init(int32_t chip, uint32_t clock, uint32_t rate)
{
    // A second init replaces the chip with a fresh one instead of answering kAlreadyInit.
    g_sn76496[chip].emplace(clock, rate);
    return 0;
}

void SN76496Write(int32_t chip, uint8_t data) { g_sn76496[chip]->write(data); }

void SN76496Update_16(int32_t chip, int16_t *buffer, int32_t count, uint32_t channels)
{
    g_sn76496[chip]->render(buffer, count, channels >> 14 & 0xF);
}

}  // namespace zb::ymamp
