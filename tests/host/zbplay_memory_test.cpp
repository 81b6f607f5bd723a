// zbplay short of memory: under a limit on its address space every run ends
// with an exit code of its table and a reason, never by a signal or an
// abort, and a failed allocation is never taken for a missing file or a file
// without sound.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/exit_codes.h"
#include "support/corpus.h"
#include "support/test_paths.h"

namespace {

using namespace zb::host::exit_codes;

// Under the address sanitizer its shadow memory does not fit a memory limit.
#ifdef ZB_SANITIZED
constexpr bool kMemoryLimitWorks = false;
#else
constexpr bool kMemoryLimitWorks = true;
#endif

// The system's loader ends a process whose libraries do not fit before
// zbplay's own code runs.
constexpr int kLoaderFailed = 127;

struct LimitedRun {
    size_t limit_kib = 0;
    pid_t pid = 0;
    std::string output;  // where its standard output and error go
    int status = 0;
    std::string said;
};

// Starts zbplay with `arguments` under an address-space limit of `kib` KiB,
// its standard output and error into `output`.
pid_t start_limited(size_t kib, const std::vector<std::string> &arguments, const std::string &output)
{
    pid_t child = fork();
    if (child != 0)
        return child;
    int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, STDOUT_FILENO);
    dup2(fd, STDERR_FILENO);
    rlimit limit = {kib * 1024, kib * 1024};
    setrlimit(RLIMIT_AS, &limit);
    std::vector<char *> argv;
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(kLoaderFailed);
}

// zbplay over `input` once per limit, a few runs at a time.
std::vector<LimitedRun> run_limited(const std::string &input, const std::vector<size_t> &limits_kib,
                                    const std::string &dir)
{
    constexpr size_t kAtOnce = 8;
    std::vector<LimitedRun> runs;
    for (size_t first = 0; first < limits_kib.size(); first += kAtOnce) {
        size_t end = std::min(first + kAtOnce, limits_kib.size());
        for (size_t i = first; i < end; ++i) {
            std::string base = dir + "/" + std::to_string(limits_kib[i]);
            LimitedRun run;
            run.limit_kib = limits_kib[i];
            run.output = base + ".txt";
            run.pid =
                start_limited(run.limit_kib, {zb::test::zbplay(), input, "-m", "1", "-o", base + ".wav"}, run.output);
            runs.push_back(run);
        }
        for (size_t i = first; i < end; ++i) {
            LimitedRun &run = runs[i];
            waitpid(run.pid, &run.status, 0);
            std::ifstream in(run.output);
            run.said.assign(std::istreambuf_iterator<char>(in), {});
        }
    }
    return runs;
}

bool in_exit_table(int code)
{
    return std::any_of(std::begin(kAll), std::end(kAll), [&](const zb::host::ExitCode &e) { return e.code == code; });
}

// Fault: under `ulimit -v` of 6 to 9 MB zbplay aborted (exit 134: an
// allocation in its own code threw where nothing caught it, or failed before
// the C++ runtime could throw), said that ZB_MIDI's timidity.cfg was missing
// though it was there, said "no sound" of a valid FLAC file whose decoder had
// no memory, and died of SIGSEGV (exit 139) where the MIDI synthesiser wrote
// into memory it never got. Over 5 to 16 MB in steps of 256 KB, a FLAC, a MIDI
// and a PSF file: every run ends with an exit code of the table (or the
// loader's, before zbplay runs), none by a signal, and the runs that fail
// for want of memory say so.
TEST(ZbplayMemory, EveryRunShortOfMemoryEndsWithAReason)
{
    if (!kMemoryLimitWorks)
        GTEST_SKIP() << "no memory limit under the address sanitizer";
    const std::string corpus = zb::test::corpus_dir();
    ZB_REQUIRE_CORPUS(!corpus.empty(), "the corpus folder");
    std::vector<size_t> limits_kib;
    for (size_t kib = 5 * 1024; kib <= 16 * 1024; kib += 256)
        limits_kib.push_back(kib);
    const struct {
        const char *file;
        bool plays_within_the_sweep;  // the PSF engine's process needs more
    } files[] = {
        {"flac/taglib_sinewave.flac", true},
        {"midi/mutagen_sample.mid", true},
        {"psf/msp_102_revelation.psf", false},
    };
    for (const auto &f : files) {
        std::string input = corpus + "/" + f.file;
        ZB_REQUIRE_CORPUS_FILE(input);
        std::string dir = zb::test::scratch_dir();
        size_t played = 0, said_memory = 0;
        for (const LimitedRun &run : run_limited(input, limits_kib, dir)) {
            std::string where = std::string(f.file) + " at " + std::to_string(run.limit_kib) + " KiB:\n" + run.said;
            ASSERT_FALSE(WIFSIGNALED(run.status)) << "signal " << WTERMSIG(run.status) << ", " << where;
            int code = WEXITSTATUS(run.status);
            EXPECT_TRUE(in_exit_table(code) || code == kLoaderFailed) << "exit " << code << ", " << where;
            EXPECT_EQ(run.said.find("terminate called"), std::string::npos) << where;
            EXPECT_EQ(run.said.find("missing file"), std::string::npos) << where;
            EXPECT_EQ(run.said.find("no sound in"), std::string::npos) << where;
            played += code == kDone.code;
            said_memory += run.said.find("not enough memory") != std::string::npos ||
                           run.said.find("Cannot allocate memory") != std::string::npos;
        }
        EXPECT_GT(said_memory, 0u) << f.file << ": no run was short of memory";
        if (f.plays_within_the_sweep) {
            EXPECT_GT(played, 0u) << f.file << ": no run had memory enough to play";
        }
    }
}

}  // namespace
