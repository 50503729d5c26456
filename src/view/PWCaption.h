#pragma once
// The view's text images: a slide's caption and the loader's waiting note,
// with fonts, sizes and colours chosen from the view's size. Main thread.

#include <memory>
#include <string>

#include "PWText.h"

// The caption of a slide: title (white, light weight) over subtitle (smaller,
// spaced), for a view width x height pixels. nullptr when no image can be
// made; the view then goes on without a caption.
std::shared_ptr<PWText> make_caption(const std::string &title, const std::string &subtitle,
                                     float width, float height);

// The waiting note with the text why, for a view height pixels high; nullptr
// when no image can be made.
std::shared_ptr<PWText> make_note(const std::string &why, float height);
