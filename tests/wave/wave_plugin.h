// The WAVE plug-in under test, shared by the WAVE test files.
#ifndef TESTS_WAVE_WAVE_PLUGIN_H
#define TESTS_WAVE_WAVE_PLUGIN_H

#include "support/plugin_stream.h"

namespace zb::test {

inline const host::Plugin &wave() { return built_plugin("ZB_WAVE.zbplug"); }

}  // namespace zb::test

#endif
