/*
 * Formats messages printf-style and writes them to the stream the caller hands in. Text is
 * formatted into a string first and then split at its line breaks, and what lies between them goes
 * through text::shown_on_one_line before fputs, so that only those breaks shape the output. say
 * and warn share say_text, which marks follow-on lines with the prefix; show prints its lines
 * unmarked.
 */
#include "host/messages.h"

#include <algorithm>
#include <cstdarg>

#include "text/shown_text.h"

namespace zb::host {
namespace {

constexpr std::string_view kPrefix = "zbplay: ";

std::string formatted(const char *format, va_list args)
{
    // The measuring pass uses up `args`, so the second pass needs a copy made before it.
    va_list again;
    va_copy(again, args);
    int length = vsnprintf(nullptr, 0, format, args);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0)
        vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

// Prints `text`, a message of zbplay's: each of its lines after the first
// (a plug-in's own) after kPrefix, whatever the line holds.
void say_text(FILE *to, std::string_view text)
{
    std::string prefixed;
    // "a\nb" becomes "a", then "zbplay: b"; the first line's prefix is the caller's part, as in
    // warn.
    for (size_t at = 0; at < text.size();) {
        size_t end = std::min(text.find('\n', at), text.size());
        if (at > 0)
            prefixed += kPrefix;
        prefixed.append(text.substr(at, end - at));
        if (end < text.size())
            prefixed += '\n';
        at = end + 1;
    }
    fputs(shown_line_by_line(prefixed).c_str(), to);
}

}  // namespace

std::string shown_line_by_line(std::string_view text)
{
    std::string shown;
    for (size_t at = 0; at < text.size();) {
        size_t end = std::min(text.find('\n', at), text.size());
        shown += text::shown_on_one_line(text.substr(at, end - at));
        if (end < text.size())
            shown += '\n';
        at = end + 1;
    }
    return shown;
}

void say(FILE *to, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = formatted(format, args);
    va_end(args);
    say_text(to, text);
}

void warn(FILE *to, const std::string &file, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = formatted(format, args);
    va_end(args);
    say_text(to, std::string(kPrefix) + "warning: " + text::shown_on_one_line(file) + ": " + text);
}

void show(FILE *to, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = formatted(format, args);
    va_end(args);
    fputs(shown_line_by_line(text).c_str(), to);
}

}  // namespace zb::host
