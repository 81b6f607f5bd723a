/*
 * Formats into a local buffer, then prints through "%s" so that percent signs in the finished text
 * stay literal.
 */
#include "vtx_messages.h"

#include <cstdarg>
#include <cstdio>

#include "frame/library.h"

namespace zb::vtx {

void vtx_message(const char *format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    IExec->DebugPrintF("%s", text);
}

}  // namespace zb::vtx
