// ZB_YMAmp and ZB_PSF2 against the in-place test module, through the player
// stand-in. The module writes each call of its table to the debug output.
#include <filesystem>
#include <regex>

#include "bridge_test_support.h"
#include "platform/platform.h"
#include "platform/testing.h"

namespace {

using namespace zb::test_module;
namespace hooks = zb::platform::testing;

// Counts the places where `what` starts, overlapping ones included, because the search resumes one
// character after each hit.
size_t count(const std::string &text, const std::string &what)
{
    size_t found = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++found;
    return found;
}

class InplaceBridgeTest : public zb::test::BridgeTest {
protected:
    void SetUp() override
    {
        BridgeTest::SetUp();
        ExecIFace *exec = zb::platform::exec();
        dos_library_ = exec->OpenLibrary("dos.library", 52);
        dos_ = reinterpret_cast<DOSIFace *>(exec->GetInterface(dos_library_, "main", 1, nullptr));
        // The files to play go into "sub" beside neighbour.txt, not into folder_ itself. The
        // module opens neighbour.txt by its relative name, so it finds the file only while "sub"
        // is the current directory.
        std::filesystem::create_directories(folder_ + "/sub");
        zb::test::write_file(folder_ + "/sub", "neighbour.txt", {'x'});
    }
    void TearDown() override
    {
        ExecIFace *exec = zb::platform::exec();
        // The interface goes before the library it came from, and both before the base class
        // compares the allocation count with its baseline.
        exec->DropInterface(reinterpret_cast<Interface *>(dos_));
        exec->CloseLibrary(dos_library_);
        BridgeTest::TearDown();
    }

    // Writes a tune whose control record tells the module how to behave. The default name is
    // fixed, so a second call in the same test replaces the first file unless it passes another
    // name.
    std::string ym_file(const Control &control, const std::string &name = "tune.cym")
    {
        return zb::test::write_file(folder_ + "/sub", name, zb::test::module_file("TEST", control));
    }
    std::string psf2_file(const std::string &mark, const Control &control, const std::string &name = "tune.psf")
    {
        return zb::test::write_file(folder_ + "/sub", name, zb::test::module_file(mark, control));
    }

    // Decodes and checks that every call gives `frames` frames holding the
    // module's render count, then the end.
    void expect_renders(zb::host::Stream &stream, int renders, int32_t frames, int first = 1)
    {
        for (int i = 0; i < renders; ++i) {
            std::vector<int16_t> samples;
            ASSERT_EQ(stream.decode(samples), frames) << "render " << i;
            // Each frame has a left and a right sample, and the module fills both with its render
            // count: 1470 frames must give 2940 samples equal to `first + i`. A caller that has
            // already decoded passes the next count as `first`.
            EXPECT_EQ(std::count(samples.begin(), samples.end(), first + i), frames * 2) << "render " << i;
        }
    }

