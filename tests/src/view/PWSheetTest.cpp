// The configuration sheet's logic over a recording window and the real
// settings store in a temporary folder: the controls it makes, what it loads,
// what OK and Cancel store.
#include "PWSheet.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "PWDefaultsFile.h"
#include "PWSaverView.h"
#include "PWShowTimings.h"
#include "TempDir.h"

namespace {

// A window that records its controls and lets the test play the user.
class RecordingWindow : public PWSheetWindow {
public:
    // One flat record serves every kind of control. Fields that a kind doesn't use keep their
    // defaults, so a label's range stays 0 to 0 and its action stays empty.
    struct Item {
        std::string kind;
        PWSheetFrame frame;
        std::string text;
        bool alignRight = false, small = false, dim = false;
        int minimum = 0, maximum = 0, ticks = 0;
        bool continuous = false;
        std::string key;
        Action action;
        long long value = 0;
        bool on = false;
    };
    // A control's handle is its index here. Items are only appended, so handles stay valid for the
    // window's life, and the order in which the sheet adds its controls decides their numbers.
    std::vector<Item> items;
    int width, height;
    // Counts calls to end() on the window itself; the fixture's ended counts the sheet's own
    // callback, so a test can check both.
    int ends = 0;

    RecordingWindow(int w, int h) : width(w), height(h) {}

    Control addLabel(PWSheetFrame f, const std::string &t, bool right, bool small,
                     bool dim) override {
        Item i = make("label", f, t);
        i.alignRight = right, i.small = small, i.dim = dim;
        return add(std::move(i));
    }
    Control addSlider(PWSheetFrame f, int min, int max, int ticks, bool continuous,
                      Action a) override {
        Item i = make("slider", f, "");
        i.minimum = min, i.maximum = max, i.ticks = ticks, i.continuous = continuous,
        i.action = std::move(a);
        return add(std::move(i));
    }
    Control addCheckBox(PWSheetFrame f, const std::string &t) override {
        return add(make("checkbox", f, t));
    }
    Control addButton(PWSheetFrame f, const std::string &t, const std::string &key,
                      Action a) override {
        Item i = make("button", f, t);
        i.key = key, i.action = std::move(a);
        return add(std::move(i));
    }
    // at() throws on a handle that was never given out, so a wrong handle fails the test rather
    // than touching memory outside the vector.
    void setText(Control c, const std::string &t) override { items.at(c).text = t; }
    std::string text(Control c) override { return items.at(c).text; }
    // Like a toolkit slider: a value outside the range shows at its end.
    int intValue(Control c) override { return int(items.at(c).value); }
    // Clamps as long long, before intValue narrows to int, so a huge stored number can't wrap. The
    // action isn't run here: after loading, the label is right only if the sheet sets it itself.
    // Only sliders have a range; on another kind the value would end up 0.
    void setIntValue(Control c, long long v) override {
        Item &i = items.at(c);
        i.value = std::clamp<long long>(v, i.minimum, i.maximum);
    }
    bool isOn(Control c) override { return items.at(c).on; }
    void setOn(Control c, bool on) override { items.at(c).on = on; }
    void run() override {}
    // Closing only counts: the items stay, so tests can still read the controls after OK or
    // Cancel, and the same window can be opened again.
    void end() override { ends++; }

