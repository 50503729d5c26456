#pragma once
// The configuration sheet's window in GTK 3: a window that cannot be resized,
// closed or minimised, with a fixed layout of the given content size (frames
// turned from bottom-up to GTK's top-down). Return presses the button whose
// key is "\r" and Escape the one whose key is "\x1b", wherever the focus is.

#include <memory>
#include <string>

#include "PWSheetWindow.h"

typedef struct _GtkWidget GtkWidget;

// Opens GTK on the display ($DISPLAY) once per process; false with *error
// when there is none. The sheet's window needs it. Windows GTK makes carry
// the X class of the program's own windows ("perlwing-photos", "Perlwing
// Photos"), so desktops group them with the program's menu entry.
bool PWSheetGtkInit(std::string *error);

// A window of width x height points of content; nullptr with *error when GTK
// cannot be opened.
std::unique_ptr<PWSheetWindow> PWSheetGtkMake(int width, int height, std::string *error);

// Titles the sheet's window when it stands alone as the program's window
// (perlwing-photos --configure) and so shows in the desktop's window list.
void PWSheetGtkSetTitle(PWSheetWindow *sheet, const std::string &title);

// For tests that drive the sheet through GTK itself: the window's widget,
// and the widget of a control (nullptr when out of range). sheet must come
// from PWSheetGtkMake.
GtkWidget *PWSheetGtkWindow(PWSheetWindow *sheet);
GtkWidget *PWSheetGtkControl(PWSheetWindow *sheet, PWSheetWindow::Control control);
