// The bridges as the player loads them, from the test player folder whose
// Plugins/data holds the test modules, and the files that steer the modules.
#ifndef TESTS_BRIDGES_BRIDGE_TEST_SUPPORT_H
#define TESTS_BRIDGES_BRIDGE_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fixtures/module_file.h"
#include "host/plugin_set.h"
#include "host/stream.h"
#include "support/test_paths.h"

namespace zb::test {

using fixtures::module_control;
using fixtures::module_file;
using fixtures::stubborn_control;

std::string write_file(const std::string &folder, const std::string &name, const std::vector<uint8_t> &bytes);

// Loads the bridges once per suite; every test starts with PROGDIR at the
// test player and checks at its end that it left no allocation, process or
// module copy behind and that no debug output is left unread.
class BridgeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    const host::Plugin &plugin(const std::string &name);
    // The answer the plug-in's open mode needs (its descriptor's flags).
    static uint32_t open_mode(const host::Plugin &plugin) { return plugin.descriptor->flags >> 8; }
    // Opens through the player stand-in.
    std::unique_ptr<host::Stream> open(const std::string &name, const std::string &path);
    // Whether everything a stream made is gone again.
    void expect_nothing_left(const char *when);
    // Waits (a few seconds at most) until every module process has ended,
    // also those given up on; false when one is still running.
    static bool all_modules_ended();
    // Streams whose module was given up on keep `allocations` for good (all
    // their module may touch): checks that exactly so many more are
    // outstanding than at the start, and counts them as there from now on.
    void expect_kept(size_t allocations, const std::string &when);

    std::string folder_;  // a fresh folder for the test's files

private:
    static host::PluginSet *plugins_;
    size_t allocations_at_start_ = 0;
};

}  // namespace zb::test

#endif
