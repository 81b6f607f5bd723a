// Without dos.library the HVL plug-in does not initialise. A program of its
// own: the plug-ins are loaded here with the library missing and again with
// it present.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "host/plugin_set.h"
#include "platform/testing.h"
#include "support/test_paths.h"

namespace {

namespace hooks = zb::platform::testing;

// The plug-in reads its files through dos.library and does not initialise
// without it.
TEST(HvlLibrary, DoesNotInitialiseWithoutDosLibrary)
{
    hooks::set_library_missing("dos.library", true);
    {
        zb::host::PluginSet set;
        std::string error;
        ASSERT_TRUE(set.load(zb::test::plugin_dir(), zb::host::kDefaultHostVersion, error)) << error;
        EXPECT_EQ(set.find("ZB_HVL"), nullptr);
        EXPECT_NE(std::find_if(set.skipped().begin(), set.skipped().end(),
                               [](const auto &s) { return s.file_name == "ZB_HVL.zbplug"; }),
                  set.skipped().end());
    }
    hooks::reset();
    zb::host::PluginSet set;
    std::string error;
    ASSERT_TRUE(set.load(zb::test::plugin_dir(), zb::host::kDefaultHostVersion, error)) << error;
    EXPECT_NE(set.find("ZB_HVL"), nullptr);
}

}  // namespace
