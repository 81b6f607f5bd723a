/*
 * Builds repeatable test audio, writes byte vectors to the scratch folder, and runs the TTA
 * decoder over a file while recording what it answered. A decode goes through open, start, an
 * optional seek, decode calls until one gives 0 or less, then stop and close. A failed open
 * returns at once, and a failed start closes the file first. Decoder failures come back in the
 * result for the test to judge, whereas a file that cannot be written throws.
 */
#include "tta_support.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <stdexcept>

#include "frame/library.h"
#include "platform/platform.h"
#include "support/test_paths.h"

namespace zb::test::tta {

std::vector<int32_t> signal(size_t frames, uint32_t channels, uint32_t bits, uint32_t seed)
{
    std::mt19937 random(seed);
    // For 16 bits this is 32768 - 1 = 32767, and the lowest value is -top - 1 = -32768.
    const double top = std::ldexp(1.0, static_cast<int>(bits) - 1) - 1;
    std::uniform_real_distribution<double> noise(-0.3, 0.3);
    std::vector<int32_t> out(frames * channels);
    for (size_t f = 0; f < frames; ++f) {
        for (uint32_t c = 0; c < channels; ++c) {
            double tone = 0.75 * std::sin(2 * M_PI * (220.0 * (c + 1)) * static_cast<double>(f) / 44100.0);
            // Tone and noise together can reach 0.75 + 0.3 = 1.05 of full scale, so the sum is
            // clamped before rounding.
            double value = std::clamp((tone + noise(random)) * top, -top - 1, top);
            out[f * channels + c] = static_cast<int32_t>(std::lround(value));
        }
    }
    // Both extremes of the width occur.
    if (frames > 2) {
        // These are the first channel's samples in frames 1 and 2, which is why three frames are
        // required.
        out[channels] = static_cast<int32_t>(top);
        out[2 * channels] = static_cast<int32_t>(-top - 1);
    }
    return out;
}

std::string write(const std::string &name, const fixtures::Bytes &bytes)
{
    std::string path = scratch_dir() + "/" + name;
    if (!fixtures::write_file(path, bytes))
        throw std::runtime_error("cannot write " + path);
    return path;
}

Decoded decode(const std::string &path, std::optional<uint64_t> seek_index)
{
    IExec = platform::exec();
    using namespace zb::tta;
    auto info = std::make_unique<tta_file_info>();
    auto decoder = std::make_unique<tta_decoder_state>();
    Decoded out;
    if (tta_open_file(path.c_str(), *info) != 0) {
        out.error_state = info->error_state;
        return out;
    }
    if (tta_start_decoder(*decoder, *info) != 0) {
        out.error_state = info->error_state;
        tta_close_file(*info);
        return out;
    }
    out.opened = true;
    // A failed seek leaves -2 at the front of the calls, and decoding still goes on after it.
    if (seek_index && tta_seek_frame(*decoder, *seek_index) != 0)
        out.calls.push_back(-2);
    std::vector<int32_t> block(TTA_BLOCK_FRAMES * kMaxChannels);
    // Bounded: a stream that never ends fails the test instead of hanging it.
    for (int i = 0; i < 100000; ++i) {
        int32_t frames = tta_decode_samples(*decoder, block.data());
        out.calls.push_back(frames);
        if (frames <= 0)
            break;
        out.values.insert(out.values.end(), block.begin(), block.begin() + size_t(frames) * info->num_channels);
    }
    out.damaged_frames = decoder->damaged_frames;
    out.error_state = info->error_state;
    tta_stop_decoder(*decoder);
    tta_close_file(*info);
    return out;
}

}  // namespace zb::test::tta
