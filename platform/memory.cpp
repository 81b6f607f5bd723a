// Exec memory: vectors that remember their size, and pools. Uncleared memory
// is filled with a junk byte so that code relying on cleared memory shows.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "internal.h"

namespace zb::platform {
namespace {

// Hands out vectors and pooled blocks over malloc and keeps process-wide atomic counters about
// them. Each allocation first asks allocation_allowed, which can refuse one call on purpose; a
// refusal there or by malloc is counted as a shortage. Each success raises the outstanding count
// and the matching free lowers it.
std::atomic<size_t> g_outstanding{0};
std::atomic<size_t> g_fail_countdown{0};
std::atomic<size_t> g_shortages{0};

// A vector keeps its size in front of the memory it hands out.
constexpr size_t kHeader = 16;

struct Pool {
    uint32_t flags;
    std::mutex lock;
    std::unordered_set<void *> blocks;
};

void *AllocVec(uint32_t size, uint32_t flags) { return alloc_vec(size, flags); }
void FreeVec(void *memory) { free_vec(memory); }

void *CreatePool(uint32_t flags, uint32_t, uint32_t)
{
    if (!allocation_allowed())
        return nullptr;
    // The pool counts as one allocation besides its blocks: a pool with 3 blocks adds 4, and
    // DeletePool takes 4 away.
    ++g_outstanding;
    return new Pool{flags, {}, {}};
}

// Frees the blocks still in the pool without taking its lock, so no other thread may be using the
// pool.
void DeletePool(void *pool_memory)
{
    if (!pool_memory)
        return;
    auto *pool = static_cast<Pool *>(pool_memory);
    for (void *block : pool->blocks) {
        free(block);
        --g_outstanding;
    }
    delete pool;
    --g_outstanding;
}

void *AllocPooled(void *pool_memory, uint32_t size)
{
    auto *pool = static_cast<Pool *>(pool_memory);
    if (!pool || !allocation_allowed())
        return nullptr;
    // malloc(0) may return null, which would be mistaken for a shortage, so at least one byte is
    // asked for.
    void *block = malloc(size ? size : 1);
    if (!block) {
        note_memory_shortage();
        return nullptr;
    }
    memset(block, (pool->flags & MEMF_CLEAR) ? 0 : testing::kJunkByte, size);
    std::lock_guard guard(pool->lock);
    pool->blocks.insert(block);
    ++g_outstanding;
    return block;
}

void FreePooled(void *pool_memory, void *memory, uint32_t)
{
    auto *pool = static_cast<Pool *>(pool_memory);
    if (!pool || !memory)
        return;
    std::lock_guard guard(pool->lock);
    // A pointer that is not in this pool is ignored, and the count stays right.
    if (pool->blocks.erase(memory)) {
        free(memory);
        --g_outstanding;
    }
}

}  // namespace

bool allocation_allowed()
{
    size_t countdown = g_fail_countdown.load();
    while (countdown) {
        // A failed exchange reloads countdown and tries again, so each call takes exactly one
        // step. From 3, two calls pass and the third is refused; at 0 nothing is refused.
        if (!g_fail_countdown.compare_exchange_weak(countdown, countdown - 1))
            continue;
        if (countdown != 1)
            return true;
        note_memory_shortage();
        return false;
    }
    return true;
}

void note_memory_shortage() { ++g_shortages; }

size_t memory_shortages() { return g_shortages; }

void *alloc_vec(uint32_t size, uint32_t flags)
{
    if (!allocation_allowed())
        return nullptr;
    auto *block = static_cast<unsigned char *>(malloc(kHeader + size));
    if (!block) {
        note_memory_shortage();
        return nullptr;
    }
    memcpy(block, &size, sizeof size);
    memset(block + kHeader, (flags & MEMF_CLEAR) ? 0 : testing::kJunkByte, size);
    ++g_outstanding;
    return block + kHeader;
}

void free_vec(void *memory)
{
    if (!memory)
        return;
    // Steps back over the header to the address malloc returned, so only memory from alloc_vec may
    // come here.
    free(static_cast<unsigned char *>(memory) - kHeader);
    --g_outstanding;
}

void install_memory(ExecIFace &exec)
{
    exec.AllocVec = AllocVec;
    exec.FreeVec = FreeVec;
    exec.CreatePool = CreatePool;
    exec.DeletePool = DeletePool;
    exec.AllocPooled = AllocPooled;
    exec.FreePooled = FreePooled;
}

namespace testing {

void fail_allocation(size_t nth) { g_fail_countdown = nth; }
size_t outstanding_allocations() { return g_outstanding; }

}  // namespace testing
}  // namespace zb::platform
