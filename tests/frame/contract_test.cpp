// The contract that every plug-in keeps with the player, checked for every
// plug-in file of the build from one table: it announces and recognises its
// own file in its own open mode, plays it to the end and then answers 0,
// closes twice and without an open, leaves the pointers cleared and nothing
// allocated after every failed open (wrong mode, refused file, each failed
// allocation), keeps off the player's bytes, plays two streams at once
// as it plays each alone, and carries its library version and date.
//
// Adding a plug-in: add one row to kRows, with its file name, the name its
// sample is written under (tests look at names), a maker of two different
// small files it plays (take 0 and take 1), its open mode and what it does
// with the other one, the folder it is loaded from, the two answers below,
// its descriptor and its library version. EveryBuiltPluginHasARow fails
// until the row is there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/acm_file.h"
#include "fixtures/au_file.h"
#include "fixtures/fixture.h"
#include "fixtures/hvl_fixture.h"
#include "fixtures/midi_file.h"
#include "fixtures/module_file.h"
#include "fixtures/ra_file.h"
#include "fixtures/svx_file.h"
#include "fixtures/tfm_fixture.h"
#include "fixtures/tool_encoded.h"
#include "fixtures/tta_file.h"
#include "fixtures/vtx_fixture.h"
#include "fixtures/wave_file.h"
#include "fixtures/ym_fixture.h"
#include "host/plugin_set.h"
#include "host/stream.h"
#include "platform/platform.h"
#include "platform/testing.h"
#include "support/canary_block.h"
#include "support/corpus.h"
#include "support/test_paths.h"

