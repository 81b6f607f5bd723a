// One stream run in the player's calling order: init, open, decode until 0,
// close, with seek and notifications between decodes.
#ifndef HOST_STREAM_H
#define HOST_STREAM_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/plugin_set.h"
#include "host/sample_layout.h"

namespace zb::host {

class Stream {
public:
    explicit Stream(const Plugin &plugin);
    ~Stream();
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;

    // Init and open with the test's answer: for OPEN_MODE_IMAGE the whole
    // file is read into a writable buffer that lives until close. `path` is
    // a Linux path, which the plug-in gets as a platform name. `error` names
    // the cause by `path`, with what the plug-in said on its debug output.
    bool open(const std::string &path, uint32_t answer, std::string &error);
    // Closes and opens the same file again: back at the start.
    bool reopen(std::string &error);
    // Decodes the next slice; its samples, interleaved in WAVE order, are
    // at samples() until the next decode. Returns the frames delivered; 0
    // at the end or on an error (see failed()).
    size_t decode();
    const int16_t *samples() const { return samples_; }
    // Decodes the next slice and appends its samples to `samples`: what the
    // tests compare. Returns the frames, 0 at the end or on an error.
    int32_t decode(std::vector<int16_t> &samples);
    int32_t seek(uint32_t seconds);
    uint32_t notify(uint32_t code, uint32_t value);
    void close();

    bool is_open() const { return open_; }
    const Plugin &plugin() const { return plugin_; }
    const Zumbra &block() const { return *block_; }
    const SampleLayout &layout() const { return layout_; }
    // The last raw decode result.
    int32_t last_result() const { return last_result_; }
    // The most frames one decode has delivered since the open: how finely
    // the stream's length is known.
    size_t largest_decode() const { return largest_decode_; }
    // The last decode reported an error rather than the end.
    bool failed() const;
    // What the plug-in and its engine modules wrote to the debug output
    // during the last open, decode, seek, notification or close (and, from
    // the modules, since the call before), without the last line end (""
    // when nothing): why an open or a decode failed, or that a close left
    // an engine module running.
    const std::string &said() const { return said_; }

private:
    // Runs `call` into the plug-in, and keeps what was said meanwhile.
    template <typename Call>
    void call_plugin(Call &&call);

    const Plugin &plugin_;
    std::unique_ptr<Zumbra> block_;
    std::string path_;
    uint32_t answer_ = 0;
    std::vector<uint8_t> image_;
    SampleLayout layout_;
    bool open_ = false;
    int32_t last_result_ = 0;
    size_t largest_decode_ = 0;
    // The open stream's debug lines, from its open to its close: its
    // plug-in's and those of the engine modules that its open started.
    std::optional<platform::DebugCapture> capture_;
    std::string said_;
    const int16_t *samples_ = nullptr;
    std::vector<int16_t> arranged_;  // the samples when the block's need moving
};

// A plug-in that accepted the file and did not open it, or opened a rate no
// WAVE file holds.
struct OpenFailure {
    std::string reason;         // what the open's error says, the plug-in's lines included
    std::string said;           // those lines, "" when it wrote none
    bool left_running = false;  // the failed open left an engine module running
};

// The player's choice: the file goes to each plug-in whose test accepts it,
// in order, until one opens it with samples a WAVE file can carry. Returns
// that stream, or NULL; `failures` gets one for each plug-in that accepted
// and did not play.
std::unique_ptr<Stream> open_first_player(const std::vector<PluginSet::Candidate> &candidates, const std::string &path,
                                          std::vector<OpenFailure> &failures);

}  // namespace zb::host

#endif
