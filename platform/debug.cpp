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
void (*g_show)(const char *source, const char *text) = nullptr;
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
    std::shared_ptr<DebugSink> sink = task ? task->debug_sink : nullptr;
    if (sink) {
        std::lock_guard guard(sink->lock);
        if (sink->open)
            sink->lines += text;
    }
    std::lock_guard guard(g_lock);
    if (g_capture)
        g_captured += text;
    else if (g_show)
        g_show(sink && !sink->source.empty() ? sink->source.c_str() : nullptr, text);
}

}  // namespace

void install_debug(ExecIFace &exec) { exec.DebugPrintF = DebugPrintF; }

void show_debug_output(void (*show)(const char *source, const char *text))
{
    std::lock_guard guard(g_lock);
    g_show = show;
}

DebugCapture::DebugCapture(std::string source) : sink_(std::make_shared<DebugSink>(std::move(source))) {}

DebugCapture::~DebugCapture()
{
    // The stream's processes may outlive its capture: from now on what they
    // write goes nowhere.
    std::lock_guard guard(sink_->lock);
    sink_->open = false;
}

void DebugCapture::take(std::string &lines)
{
    std::lock_guard guard(sink_->lock);
    lines.assign(sink_->lines);
    sink_->lines.clear();
}

// A thread that is ending has no task to collect for (the destructors of
// statics, at the main thread's exit): it collects nothing.
DebugCapture::Collecting::Collecting(DebugCapture &capture) : task_(task_unless_ending())
{
    if (!task_)
        return;
    outer_ = std::move(task_->debug_sink);
    task_->debug_sink = capture.sink_;
}

DebugCapture::Collecting::~Collecting()
{
    if (task_)
        task_->debug_sink = std::move(outer_);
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