namespace {

using zb::fixtures::Bytes;
using zb::test::CanaryBlock;
namespace hooks = zb::platform::testing;

enum class Folder {
    Stubs,       // the frame's test plug-ins
    Player,      // the build's Plugins folder
    TestPlayer,  // the bridges, with the test engine modules in Plugins/data
};

// What a plug-in does when opened in the mode it does not declare.
enum class WrongMode {
    Refused,      // answers 0 with the pointers cleared
    Read,         // may open anyway: it reads the path whatever the mode
    KeepsRecord,  // answers 0 and keeps init's record for the player's close
};

// What the plug-in announces: its descriptor's texts and numbers, and the
// oldest player it serves.
struct DescriptorColumns {
    const char *name;
    const char *description;
    const char *extensions;
    const char *pattern;  // NULL where the plug-in gives none
    uint32_t flags;
    uint32_t api_version;  // 10600: the long (432-byte) layout
    uint32_t plugin_version;
    uint32_t min_host_version;  // 0: every player
};

// The library: the node's version and revision, the date of its id and
// version strings, and whether an open that asks for a newer version is
// refused (families A and C) or counted like any other.
struct LibraryColumns {
    uint16_t version;
    uint16_t revision;
    const char *date;
    bool refuses_newer;
};

struct ContractRow {
    const char *file_name;
    const char *sample_name;
    Bytes (*make_sample)(int take);  // take 0: the sample; take 1: another file, for two streams at once
    uint32_t open_mode;              // 1 by path, 2 as an image
    WrongMode wrong_mode;
    Folder folder;
    bool refuses_junk;     // false where an engine module, not the plug-in, reads the file
    bool exact_play_time;  // the frames decoded equal the play time reported
    DescriptorColumns descriptor;
    LibraryColumns library;
    // Take 0 and take 1 under the corpus folder, for a row that plays files
    // made elsewhere; NULL when the maker builds them.
    const char *const *corpus_takes = nullptr;
};

// Take 0 and take 1 of each maker are different files of the same format:
// another pitch, and most often another length.
double pitch(int take) { return take == 0 ? 440 : 660; }

Bytes tone_16le(uint32_t rate, uint32_t frames, int take)
{
    std::vector<int16_t> samples = zb::fixtures::sine(pitch(take), rate, frames);
    return zb::fixtures::wave_pcm16(samples, 1, rate);
}

Bytes zbtone(int take) { return zb::fixtures::zbtone(8000, take == 0 ? 500 : 750, take == 0 ? 300 : 200, "contract"); }
Bytes wave(int take) { return tone_16le(8000, take == 0 ? 2400 : 1600, take); }
Bytes au(int take)
{
    std::vector<int16_t> samples = zb::fixtures::sine(pitch(take), 8000, take == 0 ? 2400 : 1600);
    Bytes data;
    for (int16_t sample : samples)
        zb::fixtures::put_be(data, static_cast<uint16_t>(sample), 2);
    return zb::fixtures::au_file({}, data);
}
Bytes ym(int take)
{
    zb::fixtures::ym::Ym5Tune tune;
    tune.frames.assign(take == 0 ? 50 : 40, zb::fixtures::ym::tone_frame(take == 0 ? 284 : 190));
    return zb::fixtures::ym::ym5(tune);
}
Bytes vtx(int take)
{
    zb::fixtures::vtx::VtxTune tune;
    tune.frames.assign(take == 0 ? 25 : 20, zb::fixtures::vtx::tone_frame(0, take == 0 ? 200 : 300));
    return zb::fixtures::vtx::file(tune);
}
Bytes svx(int take)
{
    zb::fixtures::SvxSound sound;
    sound.left = zb::fixtures::sine8(pitch(take), 8000, take == 0 ? 2400 : 1600);
    sound.rate = 8000;
    return zb::fixtures::svx_file(sound);
}
// A short tone through one of Debian's encoders.
Bytes encoded(const std::vector<std::string> &arguments, const std::string &extension, int take)
{
    return zb::fixtures::encode_with_tool(tone_16le(22050, take == 0 ? 11025 : 8820, take), arguments, extension);
}
Bytes m4a(int take)
{
    return encoded({"ffmpeg", "-loglevel", "error", "-i", "{in}", "-c:a", "aac", "{out}"}, ".m4a", take);
}
Bytes flac(int take) { return encoded({"flac", "-s", "-f", "-o", "{out}", "{in}"}, ".flac", take); }
Bytes wma(int take)
{
    return encoded({"ffmpeg", "-loglevel", "error", "-i", "{in}", "-c:a", "wmav2", "{out}"}, ".wma", take);
}
// No encoder here writes stream version 7, which ZB_MPC plays: corpus files.
const char *const kMpcTakes[] = {"mpc/mm_apev2.sv7.mpc", "mpc/mutagen_click.mpc"};
Bytes mpc(int take) { return zb::fixtures::read_file(zb::test::corpus_dir() + "/" + kMpcTakes[take]); }
Bytes hvl(int take)
{
    return zb::fixtures::hvl::image(
        zb::fixtures::hvl::held_note_tune(1, take == 0 ? 25 : 37, zb::fixtures::hvl::sawtooth_instrument()));
}
Bytes midi(int take) { return zb::fixtures::midi::single_note(0, take == 0 ? 69 : 76, 0, take == 0 ? 0.5 : 0.4); }
Bytes rm(int take) { return zb::fixtures::ra::ffmpeg_realmedia("ac3", pitch(take), 44100, 2, take == 0 ? 0.5 : 0.4); }
Bytes tta(int take)
{
    std::vector<int16_t> samples = zb::fixtures::sine(pitch(take), 22050, take == 0 ? 11025 : 8820);
    return zb::fixtures::tta::encode(std::vector<int32_t>(samples.begin(), samples.end()),
                                     {.rate = 22050, .channels = 1})
        .bytes;
}
Bytes acm(int take)
{
    return zb::fixtures::acm::pack(zb::fixtures::sine(pitch(take), 22050, take == 0 ? 11025 : 8820), {});
}
Bytes tfd(int take)
{
    if (take == 0)
        return zb::fixtures::tfm::tfd_demo_tune();
    // The carrier note for half a second, then its release and a stop.
    namespace tfm = zb::fixtures::tfm;
    tfm::Tfd tfd;
    tfd.writes(tfm::voice_writes(0, tfm::Voice{})).writes(tfm::note_writes(0, tfm::kCarrierBlock, tfm::kCarrierFnum));
    tfd.write(0x28, 0xF0).wait(23).write(0x28, 0x00).code(tfm::kTfdTickEnd).code(tfm::kTfdLoop);
    Bytes bytes = tfm::tfd_header("Carrier", "zb fixtures", "");
    bytes.insert(bytes.end(), tfd.bytes.begin(), tfd.bytes.end());
    return bytes;
}
Bytes module(const std::string &mark, int take)
{
    Bytes bytes =
        zb::fixtures::module_file(mark, zb::fixtures::module_control(zb::test_module::kPlay, take == 0 ? 3 : 2));
    std::copy_n("V.3", 3, bytes.begin() + 26);  // what ZB_BS's test wants; the others do not look
    return bytes;
}

// clang-format off
const ContractRow kRows[] = {
    // file, sample name, maker, open mode, the other mode, folder, refuses junk, exact play time,
    // descriptor (name, description, extensions, pattern, flags, api and plug-in versions, oldest player),
    // library (version, revision, date, refuses a newer version), corpus takes
    {"ZB_STUBA.zbplug", "tone.zbtone", zbtone, 1, WrongMode::Refused, Folder::Stubs, true, true,
     {"ZB_STUBA", "Tone player (ZB_STUBA)", ".zbtone", nullptr, 0x104, 10200, 10000, 0},
     {51, 1, "17.12.2026", true}},
    {"ZB_STUBA52.zbplug", "tone.zbtone", zbtone, 2, WrongMode::Refused, Folder::Stubs, true, true,
     {"ZB_STUBA52", "Tone player (ZB_STUBA52)", ".zbtone", nullptr, 0x204, 10200, 10000, 8200},
     {52, 1, "17.12.2026", true}},
    {"ZB_STUBB.zbplug", "tone.zbtone", zbtone, 1, WrongMode::Refused, Folder::Stubs, true, true,
     {"ZB_STUBB", "Tone player (ZB_STUBB)", ".zbtone", "#?.zbtone", 0x100, 10200, 10000, 7600},
     {1, 1, "17.12.2026", false}},
    {"ZB_STUBBP.zbplug", "tone.zbtone", zbtone, 2, WrongMode::Refused, Folder::Stubs, true, true,
     {"ZB_STUBBP", "Tone player (ZB_STUBBP)", ".zbtone", "#?.zbtone", 0x200, 10200, 10000, 7600},
     {1, 1, "17.12.2026", false}},
    {"ZB_STUBC.zbplug", "tone.zbtone", zbtone, 2, WrongMode::Refused, Folder::Stubs, true, true,
     {"ZB_STUBC", "Tone player (ZB_STUBC)", ".zbtone", "#?.zbtone", 0x200, 10200, 10000, 7600},
     {1, 1, "17.12.2026", true}},
    {"ZB_STUBD.zbplug", "tone.zbtone", zbtone, 1, WrongMode::Refused, Folder::Stubs, true, true,
     {"ZB_STUBD", "Tone player (ZB_STUBD)", ".zbtone", "#?.zbtone", 0x100, 10200, 10000, 7600},
     {1, 1, "17.12.2026", false}},
    {"ZB_WAVE.zbplug", "tone.wav", wave, 1, WrongMode::Refused, Folder::Player, true, true,
     {"RIFF-WAVE", "RIFF-WAVE Player", ".wav", "#?.wav", 0x104, 10200, 10000, 7600},
     {1, 1, "20.11.2007", false}},
    {"ZB_AU.zbplug", "tone.au", au, 1, WrongMode::Refused, Folder::Player, true, true,
     {"AU", "Sun AU Player", ".au", "#?.au", 0x104, 10200, 10000, 7600},
     {1, 1, "21.11.2007", false}},
    {"ZB_YM.zbplug", "tone.ym", ym, 1, WrongMode::Read, Folder::Player, true, true,
     {"YM", "YM Player", ".ym", nullptr, 0x104, 10200, 10400, 0},
     {51, 1, "19.11.2006", true}},
    {"ZB_VTX.zbplug", "tone.vtx", vtx, 1, WrongMode::Read, Folder::Player, true, false,
     {"VTX", "VTXPlayer", ".vtx", nullptr, 0x100, 10200, 10400, 0},
     {51, 1, "22.11.2006", true}},
    {"ZB_PSF.zbplug", "song.psf", [](int take) { return module("PSF\x01", take); }, 1, WrongMode::Refused,
     Folder::TestPlayer, false, false,
     {"PSF", "Playstation Sound Format Player", ".psf", "#?.psf", 0x100, 10200, 10300, 7600},
     {1, 3, "22.11.2007", false}},
    {"ZB_BS.zbplug", "tune.bs", [](int take) { return module("", take); }, 2, WrongMode::Refused, Folder::TestPlayer,
     false, false,
     {"BS", "Soundmon Module Player", ".bs", "#?.bs", 0x200, 10200, 10200, 7600},
     {1, 2, "3.12.2007", false}},
    {"ZB_XMP.zbplug", "tune.mod", [](int take) { return module("", take); }, 1, WrongMode::Refused, Folder::TestPlayer,
     false, false,
     {"XMP", "Extended Module Player", ".mod,.med", "#?.(mod|med)", 0x100, 10200, 10100, 7600},
     {1, 1, "19.5.2009", false}},
    {"ZB_YMAmp.zbplug", "tune.cym", [](int take) { return module("TEST", take); }, 1, WrongMode::Refused,
     Folder::TestPlayer, false, false,
     {"YM", "Callus/Genesis YM Player", ".cym,.gym", "#?.(cym|gym)", 0x104, 10200, 10200, 7600},
     {1, 2, "17.3.2008", false}},
    {"ZB_PSF2.zbplug", "tune.psf", [](int take) { return module("PSF\x02", take); }, 2, WrongMode::Refused,
     Folder::TestPlayer, false, false,
     {"PSF2", "PSF2/SPU (PlayStation) Player", ".psf,.spu", "#?.(psf|spu)", 0x200, 10200, 10600, 7600},
     {1, 6, "15.1.2008", false}},
    {"ZB_DT.zbplug", "tone.8svx", svx, 2, WrongMode::Refused, Folder::Player, true, true,
     {"Datatype", "Sound Datatypes Player", "", nullptr, 0x204, 10600, 10300, 7600},
     {1, 3, "28.12.2006", true}},
    {"ZB_AAC.zbplug", "tone.m4a", m4a, 1, WrongMode::KeepsRecord, Folder::Player, true, false,
     {"AAC", "Player for AAC/M4A", ".m4a", nullptr, 0x104, 10200, 10400, 0},
     {52, 3, "6.12.2006", true}},
    {"ZB_TFM.zbplug", "tune.tfd", tfd, 2, WrongMode::Refused, Folder::Player, false, false,
     {"TFM", "TFM Player", ".tfc,.tfd", "#?.(tfc|tfd)", 0x200, 10200, 10100, 7600},
     {1, 1, "18.3.2008", false}},
    {"ZB_HVL.zbplug", "tune.hvl", hvl, 1, WrongMode::Read, Folder::Player, true, false,
     {"HVL", "HivelyTracker Song Player", ".hvt", nullptr, 0x100, 10200, 10400, 8200},
     {51, 5, "11.9.2007", true}},
    {"ZB_FLAC.zbplug", "tone.flac", flac, 1, WrongMode::Read, Folder::Player, true, true,
     {"FLAC", "Player for FLAC", ".flac", nullptr, 0x104, 10200, 10400, 0},
     {51, 3, "6.12.2006", true}},
    {"ZB_MPC.zbplug", "song.mpc", mpc, 1, WrongMode::Read, Folder::Player, true, false,
     {"MPC", "MPC", ".mpc", nullptr, 0x104, 10200, 10400, 8200},
     {51, 1, "10.2.2007", true}, kMpcTakes},
    {"ZB_WMA.zbplug", "tone.wma", wma, 1, WrongMode::Read, Folder::Player, true, false,
     {"WMA", "Windows Media Audio", ".wma", nullptr, 0x100, 10200, 10400, 0},
     {51, 1, "11.9.2007", true}},
    {"ZB_MIDI.zbplug", "note.mid", midi, 1, WrongMode::Read, Folder::Player, true, false,
     {"MIDI", "MIDI File Player", ".mid", nullptr, 0x104, 10200, 10400, 8200},
     {51, 1, "31.12.2006", true}},
    {"ZB_RA.zbplug", "tone.rm", rm, 1, WrongMode::Refused, Folder::Player, true, false,
     {"RA", "RealAudio Player", ".ra,.ram,.rm", "#?.(ra|ram|rm)", 0x100, 10200, 10000, 7600},
     {1, 1, "21.11.2007", false}},
    {"ZB_TTA.zbplug", "tone.tta", tta, 1, WrongMode::Read, Folder::Player, true, false,
     {"TTA", "TTA", ".tta", nullptr, 0x10C, 10200, 10400, 8200},
     {51, 1, "11.9.2007", true}},
    {"ZB_ACM.zbplug", "tone.acm", acm, 1, WrongMode::Refused, Folder::Player, true, false,
     {"ACM", "Interplay ACM Player", ".acm", "#?.acm", 0x104, 10200, 10000, 7600},
     {1, 1, "20.11.2007", false}},
};
// clang-format on

// Decode calls before a stream that never ends counts as hung.
constexpr int kMaxDecodeCalls = 10000;
// Allocations tried one by one, each made to fail, before giving up.
constexpr size_t kMaxAllocations = 64;

std::string folder_path(Folder folder)
{
    switch (folder) {
    case Folder::Stubs:
        return zb::test::stub_dir();
    case Folder::Player:
        return zb::test::plugin_dir();
    case Folder::TestPlayer:
        return zb::test::test_player() + "/Plugins";
    }
    return {};
}

class PluginContract : public ::testing::Test {
protected:
    // Loaded before any test counts its allocations.
    static void SetUpTestSuite()
    {
        for (Folder folder : {Folder::Stubs, Folder::Player, Folder::TestPlayer}) {
            // Some plug-ins look for their data in the player's folder as they announce.
            zb::platform::set_progdir(folder == Folder::TestPlayer ? zb::test::test_player() : zb::test::progdir());
            auto set = std::make_unique<zb::host::PluginSet>();
            std::string error;
            if (set->load(folder_path(folder), zb::host::kDefaultHostVersion, error))
                sets()[folder] = std::move(set);
        }
    }
    static void TearDownTestSuite() { sets().clear(); }

