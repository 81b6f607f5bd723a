// Tone files made by ffmpeg or sox and played through zbplay, for the WAVE
// and AU end-to-end tests.
#ifndef TESTS_WAVE_TONE_CHECK_H
#define TESTS_WAVE_TONE_CHECK_H

#include <cstdint>
#include <string>
#include <vector>

namespace zb::test {

constexpr double kToneHz = 1000.0;
constexpr uint32_t kToneSeconds = 3;

// A 1 kHz tone of kToneSeconds written by `tool` ("ffmpeg" or "sox") with
// `arguments` in front of the output name.
struct ToneFile {
    std::string tool;
    std::string what;
    uint32_t rate;
    uint32_t channels;
    std::vector<std::string> arguments;
};

// Makes the file in a scratch folder; "" (with a test failure) when the
// tool fails.
std::string make_tone_file(const ToneFile &tone, const std::string &extension);

// zbplay chooses `plugin`, reports the rate and channels, writes as many
// frames as the play time it reports, the tone is at its pitch in every
// channel, and seeking to 1 s leaves one second less.
void expect_tone_plays(const std::string &path, const ToneFile &tone, const std::string &plugin);

// A corpus file through zbplay: played to the end with as many frames as
// its play time (fewer where zbplay names it as cut), or, when `damaged`,
// refused at open; never a sanitizer report.
void expect_corpus_file(const std::string &path, bool damaged);

}  // namespace zb::test

#endif
