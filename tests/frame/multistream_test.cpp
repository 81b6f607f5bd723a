// Several streams at once on several threads, as a player runs them: gapless
// play opens the next file while one plays, a scanner opens files for their
// length on a thread of its own. Over the contract suite's rows, every
// stream plays byte for byte as its file decoded alone, and what a plug-in
// writes to the debug output while it opens lands in that open's error text
// alone. scripts/test.sh also runs this test in the ThreadSanitizer build,
// which sees what the threads share; there, the first open of each plug-in
// in a process, while engine modules load and unload, also shows that every
// load goes through the platform's loader lock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/module_file.h"
#include "fixtures/psf_fixture.h"
#include "frame/contract_rows.h"
#include "host/plugin_set.h"
#include "host/stream.h"
#include "platform/platform.h"
#include "platform/testing.h"
#include "support/corpus.h"
#include "support/test_paths.h"

namespace {

using namespace zb::contract;
namespace hooks = zb::platform::testing;

// Opens in the scanner's loop: at least this many, and on until the
// player's stream has ended.
constexpr int kMinScans = 3;

// Decodes `stream` to its end, appending to `samples`.
void play_to_end(zb::host::Stream &stream, std::vector<int16_t> &samples)
{
    for (int calls = 0; calls < kMaxDecodeCalls && stream.decode(samples) > 0; ++calls) {
    }
}

class MultipleStreams : public ::testing::TestWithParam<size_t> {
protected:
    static void SetUpTestSuite() { RowPlugins::load(); }
    static void TearDownTestSuite() { RowPlugins::unload(); }

    void SetUp() override
    {
        allocations_at_start_ = hooks::outstanding_allocations();
        const ContractRow &r = row();
        for (int take = 0; r.corpus_takes && take < 2; ++take)
            ZB_REQUIRE_CORPUS_FILE(zb::test::corpus_dir() + "/" + r.corpus_takes[take]);
        plugin_ = &RowPlugins::plugin(r);
        for (int take = 0; take < 2; ++take) {
            paths_[take] = write_sample(r, take);
            alone_[take] = play_alone(*plugin_, paths_[take], r.open_mode);
            ASSERT_FALSE(alone_[take].empty()) << paths_[take];
        }
        ASSERT_NE(alone_[0], alone_[1]) << "the two files must sound different";
    }

    void TearDown() override { zb::platform::set_progdir(zb::test::progdir()); }

    const ContractRow &row() const { return rows()[GetParam()]; }

    // Everything the streams made is gone again.
    void expect_nothing_left()
    {
        EXPECT_EQ(hooks::outstanding_allocations(), allocations_at_start_) << "allocations";
        EXPECT_EQ(hooks::live_processes(), 0u) << "processes";
        EXPECT_EQ(hooks::module_copies(), 0u) << "module copies";
    }

    const zb::host::Plugin *plugin_ = nullptr;
    std::string paths_[2];
    std::vector<int16_t> alone_[2];

private:
    size_t allocations_at_start_ = 0;
};

// Each thread opens its own stream at the same moment as the others and
// plays it to the end: all of one file, or the two files in turn.
TEST_P(MultipleStreams, ThreadsOpenAtOnceAndEachPlaysAsItsFileAlone)
{
    struct Case {
        int threads;
        bool two_files;
    };
    const Case cases[] = {{2, false}, {2, true}, {4, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.threads) + " threads, " + (c.two_files ? "two files" : "one file"));
        const auto n = static_cast<size_t>(c.threads);
        std::vector<std::vector<int16_t>> played(n);
        std::vector<std::string> errors(n);
        std::latch start(c.threads);
        std::vector<std::thread> threads;
        for (size_t i = 0; i < n; ++i) {
            threads.emplace_back([&, i] {
                zb::host::Stream stream(*plugin_);
                start.arrive_and_wait();
                if (stream.open(paths_[c.two_files ? i % 2 : 0], row().open_mode, errors[i]))
                    play_to_end(stream, played[i]);
            });
        }
        for (std::thread &thread : threads)
            thread.join();
        for (size_t i = 0; i < n; ++i) {
            EXPECT_EQ(errors[i], "") << "thread " << i;
            EXPECT_EQ(played[i], alone_[c.two_files ? i % 2 : 0]) << "thread " << i;
        }
    }
    expect_nothing_left();
}

