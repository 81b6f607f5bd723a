// What the replayer's tests share: the platform's exec and dos interfaces,
// the tables built once, and tunes parsed from fixture images.
#ifndef TESTS_HVL_HVL_TEST_SUPPORT_H
#define TESTS_HVL_HVL_TEST_SUPPORT_H

#include <memory>

#include "fixtures/hvl_fixture.h"
#include "hvl_tune.h"
#include "platform/dos.h"
#include "platform/exec.h"

namespace zb::hvl::test {

ExecIFace *exec();
DOSIFace *dos();

struct TuneDeleter {
    void operator()(HvlTune *tune) const;
};
using TunePtr = std::unique_ptr<HvlTune, TuneDeleter>;

// The tune of a fixture image (the tables built first); null when refused.
TunePtr parse(const zb::fixtures::Bytes &image, int default_stereo = 4);
TunePtr parse(const zb::fixtures::hvl::Tune &tune);

// Runs `ticks` ticks.
void run_ticks(HvlTune &tune, int ticks);

}  // namespace zb::hvl::test

#endif
