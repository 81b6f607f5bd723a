// What zbplay prints of texts it did not write itself (paths, the plug-ins'
// lines): every control and invalid UTF-8 as '?', and a plug-in's lines each
// on a line of its own that starts with zbplay's name.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/messages.h"
#include "host/plugin_set.h"
#include "platform/platform.h"
#include "text/shown_text.h"

namespace {

// What say() or show() print, caught in memory.
template <typename Print>
std::string printed(Print print)
{
    char *text = nullptr;
    size_t size = 0;
    FILE *to = open_memstream(&text, &size);
    print(to);
    fclose(to);
    std::string result(text, size);
    free(text);
    return result;
}

TEST(Messages, PathsAreShownWithoutControls)
{
    const struct {
        const char *name, *path, *shown;
    } cases[] = {
        {"erase display (CSI)", "nonexist\x1b[2J.wav", "nonexist?[2J.wav"},
        {"window title (OSC ... BEL)", "o\x1b]0;T\x07.wav", "o?]0;T?.wav"},
        {"C1 CSI in UTF-8 and as a byte",
         "a\xC2\x9B"
         "31m\x9B"
         "b",
         "a?31m?b"},
        {"line ends and DEL", "a\rb\tc\x7f", "a?b?c?"},
        {"invalid UTF-8, a character cut at the end", "\xC0\xAF\xED\xA0\x80x\xE2\x98", "?????x?"},
        // A name that turns the line: "bidi <RLO>calf.exe.flac" would read
        // "bidi calfexe.flac" backwards on a terminal that lays it out.
        {"right-to-left override and line separator",
         "bidi \xE2\x80\xAE"
         "calf.exe.flac\xE2\x80\xA8x",
         "bidi ?calf.exe.flac?x"},
        {"valid UTF-8 and blanks kept", "/m\xC3\xBAsica/Caf\xC3\xA9 01 .flac ", "/m\xC3\xBAsica/Caf\xC3\xA9 01 .flac "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(printed([&](FILE *to) { zb::host::say(to, "zbplay: %s: no such file\n", c.path); }),
                  std::string("zbplay: ") + c.shown + ": no such file\n");
        EXPECT_EQ(printed([&](FILE *to) { zb::host::show(to, "wrote:     %s\n", c.path); }),
                  std::string("wrote:     ") + c.shown + "\n");
    }
}

// Fault: a plug-in's two lines were joined with ';' and no space, the
// second with no "zbplay:" before it.
TEST(Messages, APluginsLinesAreLinesOfTheirOwn)
{
    std::string said = zb::host::debug_lines_of([] {
        zb::platform::exec()->DebugPrintF("the engine module did not start in time\n");
        zb::platform::exec()->DebugPrintF("ZB_BS.zbplug: the engine module does not stop; left running\n");
    });
    EXPECT_EQ(said, "the engine module did not start in time\n"
                    "ZB_BS.zbplug: the engine module does not stop; left running");
    EXPECT_EQ(
        printed([&](FILE *to) { zb::host::say(to, "zbplay: ZB_BS.zbplug could not open x: %s\n", said.c_str()); }),
        "zbplay: ZB_BS.zbplug could not open x: the engine module did not start in time\n"
        "zbplay: ZB_BS.zbplug: the engine module does not stop; left running\n");
}

// Fault: a line of a message that began "zbplay: " got no prefix of its own,
// so that a name could supply it and pass for a line of zbplay's. The prefix
// follows where a line comes from; a name joins a message on one line.
TEST(Messages, ThePrefixFollowsTheLinesOrigin)
{
    EXPECT_EQ(printed([](FILE *to) { zb::host::say(to, "zbplay: a plug-in said: %s\n", "one\nzbplay: two"); }),
              "zbplay: a plug-in said: one\nzbplay: zbplay: two\n");
    std::string name = zb::text::shown_on_one_line("missing.flac\nzbplay: wrote:     out.wav");
    EXPECT_EQ(printed([&](FILE *to) { zb::host::say(to, "zbplay: %s: no such file\n", name.c_str()); }),
              "zbplay: missing.flac?zbplay: wrote:     out.wav: no such file\n");
    EXPECT_EQ(printed([](FILE *to) { zb::host::warn(to, "a\nb.flac", "ended at %s\n", "0:01"); }),
              "zbplay: warning: a?b.flac: ended at 0:01\n");
}

}  // namespace
