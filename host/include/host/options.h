// zbplay's command line: its options, their parse and the help that
// describes them.
#ifndef HOST_OPTIONS_H
#define HOST_OPTIONS_H

#include <string>

#include "host/plugin_set.h"

namespace zb::host {

// A stream that reports no play time may never end (a tune that loops
// without falling quiet): without -m it stops after this long.
constexpr unsigned long kDefaultLengthSeconds = 600;

struct Options {
    std::string input, output, only, plugin_folder, progdir;  // output: "" without -o
    bool output_chosen = false;  // zbplay named the output itself (no -o): it replaces no file
    unsigned long seek = 0, subsong = 0, max_seconds = 0, host_version = kDefaultHostVersion;
    unsigned long default_seconds = kDefaultLengthSeconds;  // ZB_DEFAULT_LENGTH, for the tests
    bool quiet = false, debug = false;

    bool operator==(const Options &) const = default;
};

// What zbplay reads besides its command line.
struct Environment {
    std::string own_folder;                // where zbplay is: the default PROGDIR
    const char *debug = nullptr;           // ZB_DEBUG: "1" is -d
    const char *default_length = nullptr;  // ZB_DEFAULT_LENGTH: seconds instead of kDefaultLengthSeconds
    const char *engine_timeout = nullptr;  // ZB_ENGINE_TIMEOUT: read by the bridges, checked here
};

struct ParsedOptions {
    enum class Next {
        Play,     // decode `options.input`
        List,     // -l
        Version,  // --version, whatever else is asked for
        Help,     // --help: print help_text() on standard output
        Refuse,   // a usage error: print `error` on standard error
    };
    Next next = Next::Play;
    Options options;
    std::string error;  // what is wrong, with the help text when it helps
};

// Parses zbplay's command line (argv[0] is the program's name) over
// `environment`, with getopt_long: the options may stand after FILE, and
// argv's order changes as getopt moves them in front. It prints nothing and
// exits nothing: what it found is in the result. The parse stops at --help and at the first error; -l and
// --version take no FILE, anything else exactly one. Empty values are
// refused, never taken for a default; a repeated option takes its last
// value. So is an environment variable that is set to a value that means
// nothing, unless --help is asked for.
ParsedOptions parse_options(int argc, char **argv, const Environment &environment);

// The `--help` text, with every exit code and its meaning.
std::string help_text();
// The `--version` text: the version and the plug-in folder `options` use.
std::string version_text(const Options &options);

}  // namespace zb::host

#endif
