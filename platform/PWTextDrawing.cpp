/*
 * Finds installed fonts by name, measures single lines of text and draws them, with an optional
 * blurred shadow, into the caller's pixels. PWFontWithName splits a name into family and weight,
 * asks fontconfig what is installed and remembers the answer. PWMeasureText and PWDrawTexts both
 * go through layoutFor and its one shared Pango context, so a line is measured with the settings
 * it is drawn with. The context and the font caches are function statics without locks, which ties
 * all of this to one thread.
 */
#include "PWTextDrawing.h"

#include <cmath>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include "PWShadowBlur.h"

namespace {

// RAII owners for the C objects used here.
struct GObjectUnref {
    void operator()(void *object) const { g_object_unref(object); }
};
template <class T>
using GOwned = std::unique_ptr<T, GObjectUnref>;
// Overloaded for both types, so that contexts and surfaces can share one deleter.
struct CairoDestroy {
    void operator()(cairo_t *cr) const { cairo_destroy(cr); }
    void operator()(cairo_surface_t *s) const { cairo_surface_destroy(s); }
};
using Cairo = std::unique_ptr<cairo_t, CairoDestroy>;
using Surface = std::unique_ptr<cairo_surface_t, CairoDestroy>;
struct FontDescriptionFree {
    void operator()(PangoFontDescription *d) const { pango_font_description_free(d); }
};
struct AttrListUnref {
    void operator()(PangoAttrList *l) const { pango_attr_list_unref(l); }
};
struct FcPatternFree {
    void operator()(FcPattern *p) const { FcPatternDestroy(p); }
};
struct FcObjectSetFree {
    void operator()(FcObjectSet *s) const { FcObjectSetDestroy(s); }
};
struct FcFontSetFree {
    void operator()(FcFontSet *s) const { FcFontSetDestroy(s); }
};

// Font names of the original system, without their weight, and the families
// installed here that stand for them, best first.
const std::vector<std::string> &familiesFor(const std::string &base) {
    static const std::map<std::string, std::vector<std::string>> kFamilies = {
        {"HelveticaNeue", {"Helvetica Neue", "Helvetica", "Nimbus Sans", "Nimbus Sans L"}},
        {"Helvetica", {"Helvetica", "Nimbus Sans", "Nimbus Sans L"}},
    };
    // A name without an entry above stands for itself and gets a list of its own here. Entries of
    // a std::map stay in place as it grows, so the references returned remain valid.
    static std::map<std::string, std::vector<std::string>> others;
    auto it = kFamilies.find(base);
    if (it != kFamilies.end()) return it->second;
    auto &own = others[base];
    if (own.empty()) own.push_back(base);
    return own;
}

// The weight (CSS scale) a name's suffix asks for; 0 when unknown.
int weightFor(const std::string &style) {
    static const std::map<std::string, int> kWeights = {
        {"", 400},       {"Regular", 400},    {"Roman", 400},      {"Book", 400},
        {"Thin", 100},   {"UltraLight", 200}, {"ExtraLight", 200}, {"Light", 300},
        {"Medium", 500}, {"Semibold", 600},   {"SemiBold", 600},   {"Bold", 700},
        {"Heavy", 800},  {"Black", 900},
    };
    // The match is exact, including case. 0 can mean unknown because no weight in the table is 0;
    // PWFontWithName then takes the suffix for part of the family name.
    auto it = kWeights.find(style);
    return it == kWeights.end() ? 0 : it->second;
}

// The installed family (its own spelling) with an upright face near weight,
// or "". A listing, not a match: a match would always answer with some
// substitute. Fontconfig compares family names ignoring case and blanks.
std::string installedFamily(const std::string &family, int weight) {
    std::unique_ptr<FcPattern, FcPatternFree> pattern(FcPatternCreate());
    // Names the properties each listed face is to carry; the loop below reads these three.
    std::unique_ptr<FcObjectSet, FcObjectSetFree> objects(
        FcObjectSetBuild(FC_FAMILY, FC_WEIGHT, FC_SLANT, nullptr));
    if (!pattern || !objects) return "";
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8 *>(family.c_str()));
    std::unique_ptr<FcFontSet, FcFontSetFree> set(
        FcFontList(nullptr, pattern.get(), objects.get()));
    if (!set) return "";
    // Fontconfig has its own weight scale, on which CSS 400 is 80 and 700 is 200, so the two must
    // not be compared directly.
    double want = FcWeightFromOpenTypeDouble(weight);
    for (int i = 0; i < set->nfont; i++) {
        // A face that states no slant counts as upright.
        int slant = FC_SLANT_ROMAN;
        FcPatternGetInteger(set->fonts[i], FC_SLANT, 0, &slant);
        double have = 0;
        if (FcPatternGetDouble(set->fonts[i], FC_WEIGHT, 0, &have) != FcResultMatch) {
            int w = 0;
            // A face whose weight is not a single number, such as a variable font's range, is
            // passed over.
            if (FcPatternGetInteger(set->fonts[i], FC_WEIGHT, 0, &w) != FcResultMatch) continue;
            have = w;
        }
        // Regular also accepts Book, as fonts name their plain weight either way.
        bool near = std::fabs(have - want) <= 5 ||
                    (weight == 400 && have >= FC_WEIGHT_BOOK && have <= FC_WEIGHT_MEDIUM - 1);
        // The name points into the font set's memory. The return copies it into a string before
        // the set is freed.
        FcChar8 *name = nullptr;
        if (slant == FC_SLANT_ROMAN && near &&
            FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &name) == FcResultMatch)
            return reinterpret_cast<const char *>(name);
    }
    return "";
}