    // The rows whose files are at hand. A row whose corpus takes the corpus
    // lacks is left out, and the test ends skipped unless another row fails
    // (it fails when the corpus is required).
    static std::vector<ContractRow> rows_at_hand()
    {
        std::vector<ContractRow> rows;
        for (const ContractRow &row : kRows) {
            bool at_hand = true;
            for (int take = 0; row.corpus_takes && take < 2; ++take) {
                std::string path = zb::test::corpus_dir() + "/" + row.corpus_takes[take];
                if (!std::filesystem::exists(path)) {
                    require_corpus_file(path);
                    at_hand = false;
                }
            }
            if (at_hand)
                rows.push_back(row);
        }
        return rows;
    }

    void SetUp() override
    {
        hooks::capture_debug_output(true);
        allocations_at_start_ = hooks::outstanding_allocations();
    }

    void TearDown() override
    {
        hooks::reset();
        hooks::take_debug_output();
        hooks::capture_debug_output(false);
        zb::platform::set_progdir(zb::test::progdir());
    }

    // The row's plug-in, with PROGDIR as the plug-in needs it. Throws when
    // the file is not there.
    const zb::host::Plugin &plugin(const ContractRow &row)
    {
        const auto &set = sets()[row.folder];
        if (!set)
            throw std::runtime_error("cannot read " + folder_path(row.folder));
        zb::platform::set_progdir(row.folder == Folder::TestPlayer ? zb::test::test_player() : zb::test::progdir());
        const zb::host::Plugin *found = set->find(row.file_name);
        if (!found || !found->descriptor)
            throw std::runtime_error(std::string(row.file_name) + " is not loaded");
        return *found;
    }

