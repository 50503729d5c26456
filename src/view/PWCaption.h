#pragma once
// The view's text images: a slide's caption and the loader's waiting note,
// with fonts, sizes and colours chosen from the view's size, drawn once with
// a soft drop shadow into a PWText. Main thread only.
//
// Sizes follow the view's height H (one point is one pixel): the title at
// 4.4 % of H (at least 9), the subtitle at 1.65 % (at least 7) with 14 % of
// its size between letters, 0.4 % of H between the lines, and a shadow
// blurred over 0.6 % of H (at least 1.5 pixels). A title wider than 80 % of
// the view's width shrinks a point at a time down to 9 and is then drawn
// whole, however wide. The note is 2.4 % of H (at least 8) with a blur of 2.

#include <memory>
#include <optional>
#include <string>

#include "PWText.h"
#include "PWTextDrawing.h"

// The caption of a slide: title (white, light weight) over subtitle (smaller,
// spaced), for a view width x height pixels. nullptr when no image can be
// made; the view then goes on without a caption.
std::shared_ptr<PWText> make_caption(const std::string &title, const std::string &subtitle,
                                     float width, float height);

// The waiting note with the text why, for a view height pixels high; nullptr
// when no image can be made.
std::shared_ptr<PWText> make_note(const std::string &why, float height);

// The font of name at size; else the font of second; else the system font.
PWFont font_named(const std::string &name, float size, const std::string &second);

// Rasterises a (and b, when given, beneath it, gap pixels apart) with the
// shadow of blur radius blur, one pixel down, black at 0.6. The image's
// margin pad = ceil(2 blur + 2) holds the shadow; its size is the larger
// line's width and both lines' heights plus the gap, with that margin around,
// rounded up to whole pixels. b's left edge is a's. nullptr when the pixels
// or the drawing surface cannot be had.
std::shared_ptr<PWText> make_text(const PWStyledText &a, const PWStyledText *b, float gap,
                                  float blur);

// What make_caption and make_note draw: the lines with their fonts and
// colours, and the gap and blur.
struct PWTextStyle {
    PWStyledText a;
    std::optional<PWStyledText> b;
    float gap = 0;
    float blur = 0;
};
PWTextStyle caption_style(const std::string &title, const std::string &subtitle, float width,
                          float height);
PWTextStyle note_style(const std::string &why, float height);
