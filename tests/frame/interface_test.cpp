// The plug-in interface over the frame's test plug-ins, one per family:
// announce thresholds, the header length the test may read, text cutting,
// the notification contract and the frame's default operations. What every
// plug-in keeps is in contract_test.cpp.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "fixtures/fixture.h"
#include "frame/stream.h"
#include "host/plugin_set.h"
#include "platform/platform.h"
#include "platform/testing.h"
#include "support/canary_block.h"
#include "support/plugin_stream.h"
#include "support/test_paths.h"

// The C side supplies these three numbers, and BoundaryHeaderIsTheSameInC compares them with what
// this C++ file computes from the same types.
extern "C" size_t zb_c_sizeof_zumbra(void);
extern "C" size_t zb_c_sizeof_audio_player_ext(void);
extern "C" size_t zb_c_offsetof_interleaved(void);

namespace {

namespace hooks = zb::platform::testing;
using zb::test::CanaryBlock;

// The file name is fixed, so two tones with different titles cannot sit side by side in one
// scratch directory.
std::string write_tone(const std::string &title)
{
    std::string path = zb::test::scratch_dir() + "/tone.zbtone";
    zb::fixtures::write_file(path, zb::fixtures::zbtone(8000, 500, 1000, title));
    return path;
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> read_all(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class PluginInterface : public ::testing::Test {
protected:
    // One set serves the whole suite. It is stored in set_ before the first ASSERT, so
    // TearDownTestSuite still deletes it when the load fails.
    static void SetUpTestSuite()
    {
        std::string error;
        set_ = new zb::host::PluginSet;
        ASSERT_TRUE(set_->load(zb::test::stub_dir(), zb::host::kDefaultHostVersion, error)) << error;
        ASSERT_EQ(set_->plugins().size(), 6u);
    }
    static void TearDownTestSuite()
    {
        delete set_;
        set_ = nullptr;
    }
    // Runs after a test that an ASSERT cut short as well, so hook settings do not reach the next
    // test.
    void TearDown() override { hooks::reset(); }

    // Returns a reference, so an unknown name has to throw; a misspelt stub then fails the test at
    // once.
    static const zb::host::Plugin &plugin(const char *name)
    {
        const zb::host::Plugin *found = set_->find(name);
        if (!found)
            throw std::runtime_error(std::string("no stub ") + name);
        return *found;
    }

    // Init and open on `cb` as the player does for the plug-in's own mode.
    static uint32_t open(const zb::host::Plugin &p, CanaryBlock &cb, const std::string &path,
                         std::vector<uint8_t> &image, uint32_t mode)
    {
        Zumbra &block = cb.block();
        block.open_mode = mode;
        // Mode 2 passes the whole file in memory. The caller owns `image` because file_data still
        // points into it after this returns, so it must stay alive and unresized until
        // ClosePlayer.
        if (mode == 2) {
            image = read_all(path);
            block.file_data = image.data();
            block.file_data_size = static_cast<uint32_t>(image.size());
        }
        // A result of 0 means that either InitPlayer or OpenPlayer refused; the caller cannot tell
        // which.
        if (!p.iface->InitPlayer(p.iface, &block, 0))
            return 0;
        return p.iface->OpenPlayer(p.iface, path.c_str(), &block);
    }

    static zb::host::PluginSet *set_;
};

zb::host::PluginSet *PluginInterface::set_ = nullptr;

const char *const kStubs[] = {"ZB_STUBA", "ZB_STUBA52", "ZB_STUBB", "ZB_STUBBP", "ZB_STUBC", "ZB_STUBD"};

TEST_F(PluginInterface, BoundaryHeaderIsTheSameInC)
{
    EXPECT_EQ(zb_c_sizeof_zumbra(), sizeof(Zumbra));
    EXPECT_EQ(zb_c_sizeof_audio_player_ext(), sizeof(audio_player_ext));
    // Equal sizes do not prove equal layout, so the position of one field is compared too.
    EXPECT_EQ(zb_c_offsetof_interleaved(), offsetof(Zumbra, interleaved));
}

TEST_F(PluginInterface, AnnounceThresholds)
{
    // Rows on both sides of a limit pin it exactly: ZB_STUBB stays silent at 7599 and announces at
    // 7600, while ZB_STUBA announces even at 0.
    struct Case {
        const char *stub;
        uint32_t host_version;
        bool announces;
    } const cases[] = {
        {"ZB_STUBB", 7599, false}, {"ZB_STUBB", 7600, true},    {"ZB_STUBD", 7599, false},
        {"ZB_STUBD", 7600, true},  {"ZB_STUBA52", 8199, false}, {"ZB_STUBA52", 8200, true},
        {"ZB_STUBA", 0, true},     {"ZB_STUBC", 7599, false},   {"ZB_STUBBP", 7600, true},
    };
    for (const Case &c : cases) {
        const zb::host::Plugin &p = plugin(c.stub);
        audio_player *d = p.iface->AnnouncePlayer(p.iface, c.host_version);
        EXPECT_EQ(d != nullptr, c.announces) << c.stub << " at " << c.host_version;
        if (d) {
            EXPECT_EQ(d, p.descriptor) << "the same static descriptor every time";
        }
    }
}

TEST_F(PluginInterface, TestReadsNoByteAtOrBeyondHeaderLen)
{
    std::string path = write_tone("x");
    std::vector<uint8_t> header = read_all(path);
    for (const char *name : kStubs) {
        const zb::host::Plugin &p = plugin(name);
        // The buffer holds the complete tone although the length given is 5, so a stub that read
        // on would find real header bytes and could accept the file.
        EXPECT_EQ(zb::test::test_header(p.iface, path.c_str(), header.data(), 5, 5), 0u) << name;
    }
}

TEST_F(PluginInterface, LongTextIsCutTo254Characters)
{
    std::string path = write_tone(std::string(300, 'T'));
    const zb::host::Plugin &p = plugin("ZB_STUBB");
    CanaryBlock cb;
    std::vector<uint8_t> image;
    ASSERT_EQ(open(p, cb, path, image, 1), 1u);
    // Of 300 characters 254 remain, at indexes 0 to 253, with the terminator at 254.
    EXPECT_EQ(strlen(cb.block().title), 254u);
    EXPECT_EQ(cb.block().title[254], '\0');
    p.iface->ClosePlayer(p.iface, &cb.block());
    // Checked after ClosePlayer so that anything written during the close counts too.
    cb.expect_player_bytes_untouched();
}

TEST_F(PluginInterface, CopyTextHonoursShorterLimitsAndNull)
{
    char field[ZB_TEXT_SIZE];
    // Filled with non-zero bytes, so the empty string below can only come from copy_text writing a
    // terminator for null.
    memset(field, 'x', sizeof field);
    zb::copy_text(field, nullptr);
    EXPECT_STREQ(field, "");
    zb::copy_text(field, "abcdef", 3);
    EXPECT_STREQ(field, "abc");
    // Exactly 254 characters must survive whole: the default limit is inclusive.
    zb::copy_text(field, std::string(254, 'y').c_str());
    EXPECT_EQ(strlen(field), 254u);
}

TEST_F(PluginInterface, SubsongNotification)
{
    const zb::host::Plugin &withSubsongs = plugin("ZB_STUBA");
    const zb::host::Plugin &without = plugin("ZB_STUBB");
    // The rows share this block and run in order. Three leave subsong at 1 and the last sets it to
    // 3, which the check on ZB_STUBB then expects to find unchanged after sending 7.
    Zumbra block{};
    block.subsong = 1;
    struct Case {
        Zumbra *block;
        uint32_t code, value, result, subsong;
    } const cases[] = {
        {nullptr, 500, 3, 0, 1},
        {&block, 499, 3, 0, 1},
        {&block, 501, 3, 0, 1},
        {&block, 500, 3, 1, 3},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(withSubsongs.iface->DoNotify(withSubsongs.iface, c.block, c.code, c.value), c.result)
            << "code " << c.code;
        EXPECT_EQ(block.subsong, c.subsong);
    }
    EXPECT_EQ(without.iface->DoNotify(without.iface, &block, 500, 7), 0u) << "the frame's default answers 0";
    EXPECT_EQ(block.subsong, 3u);
}

TEST_F(PluginInterface, DefaultOperations)
{
    const zb::host::Plugin &b = plugin("ZB_STUBB");
    Zumbra block{};
    EXPECT_EQ(b.iface->InitPlayer(b.iface, &block, 0), 1u);
    EXPECT_EQ(block.plugin_data, nullptr) << "the default init allocates nothing";
    EXPECT_EQ(b.iface->SeekPlayer(b.iface, &block, 5), 0) << "a plug-in that never seeks answers 0";

    // Captured so that both behaviours can be compared: ZB_STUBB exits silently, ZB_STUBA reports
    // the missing function.
    hooks::capture_debug_output(true);
    b.iface->ExitPlayer(b.iface, b.descriptor);
    EXPECT_EQ(hooks::take_debug_output(), "");
    const zb::host::Plugin &a = plugin("ZB_STUBA");
    a.iface->ExitPlayer(a.iface, a.descriptor);
    EXPECT_EQ(hooks::take_debug_output(), "Function ZB_AAC::ExitPlayer not implemented\n");
    hooks::capture_debug_output(false);
}

}  // namespace