    // The row's file of `take`, written under its sample name (take 1 with
    // a prefix).
    std::string sample(const ContractRow &row, int take = 0)
    {
        std::string path = zb::test::scratch_dir() + "/" + (take == 0 ? "" : "other_") + row.sample_name;
        EXPECT_TRUE(zb::fixtures::write_file(path, row.make_sample(take)));
        return path;
    }

    // Init and open as the player does; `image` holds the file for mode 2.
    static uint32_t open(const zb::host::Plugin &p, Zumbra &block, const std::string &path, uint32_t mode,
                         std::vector<uint8_t> &image)
    {
        block.open_mode = mode;
        if (mode == 2) {
            std::ifstream in(path, std::ios::binary);
            image.assign(std::istreambuf_iterator<char>(in), {});
            block.file_data = image.data();
            block.file_data_size = static_cast<uint32_t>(image.size());
        }
        if (!p.iface->InitPlayer(p.iface, &block, 0))
            return 0;
        return p.iface->OpenPlayer(p.iface, path.c_str(), &block);
    }

    // Everything a stream made is gone again.
    void expect_nothing_left(const char *when)
    {
        EXPECT_EQ(hooks::outstanding_allocations(), allocations_at_start_) << "allocations " << when;
        EXPECT_EQ(hooks::live_processes(), 0u) << "processes " << when;
        EXPECT_EQ(hooks::module_copies(), 0u) << "module copies " << when;
    }

