#pragma once
// The command line of perlwing-photos: what to run and with which values.

#include <cstdint>
#include <optional>
#include <string>

struct PWOptions {
    enum class Command {
        kSaver,      // no command: the screen saver itself
        kHelp,       // --help
        kVersion,    // --version
        kMakeSlide,  // --make-slide FILE --size WxH
        kConfigure,  // --configure
        kCheckFeed,  // --check-feed [URL]
        kSnapshot,   // --snapshot OUT.png --size WxH --at SECONDS
        kStoreFeed,  // --store-feed URL
    };
    Command command = Command::kSaver;

    // --make-slide
    std::string file;  // the photo file
    int width = 0;     // --size: the view's pixel size
    int height = 0;
    int maxTexture = 8192;  // --max-texture: the renderer's largest texture side
    std::string output;     // -o: where to write the slide as a PNG; empty = nowhere
    bool mark = false;      // --mark: draw a cross at the focus in the PNG

    // --check-feed: the feed to read; empty = the configured (or built-in) one.
    // --store-feed: the feed to store; empty = the built-in one again.
    std::string feedURL;

    // The saver in a window (no command).
    enum class Placement {
        kWindow,      // a window of its own, 1280 x 800
        kFullscreen,  // --fullscreen
        kRoot,        // --root
        kWindowID,    // --window-id ID
    };
    Placement placement = Placement::kWindow;
    unsigned long windowID = 0;  // --window-id
    // The window system: X unless Wayland alone is there (WAYLAND_DISPLAY
    // set, DISPLAY not) or a Wayland connection is handed over
    // (WAYLAND_SOCKET), --wayland or --x11 to choose.
    enum class WindowSystem { kAuto, kX11, kWayland };
    WindowSystem windowSystem = WindowSystem::kAuto;
    // --renderer: who draws the frames. kAuto takes OpenGL where it is
    // accelerated and the CPU renderer where it would be software or absent.
    enum class Renderer { kAuto, kGL, kCPU };
    Renderer renderer = Renderer::kAuto;
    bool background = false;     // --background: Wayland's background layer (a wallpaper)
    bool preview = false;        // --preview: the small view's 1/30 s interval
    std::optional<int> seconds;  // --seconds N: for this run only
    std::optional<bool> titles;  // --titles, --no-titles: for this run only
    bool debug = false;          // --debug: frame statistics and slide lines
    bool demo = false;           // --demo: the built-in site on loopback
    // --snapshot (with --size)
    std::string snapshot;          // the PNG to write
    bool badSize = false;          // --size did not read as WxH; a snapshot says so itself
    double at = -1;                // --at: simulated seconds of the frame; -1 = not given
    std::string feed;              // --feed: replaces the "FeedURL" setting for this run; "" = no
    std::optional<uint32_t> seed;  // --seed: the loader's random() seed
};

// Reads the arguments (argv[0] is the program). std::nullopt and *error (one
// line, without the program's name) when they are wrong.
std::optional<PWOptions> PWParseOptions(int argc, char **argv, std::string *error);

// The text --help prints.
const char *PWUsage();

// Whether the saver runs on Wayland: --wayland or --background; or neither
// --x11 nor an X placement (--root, --window-id, XScreenSaver's window) and
// either a connection handed over in WAYLAND_SOCKET (as swaylock-plugin
// does, with DISPLAY and WAYLAND_DISPLAY taken away) or WAYLAND_DISPLAY
// without DISPLAY.
bool PWUsesWayland(const PWOptions &options);
