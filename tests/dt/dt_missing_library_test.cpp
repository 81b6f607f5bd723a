// Without datatypes.library the plug-in still loads, and it knows no sound.
#include <gtest/gtest.h>

#include "fixtures/svx_file.h"
#include "host/plugin_set.h"
#include "platform/testing.h"
#include "support/plugin_stream.h"
#include "support/test_paths.h"

namespace {

TEST(DtWithoutDatatypes, LoadsAndRecognisesNothing)
{
    // The library has to be gone before the set loads, so that the plug-in meets its absence from
    // its first moment; the load itself must still succeed and leave a descriptor.
    zb::platform::testing::set_library_missing("datatypes.library", true);
    zb::host::PluginSet set;
    std::string error;
    ASSERT_TRUE(set.load(zb::test::plugin_dir(), zb::host::kDefaultHostVersion, error)) << error;
    const zb::host::Plugin *dt = set.find("ZB_DT.zbplug");
    ASSERT_NE(dt, nullptr);
    ASSERT_NE(dt->descriptor, nullptr);

    // A well-formed sound, so a refusal below can only come from the absent library and not from
    // the file.
    zb::fixtures::SvxSound sound;
    sound.left = zb::fixtures::sine8(440, 8000, 800);
    zb::fixtures::Bytes file = zb::fixtures::svx_file(sound);
    ZBPlugIFace *iface = dt->iface;
    EXPECT_EQ(zb::test::test_header(iface, "x.8svx", file.data(), static_cast<uint32_t>(file.size()), 0), 0u);
    Zumbra block{};
    block.open_mode = 2;
    block.file_data = file.data();
    block.file_data_size = static_cast<uint32_t>(file.size());
    // InitPlayer may refuse or accept here, but if it accepts, OpenPlayer must answer 0.
    // ClosePlayer follows on either path.
    if (iface->InitPlayer(iface, &block, 0)) {
        EXPECT_EQ(iface->OpenPlayer(iface, "x.8svx", &block), 0u);
    }
    EXPECT_EQ(block.plugin_data, nullptr);
    iface->ClosePlayer(iface, &block);
}

}  // namespace
