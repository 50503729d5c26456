/*
 * Builds a GTK 3 window of fixed size, places labels, sliders, check boxes and buttons in it, and
 * hands them out as numbers. PWSheetGtkMake opens GTK first and then constructs the window; each
 * add call creates a widget and passes it to put, which places it and returns its index. Actions
 * live in heap slots whose addresses the signal handlers receive. run turns GTK's event loop until
 * end clears running_, typically from within an action that loop has dispatched. The free
 * functions at the end reach the widgets behind the abstract interface.
 */
#include "PWSheetGtk.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include <gtk/gtk.h>

namespace {

class SheetGtk : public PWSheetWindow {
public:
    // The content height is kept because put needs it to turn bottom-up frames into GTK's top-down
    // positions.
    SheetGtk(int width, int height) : height_(height) {
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        // GTK holds the first reference to a toplevel window itself. This adds one of our own, so
        // that the pointer stays valid until the destructor gives it up.
        g_object_ref_sink(window_);
        // The selectors in addStyle match this name; change one and the other must follow, or the
        // controls get the theme's heights back.
        gtk_widget_set_name(window_, "perlwing-sheet");
        addStyle();
        // A title bar only: no title text, and no close, minimise or resize.
        gtk_window_set_title(GTK_WINDOW(window_), "");
        gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
        gtk_window_set_deletable(GTK_WINDOW(window_), FALSE);
        gtk_window_set_type_hint(GTK_WINDOW(window_), GDK_WINDOW_TYPE_HINT_DIALOG);
        fixed_ = gtk_fixed_new();
        gtk_widget_set_size_request(fixed_, width, height);
        gtk_container_add(GTK_CONTAINER(window_), fixed_);
        g_signal_connect(window_, "key-press-event", G_CALLBACK(onKey), this);
        g_signal_connect(window_, "delete-event", G_CALLBACK(onDelete), this);
    }
    ~SheetGtk() override {
        // Destroying the window takes its children and signal connections with it, and the unref
        // then drops our own reference. The slots are members, freed after this body, so no
        // handler can be left with a slot that is gone.
        gtk_widget_destroy(window_);
        g_object_unref(window_);
    }

    Control addLabel(PWSheetFrame frame, const std::string &text, bool alignRight, bool small,
                     bool dim) override {
        GtkWidget *label = gtk_label_new(text.c_str());
        gtk_label_set_xalign(GTK_LABEL(label), alignRight ? 1.0f : 0.0f);
        gtk_label_set_yalign(GTK_LABEL(label), 0.0f);
        gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
        // A wrapping label asks for as many characters as its maximum; keep
        // that within the frame, so that the frame's width is where it wraps.
        PangoFontMetrics *metrics =
            pango_context_get_metrics(gtk_widget_get_pango_context(label), nullptr, nullptr);
        // Both widths are in Pango units, 1024 to a pixel. The floor of 1 keeps the division below
        // from dividing by zero when the font reports no width.
        int charWidth = std::max({1, pango_font_metrics_get_approximate_char_width(metrics),
                                  pango_font_metrics_get_approximate_digit_width(metrics)});
        pango_font_metrics_unref(metrics);
        // For a frame 200 pixels wide and characters of 7 pixels (7168 units) this gives 200 *
        // 1024 / 7168 = 28 characters. A very narrow frame still gets one.
        gtk_label_set_max_width_chars(GTK_LABEL(label),
                                      std::max(1, frame.width * PANGO_SCALE / charWidth));
        if (small) {
            PangoAttrList *attrs = pango_attr_list_new();
            pango_attr_list_insert(attrs, pango_attr_scale_new(PANGO_SCALE_SMALL));
            gtk_label_set_attributes(GTK_LABEL(label), attrs);
            pango_attr_list_unref(attrs);
        }
        // An insensitive label is drawn by the theme in its disabled colour, which is what dim
        // asks for.
        if (dim) gtk_widget_set_sensitive(label, FALSE);
        return put(label, frame);
    }