    // The user's hand.
    void drag(Control slider, int value) {
        // The value goes in before the action runs, because the action takes no argument and the
        // sheet has to ask the window for the new position. Nothing clamps here, so callers pass a
        // value within the slider's range.
        items.at(slider).value = value;
        items.at(slider).action();
    }
    void press(const std::string &title) {
        for (auto &i : items)
            if (i.kind == "button" && i.text == title) return i.action();
        // FAIL returns from press only; the calling test carries on with the failure recorded.
        FAIL() << "no button " << title;
    }

private:
    static Item make(const char *kind, PWSheetFrame f, const std::string &t) {
        Item i;
        i.kind = kind, i.frame = f, i.text = t;
        return i;
    }
    // Takes the index after the push, so the first control gets handle 0.
    Control add(Item i) {
        items.push_back(std::move(i));
        return Control(items.size() - 1);
    }
};

// The sheet is declared last and so destroyed first, while the counters and the folder that its
// callbacks use still exist. The window pointer dangles once the sheet is gone.
struct SheetFixture : testing::Test {
    TempDir dir;
    std::shared_ptr<PWDefaultsFile> store;
    RecordingWindow *window = nullptr;  // owned by the sheet
    int windowsMade = 0, reads = 0, ended = 0;
    std::unique_ptr<PWSheet> sheet;

    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
        // its folder.
        ASSERT_FALSE(dir.path().empty());
        // The tests use this object for its file path; stored values are read back through a new
        // freshStore().
        store = freshStore();
        sheet = std::make_unique<PWSheet>(
            [this] {
                // Fetched anew, as the host's store is: a new object each time.
                return std::shared_ptr<PWDefaults>(freshStore());
            },
            [this](int w, int h) {
                windowsMade++;
                // The raw pointer is taken before ownership moves to the sheet, and it is the
                // tests' only way to reach the recorded controls.
                auto made = std::make_unique<RecordingWindow>(w, h);
                window = made.get();
                return made;
            },
            [this] { reads++; }, [this] { ended++; });
    }
    // Each call makes a new object over the same file, so a value seen through it came from disk
    // or from the registered defaults, not from another object's memory. With no file it gives 12
    // seconds and titles on.
    std::shared_ptr<PWDefaultsFile> freshStore() {
        auto s = std::make_shared<PWDefaultsFile>("com.quorvex.ostrel.perlwing-photos",
                                                  dir.file("conf"));
        PWRegisterDefaults(*s);
        return s;
    }
};

TEST_F(SheetFixture, MakesTheWindowOnceWithItsSevenControls) {
    // The window pointer is still null before this call. The macro binds it by reference, so the
    // comparison sees what the factory stored during the call.
    ASSERT_EQ(sheet->configureSheet(), window);
    ASSERT_EQ(sheet->configureSheet(), window);
    EXPECT_EQ(windowsMade, 1);
    EXPECT_EQ(window->width, 420);
    EXPECT_EQ(window->height, 178);
    // Fatal on a mismatch, because the checks below index the items without bounds checks.
    ASSERT_EQ(window->items.size(), 7u);
    // Rows stand in the order the controls are added, so a row's number is also its handle. Frames
    // count y from the bottom: the first label's top edge lies 178 - 128 - 17 = 33 below the top
    // of the window.
    static const struct {
        const char *kind;
        PWSheetFrame frame;
        const char *text;  // nullptr = not checked here
    } kControls[] = {
        {"label", {18, 128, 146, 17}, "Show each photo for:"},
        {"slider", {170, 122, 150, 26}, nullptr},
        {"label", {326, 128, 80, 17}, "12 seconds"},
        {"checkbox", {168, 94, 240, 18}, "Show the name of each bird"},
        {"label", {18, 58, 384, 28}, nullptr},
        {"button", {316, 12, 90, 32}, "OK"},
        {"button", {222, 12, 90, 32}, "Cancel"},
    };
    for (size_t i = 0; i < 7; i++) {
        SCOPED_TRACE(i);
        const auto &item = window->items[i];
        EXPECT_EQ(item.kind, kControls[i].kind);
        EXPECT_EQ(item.frame, kControls[i].frame);
        if (kControls[i].text) {
            EXPECT_EQ(item.text, kControls[i].text);
        }
    }
    EXPECT_TRUE(window->items[0].alignRight);
    const auto &slider = window->items[1];
    EXPECT_EQ(slider.minimum, 5);
    EXPECT_EQ(slider.maximum, 30);
    // With a tick at both ends, six ticks over 5 to 30 stand (30 - 5) / 5 = 5 seconds apart.
    EXPECT_EQ(slider.ticks, 6);
    EXPECT_TRUE(slider.continuous);
    const auto &credit = window->items[4];
    EXPECT_EQ(credit.text, PWCreditLine());
    EXPECT_NE(credit.text.find("offline"), std::string::npos);
    EXPECT_TRUE(credit.small && credit.dim);
    // Carriage return is the Return key and, below, \x1b is Escape.
    EXPECT_EQ(window->items[5].key, "\r");
    EXPECT_EQ(window->items[6].key, "\x1b");
    EXPECT_EQ(sheet->secondsSlider, 1);
    EXPECT_EQ(sheet->secondsLabel, 2);
    EXPECT_EQ(sheet->titlesBox, 3);
}

