// The contract that every plug-in keeps with the player, checked for every
// plug-in file of the build from one table: it announces and recognises its
// own file in its own open mode, plays it to the end and then answers 0,
// closes twice and without an open, leaves the pointers cleared and nothing
// allocated after every failed open (wrong mode, refused file, each failed
// allocation), keeps off the player's bytes, plays two streams at once
// as it plays each alone, and carries its library version and date.
// The rows are in contract_rows.cpp; EveryBuiltPluginHasARow fails until a
// new plug-in has its row.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/fixture.h"
#include "frame/contract_rows.h"
#include "host/plugin_set.h"
#include "host/stream.h"
#include "platform/platform.h"
#include "platform/testing.h"
#include "support/canary_block.h"
#include "support/corpus.h"
#include "support/plugin_stream.h"
#include "support/test_paths.h"

namespace {

using namespace zb::contract;
using zb::test::CanaryBlock;
namespace hooks = zb::platform::testing;

// Allocations tried one by one, each made to fail, before giving up.
constexpr size_t kMaxAllocations = 64;

class PluginContract : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RowPlugins::load(); }
    static void TearDownTestSuite() { RowPlugins::unload(); }

    // The rows whose files are at hand. A row whose corpus takes the corpus
    // lacks is left out, and the test ends skipped unless another row fails
    // (it fails when the corpus is required).
    static std::vector<ContractRow> rows_at_hand()
    {
        std::vector<ContractRow> at_hand_rows;
        for (const ContractRow &row : rows()) {
            bool at_hand = true;
            for (int take = 0; row.corpus_takes && take < 2; ++take) {
                std::string path = zb::test::corpus_dir() + "/" + row.corpus_takes[take];
                if (!std::filesystem::exists(path)) {
                    require_corpus_file(path);
                    at_hand = false;
                }
            }
            if (at_hand)
                at_hand_rows.push_back(row);
        }
        return at_hand_rows;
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

private:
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
            bool found = std::any_of(rows().begin(), rows().end(),
                                     [&](const ContractRow &row) { return name == row.file_name; });
            EXPECT_TRUE(found) << name << " has no row in kRows";
        }
    }
}

