// CAboutDlg: the About box "About Ostrivex": the application's icon, the
// version line and a second line of text, and an "OK" button that closes it
// (as do Escape and the window's close button). Laid out in dialog units of
// the dialog's font, 235 x 55. This header includes no FLTK header.
#ifndef WIQ_ABOUT_DLG_H
#define WIQ_ABOUT_DLG_H

class Fl_Pixmap;

class CAboutDlg {
 public:
  // The icon is not owned and outlives the box.
  explicit CAboutDlg(Fl_Pixmap* pIcon);

  // Shows the box modally and returns, with 1 (the command of "OK"), when it
  // has been closed.
  int DoModal();

 private:
  Fl_Pixmap* m_pIcon;
};

#endif
