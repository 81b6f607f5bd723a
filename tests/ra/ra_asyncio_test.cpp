// With asyncio.library the plug-in reads its files through it, without it
// through dos.library; the samples are the same. A program of its own: the
// plug-ins are loaded twice, once with the library marked missing.
#include <gtest/gtest.h>

#include "fixtures/ra_file.h"
#include "host/plugin_set.h"
#include "host/stream.h"
#include "platform/asyncio.h"
#include "platform/platform.h"
#include "platform/testing.h"
#include "support/test_paths.h"

namespace {

namespace hooks = zb::platform::testing;
namespace rafile = zb::fixtures::ra;

// Plays the file at path to its end through newly loaded plug-ins and returns its samples. The
// EXPECT checks only record a failure and go on, so the caller has to judge the result by its size
// too.
std::vector<int16_t> play_with_fresh_plugins(const std::string &path, bool asyncio_missing)
{
    // Set before the load, because the plug-in takes the library while it initialises.
    hooks::set_library_missing("asyncio.library", asyncio_missing);
    ExecIFace *exec = zb::platform::exec();
    Library *asyncio = asyncio_missing ? nullptr : exec->OpenLibrary("asyncio.library", 0);
    // Read after the test's own opening, so the plug-in's opening is the one on top: a count of 1
    // here has to be 2 after the load.
    uint16_t users = asyncio ? asyncio->lib_OpenCnt : 0;
    std::vector<int16_t> samples;
    {
        // This block ends the lives of the stream and the plug-in set before the test gives up its
        // own hold on the library.
        zb::host::PluginSet set;
        std::string error;
        EXPECT_TRUE(set.load(zb::test::plugin_dir(), zb::host::kDefaultHostVersion, error)) << error;
        const zb::host::Plugin *ra = set.find("ZB_RA.zbplug");
        EXPECT_TRUE(ra && ra->descriptor) << "the plug-in initialises either way";
        if (!ra || !ra->descriptor)
            return samples;
        if (asyncio) {
            EXPECT_EQ(asyncio->lib_OpenCnt, users + 1) << "the plug-in holds asyncio.library";
        }
        zb::host::Stream stream(*ra);
        EXPECT_TRUE(stream.open(path, 1, error)) << error;
        // Decoding ends at 0 or at a negative result, so an error stops the loop just as the end
        // of the file does.
        while (stream.decode(samples) > 0) {
        }
        stream.close();
    }
    if (asyncio)
        exec->CloseLibrary(asyncio);
    // Clears the missing mark, which would otherwise still hold when a later test opens the
    // library.
    hooks::reset();
    return samples;
}

TEST(RaAsyncio, SameSamplesWithAndWithoutTheLibrary)
{
    std::string folder = zb::test::scratch_dir();
    struct Case {
        std::string name;
        zb::fixtures::Bytes file;
    } const cases[] = {
        {"tone.ra", rafile::ra144_bare_from(rafile::ffmpeg_realmedia("real_144", 1000, 8000, 1, 4))},
        {"tone.rm", rafile::ffmpeg_realmedia("ac3", 1000, 44100, 2, 2)},
    };
    for (const Case &c : cases) {
        std::string path = folder + "/" + c.name;
        ASSERT_TRUE(zb::fixtures::write_file(path, c.file));
        std::vector<int16_t> through_asyncio = play_with_fresh_plugins(path, false);
        std::vector<int16_t> through_dos = play_with_fresh_plugins(path, true);
        // Two empty results would compare equal, so the length is checked first. The shorter case
        // is 4 s at 8000 Hz mono, about 32000 samples.
        EXPECT_GT(through_asyncio.size(), 30000u) << c.name;
        EXPECT_EQ(through_asyncio, through_dos) << c.name;
    }
}

// The library itself: reads of any length across its buffer's refills, the
// end of the file, and what it refuses.
TEST(RaAsyncio, ReadsAcrossItsBufferToTheEnd)
{
    ExecIFace *exec = zb::platform::exec();
    Library *library = exec->OpenLibrary("asyncio.library", 0);
    ASSERT_NE(library, nullptr);
    auto *asyncio = reinterpret_cast<AsyncIOIFace *>(exec->GetInterface(library, "main", 1, nullptr));
    ASSERT_NE(asyncio, nullptr);

    // Steps of 7 repeat only after 256 bytes, so a refill that is off by one 64-byte buffer gives
    // other values.
    zb::fixtures::Bytes bytes(1000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 7);
    std::string path = zb::test::scratch_dir() + "/bytes.bin";
    ASSERT_TRUE(zb::fixtures::write_file(path, bytes));
    size_t before = hooks::outstanding_allocations();
    AsyncFile *file = asyncio->OpenAsync(path.c_str(), MODE_READ, 64);
    ASSERT_NE(file, nullptr);
    zb::fixtures::Bytes read;
    // The first two lengths fill one buffer exactly, 65 crosses into the next and 200 spans
    // several. They add up to 396 before the last read, which asks for 1000 and gets the remaining
    // 604.
    for (int32_t length : {1, 63, 64, 65, 200, 3, 1000}) {
        zb::fixtures::Bytes piece(static_cast<size_t>(length));
        int32_t got = asyncio->ReadAsync(file, piece.data(), length);
        ASSERT_GE(got, 0);
        read.insert(read.end(), piece.begin(), piece.begin() + got);
    }
    EXPECT_EQ(read, bytes);
    uint8_t more;
    EXPECT_EQ(asyncio->ReadAsync(file, &more, 1), 0) << "the end of the file";
    asyncio->CloseAsync(file);
    EXPECT_EQ(hooks::outstanding_allocations(), before);

    EXPECT_EQ(asyncio->OpenAsync((path + ".missing").c_str(), MODE_READ, 64), nullptr);
    // The file exists here, so it is the mode alone that is refused.
    EXPECT_EQ(asyncio->OpenAsync(path.c_str(), MODE_READ + 1, 64), nullptr);
    hooks::fail_allocation(1);
    EXPECT_EQ(asyncio->OpenAsync(path.c_str(), MODE_READ, 64), nullptr);
    hooks::reset();
    // None of the three refused openings may leave memory behind.
    EXPECT_EQ(hooks::outstanding_allocations(), before);
    file = asyncio->OpenAsync(path.c_str(), MODE_READ, 64);
    // Armed after the opening, so that the read is what fails. It gives -1, where the end of the
    // file gave 0.
    hooks::fail_file_operation(hooks::FileOp::Read, 1);
    EXPECT_EQ(asyncio->ReadAsync(file, &more, 1), -1);
    hooks::reset();
    asyncio->CloseAsync(file);
    asyncio->CloseAsync(nullptr);
    // The interface belongs to the library and goes back before the library is closed.
    exec->DropInterface(reinterpret_cast<Interface *>(asyncio));
    exec->CloseLibrary(library);
}

}  // namespace
