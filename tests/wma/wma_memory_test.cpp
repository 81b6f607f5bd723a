// zbplay playing a WMA file under limits on its address space and its data
// around what loading FFmpeg and decoding take: each run is refused for want
// of memory, fails its decode saying so, or plays the file whole; none ends
// by a signal or short of the file's end as if it were whole.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "host/exit_codes.h"
#include "support/audio.h"
#include "support/limited_run.h"
#include "support/run.h"
#include "support/test_paths.h"
#include "wma_fixture.h"

namespace {

using namespace zb::host::exit_codes;

struct LimitTable {
    const char *name;
    int resource;
    std::vector<size_t> kib;
    size_t refused_below_kib;  // every run under this is refused
    size_t plays_from_kib;     // every run from this on plays
};

// Limits at the edges of the outcomes. 163,816 to 163,936 KiB of address
// space once let a library that FFmpeg brings abort the process as it
// loaded; 191,488 and 191,648 KiB, or 32 MiB of data, ended a decode short
// as the file's end. Sweeps of zbplay over a stereo WMA file, in steps of
// 256 and then 8 KiB, found the load refused up to 196,904 KiB of address
// space or 33,536 KiB of data, and the file played whole from 196,912 and
// 33,792 KiB. The figures move a little with the libraries installed.
const LimitTable kTables[] = {
    {"address space", RLIMIT_AS, {163816, 163936, 191488, 191648, 196904, 196912, 230000}, 163937, 230000},
    {"data", RLIMIT_DATA, {16384, 32768, 33536, 33792, 65536}, 16385, 65536},
};

// Fault: under a limit on address space of about 160 MiB, a library that
// FFmpeg brings aborted the process while it loaded (exit 134, or SIGSEGV);
// under limits a little higher, and under limits on data, a decode that ran
// out of memory ended as if the file ended (exit 0 with part of the file,
// or "no sound").
TEST(WmaMemory, EveryRunIsRefusedFailsSayingSoOrPlaysWhole)
{
#ifdef ZB_SANITIZED
    GTEST_SKIP() << "the address sanitizer's shadow memory does not fit a memory limit";
#endif
    std::string path = zb::test::wma_file(44100, 2, {"-c:a", "wmav2"});
    ASSERT_FALSE(path.empty());
    zb::test::RunResult fresh_run = zb::test::run({zb::test::zbplay(), path, "-q", "-o", path + ".wav"});
    ASSERT_EQ(fresh_run.exit_code, 0) << fresh_run.out;
    zb::test::Wav whole;
    ASSERT_TRUE(zb::test::read_wav(path + ".wav", whole));

    for (const LimitTable &table : kTables) {
        for (const zb::test::LimitedRun &run : zb::test::run_limited(
                 table.resource, table.kib, {zb::test::zbplay(), path, "-q"}, zb::test::scratch_dir())) {
            std::string where = std::string(table.name) + " " + std::to_string(run.limit_kib) + " KiB:\n" + run.said;
            ASSERT_FALSE(WIFSIGNALED(run.status)) << "signal " << WTERMSIG(run.status) << ", " << where;
            int code = WEXITSTATUS(run.status);
            bool short_of_memory = run.said.find("not enough memory") != std::string::npos;
            zb::test::Wav played;
            bool whole_file = code == kDone.code && run.said.empty() && zb::test::read_wav(run.wav, played) &&
                              played.samples == whole.samples;
            bool refused = code == kOpenFailed.code && short_of_memory;
            bool failed = code == kDecodeError.code && short_of_memory;
            EXPECT_TRUE(whole_file || refused || failed) << "exit " << code << ", " << where;
            if (run.limit_kib < table.refused_below_kib) {
                EXPECT_TRUE(refused) << where;
            }
            if (run.limit_kib >= table.plays_from_kib) {
                EXPECT_TRUE(whole_file) << where;
            }
        }
    }
}

}  // namespace
