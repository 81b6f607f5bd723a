// Loading tune files through the dos stand-in: a good file, and every way
// out of the loader, each with its message and nothing left allocated.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "hvl_loader.h"
#include "hvl_tables.h"
#include "hvl_test_support.h"
#include "platform/testing.h"
#include "support/test_paths.h"

namespace {

namespace fx = zb::fixtures::hvl;
namespace hooks = zb::platform::testing;
using zb::hvl::test::dos;
using zb::hvl::test::exec;

// Gives each test a valid two-position tune file in the scratch directory and captured debug
// output, so a test only has to choose a path and arm a failure.
class HvlLoader : public ::testing::Test {
protected:
    void SetUp() override
    {
        zb::hvl::HvlBuildTables();
        hooks::capture_debug_output(true);
        tune_path_ = dir_ + "/tune.hvl";
        ASSERT_TRUE(
            zb::fixtures::write_file(tune_path_, fx::image(fx::held_note_tune(2, 37, fx::sawtooth_instrument()))));
    }
    void TearDown() override
    {
        // The captured text is drained before capture ends, and the reset comes last so that no
        // armed failure or captured message reaches the next test.
        hooks::take_debug_output();
        hooks::capture_debug_output(false);
        hooks::reset();
    }

    zb::hvl::HvlTune *load(const std::string &path)
    {
        return zb::hvl::HvlSongLoad(path.c_str(), 44100, 4, exec(), dos());
    }

    // Member initialisers run before SetUp, which relies on this directory when it builds the
    // tune's path.
    std::string dir_ = zb::test::scratch_dir();
    std::string tune_path_;
};

TEST_F(HvlLoader, LoadsAFile)
{
    // Allocations are compared with a starting count rather than with zero, so whatever the
    // fixture already holds does not matter.
    size_t before = hooks::outstanding_allocations();
    zb::hvl::HvlTune *tune = load(tune_path_);
    ASSERT_NE(tune, nullptr);
    EXPECT_EQ(tune->position_count, 2);
    EXPECT_EQ(hooks::outstanding_allocations(), before + 1) << "the tune alone stays";
    zb::hvl::HvlSongFree(tune, exec());
    // Freeing a null tune must be accepted and must leave the allocation count alone.
    zb::hvl::HvlSongFree(nullptr, exec());
    EXPECT_EQ(hooks::outstanding_allocations(), before);
    EXPECT_EQ(hooks::take_debug_output(), "");
}

// Allocation failures are picked by their order inside one load: the first is the information
// object, the second the file image, the third the tune. Failing the third therefore also checks
// that the earlier two are given back.
TEST_F(HvlLoader, EveryFailureSaysWhyAndLeavesNothing)
{
    std::string junk = dir_ + "/junk.hvl";
    ASSERT_TRUE(zb::fixtures::write_file(junk, zb::fixtures::Bytes(64, 'x')));
    std::string huge = dir_ + "/huge.hvl";
    ASSERT_TRUE(zb::fixtures::write_file(huge, fx::image(fx::held_note_tune(2, 37, fx::sawtooth_instrument()))));
    // The size becomes 16777217 bytes, one more than 16 MiB, while the start of the file is still
    // a valid tune.
    std::filesystem::resize_file(huge, (16 << 20) + 1);
    const struct {
        const char *what;
        std::string path;
        std::function<void()> arm;
        std::string message;
    } cases[] = {
        {"information object", tune_path_, [] { hooks::fail_allocation(1); }, "Out of memory\n"},
        {"missing file", dir_ + "/missing.hvl", [] {}, "Unable to find '" + dir_ + "/missing.hvl'\n"},
        {"directory", dir_, [] {}, "Bad file!\n"},
        {"file over 16 MiB", huge, [] {}, "Invalid file.\n"},
        {"image", tune_path_, [] { hooks::fail_allocation(2); }, "Out of memory!\n"},
        {"open", tune_path_, [] { hooks::fail_file_operation(hooks::FileOp::Open, 1); }, "Can't open file\n"},
        {"read", tune_path_, [] { hooks::fail_file_operation(hooks::FileOp::Read, 1); }, "Unable to read from file!\n"},
        {"tune", tune_path_, [] { hooks::fail_allocation(3); }, "Out of memory!\n"},
        {"not a tune", junk, [] {}, "Invalid file.\n"},
    };
    size_t before = hooks::outstanding_allocations();
    for (const auto &c : cases) {
        // Leftover text is dropped first, so the exact comparison below sees the messages of this
        // load alone.
        hooks::take_debug_output();
        c.arm();
        EXPECT_EQ(load(c.path), nullptr) << c.what;
        EXPECT_EQ(hooks::take_debug_output(), c.message) << c.what;
        EXPECT_EQ(hooks::outstanding_allocations(), before) << c.what;
        // The armed failure must be gone before the next case counts its own allocations; capture
        // is then switched on again after the reset.
        hooks::reset();
        hooks::capture_debug_output(true);
    }
}

}  // namespace