    Control addSlider(PWSheetFrame frame, int minimum, int maximum, int ticks, bool continuous,
                      Action action) override {
        GtkWidget *scale =
            gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, minimum, maximum, 1);
        gtk_scale_set_draw_value(GTK_SCALE(scale), FALSE);
        // Rounds dragged values to whole numbers, in keeping with intValue.
        gtk_range_set_round_digits(GTK_RANGE(scale), 0);
        for (int i = 0; i < ticks; i++) {
            // The marks include both ends: 0 to 100 with 5 ticks gives 0, 25, 50, 75 and 100. A
            // single tick sits at the minimum, as ticks - 1 would otherwise divide by zero.
            double value =
                ticks == 1 ? minimum : minimum + double(maximum - minimum) * i / (ticks - 1);
            gtk_scale_add_mark(GTK_SCALE(scale), value, GTK_POS_BOTTOM, nullptr);
        }
        // One slot serves all three handlers, because onValueChanged has to know whether onPress
        // has seen the mouse button go down.
        auto *slot = keep(std::move(action), continuous);
        g_signal_connect(scale, "value-changed", G_CALLBACK(onValueChanged), slot);
        g_signal_connect(scale, "button-press-event", G_CALLBACK(onPress), slot);
        g_signal_connect(scale, "button-release-event", G_CALLBACK(onRelease), slot);
        return put(scale, frame);
    }

    Control addCheckBox(PWSheetFrame frame, const std::string &title) override {
        return put(gtk_check_button_new_with_label(title.c_str()), frame);
    }

    Control addButton(PWSheetFrame frame, const std::string &title, const std::string &key,
                      Action action) override {
        GtkWidget *button = gtk_button_new_with_label(title.c_str());
        // The continuous flag has no effect for a button; onClicked does not look at it.
        g_signal_connect(button, "clicked", G_CALLBACK(onClicked), keep(std::move(action), true));
        // onKey and onDelete find the buttons through these pointers. If two buttons are given the
        // same key, the later one takes it.
        if (key == "\r") returnButton_ = button;
        if (key == "\x1b") escapeButton_ = button;
        return put(button, frame);
    }

    // A number out of range yields a null widget, which fails both type tests, so the call does
    // nothing. A check box is a GtkButton too, so its title is set by the second branch.
    void setText(Control control, const std::string &text) override {
        GtkWidget *w = widget(control);
        if (GTK_IS_LABEL(w))
            gtk_label_set_text(GTK_LABEL(w), text.c_str());
        else if (GTK_IS_BUTTON(w))
            gtk_button_set_label(GTK_BUTTON(w), text.c_str());
    }
    std::string text(Control control) override {
        GtkWidget *w = widget(control);
        const char *t = GTK_IS_LABEL(w)    ? gtk_label_get_text(GTK_LABEL(w))
                        : GTK_IS_BUTTON(w) ? gtk_button_get_label(GTK_BUTTON(w))
                                           : nullptr;
        return t ? t : "";
    }
    int intValue(Control control) override {
        GtkWidget *w = widget(control);
        return GTK_IS_RANGE(w) ? int(std::lround(gtk_range_get_value(GTK_RANGE(w)))) : 0;
    }
    // A value that differs from the present one makes the scale emit value-changed, so the
    // slider's action can run from inside this call. An action that sets its own slider has to
    // allow for that.
    void setIntValue(Control control, long long value) override {
        GtkWidget *w = widget(control);
        if (GTK_IS_RANGE(w))
            gtk_range_set_value(GTK_RANGE(w), double(value));  // GTK clamps to the range
    }
    bool isOn(Control control) override {
        GtkWidget *w = widget(control);
        return GTK_IS_TOGGLE_BUTTON(w) && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w));
    }
    void setOn(Control control, bool on) override {
        GtkWidget *w = widget(control);
        if (GTK_IS_TOGGLE_BUTTON(w)) gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), on);
    }

    // Each iteration blocks until there is an event to handle. The flag is set here, so an end()
    // called before run() does not stop it, and the sheet can be run again after it has ended.
    void run() override {
        gtk_widget_show_all(window_);
        gtk_window_present(GTK_WINDOW(window_));
        running_ = true;
        while (running_) gtk_main_iteration_do(TRUE);
    }
    // Hides the window without destroying it, so the controls can still be read afterwards. run()
    // returns once the event being handled is finished.
    void end() override {
        gtk_widget_hide(window_);
        running_ = false;
    }

    GtkWidget *window() const { return window_; }
    GtkWidget *widget(Control control) const {
        return control >= 0 && size_t(control) < controls_.size() ? controls_[size_t(control)]
                                                                  : nullptr;
    }

