/*
 * Checks the utility library's interface: a compare that ignores case, judged by the sign of its
 * result, and a formatter whose text comes from exec's allocator, judged by the count of
 * outstanding allocations.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "platform/testing.h"
#include "platform/utility.h"

namespace {

// Leaves the caller nothing to give back: the interface is dropped and the library closed here,
// and the tests use the pointer after that.
UtilityIFace *utility()
{
    ExecIFace *exec = zb::platform::exec();
    Library *library = exec->OpenLibrary("utility.library", 52);
    auto *iface = reinterpret_cast<UtilityIFace *>(exec->GetInterface(library, "main", 1, nullptr));
    exec->DropInterface(reinterpret_cast<Interface *>(iface));
    exec->CloseLibrary(library);
    return iface;
}

TEST(Utility, Stricmp)
{
    struct Case {
        const char *a, *b;
        int sign;
    } const cases[] = {{"PSFLIB", "psflib", 0}, {"abc", "abd", -1}, {"b", "A", 1}, {"ab", "abc", -1}, {"", "", 0}};
    for (const Case &c : cases) {
        int32_t result = utility()->Stricmp(c.a, c.b);
        // Reduces the result to -1, 0 or 1, so any negative number passes for "ab" against "abc".
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " vs " << c.b;
    }
    EXPECT_EQ(utility()->Strnicmp("MODule", "modern", 3), 0);
}

TEST(Utility, ASPrintfAllocatesFromExec)
{
    size_t before = zb::platform::testing::outstanding_allocations();
    char *text = utility()->ASPrintf("%s: %s", "Game", std::string(500, 't').c_str());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), "Game: " + std::string(500, 't'));
    zb::platform::exec()->FreeVec(text);
    EXPECT_EQ(zb::platform::testing::outstanding_allocations(), before);

    zb::platform::testing::fail_allocation(1);
    EXPECT_EQ(utility()->ASPrintf("%d", 5), nullptr);
}

}  // namespace
