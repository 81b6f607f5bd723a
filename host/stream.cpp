/*
 * Runs one file through one plug-in: open() fills the shared block and starts the player, decode()
 * hands out interleaved 16-bit samples, and close() ends it. Every call into the plug-in goes
 * through call_plugin, which gathers what it says in said_. layout_, read once at the open, tells
 * decode() how to arrange the plug-in's buffers. open_first_player tries the candidates in turn
 * until one opens with a layout that fits a WAV.
 */
#include "host/stream.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "host/open_refusal.h"
#include "host/path_checks.h"
#include "host/plugin_rules.h"
#include "platform/platform.h"
#include "text/shown_text.h"

namespace zb::host {
namespace {

// More channels than any WAVE speaker layout names.
constexpr uint32_t kMaxChannels = 32;

// Reads the whole file into `image`. Returns "" or why it cannot: the size is
// checked before anything is read, since a block holds at most 4 GiB, and a
// file that does not fit in memory is an error like any other.
std::string read_image(const std::string &path, const std::string &plugin_name, std::vector<uint8_t> &image)
{
    std::string shown = text::shown_on_one_line(path);
    std::unique_ptr<FILE, int (*)(FILE *)> file(fopen(path.c_str(), "rb"), fclose);
    struct stat info;
    if (!file || fstat(fileno(file.get()), &info) != 0) {
        // Taken before unreadable_because, whose own calls may change errno.
        const char *error = strerror(errno);
        std::string reason = unreadable_because(path);
        return "cannot read " + shown + ": " + (reason.empty() ? error : reason);
    }
    auto size = static_cast<uint64_t>(info.st_size);
    std::string bytes = " (" + std::to_string(size) + " bytes)";
    if (size > UINT32_MAX)
        return shown + " is too large for " + plugin_name + bytes;
    try {
        image.resize(size);
    } catch (const std::bad_alloc &) {
        return "not enough memory to read " + shown + bytes;
    }
    size_t got = fread(image.data(), 1, image.size(), file.get());
    if (ferror(file.get()))
        return "cannot read " + shown;
    image.resize(got);  // the file may have shrunk since
    return "";
}

}  // namespace

// Needs capture_ to hold a value: open() sets it before its first call, and the other callers
// check open_ first.
template <typename Call>
void Stream::call_plugin(Call &&call)
{
    capture_->collect(call);
    take_debug_lines(*capture_, said_);
}

Stream::Stream(const Plugin &plugin) : plugin_(plugin), block_(std::make_unique<Zumbra>()) {}

Stream::~Stream() { close(); }

bool Stream::open(const std::string &path, uint32_t answer, std::string &error)
{
    // Comes before the block is zeroed, as ClosePlayer still needs the old stream's block.
    close();
    path_ = path;
    answer_ = answer;
    *block_ = Zumbra{};
    ZBPlugIFace *iface = plugin_.iface;
    if (answer == OPEN_MODE_IMAGE) {
        error = read_image(path, text::shown_on_one_line(plugin_.short_name()), image_);
        if (!error.empty())
            return false;
        // The block points into image_, which therefore stays unchanged until close().
        block_->file_data = image_.data();
        block_->file_data_size = static_cast<uint32_t>(image_.size());
    }
    block_->open_mode = answer;
    bool started = false, ready = false;
    size_t shortages = platform::memory_shortages();
    capture_.emplace(plugin_.file_name);
    call_plugin([&] {
        started = iface->InitPlayer(iface, block_.get(), 0);
        ready = started && iface->OpenPlayer(iface, platform::platform_name(path).c_str(), block_.get());
    });
    // open_ is still false here, so a later close() does not call ClosePlayer for a player that
    // never opened.
    if (!ready) {
        // A plug-in's stream start only allocates its record and buffers.
        bool short_of_memory = !started || platform::memory_shortages() != shortages;
        error = open_refusal(plugin_, path, said_, short_of_memory);
        capture_.reset();
        return false;
    }
    // Set before the speaker questions below, since notify() answers 0 while the stream is not
    // open.
    open_ = true;
    largest_decode_ = 0;

    const Zumbra &b = *block_;
    // Checked before the count sizes `speakers` and sets the number of calls into the plug-in.
    if (b.channel_count > kMaxChannels) {
        error = text::shown_on_one_line(plugin_.file_name) + " could not open " + text::shown_on_one_line(path) +
                ": it delivers " + std::to_string(b.channel_count) + " channels, more than the " +
                std::to_string(kMaxChannels) + " that a WAV's speaker layouts name";
        close();
        return false;
    }
    std::vector<uint32_t> speakers(b.channel_count);
    for (uint32_t c = 0; c < b.channel_count; ++c)
        speakers[c] = notify(NOTIFY_CHANNEL_SPEAKER, c);
    layout_ = read_layout(b, plugin_rules(*plugin_.descriptor).reorders, speakers);
    return true;
}

// Starts afresh with the same path and open mode; a sub-song chosen earlier has to be chosen
// again.
bool Stream::reopen(std::string &error)
{
    std::string path = path_;
    return open(path, answer_, error);
}

// Returns frames at the layout's rate, 0 at the end or on an error, which failed() tells apart.
// samples_ points into the plug-in's buffer or arranged_, so it is good until the next decode() or
// close().
size_t Stream::decode()
{
    samples_ = nullptr;
    if (!open_)
        return 0;
    ZBPlugIFace *iface = plugin_.iface;
    call_plugin([&] { last_result_ = iface->DecodeFramePlayer(iface, block_.get(), nullptr); });
    if (last_result_ <= 0 || !block_->pcm_buffer)
        return 0;
    const Zumbra &b = *block_;
    auto frames = static_cast<size_t>(last_result_);
    largest_decode_ = std::max(largest_decode_, layout_.kind == SampleLayout::Kind::Interleaved ? frames : 2 * frames);
    uint32_t channels = layout_.channels;
    switch (layout_.kind) {
    case SampleLayout::Kind::Interleaved:
        // No order to apply: the plug-in's buffer is handed out without a copy.
        if (layout_.order.source.empty()) {
            samples_ = b.pcm_buffer;
            return frames;
        }
        arranged_.resize(frames * channels);
        // With two channels and source {1, 0}, a frame 5, 7 becomes 7, 5.
        for (size_t i = 0; i < frames; ++i)
            for (uint32_t c = 0; c < channels; ++c)
                arranged_[i * channels + c] = b.pcm_buffer[i * channels + layout_.order.source[c]];
        break;
    case SampleLayout::Kind::DoubleRateMono:
        frames *= 2;
        samples_ = b.pcm_buffer;
        return frames;
    case SampleLayout::Kind::Planar:
        // A result of 576 means 1152 samples in each buffer, so 1152 frames and 2304 samples out.
        frames *= 2;
        arranged_.resize(frames * 2);
        for (size_t i = 0; i < frames; ++i) {
            arranged_[2 * i] = b.pcm_buffer[i];
            // Without a right buffer, the left one plays on both sides.
            arranged_[2 * i + 1] = b.pcm_right ? b.pcm_right[i] : b.pcm_buffer[i];
        }
        break;
    }
    samples_ = arranged_.data();
    return frames;
}

// Appends to `samples` and keeps what is there. An error returns 0 too, not the plug-in's negative
// result.
int32_t Stream::decode(std::vector<int16_t> &samples)
{
    size_t frames = decode();
    if (frames)
        samples.insert(samples.end(), samples_, samples_ + frames * layout_.channels);
    return static_cast<int32_t>(frames);
}

// For some plug-ins a negative result is the ordinary end of the stream.
bool Stream::failed() const { return last_result_ < 0 && !plugin_rules(*plugin_.descriptor).negative_result_ends; }

int32_t Stream::seek(uint32_t seconds)
{
    if (!open_)
        return -2;
    int32_t reached = 0;
    call_plugin([&] { reached = plugin_.iface->SeekPlayer(plugin_.iface, block_.get(), seconds); });
    return reached;
}

uint32_t Stream::notify(uint32_t code, uint32_t value)
{
    if (!open_)
        return 0;
    uint32_t answer = 0;
    call_plugin([&] { answer = plugin_.iface->DoNotify(plugin_.iface, block_.get(), code, value); });
    return answer;
}

// Can be called repeatedly. said_ is emptied first, so afterwards it holds just what the plug-in
// said at this close; a caller that wants earlier lines copies them before. The image goes after
// ClosePlayer, since the block points into it. The block and layout_ stay readable.
void Stream::close()
{
    said_.clear();
    if (open_)
        call_plugin([&] { plugin_.iface->ClosePlayer(plugin_.iface, block_.get()); });
    open_ = false;
    capture_.reset();
    samples_ = nullptr;
    image_.clear();
    image_.shrink_to_fit();
}

std::unique_ptr<Stream> open_first_player(const std::vector<PluginSet::Candidate> &candidates, const std::string &path,
                                          std::vector<OpenFailure> &failures)
{
    for (const PluginSet::Candidate &candidate : candidates) {
        size_t running = platform::running_processes();
        auto stream = std::make_unique<Stream>(*candidate.plugin);
        std::string error;
        if (stream->open(path, candidate.answer, error) && stream->layout().fits_wav())
            return stream;
        // open() succeeded if no error is set, so the layout was what did not fit.
        if (error.empty())
            error = text::shown_on_one_line(path) + ": a rate of " + std::to_string(stream->block().frequency) +
                    " Hz cannot be written to a WAV file";
        // Copied before the reset, whose close() empties said_.
        std::string said = stream->said();
        stream.reset();
        // Counted after the stream is gone, so a process that its close ended is not reported as
        // left running.
        failures.push_back({error, said, platform::running_processes() > running});
    }
    return nullptr;
}

}  // namespace zb::host
