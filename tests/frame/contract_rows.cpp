/*
 * Supplies the data and helpers for checking many plug-ins against one table of expectations. A
 * row of the table names a plug-in file, the function that makes its sample, and what its
 * descriptor and library should report. RowPlugins::load() fills one shared map with a plug-in set
 * per folder, and it has to run before plugin() can look a row up there. From a row,
 * write_sample() makes a playable file on disk and play_alone() decodes such a file through a
 * stream of its own. The program folder is process-wide state too: load() and plugin() both change
 * it to suit the folder in hand.
 */
#include "frame/contract_rows.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>

#include "fixtures/acm_file.h"
#include "fixtures/au_file.h"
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
#include "host/stream.h"
#include "platform/platform.h"
#include "support/corpus.h"
#include "support/test_paths.h"

namespace zb::contract {
namespace {

// Take 0 and take 1 of each maker are different files of the same format:
// another pitch, and most often another length.
double pitch(int take) { return take == 0 ? 440 : 660; }

// A mono 16-bit WAVE file. It serves both as the finished sample for wave() and as the input that
// encoded() hands to the external encoders, so a change here reaches all of those formats.
Bytes tone_16le(uint32_t rate, uint32_t frames, int take)
{
    std::vector<int16_t> samples = zb::fixtures::sine(pitch(take), rate, frames);
    return zb::fixtures::wave_pcm16(samples, 1, rate);
}

Bytes zbtone(int take) { return zb::fixtures::zbtone(8000, take == 0 ? 500 : 750, take == 0 ? 300 : 200, "contract"); }
// At 8000 Hz, 2400 frames last 300 ms and 1600 frames last 200 ms. Both are whole milliseconds, so
// a reported play time can be compared without rounding.
Bytes wave(int take) { return tone_16le(8000, take == 0 ? 2400 : 1600, take); }
Bytes au(int take)
{
    std::vector<int16_t> samples = zb::fixtures::sine(pitch(take), 8000, take == 0 ? 2400 : 1600);
    Bytes data;
    // AU stores its samples big-endian. The cast keeps the 16-bit pattern of a negative sample: -2
    // goes in as 0xFFFE and is written as FF FE.
    for (int16_t sample : samples)
        zb::fixtures::put_be(data, static_cast<uint16_t>(sample), 2);
    return zb::fixtures::au_file({}, data);
}
Bytes ym(int take)
{
    zb::fixtures::ym::Ym5Tune tune;
    // One frame repeated 50 or 40 times gives a steady tone. The ratio of 284 to 190 is about 1.5,
    // the same step as between 440 and 660 in pitch().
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
    // Has to equal the rate given to sine8() above, or the sound's pitch and length no longer
    // agree with the tone that was made.
    sound.rate = 8000;
    return zb::fixtures::svx_file(sound);
}
// A short tone through one of Debian's encoders.
Bytes encoded(const std::vector<std::string> &arguments, const std::string &extension, int take)
{
    // 11025 frames at 22050 Hz are 0.5 s, 8820 are 0.4 s. The argument list carries {in} and {out}
    // where the tool's file names belong.
    return zb::fixtures::encode_with_tool(tone_16le(22050, take == 0 ? 11025 : 8820, take), arguments, extension);
}
Bytes m4a(int take)
{
    // ffmpeg chooses the container from the output name's extension, so ".m4a" matters here as
    // much as the codec does.
    return encoded({"ffmpeg", "-loglevel", "error", "-i", "{in}", "-c:a", "aac", "{out}"}, ".m4a", take);
}
// With -f flac overwrites an output file that already exists instead of refusing to, and -s keeps
// it quiet.
Bytes flac(int take) { return encoded({"flac", "-s", "-f", "-o", "{out}", "{in}"}, ".flac", take); }
Bytes wma(int take)
{
    return encoded({"ffmpeg", "-loglevel", "error", "-i", "{in}", "-c:a", "wmav2", "{out}"}, ".wma", take);
}
// No encoder here writes stream version 7, which ZB_MPC plays: corpus files.
const char *const kMpcTakes[] = {"mpc/mm_apev2.sv7.mpc", "mpc/mutagen_click.mpc"};
// Here the take is an array index, so it must be 0 or 1; the other makers treat any value but 0 as
// take 1. The row in the table lists the same array as its corpus takes, so both change together.
Bytes mpc(int take) { return zb::fixtures::read_file(zb::test::corpus_dir() + "/" + kMpcTakes[take]); }
Bytes hvl(int take)
{
    return zb::fixtures::hvl::image(
        zb::fixtures::hvl::held_note_tune(1, take == 0 ? 25 : 37, zb::fixtures::hvl::sawtooth_instrument()));
}
// MIDI note 69 is A at 440 Hz and note 76 the E above it, about 659.3 Hz, which is the nearest a
// note number comes to the 660 of pitch().
Bytes midi(int take) { return zb::fixtures::midi::single_note(0, take == 0 ? 69 : 76, 0, take == 0 ? 0.5 : 0.4); }
Bytes rm(int take) { return zb::fixtures::ra::ffmpeg_realmedia("ac3", pitch(take), 44100, 2, take == 0 ? 0.5 : 0.4); }
Bytes tta(int take)
{
    std::vector<int16_t> samples = zb::fixtures::sine(pitch(take), 22050, take == 0 ? 11025 : 8820);
    // The encoder takes 32-bit samples, so the 16-bit ones are widened by building a new vector
    // from the range; their values stay as they are.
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
    // Voice and pitch are written ahead of the key-on, so the note starts with its registers
    // already set.
    tfd.writes(tfm::voice_writes(0, tfm::Voice{})).writes(tfm::note_writes(0, tfm::kCarrierBlock, tfm::kCarrierFnum));
    // Register 0x28 is the chip's key switch: the high four bits select the operators and the low
    // bits the channel. 0xF0 therefore keys on all four operators of channel 0, and 0x00 releases
    // them after the wait.
    tfd.write(0x28, 0xF0).wait(23).write(0x28, 0x00).code(tfm::kTfdTickEnd).code(tfm::kTfdLoop);
    Bytes bytes = tfm::tfd_header("Carrier", "zb fixtures", "");
    bytes.insert(bytes.end(), tfd.bytes.begin(), tfd.bytes.end());
    return bytes;
}
// Builds a module whose control data asks for plain playing, with 3 or 2 as the figure that tells
// the takes apart. The mark is what separates formats: the rows for ZB_PSF and ZB_PSF2 differ in
// the byte after "PSF", 1 against 2.
Bytes module(const std::string &mark, int take)
{
    Bytes bytes =
        zb::fixtures::module_file(mark, zb::fixtures::module_control(zb::test_module::kPlay, take == 0 ? 3 : 2));
    // Overwrites bytes 26 to 28 in place, without a terminating zero and without growing the file,
    // so module_file() must return at least 29 bytes.
    std::copy_n("V.3", 3, bytes.begin() + 26);  // what ZB_BS's test wants; the others do not look
    return bytes;
}

// clang-format off
constexpr ContractRow kRows[] = {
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

std::map<Folder, std::unique_ptr<zb::host::PluginSet>> &sets()
{
    // Created on the first call and then shared by load(), unload() and plugin().
    static std::map<Folder, std::unique_ptr<zb::host::PluginSet>> loaded;
    return loaded;
}

}  // namespace

// The span views a constant array with static storage, so it and the rows in it stay valid for the
// whole run.
std::span<const ContractRow> rows() { return kRows; }

std::string folder_path(Folder folder)
{
    // There is no default label, so a compiler's switch warning can point out a new Folder value
    // that has no path yet. A value outside the enumeration falls through to the empty string.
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

void RowPlugins::load()
{
    for (Folder folder : {Folder::Stubs, Folder::Player, Folder::TestPlayer}) {
        // Some plug-ins look for their data in the player's folder as they announce.
        zb::platform::set_progdir(folder == Folder::TestPlayer ? zb::test::test_player() : zb::test::progdir());
        // A new set for each folder, so plug-ins from different folders are never looked up
        // together. It moves into the map only when its load succeeds; a folder that cannot be
        // read gets no set, and plugin() reports that when a row asks for it.
        auto set = std::make_unique<zb::host::PluginSet>();
        std::string error;
        if (set->load(folder_path(folder), zb::host::kDefaultHostVersion, error))
            sets()[folder] = std::move(set);
    }
    // The loop ends on the test player's folder, so the ordinary one is put back for whatever runs
    // next.
    zb::platform::set_progdir(zb::test::progdir());
}

// Destroys the sets, so a reference obtained from plugin() must not be used afterwards. Until
// load() runs again, plugin() throws.
void RowPlugins::unload() { sets().clear(); }

// Throws instead of using a fatal gtest assertion, since those work only in functions that return
// void and this one has to return a reference.
const zb::host::Plugin &RowPlugins::plugin(const ContractRow &row)
{
    // Indexing the map adds an empty pointer for a folder that is absent, so the one null check
    // below covers a failed load as well as a load() that never ran.
    const auto &set = sets()[row.folder];
    if (!set)
        throw std::runtime_error("cannot read " + folder_path(row.folder));
    // Stays in force after the return, so that the plug-in finds its own player's folder while it
    // is being used. With rows from two different folders the latest call decides, so ask for the
    // plug-in again before going back to the first.
    zb::platform::set_progdir(row.folder == Folder::TestPlayer ? zb::test::test_player() : zb::test::progdir());
    const zb::host::Plugin *found = set->find(row.file_name);
    if (!found || !found->descriptor)
        throw std::runtime_error(std::string(row.file_name) + " is not loaded");
    return *found;
}

std::string write_sample(const ContractRow &row, int take)
{
    // The prefix keeps the two takes apart when they share a folder, and leaves the extension
    // alone: "tone.wav" and "other_tone.wav".
    std::string path = zb::test::scratch_dir() + "/" + (take == 0 ? "" : "other_") + row.sample_name;
    // A failed write marks the test as failed but does not stop it; the path is returned either
    // way.
    EXPECT_TRUE(zb::fixtures::write_file(path, row.make_sample(take)));
    return path;
}

std::vector<int16_t> play_alone(const zb::host::Plugin &p, const std::string &path, uint32_t mode)
{
    zb::host::Stream stream(p);
    std::string error;
    EXPECT_TRUE(stream.open(path, mode, error)) << error;
    std::vector<int16_t> samples;
    // The work happens in the condition, hence the empty body. Decoding ends at the first result
    // of 0 or below, and the call limit keeps a plug-in that never reports its end from hanging
    // the test; at the limit, the samples gathered so far are returned.
    for (int calls = 0; calls < kMaxDecodeCalls && stream.decode(samples) > 0; ++calls) {
    }
    return samples;
}

}  // namespace zb::contract
