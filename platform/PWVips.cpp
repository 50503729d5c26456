#include "PWVips.h"

#include <mutex>

namespace {

void dropWarning(const gchar *, GLogLevelFlags, const gchar *, gpointer) {}

}  // namespace

bool PWVipsStart(std::string *error) {
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] {
        started = VIPS_INIT("perlwing-photos") == 0;
        if (!started) return;
        vips_cache_set_max(0);
        // libvips warns on standard error for each damaged row of a broken
        // file; a file that fails is reported (or silently dropped) by its
        // caller instead.
        g_log_set_handler("VIPS", G_LOG_LEVEL_WARNING, dropWarning, nullptr);
    });
    if (!started && error) *error = "the image library (libvips) cannot start";
    return started;
}
