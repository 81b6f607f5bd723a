// Debug output: dropped unless shown, or collected in a
// buffer that tests read; also collected for the writing task's capture.
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "internal.h"
#include "platform/platform.h"

namespace zb::platform {
namespace {

std::mutex g_lock;
bool g_capture = false;
void (*g_show)(const char *) = nullptr;
std::string g_captured;

void DebugPrintF(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    char text[1024];
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // A thread without a task has no capture (nor gets a task for asking).
    Task *task = own_task();
    if (std::shared_ptr<DebugSink> sink = task ? task->debug_sink : nullptr) {
        std::lock_guard guard(sink->lock);
        if (sink->open)
            sink->lines += text;
    }
    std::lock_guard guard(g_lock);
    if (g_capture)
        g_captured += text;
    else if (g_show)
        g_show(text);
}

}  // namespace

void install_debug(ExecIFace &exec) { exec.DebugPrintF = DebugPrintF; }

void show_debug_output(void (*show)(const char *text))
{
    std::lock_guard guard(g_lock);
    g_show = show;
}

DebugCapture::DebugCapture() : sink_(std::make_shared<DebugSink>())
{
    Task *task = current_task();
    outer_ = std::move(task->debug_sink);
    task->debug_sink = sink_;
}

DebugCapture::~DebugCapture()
{
    current_task()->debug_sink = std::move(outer_);
    // The stream's processes may outlive its capture: from now on what they
    // write goes nowhere.
    std::lock_guard guard(sink_->lock);
    sink_->open = false;
}

std::string DebugCapture::take()
{
    std::lock_guard guard(sink_->lock);
    std::string lines;
    lines.swap(sink_->lines);
    return lines;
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