    // Every sample of a stream played alone.
    static std::vector<int16_t> play_alone(const zb::host::Plugin &p, const std::string &path, uint32_t mode)
    {
        zb::host::Stream stream(p);
        std::string error;
        EXPECT_TRUE(stream.open(path, mode, error)) << error;
        std::vector<int16_t> samples;
        for (int calls = 0; calls < kMaxDecodeCalls && stream.decode(samples) > 0; ++calls) {
        }
        return samples;
    }

private:
    static std::map<Folder, std::unique_ptr<zb::host::PluginSet>> &sets()
    {
        static std::map<Folder, std::unique_ptr<zb::host::PluginSet>> loaded;
        return loaded;
    }

    // Records the skip (or the failure) of a missing corpus file; the test
    // goes on with its other rows.
    static void require_corpus_file(const std::string &path) { ZB_REQUIRE_CORPUS_FILE(path); }

    size_t allocations_at_start_ = 0;
};

TEST_F(PluginContract, EveryBuiltPluginHasARow)
{
    for (Folder folder : {Folder::Stubs, Folder::Player}) {
        for (const auto &entry : std::filesystem::directory_iterator(folder_path(folder))) {
            std::string name = entry.path().filename().string();
            if (entry.path().extension() != ".zbplug")
                continue;
            bool found = std::any_of(std::begin(kRows), std::end(kRows),
                                     [&](const ContractRow &row) { return name == row.file_name; });
            EXPECT_TRUE(found) << name << " has no row in kRows";
        }
    }
}

TEST_F(PluginContract, DescriptorAndAnnounceThreshold)
{
    for (const ContractRow &row : kRows) {
        SCOPED_TRACE(row.file_name);
        const zb::host::Plugin &p = plugin(row);
        const DescriptorColumns &want = row.descriptor;
        if (want.min_host_version > 0) {
            EXPECT_EQ(p.iface->AnnouncePlayer(p.iface, want.min_host_version - 1), nullptr) << "an older player";
        }
        const audio_player *d = p.iface->AnnouncePlayer(p.iface, want.min_host_version);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d, p.descriptor) << "the same static descriptor for every player it serves";
        EXPECT_STREQ(d->name, want.name);
        EXPECT_STREQ(d->description, want.description);
        EXPECT_STREQ(d->extensions, want.extensions);
        if (want.pattern) {
            EXPECT_STREQ(d->pattern, want.pattern);
        } else {
            EXPECT_EQ(d->pattern, nullptr);
        }
        EXPECT_EQ(d->reserved1, 0u);
        EXPECT_EQ(d->reserved2, 0u);
        EXPECT_EQ(d->flags, want.flags);
        EXPECT_EQ(d->api_version, want.api_version);
        EXPECT_EQ(d->plugin_version, want.plugin_version);
        if (want.api_version == ZB_API_VERSION_EXT) {
            const auto *ext = reinterpret_cast<const audio_player_ext *>(d);
            EXPECT_EQ(ext->extra1, 0u);
            EXPECT_EQ(ext->extra2, 0x81000000u);
        }
    }
}