TEST_F(PluginContract, DescriptorAndAnnounceThreshold)
{
    for (const ContractRow &row : rows()) {
        SCOPED_TRACE(row.file_name);
        const zb::host::Plugin &p = RowPlugins::plugin(row);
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
    for (const ContractRow &row : rows()) {
        SCOPED_TRACE(row.file_name);
        const zb::host::Plugin &p = RowPlugins::plugin(row);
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
        const zb::host::Plugin &p = RowPlugins::plugin(row);
        EXPECT_EQ(p.iface->AnnouncePlayer(p.iface, zb::host::kDefaultHostVersion), p.descriptor)
            << "the same static descriptor every time";
        uint32_t flags = p.descriptor->flags;
        EXPECT_NE(!(flags & PLAYER_OPENS_PATH), !(flags & PLAYER_NEEDS_IMAGE)) << "exactly one mode";
        EXPECT_EQ(flags >> 8, row.open_mode);
        std::string path = write_sample(row);
        std::vector<uint8_t> header;
        ASSERT_TRUE(zb::host::read_header(path, header));
        auto length = static_cast<uint32_t>(header.size());
        EXPECT_EQ(zb::test::test_header(p.iface, path.c_str(), header.data(), length, length), row.open_mode);
    }
}

TEST_F(PluginContract, PlaysToTheEndThenAnswersZeroAndClosesTwice)
{
    for (const ContractRow &row : rows_at_hand()) {
        SCOPED_TRACE(row.file_name);
        const zb::host::Plugin &p = RowPlugins::plugin(row);
        std::string path = write_sample(row);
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
    for (const ContractRow &row : rows()) {
        SCOPED_TRACE(row.file_name);
        const zb::host::Plugin &p = RowPlugins::plugin(row);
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
        const zb::host::Plugin &p = RowPlugins::plugin(row);
        std::string path = write_sample(row);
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
    for (const ContractRow &row : rows()) {
        const zb::host::Plugin &p = RowPlugins::plugin(row);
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
        const zb::host::Plugin &p = RowPlugins::plugin(row);
        const std::string paths[] = {write_sample(row, 0), write_sample(row, 1)};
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

// One of two streams closed after a slice while the other plays on, either
// way round: what the closed one takes with it or leaves behind in what the
// streams share would show in the other.
TEST_F(PluginContract, OneOfTwoStreamsClosedWhileTheOtherPlaysOn)
{
    for (const ContractRow &row : rows_at_hand()) {
        SCOPED_TRACE(row.file_name);
        const zb::host::Plugin &p = RowPlugins::plugin(row);
        const std::string paths[] = {write_sample(row, 0), write_sample(row, 1)};
        const std::vector<int16_t> alone[] = {play_alone(p, paths[0], row.open_mode),
                                              play_alone(p, paths[1], row.open_mode)};
        for (int closed = 0; closed < 2; ++closed) {
            SCOPED_TRACE(closed == 0 ? "the first opened closes" : "the second opened closes");
            std::unique_ptr<zb::host::Stream> streams[] = {std::make_unique<zb::host::Stream>(p),
                                                           std::make_unique<zb::host::Stream>(p)};
            std::vector<int16_t> got[2];
            for (int i = 0; i < 2; ++i) {
                std::string error;
                ASSERT_TRUE(streams[i]->open(paths[i], row.open_mode, error)) << error;
            }
            for (int i = 0; i < 2; ++i)
                streams[i]->decode(got[i]);
            streams[closed]->close();
            int on = 1 - closed;
            for (int calls = 0; calls < kMaxDecodeCalls && streams[on]->decode(got[on]) > 0; ++calls) {
            }
            streams[on]->close();
            EXPECT_EQ(got[on], alone[on]) << "the stream that played on";
            ASSERT_LE(got[closed].size(), alone[closed].size());
            EXPECT_TRUE(std::equal(got[closed].begin(), got[closed].end(), alone[closed].begin()))
                << "the closed stream's slice";
        }
        expect_nothing_left("after one of two streams closed");
    }
}

// Fault: eight plug-ins refused `Art: NAME` and `Disc 1: Live/Art: NAME`
// (the platform took what stood before a ':' for a volume it refused, and
// FFmpeg for a protocol), and a file named `PROGDIR:NAME` in the current
// folder was not found. Names as a collection holds them, relative to the
// current folder as a user types them, each recognised and played as under
// its plain name.
TEST_F(PluginContract, PlaysUnderNamesWithColonsAsUnderThePlainName)
{
    std::string folder = zb::test::scratch_dir();
    zb::test::CurrentFolder here(folder);
    std::filesystem::create_directories(folder + "/Disc 1: Live");
    for (const ContractRow &row : rows_at_hand()) {
        SCOPED_TRACE(row.file_name);
        const zb::host::Plugin &p = RowPlugins::plugin(row);
        std::string plain = write_sample(row);
        std::vector<int16_t> expected = play_alone(p, plain, row.open_mode);
        ASSERT_FALSE(expected.empty());
        std::vector<uint8_t> header;
        ASSERT_TRUE(zb::host::read_header(plain, header));
        auto length = static_cast<uint32_t>(header.size());
        const std::string sample = row.sample_name;
        for (const std::string &name : {"Art: " + sample, "Disc 1: Live/Art: " + sample, "PROGDIR:" + sample,
                                        folder + "/Disc 1: Live/Art: " + sample}) {
            SCOPED_TRACE(name);
            std::filesystem::copy_file(plain, name, std::filesystem::copy_options::overwrite_existing);
            std::string handed = zb::platform::platform_name(name);
            EXPECT_EQ(zb::test::test_header(p.iface, handed.c_str(), header.data(), length, length), row.open_mode);
            EXPECT_EQ(play_alone(p, name, row.open_mode), expected);
        }
        expect_nothing_left("after the streams");
    }
}

}  // namespace
