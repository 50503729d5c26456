#include "PWCaption.h"

#include <algorithm>
#include <cmath>
#include <new>

// All the products, floors and ceilings below are single precision, so that
// a size lands on the same whole number as on the system these captions were
// first made for (1200 x 0.044f is 52.8f, whose floor is 52).

PWFont font_named(const std::string &name, float size, const std::string &second) {
    if (auto font = PWFontWithName(name, size)) return *font;
    if (auto font = PWFontWithName(second, size)) return *font;
    return PWSystemFont(size);
}

std::shared_ptr<PWText> make_text(const PWStyledText &a, const PWStyledText *b, float gap,
                                  float blur) {
    PWTextSize sa = PWMeasureText(a);
    PWTextSize sb = b ? PWMeasureText(*b) : PWTextSize{};
    int pad = int(std::ceil(blur * 2.0f + 2.0f));
    float w = std::ceil(std::max(sa.width, sb.width) + 2.0f * float(pad));
    float h = std::ceil(2.0f * float(pad) + (b ? gap + sb.height : 0.0f) + sa.height);
    // Cairo draws no surface wider or taller than 32767 pixels; anything
    // larger (a title of thousands of letters) has no image.
    if (!(w >= 1 && h >= 1 && w <= 32767 && h <= 32767)) return nullptr;

    auto t = std::make_shared<PWText>();
    t->pad = pad;
    t->width = int32_t(w);
    t->height = int32_t(h);
    size_t bytes = size_t(t->width) * size_t(t->height) * 4;
    t->pixels.reset(new (std::nothrow) uint8_t[bytes]());
    if (!t->pixels) return nullptr;

    // The lines are placed from the bottom up: b with its bottom pad above
    // the image's bottom edge, a gap above b (or at the bottom without b).
    // Image rows run top down, so each line's top is height - bottom - its
    // height.
    PWPlacedText lines[2];
    size_t count = 0;
    if (b) lines[count++] = {b, float(pad), float(t->height) - float(pad) - sb.height};
    float aBottom = b ? float(pad) + sb.height + gap : float(pad);
    lines[count++] = {&a, float(pad), float(t->height) - aBottom - sa.height};
    PWTextShadow shadow{0, 1, blur, 0.6f};
    if (!PWDrawTexts(t->pixels.get(), t->width, t->height, lines, count, &shadow)) return nullptr;
    return t;
}

PWTextStyle caption_style(const std::string &title, const std::string &subtitle, float width,
                          float height) {
    float maxWidth = width * 0.8f;
    float size = std::floor(height * 0.044f);
    float small = std::floor(height * 0.0165f);
    small = std::max(7.0f, small);
    size = std::max(9.0f, size);

    PWTextStyle style;
    style.a = PWStyledText{title, font_named("HelveticaNeue-Light", size, "Helvetica"), 1, 1, 0};
    // Shrink a point at a time to the largest size that fits (or 9). A long
    // title would take dozens of measurements, so the search starts near the
    // answer: widths grow in proportion to the size, then single steps
    // settle it exactly as stepping down from the top would.
    auto widthAt = [&](float s) {
        PWStyledText t = style.a;
        t.font = font_named("HelveticaNeue-Light", s, "Helvetica");
        return PWMeasureText(t).width;
    };
    float titleWidth = PWMeasureText(style.a).width;
    if (titleWidth > maxWidth && size > 9) {
        float top = size;  // known too wide
        size = std::clamp(std::floor(size * maxWidth / titleWidth), 9.0f, top - 1);
        while (size + 1 < top && widthAt(size + 1) <= maxWidth) size += 1;
        while (size > 9 && widthAt(size) > maxWidth) size -= 1;
        style.a.font = font_named("HelveticaNeue-Light", size, "Helvetica");
    }
    if (!subtitle.empty())
        style.b = PWStyledText{subtitle, font_named("HelveticaNeue", small, "Helvetica"), 1, 0.78f,
                               small * 0.14f};
    style.gap = std::floor(height * 0.004f);
    style.blur = std::max(height * 0.006f, 1.5f);
    return style;
}

PWTextStyle note_style(const std::string &why, float height) {
    float size = std::max(8.0f, std::floor(0.024f * height));
    PWTextStyle style;
    style.a = PWStyledText{why, font_named("HelveticaNeue-Light", size, "Helvetica"), 1, 0.62f, 0};
    style.gap = 0;
    style.blur = 2.0f;
    return style;
}

std::shared_ptr<PWText> make_caption(const std::string &title, const std::string &subtitle,
                                     float width, float height) {
    PWTextStyle style = caption_style(title, subtitle, width, height);
    return make_text(style.a, style.b ? &*style.b : nullptr, style.gap, style.blur);
}

std::shared_ptr<PWText> make_note(const std::string &why, float height) {
    PWTextStyle style = note_style(why, height);
    return make_text(style.a, nullptr, style.gap, style.blur);
}
