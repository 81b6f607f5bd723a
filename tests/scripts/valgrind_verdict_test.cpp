// How the memcheck pass reads one run under valgrind: a finding, nothing to
// report, or a file valgrind itself could not run. Processors differ in what
// valgrind can run, so the cases are valgrind's own log lines, not live runs.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "support/run.h"
#include "support/test_paths.h"

namespace zb::test {
namespace {

// valgrind's stop at an instruction it lacks, in a library's initialiser that
// dlopen ran; then the heap at the moment it raised SIGILL, with blocks
// "possibly lost" and an ERROR SUMMARY that are not findings.
const char *const kUnknownInstructionInSystemLibrary = R"(==5932== Memcheck, a memory error detector
vex amd64->IR: unhandled instruction bytes: 0xF 0x1 0xF9 0x48 0xC1 0xE2 0x20 0x48 0x9 0xD0
vex amd64->IR:   REX=0 REX.W=0 REX.R=0 REX.X=0 REX.B=0
vex amd64->IR:   VEX=0 VEX.L=0 VEX.nVVVV=0x0 ESC=0F
vex amd64->IR:   PFX.66=0 PFX.F2=0 PFX.F3=0
==5932== valgrind: Unrecognised instruction at address 0xc4f5522.
==5932==    at 0xC4F5522: hwy::platform::TimerResolution() (in /usr/lib/x86_64-linux-gnu/libhwy.so.1.0.3)
==5932==    by 0xC4F3218: ??? (in /usr/lib/x86_64-linux-gnu/libhwy.so.1.0.3)
==5932==    by 0x4004A1D: call_init (dl-init.c:74)
==5932==    by 0x4B394B7: dlopen_doit (dlopen.c:56)
==5932== Your program just tried to execute an instruction that Valgrind
==5932== did not recognise.  There are two possible reasons for this.
==5932== Process terminating with default action of signal 4 (SIGILL)
==5932==  Illegal opcode at address 0xC4F5522
==5932==    at 0xC4F5522: hwy::platform::TimerResolution() (in /usr/lib/x86_64-linux-gnu/libhwy.so.1.0.3)
==5932== 8 bytes in 1 blocks are possibly lost in loss record 1 of 5
==5932==    at 0x48455EF: calloc (vg_replace_malloc.c:1328)
==5932== LEAK SUMMARY:
==5932==    definitely lost: 0 bytes in 0 blocks
==5932==    indirectly lost: 0 bytes in 0 blocks
==5932==      possibly lost: 9,720 bytes in 7 blocks
==5932== ERROR SUMMARY: 5 errors from 5 contexts (suppressed: 0 from 0)
)";

// The same stop, in code of the project: an engine module's copy, and a
// plug-in built with its line table.
const char *const kUnknownInstructionInModuleCopy = R"(vex amd64->IR: unhandled instruction bytes: 0xF 0x1 0xF9 0x48
==77== valgrind: Unrecognised instruction at address 0x5a01234.
==77==    at 0x5A01234: run_engine (in /tmp/zb-segment-77-3/ZB_BS.bin)
==77== ERROR SUMMARY: 0 errors from 0 contexts (suppressed: 0 from 0)
)";
const char *const kUnknownInstructionInPlugin = R"(vex amd64->IR: unhandled instruction bytes: 0xF 0x1 0xF9 0x48
==78== valgrind: Unrecognised instruction at address 0x5a01234.
==78==    at 0x5A01234: zb::tta::decode_frame(zb::tta::Decoder&) (tta_decoder.cpp:120)
==78== ERROR SUMMARY: 0 errors from 0 contexts (suppressed: 0 from 0)
)";

// memcheck's reports before that stop: they stand, whatever came after.
// Fault: such a log was "not checked" (exit 2), and memcheck.sh passed the
// file; so did a valgrind that never ran (exit 127, no log).
const std::string kInvalidWriteBeforeTheStop = std::string(R"(==5932== Memcheck, a memory error detector
==5932== Invalid write of size 4
==5932==    at 0x5A01234: zb::bs::BsPlayer::mix(short*, unsigned int) (bs_player.cpp:88)
==5932==  Address 0x5b2c0d0 is 0 bytes after a block of size 16 alloc'd
)") + kUnknownInstructionInSystemLibrary;
const std::string kUninitialisedBeforeTheStop =
    std::string(R"(==5932== Conditional jump or move depends on uninitialised value(s)
==5932==    at 0x5A01234: zb::tta::decode_frame(zb::tta::Decoder&) (tta_decoder.cpp:120)
)") +
    kUnknownInstructionInSystemLibrary;

