/*
 * Turns the environment and the command line into one ParsedOptions: the settings, what to do next
 * and the error text of a refusal. parse_options fills the settings from the environment first, so
 * that options read afterwards override them, then lets getopt_long walk the arguments and
 * take_option store their values. Refusals return early with their whole message. The input file
 * and the default plug-in folder are settled after the loop. getopt keeps global state, so two
 * parses must not run at once.
 */
#include "host/options.h"

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "host/exit_codes.h"
#include "settings/engine_timeout.h"
#include "text/shown_text.h"

namespace zb::host {
namespace {

using Next = ParsedOptions::Next;

// Long options without a letter get values from 1000 up, beyond the range of a char, so that they
// meet no short option and `c < 256` tells the two apart.
enum { kPlugins = 1000, kProgdir, kVersion };

const char kShortOptions[] = ":o:p:s:n:m:H:ldqh";  // ':' first: a missing value is told apart
const option kLongOptions[] = {{"output", required_argument, nullptr, 'o'},
                               {"plugin", required_argument, nullptr, 'p'},
                               {"seek", required_argument, nullptr, 's'},
                               {"subsong", required_argument, nullptr, 'n'},
                               {"max-seconds", required_argument, nullptr, 'm'},
                               {"host-version", required_argument, nullptr, 'H'},
                               {"list", no_argument, nullptr, 'l'},
                               {"debug", no_argument, nullptr, 'd'},
                               {"quiet", no_argument, nullptr, 'q'},
                               {"help", no_argument, nullptr, 'h'},
                               {"plugins", required_argument, nullptr, kPlugins},
                               {"progdir", required_argument, nullptr, kProgdir},
                               {"version", no_argument, nullptr, kVersion},
                               {nullptr, 0, nullptr, 0}};

const option *long_option_of(int value)
{
    for (const option *o = kLongOptions; o->name; ++o)
        if (o->val == value)
            return o;
    return nullptr;
}

// Digits only (no sign, no blanks), within 32 bits.
bool parse_number(const char *text, unsigned long &value)
{
    // strtoul would skip blanks and take a sign, turning "-1" into a huge number; the test of the
    // first character keeps those out, and the empty text too.
    if (*text < '0' || *text > '9')
        return false;
    char *end = nullptr;
    errno = 0;
    value = strtoul(text, &end, 10);
    // "12s" fails because `end` stops at the s. Where unsigned long has 64 bits, 4294967296
    // converts without an error, so the 32-bit limit needs its own test.
    return errno == 0 && *end == '\0' && value <= UINT32_MAX;
}

// What getopt says of the option it refused (`c` is its '?' or ':'), in
// its own words; it prints nothing itself, as opterr is 0. `word` is the
// argument that held a long option.
std::string refused_option_text(int c, const char *program, const char *word)
{
    std::string text = std::string(program) + ": ";
    // optopt is the option's letter or its `val` from the table, and 0 for a long name that
    // matched nothing or too much; the tests below leave that case for last.
    const option *known = long_option_of(optopt);
    // A missing value means that the option was the last word, so that word's dashes tell
    // `--output` from `-o`; `known` is not null here, as the name was matched.
    if (c == ':' && strncmp(word, "--", 2) == 0)
        return text + "option '--" + known->name + "' requires an argument\n";
    if (c == ':')
        return text + "option requires an argument -- '" + static_cast<char>(optopt) + "'\n";
    if (known)  // a value given to a long option that takes none
        return text + "option '--" + known->name + "' doesn't allow an argument\n";
    if (optopt)
        return text + "invalid option -- '" + static_cast<char>(optopt) + "'\n";
    // A long option that names none of them, or more than one.
    std::string_view name = std::string_view(word + 2).substr(0, strcspn(word + 2, "="));
    // The name goes without its dashes and value: `--pl=x` gives "pl", which starts both "plugin"
    // and "plugins" and so is ambiguous, while `--zz` matches nothing and is unrecognized.
    std::string matches;
    int count = 0;
    for (const option *o = kLongOptions; o->name; ++o)
        if (std::string_view(o->name).starts_with(name)) {
            matches += std::string(" '--") + o->name + "'";
            ++count;
        }
    if (count > 1)
        return text + "option '" + text::shown_on_one_line(word) + "' is ambiguous; possibilities:" + matches + "\n";
    return text + "unrecognized option '" + text::shown_on_one_line(word) + "'\n";
}

// Takes option `c` with its `value` (NULL for a flag); false when the value
// is bad. Text values, too, are refused empty (a shell variable that was
// not set), never taken for the default.
bool take_option(int c, const char *value, ParsedOptions &parsed)
{
    Options &o = parsed.options;
    if (value && !*value)
        return false;
    switch (c) {
    case 'o':
        o.output = value;
        return true;
    case 'p':
        o.only = value;
        return true;
    case 's':
        return parse_number(value, o.seek);
    case 'n':
        // Sub-songs count from 1, so 0 is refused here, while `-s 0` is valid.
        return parse_number(value, o.subsong) && o.subsong > 0;
    case 'm':
        return parse_number(value, o.max_seconds) && o.max_seconds > 0;
    case 'H':
        return parse_number(value, o.host_version);
    case 'l':
        // Version wins over List in whichever order the two are given: `--version -l` keeps
        // Version here, and `-l --version` overwrites List.
        if (parsed.next != Next::Version)
            parsed.next = Next::List;
        return true;
    case kVersion:
        parsed.next = Next::Version;
        return true;
    case 'd':
        o.debug = true;
        return true;
    case 'q':
        o.quiet = true;
        return true;
    case kPlugins:
        o.plugin_folder = value;
        return true;
    case kProgdir:
        o.progdir = value;
        return true;
    }
    return false;
}

ParsedOptions refused(ParsedOptions parsed, std::string error)
{
    parsed.next = Next::Refuse;
    parsed.error = std::move(error);
    return parsed;
}

// The settings that come from the environment, before the command line.
// A variable set to a value that means nothing is an error, as the same
// value of an option is: `error` names it.
Options options_of(const Environment &environment, std::string &error)
{
    Options o;
    o.progdir = environment.own_folder;
    // The value in quotes, so that a blank in it shows.
    auto refuse = [&](const char *name, const char *value, const std::string &valid) {
        // Only the first bad variable is reported, in the order of the tests below.
        if (error.empty())
            error = std::string("zbplay: bad value of ") + name + ": \"" + text::shown_on_one_line(value) + "\" (" +
                    valid + ")\n";
    };
    if (const char *debug = environment.debug) {
        o.debug = strcmp(debug, "1") == 0;
        if (!o.debug && strcmp(debug, "0") != 0)
            refuse("ZB_DEBUG", debug, "1 or 0");
    }
    if (const char *length = environment.default_length) {
        if (!parse_number(length, o.default_seconds) || !o.default_seconds)
            refuse("ZB_DEFAULT_LENGTH", length, "whole seconds, at least 1");
    }
    // This only checks the timeout; the value is not kept in Options.
    if (const char *timeout = environment.engine_timeout; timeout && !settings::engine_timeout_ms(timeout))
        refuse("ZB_ENGINE_TIMEOUT", timeout,
               "seconds above 0, at most " + std::to_string(settings::kMaxEngineTimeoutSeconds));
    return o;
}

// The exit codes and their meanings, from their table: the code, then the
// meaning in lines of at most kHelpWidth columns.
std::string exit_code_lines()
{
    constexpr size_t kHelpWidth = 88, kIndent = 9;
    std::string lines = "exit codes:\n";
    for (const ExitCode &exit : exit_codes::kAll) {
        // The padding makes the meanings start after 9 columns: "128+N" gets two blanks. A code of
        // more than 7 characters would make the unsigned count wrap.
        std::string code = exit.code == exit_codes::kStopped.code ? "128+N" : std::to_string(exit.code);
        std::string line = "  " + code + std::string(kIndent - 2 - code.size(), ' ');
        for (size_t at = 0; at < exit.meaning.size();) {
            size_t end = std::min(exit.meaning.find(' ', at), exit.meaning.size());
            // The 1 is the blank before the word: at 80 columns a word of 7 still fits (88), one
            // of 8 moves to a new line. A line that holds only its indent takes a word of whatever
            // length.
            if (line.size() > kIndent && line.size() + 1 + (end - at) > kHelpWidth) {
                lines += line + "\n";
                line = std::string(kIndent, ' ');
            } else if (line.size() > kIndent) {
                line += ' ';
            }
            line.append(exit.meaning.substr(at, end - at));
            at = end + 1;
        }
        lines += line + "\n";
    }
    return lines;
}

}  // namespace

ParsedOptions parse_options(int argc, char **argv, const Environment &environment)
{
    ParsedOptions parsed;
    std::string environment_error;
    // An error from the environment waits until the command line is read: `--help` still works,
    // and a bad option or a wrong number of files is reported first.
    parsed.options = options_of(environment, environment_error);
    Options &o = parsed.options;
    optind = 0;  // a fresh parse, also after an earlier one
    opterr = 0;
    int c;
    while ((c = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr)) != -1) {
        // For a long option getopt has already stepped past the refused word, so it is at optind -
        // 1. Within a cluster such as `-xd` it may not have, but then the text is made from optopt
        // alone.
        if (c == '?' || c == ':')
            return refused(parsed, refused_option_text(c, argv[0], argv[optind - 1]) + help_text());
        if (c == 'h') {
            parsed.next = Next::Help;
            return parsed;
        }
        if (!take_option(c, optarg, parsed)) {
            // An option with a letter is named by it even when given in full: `--seek x` is
            // reported as -s. take_option fails here only for options with a value, so optarg is
            // not null.
            std::string name =
                c < 256 ? std::string{'-', static_cast<char>(c)} : std::string("--") + long_option_of(c)->name;
            return refused(parsed, "zbplay: bad value for option " + name + ": " +
                                       (*optarg ? text::shown_on_one_line(optarg) : "\"\"") + "\n");
        }
    }
    // Only playing needs a file; for List and Version leftover words are ignored. getopt_long
    // leaves them at the end of argv, so argc - optind is their number.
    if (parsed.next == Next::Play) {
        if (argc - optind > 1)
            return refused(parsed, "zbplay: one FILE a run (got " + std::to_string(argc - optind) +
                                       "); run zbplay once per file\n");
        if (optind != argc - 1)
            return refused(parsed, help_text());
        o.input = argv[optind];
    }
    if (!environment_error.empty())
        return refused(parsed, environment_error);
    // Only now is progdir final, as --progdir may come after other options; the folder follows it
    // unless --plugins named one.
    if (o.plugin_folder.empty())
        o.plugin_folder = o.progdir + "/Plugins";
    return parsed;
}