// Where the player finds the version: the library node, the id string and
// the file's version string; an open that asks for more than the library's
// own version fails in families A and C only.
TEST_F(PluginContract, LibraryVersionAndOpenByVersion)
{
    ExecIFace *exec = zb::platform::exec();
    for (const ContractRow &row : kRows) {
        SCOPED_TRACE(row.file_name);
        const zb::host::Plugin &p = plugin(row);
        const LibraryColumns &want = row.library;
        std::string version = std::string(row.file_name) + " " + std::to_string(want.version) + "." +
                              std::to_string(want.revision) + " (" + want.date + ")";
        EXPECT_STREQ(p.library->lib_Node.ln_Name, row.file_name);
        EXPECT_EQ(p.library->lib_Version, want.version);
        EXPECT_EQ(p.library->lib_Revision, want.revision);
        EXPECT_EQ(std::string(p.library->lib_IdString), version + "\r\n");
        Bytes image = zb::fixtures::read_file(folder_path(row.folder) + "/" + row.file_name);
        EXPECT_NE(std::string(image.begin(), image.end()).find("$VER: " + version + '\0'), std::string::npos)
            << "the version string";

        for (uint32_t requested : {uint32_t{want.version}, want.version + 1u}) {
            Library *opened = exec->OpenLibrary(row.file_name, requested);
            EXPECT_EQ(opened == nullptr, want.refuses_newer && requested > want.version)
                << "open asking for version " << requested;
            if (opened) {
                EXPECT_EQ(opened, p.library);
                exec->CloseLibrary(opened);
            }
        }
    }
}