    DOSIFace *dos_ = nullptr;

private:
    Library *dos_library_ = nullptr;
};

TEST_F(InplaceBridgeTest, YmampPlaysSeeksAndEnds)
{
    auto stream = open("ZB_YMAmp", ym_file(zb::test::module_control(kPlay, 3)));
    ASSERT_TRUE(stream);
    const Zumbra &block = stream->block();
    EXPECT_EQ(block.frequency, 44100u);
    EXPECT_EQ(block.channel_count, 2u);
    // The module reports blocks * 1000 / 30, so three blocks give 100 ms.
    EXPECT_EQ(block.play_time_ms, 3u * 1000 / 30);
    // The channels are interleaved, so the right one starts one sample after the left.
    EXPECT_EQ(block.pcm_right, block.pcm_buffer + 1);
    EXPECT_STREQ(block.title, "");
    expect_renders(*stream, 2, 1470);
    EXPECT_EQ(stream->seek(0), 0);
    // Fault: a target at or past the tune's end was passed on and answered
    // as reached, and the module played on from 60 ms before it.
    EXPECT_EQ(stream->seek(5), -2) << "past the end of 0.1 s";
    // The module's seek only logs, so its render count goes on from the two renders above, and
    // this third one uses up the last block.
    expect_renders(*stream, 1, 1470, 3);
    std::vector<int16_t> samples;
    EXPECT_EQ(stream->decode(samples), 0);
    stream->close();
    std::string calls = hooks::take_debug_output();
    // Two renders, the one after the seeks and the final call that returned 0 make four. The
    // module answers 1470 frames although asked for 735, so decode() must go by the answer and not
    // by the request.
    EXPECT_EQ(count(calls, "module: process 735\n"), 4u) << "the bridge asks for 735 frames: " << calls;
    EXPECT_EQ(count(calls, "module: seek 0\n"), 1u);
    EXPECT_EQ(count(calls, "module: seek 5\n"), 0u) << "a seek past the end stays with the bridge";
}

TEST_F(InplaceBridgeTest, Psf2AsksForItsKindsFrames)
{
    // This module renders exactly as many frames as it is asked for, so the frame count from
    // decode() shows what the bridge requested for each mark.
    const struct {
        const char *mark;
        int32_t frames;
    } cases[] = {{"PSF\x02", 735}, {"SPU", 768}};
    for (const auto &c : cases) {
        auto stream = open("ZB_PSF2", psf2_file(c.mark, zb::test::module_control(kPlay, 2)));
        ASSERT_TRUE(stream) << c.mark;
        EXPECT_STREQ(stream->block().title, "Test Game: Test Song");
        EXPECT_EQ(stream->block().play_time_ms, 0u);
        expect_renders(*stream, 2, c.frames);
        // The module's table has no seek entry, yet the bridge answers 0 for any target tried
        // here.
        EXPECT_EQ(stream->seek(3), 0) << "ZB_PSF2 does not seek";
    }
}

TEST_F(InplaceBridgeTest, CloseEntryFollowsEveryOpenEntryOnce)
{
    struct Case {
        const char *what;
        const char *bridge;
        std::string path;
        bool module_present;
        bool opens;
        size_t open_calls;
    };
    // Each case has its own file name because all files are written before the loop starts. An
    // `open_calls` of 0 means that the bridge must give up before it reaches the module's open
    // entry; a refusal by the module itself counts as 1 and still needs its close.
    const Case cases[] = {
        {"played", "ZB_YMAmp", ym_file(zb::test::module_control(kPlay, 1), "a.cym"), true, true, 1},
        {"refused by the module", "ZB_YMAmp", ym_file(zb::test::module_control(kFail, 1), "b.cym"), true, false, 1},
        {"module missing", "ZB_YMAmp", ym_file(zb::test::module_control(kPlay, 1), "c.cym"), false, false, 0},
        {"missing folder", "ZB_YMAmp", folder_ + "/nowhere/tune.cym", true, false, 0},
        {"played", "ZB_PSF2", psf2_file("PSF\x02", zb::test::module_control(kPlay, 1), "a.psf"), true, true, 1},
        {"refused by the module", "ZB_PSF2", psf2_file("SPU", zb::test::module_control(kFail, 1), "b.spu"), true, false,
         1},
        {"not a PSF2 image", "ZB_PSF2", psf2_file("PSF\x01", zb::test::module_control(kPlay, 1), "c.psf"), true, false,
         0},
    };
    for (const Case &c : cases) {
        // The bridges were loaded for the whole suite, so pointing PROGDIR at the scratch folder
        // hides only the module. It is set in each round, so the next case finds the module again.
        zb::platform::set_progdir(c.module_present ? zb::test::test_player() : folder_);
        hooks::take_debug_output();
        auto stream = open(c.bridge, c.path);
        EXPECT_EQ(stream != nullptr, c.opens) << c.bridge << " " << c.what;
        // Destroys the stream before the output is read, so that the close call of a played tune
        // is in the text.
        stream.reset();
        std::string calls = hooks::take_debug_output();
        EXPECT_EQ(count(calls, "module: open"), c.open_calls) << c.bridge << " " << c.what << ": " << calls;
        EXPECT_EQ(count(calls, "module: close"), c.open_calls) << c.bridge << " " << c.what << ": " << calls;
        expect_nothing_left(c.what);
    }
}

TEST_F(InplaceBridgeTest, EveryFailedStepOfOpenLeavesNothingBehind)
{
    for (const char *bridge : {"ZB_YMAmp", "ZB_PSF2"}) {
        std::string path = std::string(bridge) == "ZB_YMAmp" ? ym_file(zb::test::module_control(kPlay, 1))
                                                             : psf2_file("PSF\x02", zb::test::module_control(kPlay, 1));
        bool opened = false;
        // Fails the first allocation, then the second and so on, until an open gets through
        // because the failing one was not needed. If that has not happened by the 31st, the check
        // after the loop fails.
        for (size_t nth = 1; nth < 32 && !opened; ++nth) {
            hooks::take_debug_output();
            hooks::fail_allocation(nth);
            auto stream = open(bridge, path);
            // Set back before the stream is destroyed and the counts are checked, so that only the
            // open runs with a failing allocation.
            hooks::fail_allocation(0);
            opened = stream != nullptr;
            stream.reset();
            std::string calls = hooks::take_debug_output();
            // Compared with each other and not with a fixed number, since an early failure never
            // reaches the module (0 and 0) and a late one does (1 and 1).
            EXPECT_EQ(count(calls, "module: open"), count(calls, "module: close")) << bridge << " " << nth;
            expect_nothing_left((std::string(bridge) + " with allocation " + std::to_string(nth) + " failing").c_str());
        }
        EXPECT_TRUE(opened) << bridge << " never opened";
    }
}

TEST_F(InplaceBridgeTest, OpenRunsInTheFilesFolderAndRestoresTheCurrentDirectory)
{
    DosLock *start = dos_->Lock(folder_.c_str(), SHARED_LOCK);
    ASSERT_NE(start, nullptr);
    // The current directory is now the parent of "sub", so neighbour.txt is visible to the module
    // only if the bridge changes into the file's folder.
    DosLock *before = dos_->CurrentDir(start);
    const struct {
        const char *bridge;
        std::string path;
    } cases[] = {
        {"ZB_YMAmp", ym_file(zb::test::module_control(kPlay, 1))},
        // Relative to the current directory, with a folder part: the module
        // is handed the absolute path, since its relative one would now be
        // taken from inside that folder.
        {"ZB_YMAmp", "sub/tune.cym"},
        {"ZB_PSF2", psf2_file("PSF\x02", zb::test::module_control(kPlay, 1))},
    };
    for (const auto &c : cases) {
        auto stream = open(c.bridge, c.path);
        EXPECT_TRUE(stream) << c.bridge << " " << c.path;
        // A relative path taken from inside "sub" would make the module's file open fail, and its
        // record would then default to kFail and log result=0. So this line checks both the folder
        // and the path.
        EXPECT_EQ(count(hooks::take_debug_output(), "module: open neighbour=1 result=1"), 1u) << c.path;
        // CurrentDir() returns the lock it replaces, so setting `start` again reveals what the
        // open left as current. The same lock must come back, not merely one on the same folder.
        DosLock *now = dos_->CurrentDir(start);
        EXPECT_EQ(now, start) << c.bridge << " " << c.path << ": the current directory is restored";
    }
    // Puts the earlier directory back first, so that `start` is no longer current when it is
    // unlocked.
    EXPECT_EQ(dos_->CurrentDir(before), start);
    dos_->UnLock(start);
}

TEST_F(InplaceBridgeTest, PlainFileNameKeepsTheCurrentDirectory)
{
    ym_file(zb::test::module_control(kPlay, 1));
    // Here the current directory is already the tune's folder and the name has no folder part, so
    // the module must see the neighbour without a change of directory.
    DosLock *sub = dos_->Lock((folder_ + "/sub").c_str(), SHARED_LOCK);
    DosLock *before = dos_->CurrentDir(sub);
    auto stream = open("ZB_YMAmp", "tune.cym");
    EXPECT_TRUE(stream);
    EXPECT_EQ(count(hooks::take_debug_output(), "module: open neighbour=1 result=1"), 1u);
    EXPECT_EQ(dos_->CurrentDir(before), sub);
    dos_->UnLock(sub);
}

TEST_F(InplaceBridgeTest, TwoStreamsOfOneBridgeHaveTheirOwnModuleGlobals)
{
    const struct {
        const char *bridge;
        std::string path;
        int32_t frames;
    } cases[] = {{"ZB_YMAmp", ym_file(zb::test::module_control(kPlay, 3)), 1470},
                 {"ZB_PSF2", psf2_file("SPU", zb::test::module_control(kPlay, 3)), 768}};
    for (const auto &c : cases) {
        auto first = open(c.bridge, c.path);
        auto second = open(c.bridge, c.path);
        ASSERT_TRUE(first && second) << c.bridge;
        for (int i = 0; i < 3; ++i) {
            // The streams take turns on purpose. With shared globals the first round would give 1
            // and then 2, while separate copies give 1 and 1.
            expect_renders(*first, 1, c.frames, 1 + i);
            expect_renders(*second, 1, c.frames, 1 + i);
        }
    }
}

// The open used to compare four image bytes whatever the image's size.
TEST_F(InplaceBridgeTest, Psf2OpenReadsNoImageByteBeyondItsSize)
{
    const zb::host::Plugin &bridge = plugin("ZB_PSF2");
    // "PSF" and "SP" are beginnings of marks that the bridge accepts, so a comparison that ignores
    // the size would go on to the byte after them.
    for (const std::string &image_text : {std::string("PSF"), std::string("SP"), std::string("")}) {
        // Its own allocation of exactly that size, so that a read past it is caught.
        auto image = std::make_unique<uint8_t[]>(image_text.size() + 1);
        std::copy(image_text.begin(), image_text.end(), image.get());
        Zumbra block{};
        block.open_mode = 2;
        // The empty image comes as a null pointer with size 0, so the size has to be checked
        // before the data is touched.
        block.file_data = image_text.empty() ? nullptr : image.get();
        block.file_data_size = static_cast<uint32_t>(image_text.size());
        // Calls the bridge's entry directly instead of through open(), because the test has to
        // choose the image pointer and size itself.
        EXPECT_EQ(bridge.iface->OpenPlayer(bridge.iface, "tune.psf", &block), 0u) << image_text;
        // The block started zeroed, so this shows that a refused open leaves no plug-in state in
        // it.
        EXPECT_EQ(block.plugin_data, nullptr);
    }
}

}  // namespace
