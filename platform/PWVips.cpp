#include "PWVips.h"

#include <mutex>

namespace {

void dropWarning(const gchar *, GLogLevelFlags, const gchar *, gpointer) {}

// The loaders a photo feed needs, by the base class of each format's
// loaders (file, buffer and source); HEIF's also reads AVIF.
constexpr const char *kAllowedLoaders[] = {
    "VipsForeignLoadJpeg",  "VipsForeignLoadPng",  "VipsForeignLoadWebp",
    "VipsForeignLoadNsgif", "VipsForeignLoadTiff", "VipsForeignLoadHeif",
};

}  // namespace

bool PWVipsStart(std::string *error) {
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] {
        started = VIPS_INIT("perlwing-photos") == 0;
        if (!started) return;
        vips_cache_set_max(0);
        // libvips picks a loader by sniffing the content, whatever the
        // file's name: without a block, a text file called .jpg becomes a
        // matrix image, and SVG, PDF and the other document loaders are
        // reachable by any download. Every loader is blocked but the six
        // photo formats (a block holds for the process and all subclasses).
        vips_operation_block_set("VipsForeignLoad", TRUE);
        for (const char *name : kAllowedLoaders) vips_operation_block_set(name, FALSE);
        // libvips warns on standard error for each damaged row of a broken
        // file; a file that fails is reported (or silently dropped) by its
        // caller instead.
        g_log_set_handler("VIPS", G_LOG_LEVEL_WARNING, dropWarning, nullptr);
    });
    if (!started && error) *error = "the image library (libvips) cannot start";
    return started;
}

bool PWVipsLoaderAllowed(const char *typeName, std::string *format) {
    GType type = g_type_from_name(typeName);
    for (const char *name : kAllowedLoaders) {
        GType allowed = g_type_from_name(name);
        if (type && allowed && g_type_is_a(type, allowed)) return true;
    }
    if (format) {
        // The nickname names the format: "matrixload_source" -> "matrix".
        std::string nickname = typeName;
        if (type) {
            gpointer klass = g_type_class_ref(type);
            if (const char *nick = VIPS_OBJECT_CLASS(klass)->nickname) nickname = nick;
            g_type_class_unref(klass);
        }
        size_t load = nickname.find("load");
        *format = load == std::string::npos || load == 0 ? nickname : nickname.substr(0, load);
    }
    return false;
}
