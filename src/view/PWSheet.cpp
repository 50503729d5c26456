/*
 * Builds the settings window on demand and carries the two values between the store and its
 * controls. configureSheet refills the controls on each call, so the one kept window opens on what
 * is stored. The slider's callback keeps the label in step, and both buttons finish in endSheet,
 * which ends the window without destroying it.
 */
#include "PWSheet.h"

#include <cstdio>

// PW_CREDIT_LINE comes from the build (CMake's PW_CREDIT_LINE).

const char *PWCreditLine() { return PW_CREDIT_LINE; }

PWSheet::PWSheet(DefaultsSource defaults, WindowMaker makeWindow,
                 std::function<void()> readDefaults, std::function<void()> ended)
    : defaults_(std::move(defaults)),
      makeWindow_(std::move(makeWindow)),
      readDefaults_(std::move(readDefaults)),
      ended_(std::move(ended)) {}

PWSheetWindow *PWSheet::configureSheet() {
    auto defaults = defaults_();
    // A failed attempt leaves sheet null, so the next call tries again.
    if (!sheet) makeSheet();
    if (!sheet) return nullptr;
    // Read as the view reads it: a value stored outside the range shows at
    // the slider's nearest end, as the toolkit would show it anyway.
    sheet->setIntValue(secondsSlider, PWReadInteger(*defaults, PWSettings::kSeconds));
    secondsMoved();
    sheet->setOn(titlesBox, PWReadBool(*defaults, PWSettings::kShowTitles));
    return sheet.get();
}

void PWSheet::makeSheet() {
    auto window = makeWindow_(kWidth, kHeight);
    if (!window) return;
    // Frames: x, y, width, height, from the bottom-left of the content.
    window->addLabel({18, 128, 146, 17}, "Show each photo for:", true, false, false);
    // The callbacks hold a bare this, so the PWSheet must stay at its address for as long as the
    // window can call them.
    secondsSlider =
        window->addSlider({170, 122, 150, 26}, int(PWSettings::kSeconds.min),
                          int(PWSettings::kSeconds.max), 6, true, [this] { secondsMoved(); });
    secondsLabel = window->addLabel({326, 128, 80, 17}, "", false, false, false);
    titlesBox = window->addCheckBox({168, 94, 240, 18}, "Show the name of each bird");
    window->addLabel({18, 58, 384, 28}, PWCreditLine(), false, true, true);
    window->addButton({316, 12, 90, 32}, "OK", "\r", [this] { okClicked(); });
    window->addButton({222, 12, 90, 32}, "Cancel", "\x1b", [this] { cancelClicked(); });
    // Stored last: a slider callback during the building finds sheet null in secondsMoved and
    // returns before it uses the label.
    sheet = std::move(window);
}

void PWSheet::secondsMoved() {
    if (!sheet) return;
    char text[32];
    // The longest int, -2147483648, makes 19 characters and the terminator, so 32 bytes are
    // enough.
    snprintf(text, sizeof text, "%d seconds", sheet->intValue(secondsSlider));
    sheet->setText(secondsLabel, text);
}

void PWSheet::okClicked() {
    if (!sheet) return;
    auto defaults = defaults_();
    defaults->setInteger(sheet->intValue(secondsSlider), PWSettings::kSeconds.key);
    defaults->setBool(sheet->isOn(titlesBox), PWSettings::kShowTitles.key);
    defaults->synchronize();
    if (readDefaults_) readDefaults_();
    endSheet();
}

void PWSheet::cancelClicked() { endSheet(); }

void PWSheet::endSheet() {
    if (sheet) sheet->end();
    if (ended_) ended_();
}
