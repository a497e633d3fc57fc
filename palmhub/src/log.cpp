#include <cstdarg>
#include <cstdio>

#include "common.h"

PALMHUB_NS_BEGIN

void PalmLog(const char* fmt, ...) {
    // One write per line so lines from the reader threads do not interleave.
    char line[1024];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    size_t len = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
    fwrite(line, 1, len, stderr);
}

PALMHUB_NS_END
