/*
 * Turns the command line into a PWOptions and decides between Wayland and X. PWParseOptions first
 * takes the arguments from left to right, each option checking only its own value, and then tests
 * which options go together, so their order does not matter for those tests. The first failure
 * ends the parse with one line of text. PWUsesWayland expects options that have passed those tests
 * and adds the environment to them. The allowed range of --seconds comes from one settings row for
 * both the usage text and the parser.
 */
#include "PWOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "PWSettings.h"
#include "PWWholeNumber.h"

namespace {

// A whole decimal number from 1 to 1000000.
bool parseCount(const char *text, int *value) {
    std::optional<uint64_t> n = PWParseWholeNumber(text, 1, 1000000);
    // On failure *value keeps what it had, so a default set by the caller survives.
    if (!n) return false;
    *value = int(*n);
    return true;
}

bool parseSize(const char *text, int *width, int *height) {
    // The split is at the first x: "1920x1200" gives 1920 and 1200. The width is stored before the
    // height is looked at, so after "1920x0" the width has changed although the result is false.
    const char *x = strchr(text, 'x');
    if (!x) return false;
    std::string w(text, x);
    return parseCount(w.c_str(), width) && parseCount(x + 1, height);
}

// Seconds: a finite decimal number of at least 0.
bool parseSeconds(const char *text, double *value) {
    // strtod would also take leading blanks, a sign, "inf" and "nan"; the test of the first
    // character keeps them out. A lone "." gets past it, but strtod then consumes nothing and *end
    // is still the dot.
    if (!*text || !((*text >= '0' && *text <= '9') || *text == '.')) return false;
    // strtod sets errno on a range error but does not clear it on success, so an old value would
    // make a good number fail.
    errno = 0;
    char *end = nullptr;
    double v = strtod(text, &end);
    if (errno || *end || !std::isfinite(v) || v < 0 || v > 1e7) return false;
    *value = v;
    return true;
}

}  // namespace

const char *PWUsage() {
    // Built once, with the range of "Seconds" from its row in PWSettings.h.
    static const std::string usage =
        std::string() +
        "usage: perlwing-photos [OPTION...]\n"
        "\n"
        "Perlwing Photos, a screen saver showing one photographer's bird photographs.\n"
        "\n"
        "  --make-slide FILE --size WxH [--max-texture N] [-o OUT.png] [--mark]\n"
        "                  make one slide of the photo FILE as the loader would for a\n"
        "                  view of W x H pixels and a texture limit of N (default 8192),\n"
        "                  print its size, bytes per row, subject position and the time\n"
        "                  taken; -o writes the slide as a PNG, --mark draws a cross at\n"
        "                  the subject in it\n"
        "  --check-feed [URL]\n"
        "                  read the feed (default: the configured one) as the saver\n"
        "                  would and print each article (id, title, subtitle) with its\n"
        "                  photos (URL, cache file name), or why the feed is refused\n"
        "  --fullscreen    cover the screen\n"
        "  --root          draw on the root window\n"
        "  --window-id ID  draw into the X window ID (the XSCREENSAVER_WINDOW variable\n"
        "                  does the same)\n"
        "  --wayland, --x11\n"
        "                  run on Wayland (the default when WAYLAND_SOCKET hands over a\n"
        "                  connection, or WAYLAND_DISPLAY is set and DISPLAY is not) or\n"
        "                  on X: on Wayland the show covers every output, on the\n"
        "                  overlay layer where the compositor has the layer shell\n"
        "  --background    on Wayland, the background layer instead: a wallpaper\n"
        "  --preview       the small view: a frame every 1/30 s instead of 1/120 s\n"
        "  --renderer auto|gl|cpu\n"
        "                  who draws the frames: OpenGL, or the program itself on the\n"
        "                  CPU; auto (the default) takes OpenGL unless it would be\n"
        "                  software (llvmpipe) or there is none\n"
        "  --seconds N     a new photo every N seconds (" +
        PWSettingRange(PWSettings::kSeconds, "-") +
        "), for this run only\n"
        "  --titles, --no-titles\n"
        "                  show or hide the captions, for this run only\n"
        "  --debug         log the frame statistics and a line for each slide\n"
        "  --demo          show the photos of a small site that the program serves\n"
        "                  itself on 127.0.0.1 (no network needed; nothing is stored)\n"
        "  --feed URL      show the photos of the Planet feed at URL, for this run only\n"
        "  --configure     show the settings sheet (seconds per photo, bird names)\n"
        "  --store-feed URL\n"
        "                  store URL as the feed of every later run (an empty URL: the\n"
        "                  built-in feed again)\n"
        "  --snapshot OUT.png --size WxH --at SECONDS [--seed N]\n"
        "                  run the saver offscreen in simulated time with the real\n"
        "                  loader and settings, and write the frame shown at SECONDS\n"
        "                  after the start as a PNG; --feed, --seconds, --titles,\n"
        "                  --debug, --demo and --preview apply as to the saver, --seed\n"
        "                  seeds the loader's random numbers\n"
        "  --help          show this text\n"
        "  --version       show the version\n";
    // The string is static, so the pointer stays valid after the return.
    return usage.c_str();
}

