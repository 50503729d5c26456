// perlwing-photos --configure where no sheet can be shown: it says why and
// exits with status 1 instead of waiting for a window.
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "ScopedEnv.h"
#include "ToolRun.h"

namespace {

TEST(PWConfigure, WithoutADisplayExitsWithAReason) {
    static const struct {
        const char *display;  // nullptr = unset
        const char *says;
    } kCases[] = {
        {nullptr,
         "perlwing-photos: no display to show the configuration sheet on (DISPLAY is not set)\n"},
        {"",
         "perlwing-photos: no display to show the configuration sheet on (DISPLAY is not set)\n"},
        {":9999", "perlwing-photos: cannot open the display :9999 for the configuration sheet\n"},
    };
    ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.display ? c.display : "(unset)");
        ScopedEnv display("DISPLAY", c.display);
        ToolRun run = runTool(PW_BINARY_DIR "/bin/perlwing-photos", {"--configure"});
        EXPECT_EQ(run.status, 1);
        // GTK may add its own warning lines; ours is the last.
        EXPECT_TRUE(run.err.size() >= strlen(c.says) &&
                    run.err.substr(run.err.size() - strlen(c.says)) == c.says)
            << run.err;
        EXPECT_EQ(run.out, "");
    }
}

}  // namespace
