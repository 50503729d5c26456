#pragma once
// Single lines of styled text measured and drawn into premultiplied 32-bit
// pixels, with a blurred drop shadow: the platform's text service for the
// view's captions and waiting note. Pango lays the text out, fontconfig finds
// the fonts, Cairo draws them with greyscale antialiasing.
//
// Units: one point is one pixel. Coordinates of the drawing calls are image
// pixels with the origin at the top-left corner and y down.
//
// Text is laid out on one line: a newline in it does not start another, and
// nothing is wrapped or shortened however wide the line is.
//
// Main thread only: the layout context and the font cache are shared and
// unlocked.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// A font resolved to an installed family (or the system font).
struct PWFont {
    std::string family;  // installed family name; empty = the system font
    int weight = 400;    // 300 light, 400 regular, 700 bold
    float size = 12;     // pixels
    bool operator==(const PWFont &) const = default;
};

// The installed font a name stands for, at size pixels; nothing when no
// installed face answers to it. A name is a family, optionally with a
// weight after a hyphen, as fonts are named on the original system:
// "HelveticaNeue-Light" is the light weight of the Helvetica family (Helvetica
// Neue, Helvetica itself, or its metric twin Nimbus Sans), "HelveticaNeue"
// and "Helvetica" its regular weight; "Family-Bold" is bold, and so on. A
// face must really be installed in that weight: fontconfig's substitutes do
// not count.
std::optional<PWFont> PWFontWithName(const std::string &name, float size);

// The system's user-interface font (fontconfig's "sans-serif") at size.
PWFont PWSystemFont(float size);

// A line of text with its style: white at some alpha, with extra space
// between characters.
struct PWStyledText {
    std::string text;  // UTF-8
    PWFont font;
    float white = 1;    // grey level of the colour, 0 black .. 1 white
    float alpha = 1;    // opacity of the colour
    float kerning = 0;  // extra pixels between characters
};

// The line's size: its advance width and line height (ascent + descent), in
// fractional pixels.
struct PWTextSize {
    float width = 0;
    float height = 0;
};
PWTextSize PWMeasureText(const PWStyledText &text);

// One line to draw, its box's top-left corner at (x, y).
struct PWPlacedText {
    const PWStyledText *text;  // not owned
    float x = 0;
    float y = 0;
};

// The shadow under everything drawn in one call: black at alpha, blurred
// with the toolkit's meaning of blurRadius (a Gaussian of standard
// deviation blurRadius / 2), moved by (offsetX, offsetY) pixels.
struct PWTextShadow {
    float offsetX = 0;
    float offsetY = 1;
    float blurRadius = 0;
    float alpha = 0.6f;
};

// Draws the lines into pixels: width x height, rows top first, width x 4
// bytes a row, premultiplied blue, green, red, alpha in memory (Cairo's
// ARGB32 on a little-endian machine). The buffer should start transparent.
// The shadow of all lines is drawn first, then the lines over it. False,
// with *error, when no drawing surface or working memory can be had.
bool PWDrawTexts(uint8_t *pixels, int width, int height, const PWPlacedText *texts, size_t count,
                 const PWTextShadow *shadow, std::string *error = nullptr);
