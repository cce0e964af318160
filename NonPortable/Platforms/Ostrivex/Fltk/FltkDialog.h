// The conversion dialog on the desktop's window system (FLTK 1.3 on X11).
// This header includes no FLTK header; only the files of this folder do.
//
// Both functions are called on the program's user-interface thread (the main
// thread), which then runs FLTK's event loop.
#ifndef WIQ_FLTK_DIALOG_H
#define WIQ_FLTK_DIALOG_H

#include <string>

#include "IConversionDriver.h"

// Connects to the X display named by $DISPLAY; false with a one-line reason
// when there is none.
bool OpenFltkDisplay(std::string* pReason);

// Shows the main dialog "Kelmora Waypoint File Conversion Utility" and runs
// the event loop until the dialog is closed. Needs OpenFltkDisplay first.
void RunFltkConversionDialog(IConversionDriver* pDriver);

#endif