std::optional<PWOptions> PWParseOptions(int argc, char **argv, std::string *error) {
    PWOptions options;
    // These flags record that an option was given at all, which its value cannot tell: --feed may
    // be empty, and a size may be malformed.
    bool sawSize = false;
    bool sawFeed = false;
    // error may be null. The nullopt returned here becomes the empty result of PWParseOptions.
    auto fail = [error](const std::string &text) {
        if (error) *error = text;
        return std::nullopt;
    };
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        // Options that take a value read the next argument.
        auto value = [&](const char **out) {
            // The next argument is taken whatever it looks like: "--feed --debug" makes "--debug"
            // the URL. Moving i on keeps the main loop from reading the value as an option.
            if (i + 1 >= argc) return false;
            *out = argv[++i];
            return true;
        };
        const char *v = nullptr;
        if (arg == "--help" || arg == "-h") {
            // Help and version return at once, so the tests after the loop are skipped; a bad
            // argument further left has already failed by then.
            options.command = PWOptions::Command::kHelp;
            return options;
        } else if (arg == "--version") {
            options.command = PWOptions::Command::kVersion;
            return options;
        } else if (arg == "--configure") {
            options.command = PWOptions::Command::kConfigure;
        } else if (arg == "--make-slide") {
            if (!value(&v)) return fail("--make-slide needs a file");
            options.command = PWOptions::Command::kMakeSlide;
            options.file = v;
        } else if (arg == "--size") {
            if (!value(&v))
                return fail("--size needs WIDTHxHEIGHT in pixels, for example 1920x1200");
            // The command may still follow, so a malformed size is only noted here. After the loop
            // it is refused, except with --snapshot, where the options are returned with badSize
            // set.
            options.badSize = !parseSize(v, &options.width, &options.height);
            sawSize = true;
        } else if (arg == "--snapshot") {
            if (!value(&v) || !*v) return fail("--snapshot needs a file name");
            // There is one command field, so of several commands on a line the last one counts.
            options.command = PWOptions::Command::kSnapshot;
            options.snapshot = v;
        } else if (arg == "--at") {
            if (!value(&v) || !parseSeconds(v, &options.at))
                return fail("--at needs a number of seconds, 0 or more");
        } else if (arg == "--feed") {
            // Empty: the stored feed, as when the option is not given (a
            // settings page may pass its empty field).
            if (!value(&v)) return fail("--feed needs a URL");
            options.feed = v;
            sawFeed = true;
        } else if (arg == "--store-feed") {
            if (!value(&v)) return fail("--store-feed needs a URL (empty for the built-in feed)");
            options.command = PWOptions::Command::kStoreFeed;
            options.feedURL = v;
        } else if (arg == "--seed") {
            std::optional<uint64_t> seed;
            // value must run first, since it sets v. The test is whether a number was parsed, not
            // its value, so a seed of 0 is accepted; the upper limit makes the cast to 32 bits
            // below lossless.
            if (!value(&v) || !(seed = PWParseWholeNumber(v, 0, UINT32_MAX)))
                return fail("--seed needs a whole number from 0 to 4294967295");
            options.seed = uint32_t(*seed);
        } else if (arg == "--max-texture") {
            if (!value(&v) || !parseCount(v, &options.maxTexture))
                return fail("--max-texture needs a number of pixels");
        } else if (arg == "-o" || arg == "--output") {
            if (!value(&v) || !*v) return fail(arg + " needs a file name");
            options.output = v;
        } else if (arg == "--mark") {
            options.mark = true;
        } else if (arg == "--fullscreen") {
            options.placement = PWOptions::Placement::kFullscreen;
        } else if (arg == "--root") {
            options.placement = PWOptions::Placement::kRoot;
        } else if (arg == "--window-id") {
            std::optional<unsigned long> id;
            if (!value(&v) || !(id = PWParseWindowID(v)))
                return fail("--window-id needs an X window id, for example 0x2a00007");
            options.windowID = *id;
            // Placement is a single field too: "--root --fullscreen" ends as full screen, and the
            // tests after the loop see only that.
            options.placement = PWOptions::Placement::kWindowID;
        } else if (arg == "--wayland") {
            options.windowSystem = PWOptions::WindowSystem::kWayland;
        } else if (arg == "--x11") {
            options.windowSystem = PWOptions::WindowSystem::kX11;
        } else if (arg == "--background") {
            options.background = true;
        } else if (arg == "--preview") {
            options.preview = true;
        } else if (arg == "--renderer") {
            using R = PWOptions::Renderer;
            if (!value(&v)) return fail("--renderer needs auto, gl or cpu");
            std::string name = v;
            if (name == "auto")
                options.renderer = R::kAuto;
            else if (name == "gl")
                options.renderer = R::kGL;
            else if (name == "cpu")
                options.renderer = R::kCPU;
            else
                return fail("--renderer needs auto, gl or cpu, not " + name);
        } else if (arg == "--seconds") {
            // The limits come from the row that PWUsage prints, so the help, the check and the
            // error text agree.
            const PWSetting &seconds = PWSettings::kSeconds;
            std::optional<uint64_t> n;
            if (!value(&v) ||
                !(n = PWParseWholeNumber(v, uint64_t(seconds.min), uint64_t(seconds.max))))
                return fail("--seconds needs a number of seconds from " +
                            PWSettingRange(seconds, " to "));
            options.seconds = int(*n);
        } else if (arg == "--titles") {
            options.titles = true;
        } else if (arg == "--no-titles") {
            options.titles = false;
        } else if (arg == "--debug") {
            options.debug = true;
        } else if (arg == "--demo") {
            options.demo = true;
        } else if (arg == "--check-feed") {
            // With "--check-feed --debug" the second word is left for the next turn of the loop.
            // An empty argument does not begin with a dash, so it is taken as the URL.
            options.command = PWOptions::Command::kCheckFeed;
            // The URL is optional: a following argument that is no option.
            if (i + 1 < argc && argv[i + 1][0] != '-') options.feedURL = argv[++i];
        } else {
            // A bare word that no option has claimed ends up here as well.
            return fail("unknown option " + arg);
        }
    }
    bool snapshot = options.command == PWOptions::Command::kSnapshot;
    if (options.badSize && !snapshot)
        return fail("--size needs WIDTHxHEIGHT in pixels, for example 1920x1200");
    if (options.command == PWOptions::Command::kMakeSlide && !sawSize)
        return fail("--make-slide needs --size WIDTHxHEIGHT");
    // A negative at means that --at was not given; parseSeconds refuses negative numbers, so the
    // two cannot be confused, and "--at 0" counts as given.
    if (snapshot && (!sawSize || options.at < 0))
        return fail("--snapshot needs --size WIDTHxHEIGHT and --at SECONDS");
    if (!snapshot && (options.at >= 0 || options.seed))
        return fail("--at and --seed go with --snapshot");
    // Testing sawFeed instead of the text means that even an empty --feed is refused beside
    // another command.
    if (sawFeed && !snapshot && options.command != PWOptions::Command::kSaver)
        return fail("--feed goes with the saver and --snapshot");
    bool xPlacement = options.placement == PWOptions::Placement::kRoot ||
                      options.placement == PWOptions::Placement::kWindowID;
    if (options.windowSystem == PWOptions::WindowSystem::kWayland && xPlacement)
        return fail("--root and --window-id go with X, not --wayland");
    // With the window system left open, --background passes here, and PWUsesWayland then answers
    // Wayland because of it.
    if (options.background && (options.windowSystem == PWOptions::WindowSystem::kX11 || xPlacement))
        return fail("--background goes with Wayland");
    // A snapshot shares only --size with --make-slide. It has its own file name, so -o is refused
    // with it.
    if (options.command != PWOptions::Command::kMakeSlide &&
        ((sawSize && !snapshot) || !options.output.empty() || options.mark))
        return fail("--size, -o and --mark go with --make-slide");
    return options;
}

bool PWUsesWayland(const PWOptions &options) {
    using W = PWOptions::WindowSystem;
    // From here the tests run from the most explicit wish to the weakest hint, and the first that
    // applies decides; moving one changes which wins.
    if (options.windowSystem != W::kAuto) return options.windowSystem == W::kWayland;
    // This may come before the placement test because PWParseOptions has refused --background
    // together with --root or --window-id.
    if (options.background) return true;
    if (options.placement == PWOptions::Placement::kRoot ||
        options.placement == PWOptions::Placement::kWindowID)
        return false;
    // A variable that is set but empty counts as not set.
    auto set = [](const char *name) {
        const char *value = getenv(name);
        return value && *value;
    };
    // A window named this way is an X window, so it outranks both Wayland variables below.
    if (set("XSCREENSAVER_WINDOW")) return false;
    // A connection handed over by the parent (swaylock-plugin hands its
    // background program one and takes away DISPLAY and WAYLAND_DISPLAY):
    // meant for this process, and nobody else will draw on it.
    if (set("WAYLAND_SOCKET")) return true;
    // When both displays are set, as in a Wayland session that also offers X, the answer is X; it
    // is X as well when neither is set.
    return set("WAYLAND_DISPLAY") && !set("DISPLAY");
}
