#include "PWCaption.h"

// Placeholder until text drawing lands: no image, so the view shows none.
std::shared_ptr<PWText> make_caption(const std::string &, const std::string &, float, float) {
    return nullptr;
}

std::shared_ptr<PWText> make_note(const std::string &, float) { return nullptr; }
