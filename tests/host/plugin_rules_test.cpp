// The host's rules for particular plug-ins: which descriptor names get
// which rule, and channel orders that bring each decoder speaker to its
// place in a WAVE file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/plugin_rules.h"

namespace {

using namespace zb::host;

// A descriptor with this name and description.
audio_player descriptor(const char *name, const char *description = "")
{
    audio_player d{};
    snprintf(d.name, sizeof d.name, "%s", name);
    snprintf(d.description, sizeof d.description, "%s", description);
    return d;
}

TEST(PluginRules, FoundByTheExactDescriptorName)
{
    const struct {
        const char *name;
        const char *description;
        bool negative_result_ends;
        bool reorders;
        bool answers_0_past_the_end;
        uint32_t rounded_down_ms;
    } cases[] = {
        {"HVL", "", true, false, false, 0},
        {"AAC", "", false, true, false, 1000},
        {"YM", "YM Player", false, false, true, 1000},
        // ZB_YMAmp shares the name: it answers the seconds asked, never 0,
        // and knows its play time to the ms.
        {"YM", "Callus/Genesis YM Player", false, false, false, 1},
        {"YM", "", false, false, false, 0},
        {"TTA", "", false, false, false, 1000},  // its 0 is the start of the frame that holds the target
        {"hvl", "", false, false, false, 0},     // names are matched with their case
        {"AACX", "", false, false, false, 0},
        {"", "", false, false, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.description);
        const PluginRules &rules = plugin_rules(descriptor(c.name, c.description));
        EXPECT_EQ(rules.negative_result_ends, c.negative_result_ends);
        EXPECT_EQ(!rules.reorders.empty(), c.reorders);
        EXPECT_EQ(rules.answers_0_past_the_end, c.answers_0_past_the_end);
        EXPECT_EQ(rules.play_time.rounded_down_ms, c.rounded_down_ms);
    }
}

// Fault: every play time of whole seconds was taken to end a second later,
// so a seek to the exact end of a 37.000-s tune known to the ms played a
// slice of silence with exit 0. Only a plug-in that rounds down may have
// sound past its play time, and only within its unit.
TEST(PluginRules, ALandingAtThePlayTimeIsPastTheEndUnlessItIsRoundedDown)
{
    using Kind = PlayTime::Kind;
    const struct {
        PlayTime play_time;
        uint32_t play_time_ms;
        uint64_t landing_ms;
        bool past;
    } cases[] = {
        {{}, 37000, 36000, false},
        {{}, 37000, 37000, true},
        {{Kind::ExactToACall, 1}, 37000, 37000, false},  // 37.0009 s rounds down to 37.000
        {{Kind::ExactToACall, 1}, 2000, 3000, true},
        {{Kind::Exact, 1000}, 10000, 10000, false},  // a tune of 10.9 s reports 10 s
        {{Kind::Exact, 1000}, 10000, 11000, true},
        {{Kind::Exact, 100}, 2900, 2000, false},
        {{Kind::Exact, 100}, 2900, 3000, true},
        {{Kind::Estimate, 0}, 5000, 5000, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.play_time.rounded_down_ms) + " ms unit, " + std::to_string(c.landing_ms) +
                     " of " + std::to_string(c.play_time_ms));
        EXPECT_EQ(past_the_end(c.play_time, c.play_time_ms, c.landing_ms), c.past);
    }
}

// Fault: only a stream more than a second and 5 % short was named as cut,
// so a FLAC with its sample count that lost 19.6 s of 7:33 ended without a
// word. An exact play time allows the rounding, and one decode call where
// a seek's landing or the plug-in's calls leave the end that uncertain; an
// estimate keeps the old tolerance.
TEST(PluginRules, AStreamEndingShortOfAnExactPlayTimeIsCut)
{
    using Kind = PlayTime::Kind;
    const struct {
        const char *what;
        PlayTime play_time;
        uint32_t play_time_ms;
        uint64_t start_ms, end_ms, call_ms;
        bool cut;
    } cases[] = {
        {"whole", {}, 453000, 0, 453000, 93, false},
        {"rounded to the nearest ms", {}, 453000, 0, 452999, 93, false},
        {"lost 19.6 s", {}, 453000, 0, 433400, 93, true},
        {"lost 2 ms", {}, 453000, 0, 452998, 93, true},
        {"after a seek, within a call", {}, 453000, 5000, 452950, 93, false},
        {"after a seek, beyond a call", {}, 453000, 5000, 452900, 93, true},
        {"one call short", {Kind::ExactToACall, 1}, 37000, 0, 36967, 34, false},
        {"two calls short", {Kind::ExactToACall, 1}, 37000, 0, 36933, 34, true},
        {"past the play time", {Kind::Exact, 1000}, 10000, 0, 10900, 1000, false},
        {"estimate, 1 s short", {Kind::Estimate, 0}, 453000, 0, 452000, 93, false},
        {"estimate, 5 % short", {Kind::Estimate, 0}, 453000, 0, 430350, 93, false},
        {"estimate, 6 % short", {Kind::Estimate, 0}, 453000, 0, 425820, 93, true},
        {"estimate, 2 s of 10 s short", {Kind::Estimate, 0}, 10000, 0, 8000, 93, true},
        {"no play time", {}, 0, 0, 5000, 93, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ended_short(c.play_time, c.play_time_ms, c.start_ms, c.end_ms, c.call_ms), c.cut);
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
    std::span<const ChannelReorder> reorders = plugin_rules(descriptor("AAC")).reorders;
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
        ChannelOrder order = channel_order(plugin_rules(descriptor(c.plugin)).reorders, {}, c.channels);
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
    const std::span<const ChannelReorder> aac = plugin_rules(descriptor("AAC")).reorders;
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
