/*
 * Formats a message once into a stack buffer, then sends the same text to standard error and
 * syslog. An atomic flag decides whether debug messages get that far.
 */
#include "PWLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <syslog.h>

namespace {

constexpr const char kPrefix[] = "Perlwing Photos: ";

// Relaxed order is enough: the flag guards no other data.
std::atomic<bool> showDebug{false};

int priority(PWLogLevel level) {
    switch (level) {
        case PWLogLevel::kError:
            return LOG_ERR;
        case PWLogLevel::kWarning:
            return LOG_WARNING;
        case PWLogLevel::kInfo:
            return LOG_NOTICE;
        case PWLogLevel::kDebug:
            return LOG_DEBUG;
    }
    return LOG_NOTICE;
}

}  // namespace

void PWLog(PWLogLevel level, const char *format, ...) {
    if (level == PWLogLevel::kDebug && !PWLogShowsDebug()) return;
    // Text past 1023 characters is cut; the newline is added afterwards, so it survives.
    char line[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // One fputs per line, so lines of different threads never interleave.
    char out[sizeof kPrefix + sizeof line + 1];
    snprintf(out, sizeof out, "%s%s\n", kPrefix, line);
    fputs(out, stderr);
    // Passed as an argument, so a percent sign in the text is not read as a conversion.
    syslog(priority(level), "%s%s", kPrefix, line);
}

void PWLogShowDebug(bool on) { showDebug.store(on, std::memory_order_relaxed); }

bool PWLogShowsDebug() { return showDebug.load(std::memory_order_relaxed); }