TEST_F(SheetFixture, OpensWithTheStoredValues) {
    static const struct {
        std::optional<long long> seconds;
        std::optional<bool> titles;
        int slider;
        bool on;
    } kCases[] = {
        {std::nullopt, std::nullopt, 12, true},
        {20, false, 20, false},
        {3, true, 5, true},  // the slider shows a stored 3 at its end
        {100, true, 30, true},
    };
    // The file outlives each round, so the case that stores nothing has to come first; placed
    // later, it would find the previous round's values. For the same reason the later cases set
    // both keys.
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.slider);
        auto s = freshStore();
        if (c.seconds) s->setInteger(*c.seconds, "Seconds");
        if (c.titles) s->setBool(*c.titles, "ShowTitles");
        ASSERT_TRUE(s->synchronize());
        sheet->configureSheet();
        EXPECT_EQ(window->intValue(sheet->secondsSlider), c.slider);
        // The label has to agree with the clamped slider, not the stored number: a stored 100
        // reads "30 seconds".
        EXPECT_EQ(window->text(sheet->secondsLabel), std::to_string(c.slider) + " seconds");
        EXPECT_EQ(window->isOn(sheet->titlesBox), c.on);
    }
}

TEST_F(SheetFixture, OkStoresBothAndReadsThemCancelStoresNothing) {
    sheet->configureSheet();
    window->drag(sheet->secondsSlider, 27);
    EXPECT_EQ(window->text(sheet->secondsLabel), "27 seconds") << "the label follows the slider";
    window->setOn(sheet->titlesBox, false);
    window->press("Cancel");
    EXPECT_EQ(window->ends, 1);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(reads, 0);
    EXPECT_FALSE(std::filesystem::exists(store->path())) << "Cancel stores nothing";
    EXPECT_EQ(window->intValue(sheet->secondsSlider), 27) << "the controls keep the user's change";

    // The second opening reuses the same window, so the 27 left in the slider has to be
    // overwritten by the load.
    sheet->configureSheet();
    EXPECT_EQ(window->intValue(sheet->secondsSlider), 12) << "reloaded from the settings";
    window->drag(sheet->secondsSlider, 30);
    window->setOn(sheet->titlesBox, false);
    window->press("OK");
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(window->ends, 2);
    // Both stored values differ from the defaults of 12 and true, so a fallback to the defaults
    // can't pass for a successful store.
    auto s = freshStore();
    EXPECT_EQ(s->integerForKey("Seconds"), 30);
    EXPECT_FALSE(s->boolForKey("ShowTitles"));
    auto file = PWPropertyList::readFile(store->path());
    ASSERT_TRUE(file) << "synchronized to disk";
    // Compares the whole dictionary, so an extra key, such as a registered default written out
    // with the two, would fail it.
    EXPECT_EQ(*file,
              PWPropertyList(PWPropertyList::Dictionary{{"Seconds", 30LL}, {"ShowTitles", false}}));
}

TEST(PWSheet, NoWindowNoSheet) {
    TempDir dir;
    int reads = 0;
    PWSheet sheet([&] { return std::make_shared<PWDefaultsFile>("d", dir.file("conf")); },
                  [](int, int) { return std::unique_ptr<PWSheetWindow>(); }, [&] { reads++; });
    EXPECT_EQ(sheet.configureSheet(), nullptr);
    // With no window there are no buttons to press, so the handlers are called directly; each has
    // to cope with the missing window, and OK must not trigger a read.
    sheet.secondsMoved();
    sheet.okClicked();
    sheet.cancelClicked();
    EXPECT_EQ(reads, 0);
}