// A scanner opens the other file, decodes one slice and closes, again and
// again, while the player plays its stream to the end.
TEST_P(MultipleStreams, OneThreadPlaysWhileAnotherOpensOneSliceAndClosesInALoop)
{
    std::vector<int16_t> first_slice;
    {
        zb::host::Stream stream(*plugin_);
        std::string error;
        ASSERT_TRUE(stream.open(paths_[1], row().open_mode, error)) << error;
        ASSERT_GT(stream.decode(first_slice), 0);
    }

    std::atomic<bool> playing{true};
    std::vector<int16_t> played;
    std::string play_error;
    int scans = 0;
    std::vector<std::string> scan_faults;
    std::latch start(2);
    std::thread player([&] {
        zb::host::Stream stream(*plugin_);
        start.arrive_and_wait();
        if (stream.open(paths_[0], row().open_mode, play_error))
            play_to_end(stream, played);
        playing = false;
    });
    std::thread scanner([&] {
        start.arrive_and_wait();
        for (; scans < kMinScans || playing; ++scans) {
            zb::host::Stream stream(*plugin_);
            std::string error;
            std::vector<int16_t> slice;
            if (!stream.open(paths_[1], row().open_mode, error)) {
                scan_faults.push_back("open " + std::to_string(scans) + ": " + error);
                break;
            }
            stream.decode(slice);
            if (slice != first_slice)
                scan_faults.push_back("slice " + std::to_string(scans) + " differs");
        }
    });
    player.join();
    scanner.join();
    EXPECT_EQ(play_error, "");
    EXPECT_EQ(played, alone_[0]);
    EXPECT_EQ(scan_faults, std::vector<std::string>{}) << "after " << scans << " scans";
    expect_nothing_left();
}

INSTANTIATE_TEST_SUITE_P(Rows, MultipleStreams, ::testing::Range<size_t>(0, rows().size()),
                         [](const ::testing::TestParamInfo<size_t> &info) {
                             std::string name = rows()[info.param].file_name;
                             return name.substr(0, name.find('.'));
                         });

// Each plug-in's first open in the process (ZB_WMA loads FFmpeg then) while
// another thread opens and closes engine-backed streams again and again,
// loading and unloading their module copies: each first stream plays as its
// file alone. Its own test, so that under CTest, which runs every test in a
// process of its own, the opens are the process's first.
// Fault: ZB_WMA loaded FFmpeg outside the platform's loader lock, and
// ThreadSanitizer saw the loader's tables written by both threads unordered.
TEST(FirstOpens, EachPluginsFirstOpenWhileEngineModulesLoadAndUnload)
{
    RowPlugins::load();
    std::vector<const ContractRow *> firsts, engines;
    std::vector<const zb::host::Plugin *> first_plugins, engine_plugins;
    for (const ContractRow &r : rows()) {
        if (r.corpus_takes)
            continue;
        bool engine = r.folder == Folder::TestPlayer;
        (engine ? engines : firsts).push_back(&r);
        (engine ? engine_plugins : first_plugins).push_back(&RowPlugins::plugin(r));
    }
    ASSERT_FALSE(engines.empty());
    // The engine modules are found under the test player's folder; the other
    // plug-ins read no PROGDIR as they open.
    zb::platform::set_progdir(zb::test::test_player());
    std::vector<std::string> first_paths, engine_paths;
    for (const ContractRow *r : firsts)
        first_paths.push_back(write_sample(*r));
    for (const ContractRow *r : engines)
        engine_paths.push_back(write_sample(*r));
    size_t allocations_at_start = hooks::outstanding_allocations();

    std::atomic<bool> opening{true};
    std::vector<std::string> engine_faults;
    int engine_opens = 0;
    std::thread engine_streams([&] {
        for (size_t i = 0; opening || engine_opens < kMinScans; i = (i + 1) % engines.size(), ++engine_opens) {
            zb::host::Stream stream(*engine_plugins[i]);
            std::string error;
            if (!stream.open(engine_paths[i], engines[i]->open_mode, error))
                engine_faults.push_back(std::string(engines[i]->file_name) + ": " + error);
        }
    });
    std::vector<std::vector<int16_t>> played(firsts.size());
    std::vector<std::string> errors(firsts.size());
    for (size_t i = 0; i < firsts.size(); ++i) {
        zb::host::Stream stream(*first_plugins[i]);
        if (stream.open(first_paths[i], firsts[i]->open_mode, errors[i]))
            play_to_end(stream, played[i]);
    }
    opening = false;
    engine_streams.join();

    EXPECT_EQ(engine_faults, std::vector<std::string>{}) << "after " << engine_opens << " opens";
    for (size_t i = 0; i < firsts.size(); ++i) {
        SCOPED_TRACE(firsts[i]->file_name);
        EXPECT_EQ(errors[i], "");
        EXPECT_EQ(played[i], play_alone(*first_plugins[i], first_paths[i], firsts[i]->open_mode));
    }
    EXPECT_EQ(hooks::outstanding_allocations(), allocations_at_start) << "allocations";
    EXPECT_EQ(hooks::live_processes(), 0u) << "processes";
    EXPECT_EQ(hooks::module_copies(), 0u) << "module copies";
    zb::platform::set_progdir(zb::test::progdir());
    RowPlugins::unload();
}

