// The VTX code allocates and reports through the platform, as inside the
// plug-in: tests bind it and read what was said on the debug output.
#ifndef TESTS_VTX_VTX_MESSAGES_CAPTURE_H
#define TESTS_VTX_VTX_MESSAGES_CAPTURE_H

#include <string>

#include "frame/library.h"
#include "platform/platform.h"
#include "platform/testing.h"

namespace zb::test::vtx {

// Runs `body` and returns its debug output.
template <typename Body>
std::string messages_of(Body body)
{
    IExec = platform::exec();
    platform::testing::capture_debug_output(true);
    body();
    std::string text = platform::testing::take_debug_output();
    platform::testing::capture_debug_output(false);
    return text;
}

}  // namespace zb::test::vtx

#endif
