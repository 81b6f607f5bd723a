// The checksum net over every emulator: fixtures and real tunes played
// through the built plug-ins (the bridges with their real engine modules),
// each decode call's frames and CRC-32 checked against the emulator's table
// in this folder (the first calls and the last). It proves that a change
// meant to move code leaves every chip's output as it was; a change meant to
// alter the output re-records the table in the same commit.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "fixtures/bs_fixture.h"
#include "fixtures/gym_fixture.h"
#include "fixtures/hvl_fixture.h"
#include "fixtures/psf_fixture.h"
#include "fixtures/tfm_fixture.h"
#include "fixtures/vtx_fixture.h"
#include "fixtures/ym_fixture.h"
#include "host/stream.h"
#include "platform/platform.h"
#include "support/call_checksums.h"
#include "support/corpus.h"
#include "support/plugin_stream.h"
#include "support/test_paths.h"

namespace {

using zb::fixtures::Bytes;
namespace fx = zb::fixtures;

// Seconds of output after which a render stops: long and looping tunes end
// their rows with a "cap" row instead of their true last call.
constexpr uint32_t kCapSeconds = 6;

struct Tune {
    std::string table;               // tests/checksums/<table>.tsv
    std::string plugin;              // the plug-in file that plays it
    std::string name;                // a fixture's file name, or a corpus file under the corpus folder
    std::function<Bytes()> fixture;  // null for a corpus file
};

// Register frames that walk the 16 envelope shapes, ten frames each, with
// voice A on the envelope and voice B on noise whose period climbs.
template <typename Frame>
std::vector<Frame> envelope_shape_frames()
{
    std::vector<Frame> frames;
    for (int shape = 0; shape < 16; ++shape)
        for (int i = 0; i < 10; ++i) {
            Frame f{};
            f[0] = 0xC8;  // voice A period 200
            f[6] = static_cast<uint8_t>((shape * 10 + i) % 32);
            f[7] = 0x2E;  // tone A and noise B only
            f[8] = 0x10;
            f[9] = 12;
            f[11] = 0x00;  // envelope period 0x0100
            f[12] = 0x01;
            f[13] = i == 0 ? static_cast<uint8_t>(shape) : 0xFF;
            frames.push_back(f);
        }
    return frames;
}

Bytes vtx_shapes(const std::string &chip)
{
    fx::vtx::VtxTune tune;
    tune.tag = chip;
    tune.frames = envelope_shape_frames<fx::vtx::Frame>();
    return fx::vtx::file(tune);
}

Bytes vtx_demo() { return fx::vtx::file(fx::vtx::demo_tune()); }

Bytes ahx_held_saw()
{
    fx::hvl::Tune tune = fx::hvl::held_note_tune(8, 25, fx::hvl::sawtooth_instrument(4, 1));
    tune.ahx = true;
    return fx::hvl::image(tune);
}

Bytes gym_all_parts()
{
    fx::gym::GymStream s;
    s.lfo(5).fm_tone(0, 644, 4, true, 2).fm_tone(3, 964, 5).psg_tone(1, 300, 4).psg_noise(4, 6);
    s.wait(60).psg_noise(1, 2).fm(0, 0x28, 0x00).wait(60);
    return fx::gym::gym_file(s.bytes(), fx::gym::Wrapping::Bare);
}

Bytes cym_connections()
{
    fx::gym::CymStream s;
    for (int connection = 0; connection < 8; ++connection)
        s.write(0x08, 0).tone(0, 0x4A, 0xF, connection).wait(12);
    return s.bytes();
}

// The older "V.2" records, without FX and MOD.
Bytes bs_v2_note()
{
    fx::bs::Tune tune = fx::bs::one_note({.note = 13, .instrument = 1}, fx::bs::looped_sine());
    tune.variant = fx::bs::Variant::V2;
    return fx::bs::file(tune);
}

std::vector<Tune> tunes()
{
    const std::string ym = "ZB_YM.zbplug", vtx = "ZB_VTX.zbplug", hvl = "ZB_HVL.zbplug", tfm = "ZB_TFM.zbplug",
                      gym = "ZB_YMAmp.zbplug", bs = "ZB_BS.zbplug", psf = "ZB_PSF.zbplug";
    std::vector<Tune> list = {
        {"ym", ym, "demo.ym", fx::ym::ym_demo_tune},
        {"ym", ym, "shapes.ym", [] { return fx::ym::register_dump("YM3!", envelope_shape_frames<fx::ym::Frame>()); }},
        {"vtx", vtx, "scale.vtx", vtx_demo},
        {"vtx", vtx, "shapes-ay.vtx", [] { return vtx_shapes("ay"); }},
        {"vtx", vtx, "shapes-ym.vtx", [] { return vtx_shapes("ym"); }},
        {"hvl", hvl, "demo.hvl", [] { return fx::hvl::image(fx::hvl::demo_tune()); }},
        {"hvl", hvl, "saw.ahx", ahx_held_saw},
        {"tfm", tfm, "demo.tfd", fx::tfm::tfd_demo_tune},
        {"tfm", tfm, "busy.tfc", fx::tfm::tfc_busy_tune},
        {"tfm", tfm, "carrier.tfc", fx::tfm::tfc_carrier},
        {"gym", gym, "demo.gym", fx::gym::gym_demo_tune},
        {"gym", gym, "parts.gym", gym_all_parts},
        {"cym", gym, "demo.cym", fx::gym::cym_demo_tune},
        {"cym", gym, "connections.cym", cym_connections},
        {"soundmon", bs, "demo.bs", [] { return fx::bs::file(fx::bs::demo_tune()); }},
        {"soundmon", bs, "v2.bs", bs_v2_note},
        {"psf", psf, "scale.psf",
         [] { return fx::psf::driver_song({.reverb = true, .melody = true, .tags = "length=0:08\nfade=2\n"}); }},
        {"psf", psf, "voices.psf",
         [] { return fx::psf::driver_song({.voices = 4, .pitch = 0x1800, .reverb = true, .tags = "length=0:03\n"}); }},
    };
    struct CorpusTunes {
        std::string table, plugin;
        std::vector<std::string> files;
    };
    const std::vector<CorpusTunes> corpus = {
        {"ym",
         ym,
         {"ym/ymrs_DragonflightTemple.ym", "ym/ymrs_Rickd2_2.ym", "ym/ymrs_Powrdrift2.ym", "ym/ymrs_Intro.ym",
          "ym/ymrs_1st_Division_6.ym", "ym/ymrs_MegamanDigidrum.ym", "ym/ymrs_Synthdream3.ym",
          "ym/ymrs_W2_5_Secret_Dungeons.ym", "ym/ymrs_ND-Credits.ym", "ym/zxtune_Kurztech.ym",
          "ym/ymrs_Knucklebuster.ym", "ym/ymrs_Starpaws.ym", "ym/ymrs_Cuddly_Loading.ym", "ym/ymrs_Tcbfull.ym"}},
        {"vtx", vtx, {"vtx/zxtune_Enlight3.vtx", "vtx/ayemul_GB2_5.vtx", "vtx/msp_stellar.vtx"}},
        {"hvl",
         hvl,
         {"hvl/hively_chiprolled.hvl", "hvl/hively_sunspots.hvl", "hvl/hively_yoake_no_myoujou.hvl",
          "hvl/hively_syphus-Afterstorm.hvl", "hvl/bryc_Fairy_Tale.ahx", "hvl/bryc_doh.ahx", "hvl/zxtune_Stormlord.ahx",
          "hvl/msp_pink-axelf.ahx"}},
        {"tfm", tfm, {"tfm/zxtune_unbeliev.tfc", "tfm/zxtune_mass_production.tfd"}},
        {"gym", gym, {"gym/msp_fantasia-00.gym", "gym/zxtune_Batman_gymx.gym", "gym/zxtune_TheLionKing_gymx.gym"}},
        {"soundmon", bs, {"soundmon/msp_hawkeye.bp"}},
        {"psf", psf, {"psf/msp_102_revelation.psf", "psf/01_main_menu.minipsf"}},
    };
    for (const CorpusTunes &tunes : corpus)
        for (const std::string &file : tunes.files)
            list.push_back({tunes.table, tunes.plugin, file, nullptr});
    return list;
}

void PrintTo(const Tune &tune, std::ostream *out) { *out << tune.table << " " << tune.name; }

class ChecksumNet : public ::testing::TestWithParam<Tune> {};

TEST_P(ChecksumNet, DecodeCallsMatchTheTable)
{
    const Tune &tune = GetParam();
    std::string path;
    if (tune.fixture) {
        path = zb::test::scratch_file(tune.name, tune.fixture());
    } else {
        path = zb::test::corpus_dir() + "/" + tune.name;
        ZB_REQUIRE_CORPUS_FILE(path);
    }
    // The bridges load their engine modules from the build's player folder.
    zb::platform::set_progdir(zb::test::progdir());
    const zb::host::Plugin &plugin = zb::test::built_plugin(tune.plugin);
    zb::host::Stream stream(plugin);
    std::string error;
    ASSERT_TRUE(stream.open(path, plugin.descriptor->flags >> 8, error)) << tune.name << ": " << error;
    uint64_t cap_frames = uint64_t{stream.block().frequency} * kCapSeconds;
    std::vector<zb::test::CallRow> rows = zb::test::render_call_rows(stream, cap_frames);
    stream.close();
    zb::test::check_call_rows(tune.table, tune.name, rows);
}

std::string test_name(const ::testing::TestParamInfo<Tune> &info)
{
    const std::string &file = info.param.name;
    std::string name = info.param.table + "_" + file.substr(file.find_last_of('/') + 1);
    for (char &c : name)
        if (!isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Emulators, ChecksumNet, ::testing::ValuesIn(tunes()), test_name);

}  // namespace