// The context all text is laid out in: one point a pixel, greyscale
// antialiasing, unhinted metrics so that a measured width is the drawn one.
PangoContext *context() {
    // Made on first use and kept for the life of the process; every layout is created from it.
    static PangoContext *shared = [] {
        PangoContext *c = pango_font_map_create_context(pango_cairo_font_map_get_default());
        pango_cairo_context_set_resolution(c, 72);
        cairo_font_options_t *options = cairo_font_options_create();
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        pango_cairo_context_set_font_options(c, options);
        cairo_font_options_destroy(options);
        return c;
    }();
    return shared;
}

GOwned<PangoLayout> layoutFor(const PWStyledText &text) {
    GOwned<PangoLayout> layout(pango_layout_new(context()));
    std::unique_ptr<PangoFontDescription, FontDescriptionFree> font(pango_font_description_new());
    pango_font_description_set_family(
        font.get(), text.font.family.empty() ? "sans-serif" : text.font.family.c_str());
    pango_font_description_set_weight(font.get(), PangoWeight(text.font.weight));
    pango_font_description_set_style(font.get(), PANGO_STYLE_NORMAL);
    // An absolute size is in device units and is not scaled by the resolution: 12 pixels become 12
    // * 1024 = 12288.
    pango_font_description_set_absolute_size(font.get(), double(text.font.size) * PANGO_SCALE);
    pango_layout_set_font_description(layout.get(), font.get());
    // One line whatever the text holds: newlines show as spaces, and no
    // width is set, so nothing wraps or is ellipsised.
    pango_layout_set_single_paragraph_mode(layout.get(), TRUE);
    pango_layout_set_width(layout.get(), -1);
    if (text.kerning != 0) {
        std::unique_ptr<PangoAttrList, AttrListUnref> attrs(pango_attr_list_new());
        // Letter spacing is in Pango units too, so a kerning of 0.5 pixels becomes 512. The
        // attribute is given no range and therefore covers the whole text.
        pango_attr_list_insert(attrs.get(), pango_attr_letter_spacing_new(
                                                int(std::lround(text.kerning * PANGO_SCALE))));
        pango_layout_set_attributes(layout.get(), attrs.get());
    }
    pango_layout_set_text(layout.get(), text.text.data(), int(text.text.size()));
    return layout;
}

}  // namespace

std::optional<PWFont> PWFontWithName(const std::string &name, float size) {
    // Each name is looked up once: listing the fonts is the slow part, and a
    // caption tries one name at many sizes.
    static std::map<std::string, std::optional<PWFont>> found;
    auto it = found.find(name);
    // Names that match nothing are stored as well, as an empty optional, so a missing font does
    // not cause a new listing each time. A font installed while the program runs is not noticed
    // for a name already tried.
    if (it == found.end()) {
        // Splits at the last hyphen: "HelveticaNeue-Light" gives the family "HelveticaNeue" and
        // the style "Light", weight 300. Without a hyphen the style is empty, which means 400.
        size_t hyphen = name.rfind('-');
        std::string base = hyphen == std::string::npos ? name : name.substr(0, hyphen);
        std::string style = hyphen == std::string::npos ? "" : name.substr(hyphen + 1);
        int weight = weightFor(style);
        std::optional<PWFont> font;
        if (weight == 0) {  // "Some-Name" with no weight: a family with a hyphen
            base = name;
            weight = 400;
        }
        // An empty family is not looked up, so an empty name gives no font.
        if (!base.empty())
            for (const auto &family : familiesFor(base)) {
                std::string installed = installedFamily(family, weight);
                if (!installed.empty()) {
                    // The first installed family wins, so the order in familiesFor is the order of
                    // preference. The size is left at 0 because the cache is keyed by name alone;
                    // each call fills it into its own copy below.
                    font = PWFont{installed, weight, 0};
                    break;
                }
            }
        it = found.emplace(name, font).first;
    }
    if (!it->second) return std::nullopt;
    PWFont font = *it->second;
    font.size = size;
    return font;
}