private:
    // What a control's signal handlers share: the action, whether it runs during a drag, and
    // whether a mouse button is held on the control.
    struct Slot {
        Action action;
        bool continuous;
        bool pressed = false;
    };

    // The theme's controls are taller than the frames (which come from a
    // denser toolkit): take the theme's minimum heights and vertical padding
    // away inside this window only, so every control fits its frame.
    static void addStyle() {
        // The style provider is added for the whole screen, so a second sheet must not add it
        // again.
        static bool added = false;
        if (added) return;
        added = true;
        GtkCssProvider *css = gtk_css_provider_new();
        gtk_css_provider_load_from_data(
            css,
            "#perlwing-sheet button { min-height: 0; padding-top: 0; padding-bottom: 0; }\n"
            "#perlwing-sheet checkbutton { min-height: 0; padding-top: 0; padding-bottom: 0; }\n"
            "#perlwing-sheet check { margin-top: 0; margin-bottom: 0; }\n"
            "#perlwing-sheet scale { min-height: 0; padding-top: 0; padding-bottom: 0; }\n"
            "#perlwing-sheet scale marks { margin-top: 0; margin-bottom: 0; }\n"
            "#perlwing-sheet scale mark indicator { min-height: 4px; }\n",
            -1, nullptr);
        // The default screen exists only once GTK is open, which PWSheetGtkMake sees to before it
        // constructs a sheet.
        gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                                  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        g_object_unref(css);
    }

    // Frames count y from the bottom and GTK from the top: in a window 300 high, a frame at y 20
    // with height 24 has its top at 300 - 20 - 24 = 256. The returned index is the control's
    // number, so controls_ must not be reordered or shortened.
    Control put(GtkWidget *widget, PWSheetFrame frame) {
        gtk_widget_set_size_request(widget, frame.width, frame.height);
        gtk_fixed_put(GTK_FIXED(fixed_), widget, frame.x, height_ - frame.y - frame.height);
        controls_.push_back(widget);
        return Control(controls_.size() - 1);
    }
    // Slots are allocated one by one because GTK keeps their addresses; growing the vector moves
    // the pointers but not the slots.
    Slot *keep(Action action, bool continuous) {
        slots_.push_back(std::make_unique<Slot>(Slot{std::move(action), continuous}));
        return slots_.back().get();
    }

    static void onClicked(GtkButton *, gpointer data) {
        auto *slot = static_cast<Slot *>(data);
        if (slot->action) slot->action();
    }
    static void onValueChanged(GtkRange *, gpointer data) {
        auto *slot = static_cast<Slot *>(data);
        // A slider that is not continuous stays quiet while the mouse button is down and leaves
        // the action to onRelease. A change without a press, as from the keyboard, runs the action
        // at once.
        if ((slot->continuous || !slot->pressed) && slot->action) slot->action();
    }
    static gboolean onPress(GtkWidget *, GdkEvent *, gpointer data) {
        static_cast<Slot *>(data)->pressed = true;
        // FALSE lets the event go on to the scale, which needs it to start the drag.
        return FALSE;
    }
    static gboolean onRelease(GtkWidget *, GdkEvent *, gpointer data) {
        auto *slot = static_cast<Slot *>(data);
        // Cleared before the action runs, so that a value the action sets is not taken for part of
        // a drag. The action runs on release even if the value has not changed.
        slot->pressed = false;
        if (!slot->continuous && slot->action) slot->action();
        return FALSE;
    }
    // Return and Escape press their buttons wherever the focus is.
    static gboolean onKey(GtkWidget *, GdkEventKey *event, gpointer data) {
        auto *self = static_cast<SheetGtk *>(data);
        GtkWidget *button = nullptr;
        if (event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter ||
            event->keyval == GDK_KEY_ISO_Enter)
            button = self->returnButton_;
        else if (event->keyval == GDK_KEY_Escape)
            button = self->escapeButton_;
        // With no button for the key, the event goes on to the focused widget. Otherwise TRUE ends
        // it here, so a focused button does not react to Return as well.
        if (!button) return FALSE;
        gtk_button_clicked(GTK_BUTTON(button));
        return TRUE;
    }
    // A window manager may close the window anyway: that is Cancel.
    static gboolean onDelete(GtkWidget *, GdkEvent *, gpointer data) {
        auto *self = static_cast<SheetGtk *>(data);
        if (self->escapeButton_)
            gtk_button_clicked(GTK_BUTTON(self->escapeButton_));
        else
            self->end();
        // TRUE keeps GTK from destroying the window, which this object still uses. Where there is
        // an Escape button, its action has to call end() for run() to return.
        return TRUE;
    }

    int height_;
    GtkWidget *window_ = nullptr;                                  // owned (one reference)
    GtkWidget *fixed_ = nullptr;                                   // owned by window_
    GtkWidget *returnButton_ = nullptr, *escapeButton_ = nullptr;  // owned by window_
    std::vector<GtkWidget *> controls_;                            // owned by window_
    // Kept for the sheet's whole life, since the signal connections hold plain pointers to them.
    std::vector<std::unique_ptr<Slot>> slots_;
    bool running_ = false;
};

}  // namespace

