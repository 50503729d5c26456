#pragma once
// The configuration sheet's window as the toolkit shows it: a fixed-size
// window with a title bar only, and plain controls placed at given frames.
// The sheet's logic (PWSheet) fills it and reads it back; the GTK window
// (PWSheetGtk.h) is the real one, a recording fake serves tests.
//
// Frames are in points (one point is one pixel), x, y, width, height with the
// origin at the bottom-left of the content area, y up. Controls are numbered
// in the order they are added. Actions run on the main thread, from the
// toolkit's event loop. Main thread only.

#include <functional>
#include <string>

struct PWSheetFrame {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const PWSheetFrame &) const = default;
};

class PWSheetWindow {
public:
    using Control = int;  // index of a control, in the order added
    using Action = std::function<void()>;

    virtual ~PWSheetWindow() = default;

    // A text that is not edited, without border or background. small: the
    // small system font size; dim: the colour of disabled control text.
    virtual Control addLabel(PWSheetFrame frame, const std::string &text, bool alignRight,
                             bool small, bool dim) = 0;
    // A horizontal slider over minimum..maximum with ticks marks spread evenly
    // from end to end; not bound to its marks. continuous: action runs while
    // it is dragged, else once it is let go.
    virtual Control addSlider(PWSheetFrame frame, int minimum, int maximum, int ticks,
                              bool continuous, Action action) = 0;
    virtual Control addCheckBox(PWSheetFrame frame, const std::string &title) = 0;
    // A push button; key: the key that presses it, "\r" (Return) or "\x1b"
    // (Escape), or "" for none.
    virtual Control addButton(PWSheetFrame frame, const std::string &title, const std::string &key,
                              Action action) = 0;

    virtual void setText(Control control, const std::string &text) = 0;
    virtual std::string text(Control control) = 0;
    // A slider's value as a whole number; setting it out of range shows the
    // nearest end.
    virtual int intValue(Control control) = 0;
    virtual void setIntValue(Control control, long long value) = 0;
    // A check box's state.
    virtual bool isOn(Control control) = 0;
    virtual void setOn(Control control, bool on) = 0;

    // Shows the window and runs the toolkit's loop until end() is called.
    virtual void run() = 0;
    // Hides the window and ends run().
    virtual void end() = 0;
};