// layoutFor turns the empty family into "sans-serif", so fontconfig chooses the font.
PWFont PWSystemFont(float size) { return PWFont{"", 400, size}; }

PWTextSize PWMeasureText(const PWStyledText &text) {
    auto layout = layoutFor(text);
    PangoRectangle logical;
    // The logical rectangle holds the advance width and line height, not the inked area, so a line
    // of blanks has a size too. It is in Pango units: 51200 is 50 pixels.
    pango_layout_get_extents(layout.get(), nullptr, &logical);
    return PWTextSize{float(logical.width) / PANGO_SCALE, float(logical.height) / PANGO_SCALE};
}

bool PWDrawTexts(uint8_t *pixels, int width, int height, const PWPlacedText *texts, size_t count,
                 const PWTextShadow *shadow, std::string *error) {
    auto failed = [&](const char *what, cairo_status_t status) {
        if (error) *error = std::string(what) + ": " + cairo_status_to_string(status);
        return false;
    };
    // The rows are taken to be exactly width * 4 bytes apart. Cairo answers -1 for a width it
    // cannot handle, which this test catches as well.
    if (cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width) != width * 4)
        return failed("no drawing surface", CAIRO_STATUS_INVALID_STRIDE);
    Surface surface(
        cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, width, height, width * 4));
    // Cairo reports failure through an object in an error state rather than a null pointer, hence
    // the status check after each creation.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return failed("no drawing surface", cairo_surface_status(surface.get()));
    Cairo cr(cairo_create(surface.get()));
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS)
        return failed("no drawing context", cairo_status(cr.get()));

    // Laid out once and used for both the shadow and the text, so the two have the same glyph
    // positions.
    std::vector<GOwned<PangoLayout>> layouts;
    for (size_t i = 0; i < count; i++) layouts.push_back(layoutFor(*texts[i].text));

    if (shadow && shadow->alpha > 0) {
        // The shadow: the lines' coverage (at their own alpha) drawn into a
        // mask at the offset, blurred, then black painted through it.
        Surface mask(cairo_image_surface_create(CAIRO_FORMAT_A8, width, height));
        if (cairo_surface_status(mask.get()) != CAIRO_STATUS_SUCCESS)
            return failed("no shadow mask", cairo_surface_status(mask.get()));
        {
            // The block ends the mask's context before the mask's bytes are read and changed
            // directly.
            Cairo m(cairo_create(mask.get()));
            if (cairo_status(m.get()) != CAIRO_STATUS_SUCCESS)
                return failed("no shadow mask", cairo_status(m.get()));
            for (size_t i = 0; i < count; i++) {
                // The mask stores alpha alone, so the colour does not matter here; a fainter line
                // casts a fainter shadow.
                cairo_set_source_rgba(m.get(), 0, 0, 0, texts[i].text->alpha);
                cairo_move_to(m.get(), texts[i].x + shadow->offsetX, texts[i].y + shadow->offsetY);
                pango_cairo_show_layout(m.get(), layouts[i].get());
            }
        }
        // Cairo must finish its pending drawing before the bytes are touched, and must be told
        // afterwards, by the mark_dirty call below, that they have changed. Without the pair it
        // could work from stale contents.
        cairo_surface_flush(mask.get());
        if (!PWBlurMask(cairo_image_surface_get_data(mask.get()), width, height,
                        size_t(cairo_image_surface_get_stride(mask.get())),
                        shadow->blurRadius / 2)) {
            if (error) *error = "no memory for the shadow's blur";
            return false;
        }
        cairo_surface_mark_dirty(mask.get());
        // The shadow's alpha multiplies the mask: a line of alpha 0.5 under a shadow of alpha 0.6
        // gives at most 0.3 of black. Nothing has been painted into pixels before this point, so
        // the failures above leave them as they were.
        cairo_set_source_rgba(cr.get(), 0, 0, 0, shadow->alpha);
        cairo_mask_surface(cr.get(), mask.get(), 0, 0);
    }
    for (size_t i = 0; i < count; i++) {
        const PWStyledText &t = *texts[i].text;
        // Cairo takes the colour unpremultiplied and multiplies it by alpha itself when it stores
        // the pixels.
        cairo_set_source_rgba(cr.get(), t.white, t.white, t.white, t.alpha);
        cairo_move_to(cr.get(), texts[i].x, texts[i].y);
        pango_cairo_show_layout(cr.get(), layouts[i].get());
    }
    // Makes sure that everything drawn has reached the caller's buffer before the surface is let
    // go.
    cairo_surface_flush(surface.get());
    // An error stays with a Cairo context once it occurs, so this one check covers all the drawing
    // calls on cr. On this failure the pixels may already be partly drawn.
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS)
        return failed("text drawing failed", cairo_status(cr.get()));
    return true;
}
