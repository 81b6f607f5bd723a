// zbplay's command line, parsed in process: each option and its bad,
// empty and repeated values, --help, one FILE a run, -l without one, and
// getopt's own refusals in its words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/options.h"

namespace {

using zb::host::Options;
using zb::host::ParsedOptions;
using Next = ParsedOptions::Next;
using namespace std::string_literals;  // assigned as a whole: GCC 12 warns of a false overlap otherwise

// Handed to the parser as the program's own folder. Some cases below spell out "/opt/zb/Plugins"
// in full, so a change here has to be made there too.
const char *const kFolder = "/opt/zb";

// What zbplay reads of its environment: each variable unset (NULL) or set.
struct Variables {
    // Null means unset and gives the default. An empty string counts as set, and the tests below
    // expect it to be refused.
    const char *debug = nullptr, *default_length = nullptr, *engine_timeout = nullptr;
};

// Builds the arguments the way main gets them. The words and the pointers to them end with this
// call, so the result must hold its own copy of any text the tests read later.
ParsedOptions parse(const std::vector<std::string> &arguments, const Variables &variables = {})
{
    // getopt starts at the second word, so the program's name has to fill the first.
    std::vector<std::string> words = {"zbplay"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    // The pointers reach into the strings of words, which must not grow or change from here on.
    for (std::string &word : words)
        argv.push_back(word.data());
    // The array ends in a null pointer as main's does. The count passed below comes from words and
    // so leaves it out.
    argv.push_back(nullptr);
    return zb::host::parse_options(static_cast<int>(words.size()), argv.data(),
                                   {.own_folder = kFolder,
                                    .debug = variables.debug,
                                    .default_length = variables.default_length,
                                    .engine_timeout = variables.engine_timeout});
}

// What `zbplay song.flac` runs with; each case says what it changes.
Options plain()
{
    // The fields not set here keep the defaults of Options. The output stays empty, and the
    // plug-in folder is the "Plugins" folder inside progdir.
    Options o;
    o.input = "song.flac";
    o.progdir = kFolder;
    o.plugin_folder = std::string(kFolder) + "/Plugins";
    return o;
}

// The whole Options is compared, so an option that also changed some other field would fail its
// case.
TEST(Options, EachOptionSetsItsValue)
{
    // `-s 0` changes nothing because 0 is the default, and 4294967295 is the largest 32-bit value.
    // `--progdir` moves the plug-in folder along with it, unless `--plugins` names one, even when
    // that comes first.
    const struct {
        std::vector<std::string> arguments;
        void (*change)(Options &);
    } cases[] = {
        {{"song.flac"}, [](Options &) {}},
        {{"song.flac", "-o", "x.wav"}, [](Options &o) { o.output = "x.wav"s; }},
        {{"--output=-", "song.flac"}, [](Options &o) { o.output = "-"s; }},
        {{"--out", "x.wav", "song.flac"}, [](Options &o) { o.output = "x.wav"s; }},
        {{"-pYM", "song.flac"}, [](Options &o) { o.only = "YM"s; }},
        {{"--plugin", "ZB_FLAC", "song.flac"}, [](Options &o) { o.only = "ZB_FLAC"s; }},
        {{"-s", "0", "song.flac"}, [](Options &) {}},
        {{"--seek", "4294967295", "song.flac"}, [](Options &o) { o.seek = 4294967295; }},
        {{"-n", "2", "song.flac"}, [](Options &o) { o.subsong = 2; }},
        {{"--subsong=1", "song.flac"}, [](Options &o) { o.subsong = 1; }},
        {{"-m", "60", "song.flac"}, [](Options &o) { o.max_seconds = 60; }},
        {{"--max-seconds", "1", "song.flac"}, [](Options &o) { o.max_seconds = 1; }},
        {{"-H", "7000", "song.flac"}, [](Options &o) { o.host_version = 7000; }},
        {{"--host-version=0", "song.flac"}, [](Options &o) { o.host_version = 0; }},
        {{"-dq", "song.flac"}, [](Options &o) { o.debug = o.quiet = true; }},
        {{"--debug", "--quiet", "song.flac"}, [](Options &o) { o.debug = o.quiet = true; }},
        {{"--progdir", "/p", "song.flac"}, [](Options &o) { o.progdir = "/p"s, o.plugin_folder = "/p/Plugins"s; }},
        {{"--plugins", "/q", "--progdir", "/p", "song.flac"},
         [](Options &o) { o.progdir = "/p"s, o.plugin_folder = "/q"s; }},
        // The last of a repeated option counts; options may follow FILE.
        {{"-s", "1", "song.flac", "-s", "2"}, [](Options &o) { o.seek = 2; }},
        {{"-o", "a.wav", "song.flac", "--output", "b.wav"}, [](Options &o) { o.output = "b.wav"s; }},
        {{"-q", "-q", "song.flac"}, [](Options &o) { o.quiet = true; }},
        // Without -o the output is left for zbplay to name, by its plug-ins.
        {{"--", "-s"}, [](Options &o) { o.input = "-s"s; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        ParsedOptions parsed = parse(c.arguments);
        // Stops the test at a refused parse and prints its error, since comparing the options
        // would say nothing more.
        ASSERT_EQ(parsed.next, Next::Play) << parsed.error;
        // Made anew for each case, so no change carries over into the next.
        Options expected = plain();
        c.change(expected);
        EXPECT_EQ(parsed.options, expected);
    }
}

TEST(Options, TheEnvironmentGivesDefaults)
{
    // The last two rows hold the largest values accepted: 4294967295 for the length and 86400 for
    // the timeout. The timeout is only checked for being accepted, as no field is compared for it.
    // Without a variable the length is 600 seconds.
    const struct {
        Variables variables;
        bool debug_on;
        unsigned long default_seconds;
    } cases[] = {
        {{}, false, 600},
        {{.debug = "1", .default_length = "5", .engine_timeout = "0.25"}, true, 5},
        {{.debug = "0", .default_length = "4294967295", .engine_timeout = "86400"}, false, 4294967295},
    };
    for (const auto &c : cases) {
        ParsedOptions parsed = parse({"song.flac"}, c.variables);
        ASSERT_EQ(parsed.next, Next::Play) << parsed.error;
        EXPECT_EQ(parsed.options.debug, c.debug_on);
        EXPECT_EQ(parsed.options.default_seconds, c.default_seconds);
    }
    // The option wins over the variable, which says "0" here.
    EXPECT_TRUE(parse({"song.flac", "-d"}, {.debug = "0"}).options.debug) << "-d whatever ZB_DEBUG says";
}

// Fault: a variable set to a value that means nothing was ignored without a
// word (ZB_DEFAULT_LENGTH=abc played 10 minutes, ZB_ENGINE_TIMEOUT=inf waited
// 10 s), while the same mistake in an option is refused. Each is refused,
// naming the variable and the value, for a run, -l and --version alike;
// --help still helps.
TEST(Options, EnvironmentValuesThatMeanNothingAreRefused)
{
    // Each setter fills one variable and leaves the others unset, so the refusal can only come
    // from the one named. Many of the bad timeouts, such as "inf", "0x10", "1e3" and " 5", are
    // ones strtod would read, so the accepted form is narrower than that: plain digits with an
    // optional fraction, as in "0.25". 86400.0004 is refused for being just above the limit.
    const struct {
        const char *name;
        Variables (*set)(const char *value);
        std::vector<const char *> bad;
    } cases[] = {
        {"ZB_DEBUG", [](const char *v) { return Variables{.debug = v}; }, {"yes", "", "1 ", "2"}},
        {"ZB_DEFAULT_LENGTH",
         [](const char *v) { return Variables{.default_length = v}; },
         {"abc", "0", "-1", "1.5", "", "4294967296"}},
        {"ZB_ENGINE_TIMEOUT",
         [](const char *v) { return Variables{.engine_timeout = v}; },
         {"abc",  "0",     "0.000", "-1", "nan", "inf", "",       "86401", "86400.0005", "86400.0004", "5s",
          "0x10", "0x1p3", "1e3",   "+5", " 5",  "5 ",  "1e-300", ".5",    "5.",         "1,5"}},
    };
    for (const auto &c : cases)
        for (const char *value : c.bad) {
            SCOPED_TRACE(testing::Message() << c.name << "='" << value << "'");
            // Covers a run, a listing and the version, because the variables are checked for each
            // of them.
            for (const std::vector<std::string> &arguments :
                 {std::vector<std::string>{"song.flac"}, std::vector<std::string>{"-l"}, {"--version"}}) {
                ParsedOptions parsed = parse(arguments, c.set(value));
                EXPECT_EQ(parsed.next, Next::Refuse);
                // rfind with position 0 can match only at the start, so this compares the
                // beginning of the message. The reason after the bracket is left open.
                EXPECT_EQ(
                    parsed.error.rfind(std::string("zbplay: bad value of ") + c.name + ": \"" + value + "\" (", 0), 0u)
                    << parsed.error;
            }
            // Help has to work even with a bad variable, or the user could not look up what is
            // allowed.
            EXPECT_EQ(parse({"--help"}, c.set(value)).next, Next::Help);
        }
}

// Each value is refused in both spellings, `-s VALUE` and `--seek=VALUE`,
// and named by the short option where there is one.
TEST(Options, BadAndEmptyValuesAreRefused)
{
    // A null short_name marks an option that has only its long spelling, and the error then names
    // that one.
    const struct {
        const char *short_name, *long_name;
        // 4294967296 is one above the 32-bit range, and the long row of nines is too large for 64
        // bits as well. Signs, blanks, exponents and hexadecimal are refused too.
        std::vector<const char *> bad;
    } cases[] = {
        {"-s", "--seek", {"-1", "+2", " 5", "5 ", "x", "1e3", "0x10", "4294967296", "99999999999999999999999", ""}},
        {"-n", "--subsong", {"0", "-1", "two", ""}},
        {"-m", "--max-seconds", {"0", "-5", "1.5", ""}},
        {"-H", "--host-version", {"-8200", "4294967296", ""}},
        {"-o", "--output", {""}},
        {"-p", "--plugin", {""}},
        {nullptr, "--plugins", {""}},
        {nullptr, "--progdir", {""}},
    };
    for (const auto &c : cases)
        for (const char *value : c.bad) {
            SCOPED_TRACE(testing::Message() << c.long_name << " '" << value << "'");
            // An empty value is shown as two quotes so that the message does not seem to break
            // off: `--seek=` gives `zbplay: bad value for option -s: ""`. The help text does not
            // follow, unlike after getopt's own refusals.
            std::string error = std::string("zbplay: bad value for option ") +
                                (c.short_name ? c.short_name : c.long_name) + ": " + (*value ? value : "\"\"") + "\n";
            // The first form gives the value as a word of its own. A value such as "-1" still
            // belongs to the option, because getopt takes the next word whatever it starts with.
            // The forms also put the file before and after the option.
            for (const std::vector<std::string> &arguments :
                 {std::vector<std::string>{"song.flac", c.short_name ? c.short_name : c.long_name, value},
                  std::vector<std::string>{std::string(c.long_name) + "=" + value, "song.flac"}}) {
                ParsedOptions parsed = parse(arguments);
                EXPECT_EQ(parsed.next, Next::Refuse);
                EXPECT_EQ(parsed.error, error);
            }
        }
}

// The help text follows a refusal by getopt and stands alone when no file is given. Too many files
// or a bad value get one line without it. Help, a listing and the version leave the error empty
// and do not count files. Of a listing and the version, the version wins in either order.
TEST(Options, HelpFileCountAndRefusedOptions)
{
    // Taken from the program itself, so a change to the help text needs no change in the cases.
    const std::string help = zb::host::help_text();
    const struct {
        std::vector<std::string> arguments;
        Next next;
        std::string error;
    } cases[] = {
        {{"--help"}, Next::Help, ""},
        {{"-h", "a", "b"}, Next::Help, ""},
        {{"--he"}, Next::Help, ""},
        // The parse stops at the first of --help and an error.
        {{"--help", "-s", "x"}, Next::Help, ""},
        {{"-s", "x", "--help"}, Next::Refuse, "zbplay: bad value for option -s: x\n"},
        {{"-l"}, Next::List, ""},
        {{"--list", "-H", "7000"}, Next::List, ""},
        {{"-l", "a", "b"}, Next::List, ""},
        {{"--version"}, Next::Version, ""},
        {{"--vers", "a", "b"}, Next::Version, ""},
        {{"-l", "--version"}, Next::Version, ""},
        {{"--version", "-l"}, Next::Version, ""},
        {{"--version=2"}, Next::Refuse, "zbplay: option '--version' doesn't allow an argument\n" + help},
        {{}, Next::Refuse, help},
        {{"-q"}, Next::Refuse, help},
        {{"a", "b"}, Next::Refuse, "zbplay: one FILE a run (got 2); run zbplay once per file\n"},
        {{"-o", "x.wav", "a", "b", "c"}, Next::Refuse, "zbplay: one FILE a run (got 3); run zbplay once per file\n"},
        {{"-x", "a"}, Next::Refuse, "zbplay: invalid option -- 'x'\n" + help},
        {{"-lx"}, Next::Refuse, "zbplay: invalid option -- 'x'\n" + help},
        {{"--foo=3", "a"}, Next::Refuse, "zbplay: unrecognized option '--foo=3'\n" + help},
        {{"a", "-o"}, Next::Refuse, "zbplay: option requires an argument -- 'o'\n" + help},
        {{"a", "--out"}, Next::Refuse, "zbplay: option '--output' requires an argument\n" + help},
        {{"--progdir"}, Next::Refuse, "zbplay: option '--progdir' requires an argument\n" + help},
        {{"--li=3"}, Next::Refuse, "zbplay: option '--list' doesn't allow an argument\n" + help},
        {{"--pl", "x", "a"},
         Next::Refuse,
         "zbplay: option '--pl' is ambiguous; possibilities: '--plugin' '--plugins'\n" + help},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        ParsedOptions parsed = parse(c.arguments);
        // Both checks are EXPECT, so a wrong outcome still shows the error text that came with it.
        EXPECT_EQ(parsed.next, c.next);
        EXPECT_EQ(parsed.error, c.error);
    }
    // A listing has no input or output, but its plug-in folder must still be worked out, as that
    // is where the plug-ins to list are found.
    ParsedOptions listed = parse({"-l"});
    EXPECT_EQ(listed.options.input, "") << "-l takes no FILE";
    EXPECT_EQ(listed.options.output, "");
    EXPECT_EQ(listed.options.plugin_folder, "/opt/zb/Plugins");
}

// --version names the plug-in folder a run would use, whichever options
// come after it.
TEST(Options, VersionNamesThePluginFolderInUse)
{
    // Unlike `--help`, `--version` does not end the parse, so folder options after it still count.
    // A relative folder such as "q" is shown as it was given.
    const struct {
        std::vector<std::string> arguments;
        const char *folder;
    } cases[] = {
        {{"--version"}, "/opt/zb/Plugins"},
        {{"--version", "--progdir", "/p"}, "/p/Plugins"},
        {{"--progdir", "/p", "--version", "--plugins", "q"}, "q"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        ParsedOptions parsed = parse(c.arguments);
        ASSERT_EQ(parsed.next, Next::Version);
        // The full text is compared, two lines with a line end each. The version number comes from
        // the build, so a new release does not break the test.
        EXPECT_EQ(zb::host::version_text(parsed.options),
                  std::string("zbplay ") + ZB_PROJECT_VERSION + "\nplug-in folder: " + c.folder + "\n");
    }
}

}  // namespace
