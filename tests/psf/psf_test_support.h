// The engine's tests run the console on the C library: memory with a count
// of what is still allocated, files from disk, debug lines kept for checks,
// and the mixer's answers collected.
#ifndef TESTS_PSF_PSF_TEST_SUPPORT_H
#define TESTS_PSF_PSF_TEST_SUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "console.h"
#include "fixtures/mips_assembler.h"

namespace zb::test::psf {

// Services over the C library (and the platform's folder parts).
const zb::psf::Services &c_services();
// Blocks allocated through c_services() and not yet released.
size_t outstanding_blocks();
// Debug lines written since the last call.
std::string take_log();

// The mixer's answers, one entry per hand-over.
struct Answers {
    std::vector<uint32_t> bytes;
    std::vector<int16_t> samples;
    zb::psf::PcmSink sink();
};

// A console built as at a song start, with a program assembled into RAM.
class Machine {
public:
    Machine();
    ~Machine();

    // Copies the assembled words to their origin and starts there.
    void load(uint32_t origin, const std::vector<uint32_t> &words, bool start = true);
    void load(uint32_t origin, const zb::fixtures::mips::Assembler &program) { load(origin, program.words()); }
    // Runs until pc reaches `address`; false when it did not within the
    // instruction budget.
    bool run_to(uint32_t address, uint32_t budget = 1000000);

    uint32_t &reg(uint32_t r) { return console.cpu.state.r[r]; }

    zb::psf::Console console;
    Answers answers;
};

// The running test's own scratch folder.
std::string test_folder();
// Writes `bytes` to a file of that name in the test's scratch folder.
std::string write_scratch(const std::string &name, const std::vector<uint8_t> &bytes);

}  // namespace zb::test::psf

#endif
