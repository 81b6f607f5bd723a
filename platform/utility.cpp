// utility.library: case-insensitive comparison and formatted allocation.
#include <cstdarg>
#include <cstdio>

#include "internal.h"

namespace zb::platform {
namespace {

// Fills the table that utility_interface() hands out: comparisons that fold only A to Z, whatever
// the locale, and a printf into an alloc_vec block sized by a measuring pass.
int lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

int32_t Strnicmp(const char *a, const char *b, int32_t length)
{
    for (int32_t i = 0; i < length; ++i) {
        int difference = lower(static_cast<unsigned char>(a[i])) - lower(static_cast<unsigned char>(b[i]));
        // Without a difference, a zero in a is a zero in b too, so neither string is read past its
        // end; "abc" against "ab" gives 99 - 0 = 99.
        if (difference || !a[i])
            return difference;
    }
    return 0;
}

int32_t Stricmp(const char *a, const char *b) { return Strnicmp(a, b, INT32_MAX); }

char *ASPrintf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    // Measuring uses up a va_list, so it runs on a copy and args stays whole for the writing pass.
    va_list measure;
    va_copy(measure, args);
    int length = vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    char *text = nullptr;
    if (length >= 0)
        text = static_cast<char *>(alloc_vec(static_cast<uint32_t>(length) + 1, MEMF_ANY));
    if (text)
        vsnprintf(text, static_cast<size_t>(length) + 1, format, args);
    va_end(args);
    return text;
}

UtilityIFace g_utility = [] {
    UtilityIFace utility{};
    utility.Stricmp = Stricmp;
    utility.Strnicmp = Strnicmp;
    utility.ASPrintf = ASPrintf;
    return utility;
}();

}  // namespace

UtilityIFace *utility_interface() { return &g_utility; }

}  // namespace zb::platform
