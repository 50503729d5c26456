// The configuration sheet in GTK on a virtual X server, driven through GTK's
// own calls: its layout, the label following the slider, Return and Escape,
// and what OK and Cancel leave in the settings. A screenshot of the sheet is
// saved in the build tree (test-artifacts/configuration-sheet.png).
#include "PWSheet.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/Xutil.h>

#include "PWDefaultsFile.h"
#include "PWSaverView.h"
#include "PWSheetGtk.h"
#include "TempDir.h"
#include "XvfbServer.h"

// GLib is built without frame pointers: the sanitizer's fast unwinder stops
// inside it, and GTK's own allocations then look like leaks of unknown
// origin that the suppressions (tests/lsan.supp) cannot match.
extern "C" const char *__asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace {

const char kDomain[] = "com.quorvex.ostrel.perlwing-photos";

// Runs GTK's loop until done() or seconds pass; false on the deadline.
template <class Done>
bool pump(Done done, double seconds = 10) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Hands GTK one key press on the window, from the display's keyboard.
void keyPress(GtkWidget *window, guint keyval) {
    GdkEvent *e = gdk_event_new(GDK_KEY_PRESS);
    e->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
    e->key.send_event = TRUE;
    e->key.time = GDK_CURRENT_TIME;
    e->key.keyval = keyval;
    GdkKeymapKey *keys = nullptr;
    gint n = 0;
    if (gdk_keymap_get_entries_for_keyval(
            gdk_keymap_get_for_display(gtk_widget_get_display(window)), keyval, &keys, &n) &&
        n > 0)
        e->key.hardware_keycode = guint16(keys[0].keycode);
    g_free(keys);
    GdkSeat *seat = gdk_display_get_default_seat(gtk_widget_get_display(window));
    gdk_event_set_device(e, gdk_seat_get_keyboard(seat));
    gdk_event_set_source_device(e, gdk_seat_get_keyboard(seat));
    gtk_main_do_event(e);
    gdk_event_free(e);
}

// One virtual server for the whole program: GTK opens its display once per
// process and keeps it. It is stopped when the program ends.
XvfbServer *server(std::string *error) {
    static std::unique_ptr<XvfbServer> shared = XvfbServer::start(error);
    return shared.get();
}

struct GtkSheetFixture : testing::Test {
    TempDir dir;
    int reads = 0, ended = 0;
    std::shared_ptr<PWDefaultsFile> defaults;  // the view's store, handed to the sheet
    std::unique_ptr<PWSaverView> view;
    std::unique_ptr<PWSheet> sheet;
    PWSheetWindow *window = nullptr;

    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        std::string error;
        XvfbServer *x = server(&error);
        ASSERT_TRUE(x) << error;
        setenv("DISPLAY", x->display().c_str(), 1);
        ASSERT_TRUE(PWSheetGtkInit(&error)) << error;
        defaults = std::make_shared<PWDefaultsFile>(kDomain, dir.file("conf"));
        PWViewEnvironment env;
        env.defaults = defaults;
        view = std::make_unique<PWSaverView>(1920, 1200, false, env);
        sheet = std::make_unique<PWSheet>([this] { return std::shared_ptr<PWDefaults>(defaults); },
                                          [](int w, int h) {
                                              std::string why;
                                              auto made = PWSheetGtkMake(w, h, &why);
                                              EXPECT_TRUE(made) << why;
                                              return made;
                                          },
                                          [this] {
                                              reads++;
                                              view->readDefaults();
                                          },
                                          [this] { ended++; });
    }
    void TearDown() override {
        sheet.reset();
        view.reset();
    }

    std::shared_ptr<PWDefaultsFile> store() {
        auto s = std::make_shared<PWDefaultsFile>(kDomain, dir.file("conf"));
        PWRegisterDefaults(*s);
        return s;
    }
    // Opens the sheet as the host would and waits until it is on screen.
    void open() {
        window = sheet->configureSheet();
        ASSERT_TRUE(window);
        GtkWidget *w = PWSheetGtkWindow(window);
        gtk_widget_show_all(w);
        gtk_window_present(GTK_WINDOW(w));
        ASSERT_TRUE(pump(
            [&] { return gtk_widget_get_mapped(w) && gtk_widget_get_allocated_height(w) > 1; }));
        pump([] { return false; }, 0.2);  // let the first frames draw
    }
    GtkWidget *control(PWSheetWindow::Control c) { return PWSheetGtkControl(window, c); }
    std::string labelText() { return gtk_label_get_text(GTK_LABEL(control(sheet->secondsLabel))); }
};