std::string help_text()
{
    const std::string minutes = std::to_string(kDefaultLengthSeconds / 60) + " minutes";
    return "usage: zbplay [options] FILE   (one file a run)\n"
           "  -o, --output OUT.wav     where the samples go (default: FILE's name with .wav, in the\n"
           "                           current folder, never over a file; - for standard output);\n"
           "                           never the input itself\n"
           "  -p, --plugin NAME        use only this plug-in (file or descriptor name)\n"
           "  -s, --seek SECONDS       seek before decoding (whole seconds)\n"
           "  -n, --subsong N          play sub-song N (1-based)\n"
           "  -m, --max-seconds N      stop after N seconds of sound (whole seconds, at least 1;\n"
           "                           without -m the whole song, and " +
           minutes +
           " of a stream\n"
           "                           that reports no length)\n"
           "  -H, --host-version N     the player version announced (default " +
           std::to_string(kDefaultHostVersion) +
           ")\n"
           "  -l, --list               list the plug-ins and exit\n"
           "      --plugins DIR        the plug-in folder (default: PROGDIR/Plugins)\n"
           "      --progdir DIR        the player's folder (default: zbplay's folder)\n"
           "  -d, --debug              show the plug-ins' debug output\n"
           "  -q, --quiet              print nothing but warnings and errors\n"
           "  -h, --help               show this text and exit\n"
           "      --version            show zbplay's version and plug-in folder and exit\n"
           "environment:\n"
           "  ZB_DEBUG=1               as -d (0: not)\n"
           "  ZB_DEFAULT_LENGTH=N      stop a stream that reports no length after N seconds\n"
           "                           instead of " +
           minutes +
           " (whole seconds, at least 1)\n"
           "  ZB_ENGINE_TIMEOUT=N      seconds a bridge plug-in waits for its engine module\n"
           "                           (default 10; above 0, at most 86400, fractions allowed)\n"
           "  a variable set to another value is a usage error\n" +
           exit_code_lines();
}

// Expects the options as parse_options completes them, with the default plug-in folder filled in.
std::string version_text(const Options &options)
{
    return "zbplay " ZB_VERSION "\nplug-in folder: " + text::shown_on_one_line(options.plugin_folder) + "\n";
}

}  // namespace zb::host