TEST_F(PluginContract, AnnouncesAndRecognisesItsFileInItsOpenMode)
{
    for (const ContractRow &row : rows_at_hand()) {
        SCOPED_TRACE(row.file_name);
        const zb::host::Plugin &p = plugin(row);
        EXPECT_EQ(p.iface->AnnouncePlayer(p.iface, zb::host::kDefaultHostVersion), p.descriptor)
            << "the same static descriptor every time";
        uint32_t flags = p.descriptor->flags;
        EXPECT_NE(!(flags & PLAYER_OPENS_PATH), !(flags & PLAYER_NEEDS_IMAGE)) << "exactly one mode";
        EXPECT_EQ(flags >> 8, row.open_mode);
        std::string path = sample(row);
        std::vector<uint8_t> header;
        ASSERT_TRUE(zb::host::read_header(path, header));
        auto length = static_cast<uint32_t>(header.size());
        EXPECT_EQ(p.iface->TestPlayer(p.iface, path.c_str(), header.data(), length, length), row.open_mode);
    }
}

TEST_F(PluginContract, PlaysToTheEndThenAnswersZeroAndClosesTwice)
{
    for (const ContractRow &row : rows_at_hand()) {
        SCOPED_TRACE(row.file_name);
        const zb::host::Plugin &p = plugin(row);
        std::string path = sample(row);
        {
            CanaryBlock cb;
            Zumbra &block = cb.block();
            std::vector<uint8_t> image;
            ASSERT_EQ(open(p, block, path, row.open_mode, image), 1u);
            EXPECT_EQ(block.bytes_per_sample, 2u);
            EXPECT_NE(block.plugin_data, nullptr);
            EXPECT_NE(block.pcm_buffer, nullptr);
            int64_t frames = 0;
            int calls = 0;
            for (; calls < kMaxDecodeCalls; ++calls) {
                int32_t got = p.iface->DecodeFramePlayer(p.iface, &block, nullptr);
                if (got <= 0)
                    break;
                frames += got;
            }
            ASSERT_LT(calls, kMaxDecodeCalls) << "the stream ends";
            EXPECT_GT(frames, 0);
            if (row.exact_play_time) {
                EXPECT_EQ(frames, int64_t{block.play_time_ms} * block.frequency / 1000)
                    << "the frames decoded equal the play time";
            }
            for (int again = 0; again < 2; ++again)
                EXPECT_LE(p.iface->DecodeFramePlayer(p.iface, &block, nullptr), 0) << "decode after the end";
            p.iface->ClosePlayer(p.iface, &block);
            cb.expect_pointers_cleared();
            p.iface->ClosePlayer(p.iface, &block);
            cb.expect_pointers_cleared();
            cb.expect_player_bytes_untouched();
        }
        expect_nothing_left("after the stream");
    }
}

TEST_F(PluginContract, CloseWithoutOpen)
{
    for (const ContractRow &row : kRows) {
        SCOPED_TRACE(row.file_name);
        const zb::host::Plugin &p = plugin(row);
        CanaryBlock never;
        p.iface->ClosePlayer(p.iface, &never.block());
        never.expect_pointers_cleared();
        never.expect_player_bytes_untouched();

        CanaryBlock initialised;
        initialised.block().open_mode = row.open_mode;
        ASSERT_EQ(p.iface->InitPlayer(p.iface, &initialised.block(), 0), 1u);
        p.iface->ClosePlayer(p.iface, &initialised.block());
        initialised.expect_pointers_cleared();
        initialised.expect_player_bytes_untouched();
        expect_nothing_left("after init and close");
    }
}