bool PWSheetGtkInit(std::string *error) {
    static int state = 0;  // 0 not tried, 1 open, -1 failed
    if (state == 0) {
        const char *display = getenv("DISPLAY");
        const char *wayland = getenv("WAYLAND_DISPLAY");
        if ((!display || !*display) && (!wayland || !*wayland)) {
            if (error)
                *error = "no display to show the configuration sheet on (DISPLAY is not set)";
            // state stays 0 here, so a later call tries again once a display is named. A failed
            // gtk_init_check is remembered as -1 and not retried.
            return false;
        }
        // GTK would otherwise switch the whole process to the user's locale,
        // and numbers written with printf would change their decimal point.
        gtk_disable_setlocale();
        g_set_prgname("perlwing-photos");
        state = gtk_init_check(nullptr, nullptr) ? 1 : -1;
        // After GTK's start, which makes the class from the name.
        if (state > 0) gdk_set_program_class("Perlwing Photos");
    }
    // Reached on later calls as well, so each caller gets the message though GTK was tried just
    // once.
    if (state < 0 && error) {
        const char *display = getenv("DISPLAY");
        *error = std::string("cannot open the display ") + (display ? display : "") +
                 " for the configuration sheet";
    }
    return state > 0;
}

std::unique_ptr<PWSheetWindow> PWSheetGtkMake(int width, int height, std::string *error) {
    if (!PWSheetGtkInit(error)) return nullptr;
    return std::make_unique<SheetGtk>(width, height);
}

void PWSheetGtkSetTitle(PWSheetWindow *sheet, const std::string &title) {
    if (GtkWidget *window = PWSheetGtkWindow(sheet))
        gtk_window_set_title(GTK_WINDOW(window), title.c_str());
}

GtkWidget *PWSheetGtkWindow(PWSheetWindow *sheet) {
    // The cast gives null for a null sheet or another kind of PWSheetWindow, and callers then get
    // nullptr. The widget returned still belongs to the sheet.
    auto *gtk = dynamic_cast<SheetGtk *>(sheet);
    return gtk ? gtk->window() : nullptr;
}

GtkWidget *PWSheetGtkControl(PWSheetWindow *sheet, PWSheetWindow::Control control) {
    auto *gtk = dynamic_cast<SheetGtk *>(sheet);
    return gtk ? gtk->widget(control) : nullptr;
}
