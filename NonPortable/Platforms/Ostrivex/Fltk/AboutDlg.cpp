#include "AboutDlg.h"

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Pixmap.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Window.H>

#include "ConversionTexts.h"
#include "FltkConversionWindow.h"

CAboutDlg::CAboutDlg(Fl_Pixmap* pIcon) : m_pIcon(pIcon) {}

int CAboutDlg::DoModal() {
  auto X = DialogUnitsToPixelsX;
  auto Y = DialogUnitsToPixelsY;
  Fl_Window about(X(235), Y(55), WIQ_TEXT_ABOUT_CAPTION);
  Fl_Box icon(X(11), Y(17), 32, 32);
  icon.image(m_pIcon);
  Fl_Box version(X(40), Y(10), X(119), Y(8), WIQ_TEXT_ABOUT_VERSION);
  version.align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
  version.labelsize(kDialogFontSize);
  Fl_Box line2(X(40), Y(25), X(132), Y(8), WIQ_TEXT_ABOUT_LINE2);
  line2.align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
  line2.labelsize(kDialogFontSize);
  Fl_Return_Button ok(X(178), Y(7), X(50), Y(14), WIQ_TEXT_OK);
  ok.labelsize(kDialogFontSize);
  ok.callback([](Fl_Widget* pWidget, void*) { pWidget->window()->hide(); });
  about.end();
  about.set_modal();
  about.show();
  while (about.shown()) Fl::wait();
  return 1;
}
