// Without faad.library the AAC plug-in's library does not initialise.
#include <gtest/gtest.h>

#include "host/plugin_set.h"
#include "platform/testing.h"
#include "support/test_paths.h"

namespace {

// Marks faad.library missing before the set loads, then checks that loading still succeeds, with
// the AAC plug-in absent and the WAVE one present as proof that others load.
TEST(AacWithoutDecoder, TheLibraryDoesNotOpen)
{
    zb::platform::testing::set_library_missing("faad.library", true);
    zb::host::PluginSet set;
    std::string error;
    ASSERT_TRUE(set.load(zb::test::plugin_dir(), zb::host::kDefaultHostVersion, error)) << error;
    EXPECT_EQ(set.find("ZB_AAC.zbplug"), nullptr);
    EXPECT_NE(set.find("ZB_WAVE.zbplug"), nullptr);
}

}  // namespace
