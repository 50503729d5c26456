#include "PWLog.h"

#include <cstdarg>
#include <cstdio>
#include <syslog.h>

void PWLog(const char *format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // One fputs per line, so lines of different threads never interleave.
    char out[sizeof line + 1];
    snprintf(out, sizeof out, "%s\n", line);
    fputs(out, stderr);
    syslog(LOG_NOTICE, "%s", line);
}
