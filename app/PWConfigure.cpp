/*
 * Starts GTK, gives the sheet one factory for its settings and one for its window, then runs that
 * window. The window factory writes its reason into the same error string as the GTK start, so
 * error is declared before the sheet and outlives it.
 */
#include "PWConfigure.h"

#include <cstdio>
#include <memory>
#include <string>

#include "PWDefaultsFile.h"
#include "PWModule.h"
#include "PWSheet.h"
#include "PWSheetGtk.h"

int PWConfigure() {
    std::string error;
    if (!PWSheetGtkInit(&error)) {
        fprintf(stderr, "perlwing-photos: %s\n", error.c_str());
        return 1;
    }
    // No view runs in this process: OK has nothing to re-read.
    PWSheet sheet(
        [] {
            auto defaults = std::make_shared<PWDefaultsFile>(PWModule::kDomain);
            PWRegisterDefaults(*defaults);
            return defaults;
        },
        [&error](int width, int height) { return PWSheetGtkMake(width, height, &error); }, nullptr);
    PWSheetWindow *window = sheet.configureSheet();
    if (!window) {
        fprintf(stderr, "perlwing-photos: %s\n", error.c_str());
        return 1;
    }
    PWSheetGtkSetTitle(window, PWModule::kName);
    window->run();
    return 0;
}
