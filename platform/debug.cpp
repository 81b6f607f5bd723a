// Debug output: standard error, or a buffer that tests read.
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "internal.h"

namespace zb::platform {
namespace {

std::mutex g_lock;
bool g_capture = false;
std::string g_captured;

void DebugPrintF(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    char text[1024];
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::lock_guard guard(g_lock);
    if (g_capture)
        g_captured += text;
    else
        fputs(text, stderr);
}

}  // namespace

void install_debug(ExecIFace &exec) { exec.DebugPrintF = DebugPrintF; }

namespace testing {

void capture_debug_output(bool capture)
{
    std::lock_guard guard(g_lock);
    g_capture = capture;
}

std::string take_debug_output()
{
    std::lock_guard guard(g_lock);
    std::string text;
    text.swap(g_captured);
    return text;
}

}  // namespace testing
}  // namespace zb::platform
