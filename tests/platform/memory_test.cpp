/*
 * Checks the memory calls through contents and a running count of outstanding allocations. Tests
 * compare that count with its value at their start, so blocks held elsewhere do not matter.
 */
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/testing.h"

namespace {

namespace hooks = zb::platform::testing;

class Memory : public ::testing::Test {
protected:
    void TearDown() override { hooks::reset(); }
    ExecIFace *exec = zb::platform::exec();
};

// Memory requested without MEMF_CLEAR is filled with a known junk byte, so code relying on zeroes
// shows up.
TEST_F(Memory, ClearedOrJunkFilled)
{
    auto *cleared = static_cast<unsigned char *>(exec->AllocVec(64, MEMF_CLEAR));
    auto *junk = static_cast<unsigned char *>(exec->AllocVec(64, MEMF_PRIVATE));
    ASSERT_TRUE(cleared && junk);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(cleared[i], 0);
        EXPECT_EQ(junk[i], hooks::kJunkByte);
    }
    exec->FreeVec(cleared);
    exec->FreeVec(junk);
    exec->FreeVec(nullptr);
}

TEST_F(Memory, NthAllocationFailsAndCountsBalance)
{
    size_t before = hooks::outstanding_allocations();
    // Counting starts here and the failure happens once: the third call returns null, the fourth
    // succeeds, and three blocks remain outstanding.
    hooks::fail_allocation(3);
    void *first = exec->AllocVec(8, 0);
    void *second = exec->AllocVec(8, 0);
    void *third = exec->AllocVec(8, 0);
    void *fourth = exec->AllocVec(8, 0);
    EXPECT_TRUE(first && second && fourth);
    EXPECT_EQ(third, nullptr);
    EXPECT_EQ(hooks::outstanding_allocations(), before + 3);
    for (void *memory : {first, second, fourth})
        exec->FreeVec(memory);
    EXPECT_EQ(hooks::outstanding_allocations(), before);
}

TEST_F(Memory, PoolFreesEverythingWhenDeleted)
{
    size_t before = hooks::outstanding_allocations();
    void *pool = exec->CreatePool(MEMF_CLEAR, 4096, 1024);
    ASSERT_NE(pool, nullptr);
    auto *a = static_cast<unsigned char *>(exec->AllocPooled(pool, 100));
    // Larger than the pool's 4096-byte puddles. It is freed singly, while the first block is left
    // for DeletePool.
    void *b = exec->AllocPooled(pool, 5000);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a[99], 0);
    exec->FreePooled(pool, b, 5000);
    exec->DeletePool(pool);
    EXPECT_EQ(hooks::outstanding_allocations(), before);
}

}  // namespace
