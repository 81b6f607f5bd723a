// zbplay short of memory: under a limit on its address space every run ends
// with an exit code of its table and a reason, never by a signal or an
// abort, and a failed allocation is never taken for a missing file or a file
// without sound.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/exit_codes.h"
#include "support/corpus.h"
#include "support/limited_run.h"
#include "support/test_paths.h"

namespace {

using namespace zb::host::exit_codes;
using zb::test::kLoaderFailed;
using zb::test::LimitedRun;

// Under the address sanitizer its shadow memory does not fit a memory limit.
#ifdef ZB_SANITIZED
constexpr bool kMemoryLimitWorks = false;
#else
constexpr bool kMemoryLimitWorks = true;
#endif

bool in_exit_table(int code)
{
    return std::any_of(std::begin(kAll), std::end(kAll), [&](const zb::host::ExitCode &e) { return e.code == code; });
}

// The limits of the sweep: every MiB from 4 to 64, and steps of 256 KiB
// from 6 to 10 MiB, where the loader has just mapped zbplay and its
// plug-ins and the decoders' libraries are called with the little left.
std::vector<size_t> sweep_kib()
{
    std::vector<size_t> kib;
    for (size_t mib = 4; mib <= 64; ++mib)
        kib.push_back(mib * 1024);
    for (size_t step = 6 * 1024 + 256; step < 10 * 1024; step += 256)
        if (step % 1024)
            kib.push_back(step);
    std::sort(kib.begin(), kib.end());
    return kib;
}

// Fault: under `ulimit -v` of 6 to 9 MB zbplay aborted (exit 134: an
// allocation in its own code threw where nothing caught it, or failed before
// the C++ runtime could throw), said that ZB_MIDI's timidity.cfg was missing
// though it was there, said "no sound" of a valid FLAC file whose decoder had
// no memory, and died of SIGSEGV (exit 139) where the MIDI synthesiser wrote
// into memory it never got; then FAAD2 (in the open of an AAC file) and
// libmpcdec (in the decode of a Musepack file) died of SIGSEGV at about
// 8 MB, and ZB_WMA said that FFmpeg was missing where the loader could not
// map it. One real file per plug-in, from 4 to 64 MB: every run ends with an
// exit code of the table (or the loader's, before zbplay runs) and says why
// when it fails, none by a signal, and the runs that fail for want of memory
// say so, never "no plug-in plays this file" alone where its plug-in did
// not load. A run that played plays the
// same with more memory: the sweep of a file ends at the first limit where
// it played.
TEST(ZbplayMemory, EveryRunShortOfMemoryEndsWithAReason)
{
    if (!kMemoryLimitWorks)
        GTEST_SKIP() << "no memory limit under the address sanitizer";
    const std::string corpus = zb::test::corpus_dir();
    ZB_REQUIRE_CORPUS(!corpus.empty(), "the corpus folder");
    const struct {
        const char *file;
        bool plays;           // within the sweep
        const char *refusal;  // what a refusal under every limit says, or null
    } files[] = {
        {"wav/afsp_addf8-GSM-GW.wav", true, nullptr},
        {"au/afsp_M1F1-Alaw-AFsp.au", true, nullptr},
        {"ym/simondotm_Androids_unpacked.ym", true, nullptr},
        {"vtx/zxtune_Enlight3.vtx", true, nullptr},
        {"tfm/zxtune_mass_production.tfd", true, nullptr},
        {"psf/msp_102_revelation.psf", true, nullptr},
        {"soundmon/msp_hawkeye.bp", true, nullptr},
        {"gym/zxtune_Batman_gymx.gym", true, nullptr},
        // ZB_PSF2's engine module is not part of the system.
        {"psf2/msp_01_curse_of_the_bloody_puppets.psf2", false, nullptr},
        {"ra/filetype_realmedia-audio_dnet.rm", true, nullptr},
        {"8svx/aminet_Acknowledged.8svx", true, nullptr},
        {"m4a/filetype_fixture.m4a", true, nullptr},
        {"hvl/bryc_Fairy_Tale.ahx", true, nullptr},
        {"flac/taglib_sinewave.flac", true, nullptr},
        {"mpc/mm_apev2.sv7.mpc", true, nullptr},
        // FFmpeg and the libraries it brings need about 190 MB of address
        // space: short of that, its load is not begun.
        {"wma/filetype_fixture.wma.asf", false, "not enough memory to load FFmpeg"},
        {"midi/mutagen_sample.mid", true, nullptr},
        {"acm/upu_flrtrap.acm", true, nullptr},
        {"tta/taglib_tagged.tta", true, nullptr},
    };
    const std::vector<size_t> limits_kib = sweep_kib();
    constexpr size_t kAtOnce = 8;
    for (const auto &f : files) {
        std::string input = corpus + "/" + f.file;
        ZB_REQUIRE_CORPUS_FILE(input);
        std::string dir = zb::test::scratch_dir();
        size_t played = 0, said_memory = 0;
        for (size_t first = 0; first < limits_kib.size() && !played; first += kAtOnce) {
            std::vector<size_t> batch(limits_kib.begin() + first,
                                      limits_kib.begin() + std::min(first + kAtOnce, limits_kib.size()));
            for (const LimitedRun &run :
                 zb::test::run_limited(RLIMIT_AS, batch, {zb::test::zbplay(), input, "-m", "1"}, dir)) {
                std::string where = std::string(f.file) + " at " + std::to_string(run.limit_kib) + " KiB:\n" + run.said;
                ASSERT_FALSE(WIFSIGNALED(run.status)) << "signal " << WTERMSIG(run.status) << ", " << where;
                int code = WEXITSTATUS(run.status);
                EXPECT_TRUE(in_exit_table(code) || code == kLoaderFailed) << "exit " << code << ", " << where;
                if (code != kDone.code) {
                    EXPECT_NE(run.said, "") << "exit " << code << " without a reason, " << where;
                }
                EXPECT_EQ(run.said.find("terminate called"), std::string::npos) << where;
                EXPECT_EQ(run.said.find("missing file"), std::string::npos) << where;
                EXPECT_EQ(run.said.find("no sound in"), std::string::npos) << where;
                // A file that plays is refused only for want of memory: no
                // cause that would send a user looking at the file, and
                // where its plug-in did not load, the loader says why.
                if (f.plays) {
                    EXPECT_EQ(run.said.find("likeliest causes"), std::string::npos) << where;
                    // An open refused says memory, in zbplay's words or the
                    // plug-in's ("Out of memory!", "Can allocate N bytes").
                    // Fault: ZB_BS and ZB_YMAmp gave the loader's words alone
                    // ("failed to map segment from shared object").
                    if (code == kOpenFailed.code) {
                        std::string lower = run.said;
                        std::transform(lower.begin(), lower.end(), lower.begin(),
                                       [](unsigned char c) { return static_cast<char>(tolower(c)); });
                        EXPECT_TRUE(lower.find("memory") != std::string::npos ||
                                    lower.find("allocate") != std::string::npos)
                            << where;
                    }
                    if (code == kNoPlugin.code) {
                        EXPECT_NE(run.said.find(" did not load: "), std::string::npos) << where;
                    }
                }
                if (f.refusal && code == kOpenFailed.code) {
                    EXPECT_NE(run.said.find(f.refusal), std::string::npos) << where;
                }
                played += code == kDone.code;
                said_memory += run.said.find("not enough memory") != std::string::npos ||
                               run.said.find("Cannot allocate memory") != std::string::npos ||
                               (f.refusal && run.said.find(f.refusal) != std::string::npos);
            }
        }
        EXPECT_GT(said_memory, 0u) << f.file << ": no run was short of memory";
        EXPECT_EQ(played > 0, f.plays) << f.file;
    }
}

}  // namespace