// The view over the settings file: what readDefaults makes of what is
// stored, and OK on the view's own sheet changing the view at once.
TEST(PWSheetWithView, StoredSecondsBecomeHoldAndOkAppliesAtOnce) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    // Worked through: the GTK test sees 12 seconds held as 9.5, so the fade takes 2.5. A stored 3
    // is raised to 5 and holds 2.5; 100 is lowered to 30 and holds 27.5. The string "20" has to be
    // read as a number and holds 17.5.
    static const struct {
        std::optional<long long> seconds;
        std::optional<std::string> asText;  // "Seconds" stored as a string by hand
        double hold;
    } kCases[] = {
        // The hold: "Seconds" after clamping, less the fade over a base.
        {std::nullopt, std::nullopt, 12 - kPWFadeOverBaseSeconds},
        {3, std::nullopt, 5 - kPWFadeOverBaseSeconds},
        {100, std::nullopt, 30 - kPWFadeOverBaseSeconds},
        {5, std::nullopt, 5 - kPWFadeOverBaseSeconds},
        {30, std::nullopt, 30 - kPWFadeOverBaseSeconds},
        {std::nullopt, "20", 20 - kPWFadeOverBaseSeconds},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.hold);
        // Clears the previous round's file, so a case without a value really meets none.
        std::filesystem::remove_all(dir.file("conf"));
        {
            // This writer registers no defaults and is gone before the view is made; the view gets
            // a second object and sees only what reached the disk.
            PWDefaultsFile store("com.quorvex.ostrel.perlwing-photos", dir.file("conf"));
            if (c.seconds) store.setInteger(*c.seconds, "Seconds");
            if (c.asText) store.setString(*c.asText, "Seconds");
            ASSERT_TRUE(store.synchronize());
        }
        PWViewEnvironment env;
        env.defaults = std::make_shared<PWDefaultsFile>("com.quorvex.ostrel.perlwing-photos",
                                                        dir.file("conf"));
        // The constructor loads the settings itself: nothing calls readDefaults before the checks
        // below.
        PWSaverView view(1920, 1200, false, env);
        EXPECT_EQ(view.holdSeconds(), c.hold);
        EXPECT_TRUE(view.showsTitles());
        // The loader's setting is registered with the view's: the host reads
        // it when it makes a loader.
        EXPECT_EQ(view.defaults().integerForKey("CacheLimitMB"), 1024);
    }

    // The sheet works on the view's own store, as the host hands the same
    // module defaults to both.
    std::filesystem::remove_all(dir.file("conf"));
    PWViewEnvironment env;
    auto store =
        std::make_shared<PWDefaultsFile>("com.quorvex.ostrel.perlwing-photos", dir.file("conf"));
    env.defaults = store;
    PWSaverView view(1920, 1200, false, env);
    RecordingWindow *window = nullptr;
    // The callbacks hold references to the store, the view and the window pointer, all declared
    // earlier and so outliving the sheet. No end callback is passed; Cancel and OK have to work
    // without one.
    PWSheet sheet([&] { return std::shared_ptr<PWDefaults>(store); },
                  [&](int w, int h) {
                      auto made = std::make_unique<RecordingWindow>(w, h);
                      window = made.get();
                      return made;
                  },
                  [&] { view.readDefaults(); });
    // The factory sets the window pointer during this call, so nothing may use it earlier.
    ASSERT_TRUE(sheet.configureSheet());
    EXPECT_EQ(window->intValue(sheet.secondsSlider), 12);
    EXPECT_TRUE(window->isOn(sheet.titlesBox));
    window->drag(sheet.secondsSlider, 30);
    window->setOn(sheet.titlesBox, false);
    window->press("Cancel");
    EXPECT_EQ(view.holdSeconds(), 12 - kPWFadeOverBaseSeconds)
        << "Cancel leaves the view as it was";
    EXPECT_TRUE(view.showsTitles());

    sheet.configureSheet();
    window->drag(sheet.secondsSlider, 30);
    window->setOn(sheet.titlesBox, false);
    window->press("OK");
    // No event loop runs in between: the press itself stores the values and has the view read them
    // again before it returns.
    EXPECT_EQ(view.holdSeconds(), 30 - kPWFadeOverBaseSeconds);
    EXPECT_FALSE(view.showsTitles());
    // No defaults are registered on this object, so the 30 can only come from the file.
    PWDefaultsFile reread("com.quorvex.ostrel.perlwing-photos", dir.file("conf"));
    EXPECT_EQ(reread.integerForKey("Seconds"), 30);
    EXPECT_FALSE(reread.boolForKey("ShowTitles"));
}

}  // namespace
