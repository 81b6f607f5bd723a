// Debug output: dropped unless shown on standard error, or collected in a
// buffer that tests read.
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "internal.h"

namespace zb::platform {
namespace {

std::mutex g_lock;
bool g_capture = false;
bool g_show = false;
std::string g_captured;
void (*g_listener)(const char *) = nullptr;

void DebugPrintF(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    char text[1024];
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::lock_guard guard(g_lock);
    if (g_listener)
        g_listener(text);
    if (g_capture)
        g_captured += text;
    else if (g_show)
        fputs(text, stderr);
}

}  // namespace

void install_debug(ExecIFace &exec) { exec.DebugPrintF = DebugPrintF; }

void show_debug_output(bool show)
{
    std::lock_guard guard(g_lock);
    g_show = show;
}

void listen_to_debug_output(void (*listener)(const char *text))
{
    std::lock_guard guard(g_lock);
    g_listener = listener;
}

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