TEST_F(GtkSheetFixture, OpensWithTheStoredValuesAtItsFrames) {
    auto s = store();
    s->setInteger(17, "Seconds");
    s->setBool(false, "ShowTitles");
    ASSERT_TRUE(s->synchronize());
    ASSERT_TRUE(defaults->synchronize());  // the view's store reads what was stored
    open();
    GtkWidget *win = PWSheetGtkWindow(window);
    EXPECT_EQ(gtk_range_get_value(GTK_RANGE(control(sheet->secondsSlider))), 17);
    EXPECT_EQ(labelText(), "17 seconds");
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(control(sheet->titlesBox))));
    EXPECT_FALSE(gtk_window_get_resizable(GTK_WINDOW(win)));
    EXPECT_FALSE(gtk_window_get_deletable(GTK_WINDOW(win)));

    // A content area of 420 x 178, each control at its frame (GTK counts y
    // from the top).
    GtkWidget *content = gtk_bin_get_child(GTK_BIN(win));
    EXPECT_EQ(gtk_widget_get_allocated_width(content), 420);
    EXPECT_EQ(gtk_widget_get_allocated_height(content), 178);
    static const PWSheetFrame kFrames[] = {
        {18, 128, 146, 17}, {170, 122, 150, 26}, {326, 128, 80, 17}, {168, 94, 240, 18},
        {18, 58, 384, 28},  {316, 12, 90, 32},   {222, 12, 90, 32},
    };
    for (int i = 0; i < 7; i++) {
        SCOPED_TRACE(i);
        GtkAllocation a;
        gtk_widget_get_allocation(control(i), &a);
        EXPECT_EQ(a.x, kFrames[i].x);
        EXPECT_EQ(a.y, 178 - kFrames[i].y - kFrames[i].height);
        EXPECT_EQ(a.width, kFrames[i].width);
        EXPECT_EQ(a.height, kFrames[i].height);
    }
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(control(4))), PWCreditLine());
    EXPECT_FALSE(gtk_widget_get_sensitive(control(4)))
        << "the credit line in the disabled text colour";

    // The screenshot, for people to look at.
    std::string folder = std::string(PW_BINARY_DIR) + "/test-artifacts";
    std::filesystem::create_directories(folder);
    GdkWindow *gdk = gtk_widget_get_window(win);
    GdkPixbuf *shot = gdk_pixbuf_get_from_window(gdk, 0, 0, gdk_window_get_width(gdk),
                                                 gdk_window_get_height(gdk));
    ASSERT_TRUE(shot);
    GError *error = nullptr;
    EXPECT_TRUE(gdk_pixbuf_save(shot, (folder + "/configuration-sheet.png").c_str(), "png", &error,
                                nullptr))
        << (error ? error->message : "");
    if (error) g_error_free(error);
    g_object_unref(shot);
}

// The slider reports every value it passes while dragged through the same
// signal as gtk_range_set_value ("value-changed"); each one reaches the label.
// Standing alone (perlwing-photos --configure), the sheet is a window of the
// program's: its name in the window list, and the X class that the menu
// entry's StartupWMClass names.
TEST_F(GtkSheetFixture, StandingAloneItCarriesTheProgramsTitleAndClass) {
    open();
    GtkWidget *win = PWSheetGtkWindow(window);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(win)), "");
    PWSheetGtkSetTitle(window, "Perlwing Photos");
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(win)), "Perlwing Photos");

    GdkWindow *gdk = gtk_widget_get_window(win);
    XClassHint hint{};
    ASSERT_TRUE(XGetClassHint(gdk_x11_display_get_xdisplay(gdk_window_get_display(gdk)),
                              gdk_x11_window_get_xid(gdk), &hint));
    EXPECT_STREQ(hint.res_name, "perlwing-photos");
    EXPECT_STREQ(hint.res_class, "Perlwing Photos");
    XFree(hint.res_name);
    XFree(hint.res_class);
}

TEST_F(GtkSheetFixture, TheLabelFollowsTheSlider) {
    open();
    EXPECT_EQ(labelText(), "12 seconds");
    GtkRange *slider = GTK_RANGE(control(sheet->secondsSlider));
    for (double v : {5.0, 23.4, 30.0}) {
        gtk_range_set_value(slider, v);
        EXPECT_EQ(labelText(), std::to_string(int(std::lround(v))) + " seconds");
    }
    gtk_range_set_value(slider, 99);
    EXPECT_EQ(labelText(), "30 seconds");

    // The user's keys on the focused slider move it a second at a time.
    gtk_range_set_value(slider, 12);
    gtk_widget_grab_focus(GTK_WIDGET(slider));
    keyPress(PWSheetGtkWindow(window), GDK_KEY_Right);
    EXPECT_EQ(labelText(), "13 seconds");
    keyPress(PWSheetGtkWindow(window), GDK_KEY_Left);
    keyPress(PWSheetGtkWindow(window), GDK_KEY_Left);
    EXPECT_EQ(labelText(), "11 seconds");
}

TEST_F(GtkSheetFixture, EscapeCancelsAndReturnStores) {
    open();
    GtkWidget *win = PWSheetGtkWindow(window);
    gtk_range_set_value(GTK_RANGE(control(sheet->secondsSlider)), 30);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(control(sheet->titlesBox)), FALSE);
    keyPress(win, GDK_KEY_Escape);
    ASSERT_TRUE(pump([&] { return ended == 1; })) << "Escape did not end the sheet";
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(view->holdSeconds(), 9.5);
    EXPECT_TRUE(view->showsTitles());
    EXPECT_FALSE(gtk_widget_get_visible(win));
    EXPECT_FALSE(std::filesystem::exists(store()->path())) << "Cancel stores nothing";

    open();
    EXPECT_EQ(labelText(), "12 seconds") << "opened again from the settings";
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(control(sheet->titlesBox))));
    gtk_range_set_value(GTK_RANGE(control(sheet->secondsSlider)), 30);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(control(sheet->titlesBox)), FALSE);
    // Return presses OK even with the focus on the check box.
    gtk_widget_grab_focus(control(sheet->titlesBox));
    keyPress(win, GDK_KEY_Return);
    ASSERT_TRUE(pump([&] { return ended == 2; })) << "Return did not end the sheet";
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(view->holdSeconds(), 27.5) << "OK applies to the view at once";
    EXPECT_FALSE(view->showsTitles());
    auto s = store();
    EXPECT_EQ(s->integerForKey("Seconds"), 30);
    EXPECT_FALSE(s->boolForKey("ShowTitles"));
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(control(sheet->titlesBox))))
        << "Return did not toggle";
}

}  // namespace
