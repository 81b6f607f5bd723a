/*
 * Gives bridge tests a loaded plug-in set and checks what they leave behind. The set is shared by
 * the tests of a suite, while each test records its own allocation count in SetUp and is measured
 * against it in TearDown. open() looks a bridge up through plugin() and hands back a stream only
 * if it opened.
 */
#include "bridge_test_support.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "platform/platform.h"
#include "platform/testing.h"
#include "support/test_paths.h"

namespace zb::test {

host::PluginSet *BridgeTest::plugins_ = nullptr;

std::string write_file(const std::string &folder, const std::string &name, const std::vector<uint8_t> &bytes)
{
    std::string path = folder + "/" + name;
    // The temporary stream is destroyed at the end of this statement, so the file is flushed and
    // closed before its path is returned.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

void BridgeTest::SetUpTestSuite()
{
    plugins_ = new host::PluginSet;
    std::string error;
    ASSERT_TRUE(plugins_->load(test_player() + "/Plugins", host::kDefaultHostVersion, error)) << error;
}

void BridgeTest::TearDownTestSuite()
{
    delete plugins_;
    plugins_ = nullptr;
}

void BridgeTest::SetUp()
{
    platform::set_progdir(test_player());
    platform::testing::capture_debug_output(true);
    folder_ = scratch_dir();
    // Taken last, so that what the lines above allocate belongs to the baseline.
    allocations_at_start_ = platform::testing::outstanding_allocations();
}

void BridgeTest::TearDown()
{
    expect_nothing_left("at the end of the test");
    platform::testing::reset();
    platform::testing::take_debug_output();
    platform::testing::capture_debug_output(false);
    platform::set_progdir(progdir());
}

const host::Plugin &BridgeTest::plugin(const std::string &name)
{
    const host::Plugin *found = plugins_ ? plugins_->find(name) : nullptr;
    // A reference cannot be null, so a missing bridge throws, which GoogleTest reports as a failed
    // test; open_mode() can then read the descriptor unchecked.
    if (!found || !found->descriptor)
        throw std::runtime_error("bridge " + name + " is not loaded");
    return *found;
}

std::unique_ptr<host::Stream> BridgeTest::open(const std::string &name, const std::string &path)
{
    const host::Plugin &bridge = plugin(name);
    auto stream = std::make_unique<host::Stream>(bridge);
    std::string error;
    if (!stream->open(path, open_mode(bridge), error))
        return nullptr;
    return stream;
}

void BridgeTest::expect_nothing_left(const char *when)
{
    EXPECT_EQ(platform::testing::outstanding_allocations(), allocations_at_start_) << "allocations " << when;
    EXPECT_EQ(platform::testing::live_processes(), 0u) << "processes " << when;
    EXPECT_EQ(platform::testing::module_copies(), 0u) << "module copies " << when;
}

bool BridgeTest::all_modules_ended()
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (platform::testing::live_processes() != 0 || platform::testing::module_copies() != 0) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void BridgeTest::expect_kept(size_t allocations, const std::string &when)
{
    // With 10 at the start and 3 kept, 13 are outstanding and 13 - 10 matches; the baseline then
    // becomes 13, which TearDown compares with. The subtraction is unsigned, so fewer than at the
    // start wraps to a huge number and fails.
    EXPECT_EQ(platform::testing::outstanding_allocations() - allocations_at_start_, allocations) << when;
    allocations_at_start_ = platform::testing::outstanding_allocations();
}

}  // namespace zb::test
