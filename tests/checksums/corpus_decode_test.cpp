// The whole decode of every corpus file of the codec and sample plug-ins,
// channel by channel, against decodes.tsv: each channel's frames, CRC-32 and
// level. A change in what a user hears of any file, a channel swapped or
// lost included, fails here naming the file and the channel; a file that
// stops opening, or starts to, fails too. The emulators' tunes have their
// own tables, of whole interleaved decode calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/audio.h"
#include "support/call_checksums.h"
#include "support/corpus.h"
#include "support/plugin_stream.h"
#include "support/test_paths.h"

namespace {

constexpr char kTable[] = "decodes";

struct Kind {
    std::string kind;    // the corpus's folder
    std::string plugin;  // the plug-in that plays it
};

void PrintTo(const Kind &kind, std::ostream *out) { *out << kind.kind; }

// A file's rows: one per channel ("<file> <channel> <frames> <crc32>
// <level>"), or one "<file> - refused" when the plug-in does not open it.
std::vector<std::string> decode_rows(const zb::host::Plugin &plugin, const zb::test::ManifestEntry &entry)
{
    zb::test::Played played = zb::test::play(plugin, entry.path);
    if (!played.opened)
        return {entry.file + "\t-\trefused"};
    std::vector<std::string> rows;
    for (uint32_t c = 0; c < played.kept_channels; ++c) {
        std::vector<double> values = zb::test::channel(played.samples, played.kept_channels, c);
        std::vector<int16_t> samples(values.begin(), values.end());
        char row[96];
        snprintf(row, sizeof row, "\t%" PRIu32 "\t%zu\t%08" PRIx32 "\t%.1f", c, samples.size(),
                 zb::test::samples_crc(samples.data(), samples.size()), zb::test::rms(values));
        rows.push_back(entry.file + row);
    }
    return rows;
}

// The table's rows by file.
std::map<std::string, std::vector<std::string>> recorded_rows()
{
    std::map<std::string, std::vector<std::string>> rows;
    std::ifstream table(zb::test::checksum_table_path(kTable));
    std::string line;
    while (std::getline(table, line))
        if (!line.empty() && line[0] != '#')
            rows[line.substr(0, line.find('\t'))].push_back(line);
    return rows;
}

class CorpusDecodes : public ::testing::TestWithParam<Kind> {};

TEST_P(CorpusDecodes, EveryChannelOfEveryFileMatchesTheTable)
{
    const Kind &kind = GetParam();
    std::optional<std::vector<zb::test::ManifestEntry>> entries = zb::test::manifest_entries(kind.kind);
    ZB_REQUIRE_CORPUS(entries && !entries->empty(), kind.kind << " files");
    zb::platform::set_progdir(zb::test::progdir());  // the MIDI plug-in's configuration
    const zb::host::Plugin &plugin = zb::test::built_plugin(kind.plugin);
    std::map<std::string, std::vector<std::string>> recorded = recorded_rows();
    for (const zb::test::ManifestEntry &entry : *entries) {
        std::vector<std::string> rows = decode_rows(plugin, entry);
        if (zb::test::recording_checksums()) {
            for (const std::string &row : rows)
                printf("%s\n", row.c_str());
            continue;
        }
        const std::vector<std::string> &want = recorded[entry.file];
        EXPECT_FALSE(want.empty()) << "no rows of " << entry.file << " in " << zb::test::checksum_table_path(kTable)
                                   << " (record them with ZB_RECORD_CHECKSUMS=1)";
        if (want.empty())
            continue;
        EXPECT_EQ(rows.size(), want.size()) << entry.file << ": the channels, or whether it opens, changed";
        for (size_t c = 0; c < std::min(rows.size(), want.size()); ++c)
            EXPECT_EQ(rows[c], want[c]) << entry.file << ", channel " << c
                                        << " (columns: file, channel, frames, crc32, level)";
    }
    if (zb::test::recording_checksums())
        ADD_FAILURE() << "ZB_RECORD_CHECKSUMS=1: rows of the " << kind.kind << " files printed for "
                      << zb::test::checksum_table_path(kTable) << ", not checked";
}

INSTANTIATE_TEST_SUITE_P(Kinds, CorpusDecodes,
                         ::testing::Values(Kind{"wav", "ZB_WAVE.zbplug"}, Kind{"au", "ZB_AU.zbplug"},
                                           Kind{"8svx", "ZB_DT.zbplug"}, Kind{"acm", "ZB_ACM.zbplug"},
                                           Kind{"flac", "ZB_FLAC.zbplug"}, Kind{"tta", "ZB_TTA.zbplug"},
                                           Kind{"mpc", "ZB_MPC.zbplug"}, Kind{"m4a", "ZB_AAC.zbplug"},
                                           Kind{"wma", "ZB_WMA.zbplug"}, Kind{"ra", "ZB_RA.zbplug"},
                                           Kind{"midi", "ZB_MIDI.zbplug"}),
                         [](const ::testing::TestParamInfo<Kind> &info) {
                             return info.param.kind == "8svx" ? std::string("svx") : info.param.kind;
                         });

}  // namespace
