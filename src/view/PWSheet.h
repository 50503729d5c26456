#pragma once
// The configuration sheet: a small window with the two user settings — the
// seconds each photo is shown (a slider over the range of "Seconds" in
// PWSettings.h, with a label that follows it) and whether the bird's name is
// shown (a check box) — with OK and Cancel. The window is made on the first
// configureSheet and kept; each configureSheet loads the controls from the
// stored settings. OK stores both settings, synchronises the store and has
// the view read them again; Cancel stores nothing, and the controls keep
// what the user changed until the next configureSheet.
//
// The window itself is the platform's (PWSheetWindow); its maker is passed in,
// so tests can use a fake. Main thread only.

#include <functional>
#include <memory>
#include <string>

#include "PWDefaults.h"
#include "PWSettings.h"  // the settings' keys, ranges and PWRegisterDefaults
#include "PWSheetWindow.h"

// The credit line under the controls, a build-time text.
const char *PWCreditLine();

class PWSheet {
public:
    // The module's settings store, fetched anew by every method that uses it.
    // In a view it hands back the view's own store, so that readDefaults sees
    // what OK stored (the host's defaults for a module are one object).
    using DefaultsSource = std::function<std::shared_ptr<PWDefaults>()>;
    // Makes the window: width x height points of content; nullptr when the
    // toolkit cannot show one.
    using WindowMaker = std::function<std::unique_ptr<PWSheetWindow>(int width, int height)>;

    static constexpr int kWidth = 420;
    static constexpr int kHeight = 178;

    // readDefaults: the view's, called after OK has stored the settings.
    // ended: called when OK or Cancel ends the sheet (after the window's
    // end()); may be empty.
    PWSheet(DefaultsSource defaults, WindowMaker makeWindow, std::function<void()> readDefaults,
            std::function<void()> ended = nullptr);

    // Makes the window on the first call, loads the controls from the
    // settings and returns it; nullptr when no window can be made.
    PWSheetWindow *configureSheet();

    // The slider moved: the label shows "%d seconds".
    void secondsMoved();
    void okClicked();
    void cancelClicked();

    // The window and the three controls the sheet reads back (-1 until made).
    std::unique_ptr<PWSheetWindow> sheet;
    PWSheetWindow::Control secondsSlider = -1;
    PWSheetWindow::Control secondsLabel = -1;
    PWSheetWindow::Control titlesBox = -1;

private:
    void makeSheet();
    void endSheet();

    DefaultsSource defaults_;
    WindowMaker makeWindow_;
    std::function<void()> readDefaults_;
    std::function<void()> ended_;
};