// Killed before its end, valgrind writes no ERROR SUMMARY.
const char *const kCutShort = R"(==81== Memcheck, a memory error detector
==81== Command: build/release/player/zbplay -q song.mpc
)";

// A program's own SIGILL (a trap it ran), and a clean run's end.
const char *const kIllegalOpcodeOfTheProgram = R"(==79== Process terminating with default action of signal 4 (SIGILL)
==79==  Illegal opcode at address 0x10A2B3
==79==    at 0x10A2B3: main (in /usr/lib/x86_64-linux-gnu/libfoo.so.1)
==79== ERROR SUMMARY: 0 errors from 0 contexts (suppressed: 0 from 0)
)";
const char *const kClean = R"(==80== All heap blocks were freed -- no leaks are possible
==80== ERROR SUMMARY: 0 errors from 0 contexts (suppressed: 0 from 0)
)";

enum Verdict { kChecked = 0, kFinding = 1, kNotChecked = 2 };

const char *const kValgrindsLimit =
    "valgrind does not know the instruction 0xF 0x1 0xF9 in hwy::platform::TimerResolution() of "
    "/usr/lib/x86_64-linux-gnu/libhwy.so.1.0.3\n";
const char *const kNotToItsEnd = "valgrind did not see the program to its end: its log holds no ERROR SUMMARY\n";

struct Case {
    const char *name;
    const char *log;  // null: valgrind wrote none
    int exit_code;
    Verdict verdict;
    const char *said = "";
};

const Case kCases[] = {
    {"valgrind's limit in a system library", kUnknownInstructionInSystemLibrary, 132, kNotChecked, kValgrindsLimit},
    {"the same log, the run not killed", kUnknownInstructionInSystemLibrary, 0, kChecked},
    {"an invalid write before valgrind's limit", kInvalidWriteBeforeTheStop.c_str(), 132, kFinding,
     "valgrind reported before it stopped: ==5932== Invalid write of size 4\n"},
    {"an uninitialised value before valgrind's limit", kUninitialisedBeforeTheStop.c_str(), 132, kFinding,
     "valgrind reported before it stopped: ==5932== Conditional jump or move depends on uninitialised value(s)\n"},
    {"an unknown instruction in a module's copy", kUnknownInstructionInModuleCopy, 132, kFinding},
    {"an unknown instruction in the project's code", kUnknownInstructionInPlugin, 132, kFinding},
    {"a SIGILL valgrind did not cause", kIllegalOpcodeOfTheProgram, 132, kFinding},
    {"a death by SIGSEGV", kClean, 139, kFinding},
    {"a death by SIGABRT", kClean, 134, kFinding},
    {"valgrind reported an error", kClean, 99, kFinding},
    {"the player refused the file", kClean, 4, kChecked},
    {"a clean run", kClean, 0, kChecked},
    {"valgrind did not run: no log", nullptr, 127, kFinding, kNotToItsEnd},
    {"a log without its summary", kCutShort, 0, kFinding, kNotToItsEnd},
    {"a log without its summary, valgrind killed", kCutShort, 137, kFinding, kNotToItsEnd},
};

TEST(ValgrindVerdict, TellsValgrindsOwnLimitFromAFinding)
{
    const std::string log = scratch_dir() + "/run.valgrind";
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        std::remove(log.c_str());
        if (c.log)
            std::ofstream(log) << c.log;
        RunResult result = run({source_dir() + "/scripts/valgrind_verdict.sh", std::to_string(c.exit_code), log});
        EXPECT_EQ(result.exit_code, c.verdict) << result.out;
        EXPECT_EQ(result.out, c.said);
    }
}

}  // namespace
}  // namespace zb::test