// Streams closed while their engine modules start, one of each process-style
// bridge at once on threads of their own: every module replies to its start
// only after the engine time-out, so each open gives up on it and its close
// meets the module still loading. The close reads the module's stop mask as
// the module stores it, waits for the late reply, stops the module and takes
// its end notice.
// Fault: the engine modules stored their stop mask plainly, and
// ThreadSanitizer saw it race with the close's read.
TEST(ClosedWhileStarting, EachProcessBridgesStreamLeavesNothing)
{
    using namespace zb::test_module;
    struct Bridge {
        const char *file_name;
        const char *mark;  // what the bridge's test wants at the file's start
    };
    const Bridge bridges[] = {{"ZB_PSF.zbplug", "PSF\x01"}, {"ZB_BS.zbplug", ""}, {"ZB_XMP.zbplug", ""}};

    RowPlugins::load();
    std::vector<const zb::host::Plugin *> plugins;
    std::vector<std::string> paths;
    std::vector<uint32_t> modes;
    for (const Bridge &bridge : bridges) {
        auto row = std::find_if(rows().begin(), rows().end(),
                                [&](const ContractRow &r) { return std::string(r.file_name) == bridge.file_name; });
        ASSERT_NE(row, rows().end()) << bridge.file_name;
        Bytes file = zb::fixtures::module_file(bridge.mark, zb::fixtures::module_control(kSlowStart, 1));
        std::copy_n("V.3", 3, file.begin() + 26);  // what ZB_BS's test wants; the others do not look
        std::string path = zb::test::scratch_dir() + "/late_" + row->sample_name;
        ASSERT_TRUE(zb::fixtures::write_file(path, file));
        plugins.push_back(&RowPlugins::plugin(*row));
        paths.push_back(path);
        modes.push_back(row->open_mode);
    }
    zb::platform::set_progdir(zb::test::test_player());
    size_t allocations_at_start = hooks::outstanding_allocations();
    // The open gives up before the module's reply (kSlowStartMs); the close
    // waits as long again, within which the reply comes.
    setenv("ZB_ENGINE_TIMEOUT", "1", 1);

    const size_t n = plugins.size();
    std::vector<std::string> errors(n);
    std::vector<char> opened(n);  // not vector<bool>: each thread writes its own element
    std::latch start(static_cast<std::ptrdiff_t>(n));
    std::vector<std::thread> threads;
    for (size_t i = 0; i < n; ++i) {
        threads.emplace_back([&, i] {
            zb::host::Stream stream(*plugins[i]);
            start.arrive_and_wait();
            opened[i] = stream.open(paths[i], modes[i], errors[i]);
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    unsetenv("ZB_ENGINE_TIMEOUT");

    for (size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(paths[i] + ", stream " + std::to_string(i));
        EXPECT_FALSE(opened[i]) << "the module replied within the time-out: the close did not meet it starting";
        EXPECT_NE(errors[i].find("did not start in time"), std::string::npos) << errors[i];
        EXPECT_EQ(errors[i].find("left running"), std::string::npos) << errors[i];
    }
    EXPECT_EQ(hooks::outstanding_allocations(), allocations_at_start) << "allocations";
    EXPECT_EQ(hooks::live_processes(), 0u) << "processes";
    EXPECT_EQ(hooks::module_copies(), 0u) << "module copies";
    zb::platform::set_progdir(zb::test::progdir());
    RowPlugins::unload();
}

// Two opens at once on two threads, each of a file that its plug-in refuses
// with a debug line naming what it lacks: each open's error text holds its
// own line and nothing of the other's, whether the plug-in writes the line
// in the opening task or its engine module writes it from a process of its
// own. Rounds, so that the two opens overlap in most of them.
class DebugLinesOfEachOpen : public ::testing::Test {
protected:
    static constexpr int kRounds = 5;

    static void SetUpTestSuite()
    {
        zb::platform::set_progdir(zb::test::progdir());
        set_ = new zb::host::PluginSet;
        std::string error;
        ASSERT_TRUE(set_->load(zb::test::plugin_dir(), zb::host::kDefaultHostVersion, error)) << error;
    }
    static void TearDownTestSuite()
    {
        delete set_;
        set_ = nullptr;
    }

    // Opens `paths` at once with `plugin_name`'s plug-in, `kRounds` times;
    // each open must fail, its error holding `own[i]` and not `own[1 - i]`.
    static void expect_own_lines(const char *plugin_name, const std::string (&paths)[2], const std::string (&own)[2])
    {
        const zb::host::Plugin *plugin = set_->find(plugin_name);
        ASSERT_NE(plugin, nullptr) << plugin_name;
        for (int round = 0; round < kRounds; ++round) {
            std::string errors[2];
            bool opened[2] = {};
            std::latch start(2);
            std::thread threads[2];
            for (int i = 0; i < 2; ++i) {
                threads[i] = std::thread([&, i] {
                    zb::host::Stream stream(*plugin);
                    start.arrive_and_wait();
                    opened[i] = stream.open(paths[i], OPEN_MODE_PATH, errors[i]);
                });
            }
            for (std::thread &thread : threads)
                thread.join();
            for (int i = 0; i < 2; ++i) {
                ASSERT_FALSE(opened[i]) << paths[i];
                EXPECT_NE(errors[i].find(own[i]), std::string::npos) << "round " << round << ": " << errors[i];
                EXPECT_EQ(errors[i].find(own[1 - i]), std::string::npos) << "round " << round << ": " << errors[i];
            }
        }
    }

    static zb::host::PluginSet *set_;
};

zb::host::PluginSet *DebugLinesOfEachOpen::set_ = nullptr;

// ZB_HVL says which file it cannot find, in the opening task.
TEST_F(DebugLinesOfEachOpen, LinesWrittenInTheOpeningTask)
{
    const std::string dir = zb::test::scratch_dir();
    const std::string paths[] = {dir + "/absent_left.hvl", dir + "/absent_right.hvl"};
    const std::string own[] = {"Unable to find '" + paths[0] + "'", "Unable to find '" + paths[1] + "'"};
    expect_own_lines("ZB_HVL", paths, own);
}

// ZB_PSF's engine module says which library of the song it cannot load,
// from its own process.
TEST_F(DebugLinesOfEachOpen, LinesWrittenByTheStreamsEngineModule)
{
    const std::string dir = zb::test::scratch_dir();
    const std::string paths[] = {dir + "/left.psf", dir + "/right.psf"};
    const std::string own[] = {"lib_of_left.psflib failed to load", "lib_of_right.psflib failed to load"};
    for (int i = 0; i < 2; ++i) {
        std::string library = i == 0 ? "lib_of_left.psflib" : "lib_of_right.psflib";
        ASSERT_TRUE(
            zb::fixtures::write_file(paths[i], zb::fixtures::psf::driver_song({.tags = "_lib=" + library + "\n"})));
    }
    expect_own_lines("ZB_PSF", paths, own);
}

}  // namespace
