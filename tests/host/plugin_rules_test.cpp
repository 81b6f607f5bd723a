// The host's rules for particular plug-ins: which descriptor names get
// which rule, and channel orders that bring each decoder speaker to its
// place in a WAVE file.
#include <gtest/gtest.h>

#include <vector>

#include "host/plugin_rules.h"

namespace {

using namespace zb::host;

TEST(PluginRules, FoundByTheExactDescriptorName)
{
    const struct {
        const char *name;
        bool negative_result_ends;
        bool reorders;
        bool answers_0_past_the_end;
    } cases[] = {
        {"HVL", true, false, false},   {"AAC", false, true, false}, {"YM", false, false, true},
        {"TTA", false, false, false},  // its 0 is the start of the frame that holds the target
        {"hvl", false, false, false},  // names are matched with their case
        {"AACX", false, false, false}, {"", false, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const PluginRules &rules = plugin_rules(c.name);
        EXPECT_EQ(rules.negative_result_ends, c.negative_result_ends);
        EXPECT_EQ(!rules.reorders.empty(), c.reorders);
        EXPECT_EQ(rules.answers_0_past_the_end, c.answers_0_past_the_end);
    }
}

// The AAC decoder's speakers, in the order it delivers them, for each
// channel count it reorders.
std::vector<uint32_t> aac_speakers(uint32_t channels)
{
    switch (channels) {
    case 3:
        return {kFrontCenter, kFrontLeft, kFrontRight};
    case 4:
        return {kFrontCenter, kFrontLeft, kFrontRight, kBackCenter};
    case 5:
        return {kFrontCenter, kFrontLeft, kFrontRight, kBackLeft, kBackRight};
    case 6:
        return {kFrontCenter, kFrontLeft, kFrontRight, kBackLeft, kBackRight, kLowFrequency};
    case 8:
        return {kFrontCenter, kFrontLeft, kFrontRight, kSideLeft, kSideRight, kBackLeft, kBackRight, kLowFrequency};
    }
    return {};
}

// WAVE keeps the speakers in the order of their bits: every AAC speaker
// must land there, each once, under the mask the WAV announces.
TEST(PluginRules, AacOrdersPutEverySpeakerInWaveOrder)
{
    std::span<const ChannelReorder> reorders = plugin_rules("AAC").reorders;
    ASSERT_EQ(reorders.size(), 5u);
    for (uint32_t channels : {3u, 4u, 5u, 6u, 8u}) {
        SCOPED_TRACE(channels);
        std::vector<uint32_t> delivered = aac_speakers(channels);
        ChannelOrder order = channel_order(reorders, {}, channels);
        ASSERT_EQ(order.source.size(), channels);
        uint32_t seen = 0, previous = 0;
        for (uint32_t i = 0; i < channels; ++i) {
            ASSERT_LT(order.source[i], channels);
            uint32_t speaker = delivered[order.source[i]];
            EXPECT_GT(speaker, previous) << "WAVE channel " << i;
            previous = speaker;
            seen |= speaker;
        }
        EXPECT_EQ(seen, order.mask);
    }
}

// Counts without a reorder keep the decoder's order under WAVE's usual
// speakers, for AAC as for every other plug-in.
TEST(PluginRules, OtherCountsKeepTheDecodersOrder)
{
    const struct {
        const char *plugin;
        uint32_t channels;
        uint32_t mask;
    } cases[] = {
        {"AAC", 1, kFrontCenter},
        {"AAC", 2, kStereo},
        {"AAC", 7, kStereo | kFrontCenter | kLowFrequency | kBackCenter | kSideLeft | kSideRight},
        {"FLAC", 6, kStereo | kFrontCenter | kLowFrequency | kBackLeft | kBackRight},
        {"FLAC", 9, 0},
        {"FLAC", 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.plugin) + " " + std::to_string(c.channels));
        ChannelOrder order = channel_order(plugin_rules(c.plugin).reorders, {}, c.channels);
        EXPECT_EQ(order.mask, c.mask);
        EXPECT_TRUE(order.source.empty());
    }
}

// Fault: a quad AAC file, whose program config element places its four
// channels front left, front right, back left, back right, went to the
// speakers of the standard four-channel configuration (centre, left,
// right, back centre). The speakers a plug-in names come first; names that
// do not give each channel a speaker of its own leave the order by count.
TEST(PluginRules, SpeakersThePluginNamesComeFirst)
{
    const std::span<const ChannelReorder> aac = plugin_rules("AAC").reorders;
    const struct {
        const char *what;
        uint32_t channels;
        std::vector<uint32_t> speakers;
        uint32_t mask;
        std::vector<uint8_t> source;
    } cases[] = {
        {"quad", 4, {kFrontLeft, kFrontRight, kBackLeft, kBackRight}, 0x33, {}},
        {"4.0", 4, {kFrontCenter, kFrontLeft, kFrontRight, kBackCenter}, 0x107, {1, 2, 0, 3}},
        {"2.1", 3, {kFrontLeft, kFrontRight, kLowFrequency}, 0xB, {}},
        {"7.1",
         8,
         {kFrontCenter, kFrontLeft, kFrontRight, kSideLeft, kSideRight, kBackLeft, kBackRight, kLowFrequency},
         0x63F,
         {1, 2, 0, 7, 5, 6, 3, 4}},
        // Not one speaker each: the AAC order for four channels.
        {"a channel unnamed", 4, {kFrontLeft, kFrontRight, 0, kBackRight}, 0x107, {1, 2, 0, 3}},
        {"a speaker twice", 4, {kFrontLeft, kFrontRight, kFrontLeft, kFrontRight}, 0x107, {1, 2, 0, 3}},
        {"two speakers in one", 4, {kStereo, kFrontCenter, kBackLeft, kBackRight}, 0x107, {1, 2, 0, 3}},
        {"fewer names than channels", 4, {kFrontLeft, kFrontRight, kBackLeft}, 0x107, {1, 2, 0, 3}},
        {"none", 4, {}, 0x107, {1, 2, 0, 3}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ChannelOrder order = channel_order(aac, c.speakers, c.channels);
        EXPECT_EQ(order.mask, c.mask);
        EXPECT_EQ(order.source, c.source);
    }
}

}  // namespace