TEST_F(PluginContract, FailedOpensClearThePointersAndLeaveNothing)
{
    for (const ContractRow &row : rows_at_hand()) {
        SCOPED_TRACE(row.file_name);
        const zb::host::Plugin &p = plugin(row);
        std::string path = sample(row);
        std::vector<uint8_t> image;

        CanaryBlock wrong_mode;
        uint32_t opened = open(p, wrong_mode.block(), path, row.open_mode == 1 ? 2 : 1, image);
        if (row.wrong_mode != WrongMode::Read) {
            EXPECT_EQ(opened, 0u) << "wrong open mode";
        }
        if (opened || row.wrong_mode == WrongMode::KeepsRecord)
            p.iface->ClosePlayer(p.iface, &wrong_mode.block());
        wrong_mode.expect_pointers_cleared();
        wrong_mode.expect_player_bytes_untouched();
        expect_nothing_left("after the wrong open mode");

        if (row.refuses_junk) {
            std::string junk = zb::test::scratch_dir() + "/" + row.sample_name;
            zb::fixtures::write_file(junk, Bytes(3000, 0x5A));
            CanaryBlock refused;
            EXPECT_EQ(open(p, refused.block(), junk, row.open_mode, image), 0u) << "junk";
            refused.expect_pointers_cleared();
            expect_nothing_left("after refusing junk");
        }

        // Each allocation of init and open in turn fails, until the open
        // makes fewer allocations than the one that was to fail.
        size_t nth = 1;
        for (; nth <= kMaxAllocations; ++nth) {
            SCOPED_TRACE("allocation " + std::to_string(nth));
            CanaryBlock cb;
            hooks::fail_allocation(nth);
            uint32_t opened = open(p, cb.block(), path, row.open_mode, image);
            hooks::fail_allocation(0);
            if (opened)
                p.iface->ClosePlayer(p.iface, &cb.block());
            cb.expect_pointers_cleared();
            cb.expect_player_bytes_untouched();
            expect_nothing_left("after a failed allocation");
            if (opened)
                break;
        }
        EXPECT_LE(nth, kMaxAllocations) << "an open that succeeds in the end";
    }
}

// Fault: a 0-byte file named .tfd played 3.6 s of silence (ZB_TFM took
// any bytes so named for a TFD stream, none included). A file of no bytes
// holds no sound: under every name a plug-in takes by (each extension it
// names, and its sample's name), its test refuses it or its open does,
// leaving nothing behind.
TEST_F(PluginContract, EmptyFilesAreNotPlayed)
{
    const uint8_t no_header[1] = {0};
    for (const ContractRow &row : kRows) {
        const zb::host::Plugin &p = plugin(row);
        std::vector<std::string> names = {row.sample_name};
        std::string extensions = p.descriptor->extensions;
        for (size_t start = 0; start < extensions.size();) {
            size_t comma = std::min(extensions.find(',', start), extensions.size());
            names.push_back("empty" + extensions.substr(start, comma - start));
            start = comma + 1;
        }
        for (const std::string &name : names) {
            SCOPED_TRACE(std::string(row.file_name) + " " + name);
            std::string path = zb::test::scratch_dir() + "/" + name;
            ASSERT_TRUE(zb::fixtures::write_file(path, {}));
            uint32_t answer = p.iface->TestPlayer(p.iface, path.c_str(), no_header, 0, 0);
            if (answer == 0)
                continue;
            EXPECT_EQ(answer, row.open_mode);
            CanaryBlock cb;
            std::vector<uint8_t> image;
            uint32_t opened = open(p, cb.block(), path, answer, image);
            EXPECT_EQ(opened, 0u) << "an empty file opened";
            if (opened)
                p.iface->ClosePlayer(p.iface, &cb.block());
            cb.expect_pointers_cleared();
            cb.expect_player_bytes_untouched();
            expect_nothing_left("after refusing an empty file");
        }
    }
}

// Two different files at once, so that state one stream leaves in what
// the streams share would show in the other.
TEST_F(PluginContract, TwoStreamsAtOncePlayAsEachAlone)
{
    for (const ContractRow &row : rows_at_hand()) {
        SCOPED_TRACE(row.file_name);
        const zb::host::Plugin &p = plugin(row);
        const std::string paths[] = {sample(row, 0), sample(row, 1)};
        std::vector<int16_t> alone[2];
        for (int i = 0; i < 2; ++i) {
            alone[i] = play_alone(p, paths[i], row.open_mode);
            ASSERT_FALSE(alone[i].empty()) << paths[i];
        }
        ASSERT_NE(alone[0], alone[1]) << "the two files must sound different";

        zb::host::Stream first(p), second(p);
        std::string error;
        ASSERT_TRUE(first.open(paths[0], row.open_mode, error)) << error;
        ASSERT_TRUE(second.open(paths[1], row.open_mode, error)) << error;
        std::vector<int16_t> a, b;
        bool a_on = true, b_on = true;
        for (int calls = 0; (a_on || b_on) && calls < kMaxDecodeCalls; ++calls) {
            if (a_on)
                a_on = first.decode(a) > 0;
            if (b_on)
                b_on = second.decode(b) > 0;
        }
        first.close();
        second.close();
        EXPECT_EQ(a, alone[0]);
        EXPECT_EQ(b, alone[1]);
        expect_nothing_left("after two streams");
    }
}

}  // namespace
