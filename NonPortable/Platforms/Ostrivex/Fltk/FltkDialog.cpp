#include "FltkDialog.h"

#include <FL/Fl.H>
#include <FL/x.H>

#include <cstdlib>

#include "ConversionDlg.h"
#include "FltkConversionWindow.h"

bool OpenFltkDisplay(std::string* pReason) {
  const char* pName = std::getenv("DISPLAY");
  if (pName == nullptr || *pName == '\0') {
    *pReason = "DISPLAY is not set";
    return false;
  }
  Display* pDisplay = XOpenDisplay(nullptr);
  if (pDisplay == nullptr) {
    *pReason = std::string("cannot open display \"") + XDisplayName(nullptr) + "\"";
    return false;
  }
  // FLTK takes the connection over; it would otherwise end the program itself
  // when it cannot connect.
  fl_open_display(pDisplay);
  return true;
}

void RunFltkConversionDialog(IConversionDriver* pDriver) {
  // Enables Fl::awake from the archive worker's thread.
  Fl::lock();
  Fl::scheme("gtk+");
  CFltkConversionWindow window;
  CConversionDlg dlg(pDriver, &window);
  window.Show(&dlg);
  window.RunUntilClosed();
  Fl::unlock();
}
