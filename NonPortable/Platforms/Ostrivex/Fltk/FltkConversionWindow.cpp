#include "FltkConversionWindow.h"

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Native_File_Chooser.H>
#include <FL/Fl_Pixmap.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Return_Button.H>
#include <FL/fl_ask.H>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>

#include "AboutDlg.h"
#include "ConversionDlg.h"
#include "ConversionTexts.h"
#include "FileDialogText.h"

// The pictures, drawn by tools/make_dialog_images.py.
#include "images/app_icon.xpm"
#include "images/card_to_workbook.xpm"
#include "images/workbook_to_card.xpm"

namespace {

// The dialog's font is 8 points, whose average character is 6 x 13 pixels at
// 96 dots per inch; a dialog unit is a quarter of its width and an eighth of
// its height.
constexpr int kBaseUnitX = 6;
constexpr int kBaseUnitY = 13;
constexpr int kFontSize = kDialogFontSize;
// The command of "OK" and of the window's own close (close button, Escape).
constexpr int kCloseCommand = 1;

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// The result list shows text as it stands: FLTK reads '@' at the start of a
// line as formatting ("@." ends the formatting) and tabs as column breaks.
std::string ListLineText(const std::string& line) {
  std::string text = "@.";
  for (char c : line) text += (c == '\t') ? ' ' : c;
  return text;
}

}  // namespace

int DialogUnitsToPixelsX(int nUnits) { return nUnits * kBaseUnitX / 4; }
int DialogUnitsToPixelsY(int nUnits) { return nUnits * kBaseUnitY / 8; }

std::string MakeFltkFilter(const char* pFilter) {
  std::string out;
  for (const auto& pair : SplitFileFilter(pFilter)) {
    std::string description = pair.first;
    const std::string shown = "(" + pair.second + ")";
    if (description.size() >= shown.size() &&
        description.compare(description.size() - shown.size(), shown.size(), shown) == 0) {
      description.erase(description.size() - shown.size());
    }
    if (!out.empty()) out += '\n';
    out += description + '\t' + pair.second;
  }
  return out;
}

// The top-level window: takes the right mouse button before any control does,
// and asks its owner before it closes (close button, Escape).
class CFltkConversionWindow::CDialogWindow : public Fl_Double_Window {
 public:
  CDialogWindow(CFltkConversionWindow* pOwner, int w, int h, const char* pCaption)
      : Fl_Double_Window(w, h, pCaption), m_pOwner(pOwner) {}

  int handle(int nEvent) override {
    if (nEvent == FL_PUSH && Fl::event_button() == FL_RIGHT_MOUSE) {
      m_pOwner->ShowContextMenu();
      return 1;
    }
    return Fl_Double_Window::handle(nEvent);
  }

  CFltkConversionWindow* m_pOwner;
};

// Marks a window that the dialog opened as up for its lifetime.
class CFltkConversionWindow::CModalScope {
 public:
  explicit CModalScope(CFltkConversionWindow* pOwner) : m_pOwner(pOwner) {
    ++m_pOwner->m_nModalWindows;
  }
  ~CModalScope() { --m_pOwner->m_nModalWindows; }
  CModalScope(const CModalScope&) = delete;
  CModalScope& operator=(const CModalScope&) = delete;

 private:
  CFltkConversionWindow* m_pOwner;
};

CFltkConversionWindow::CFltkConversionWindow() {
  char cwd[PATH_MAX];
  if (::getcwd(cwd, sizeof cwd) != nullptr) m_DialogFolder = cwd;
}

void CFltkConversionWindow::RememberFolder(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash != std::string::npos) m_DialogFolder = slash == 0 ? "/" : path.substr(0, slash);
}

CFltkConversionWindow::~CFltkConversionWindow() = default;

void CFltkConversionWindow::OnWidget(Fl_Widget* pWidget, void* pData) {
  Fl_Window* pTop = pWidget->window() != nullptr ? pWidget->window() : pWidget->as_window();
  CFltkConversionWindow* pSelf = static_cast<CDialogWindow*>(pTop)->m_pOwner;
  int nCommand = (int)(intptr_t)pData;
  if (nCommand == kCloseCommand) {
    pSelf->RequestClose();
  } else {
    pSelf->m_pDlg->OnCommand(nCommand);
  }
}

void CFltkConversionWindow::Show(CConversionDlg* pDlg) {
  m_pDlg = pDlg;
  m_pCardToExcelBitmap.reset(new Fl_Pixmap(card_to_workbook_xpm));
  m_pExcelToCardBitmap.reset(new Fl_Pixmap(workbook_to_card_xpm));
  m_pIconPixmap.reset(new Fl_Pixmap(app_icon_xpm));
  m_pIcon.reset(new Fl_RGB_Image(m_pIconPixmap.get(), FL_GRAY));

  auto X = DialogUnitsToPixelsX;
  auto Y = DialogUnitsToPixelsY;
  CDialogWindow* pWindow = new CDialogWindow(this, X(229), Y(167), WIQ_TEXT_DIALOG_CAPTION);
  m_pWindow.reset(pWindow);
  pWindow->callback(&CFltkConversionWindow::OnWidget, (void*)(intptr_t)kCloseCommand);

  Fl_Return_Button* pOk = new Fl_Return_Button(X(172), Y(7), X(50), Y(14), WIQ_TEXT_OK);
  pOk->labelsize(kFontSize);
  pOk->callback(&CFltkConversionWindow::OnWidget, (void*)(intptr_t)kCloseCommand);

  Fl_Button* pAbout = new Fl_Button(X(172), Y(29), X(50), Y(14), WIQ_TEXT_ABOUT_BUTTON);
  pAbout->labelsize(kFontSize);
  pAbout->callback(&CFltkConversionWindow::OnWidget, (void*)(intptr_t)IDC_ABOUT);

  // The picture buttons sit at fixed pixel places, left of the buttons.
  m_pCardToExcelButton = new Fl_Button(10, 10, 240, 60);
  m_pCardToExcelButton->image(m_pCardToExcelBitmap.get());
  m_pCardToExcelButton->tooltip("Nerova card archive to Excel workbook");
  m_pCardToExcelButton->callback(&CFltkConversionWindow::OnWidget,
                                 (void*)(intptr_t)IDC_CARD_TO_EXCEL);
  m_pExcelToCardButton = new Fl_Button(10, 90, 240, 60);
  m_pExcelToCardButton->image(m_pExcelToCardBitmap.get());
  m_pExcelToCardButton->tooltip("Excel workbook to Nerova card archive");
  m_pExcelToCardButton->callback(&CFltkConversionWindow::OnWidget,
                                 (void*)(intptr_t)IDC_EXCEL_TO_CARD);

  m_pResultList = new Fl_Hold_Browser(X(7), Y(100), X(215), Y(60));
  m_pResultList->textsize(kFontSize);
  m_pResultList->has_scrollbar(Fl_Browser_::VERTICAL);

  pWindow->end();
  pWindow->icon(m_pIcon.get());
  pWindow->xclass("wpconv");
  pWindow->show();
}

void CFltkConversionWindow::RunUntilClosed() {
  while (m_pWindow && m_pWindow->shown()) Fl::wait();
}

void CFltkConversionWindow::RequestClose() {
  // Not while a window that the dialog opened is up: the key or close was
  // meant for it.
  if (m_nModalWindows > 0) return;
  // Not while a request of the conversion is queued or running: its
  // completion would find no dialog to report to.
  if (m_pDlg != nullptr && !m_pDlg->CanClose()) return;
  m_pWindow->hide();
}

void CFltkConversionWindow::ShowContextMenu() {
  int nBusy = (m_pDlg != nullptr && m_pDlg->IsReady()) ? 0 : FL_MENU_INACTIVE;
  Fl_Menu_Item items[] = {
      {WIQ_TEXT_CARD_TO_ZPT_MENU, 0, nullptr, (void*)(intptr_t)IDC_CARD_TO_ZPT, nBusy, 0, 0, 0, 0},
      {WIQ_TEXT_ZPT_TO_CARD_MENU, 0, nullptr, (void*)(intptr_t)IDC_ZPT_TO_CARD,
       nBusy | FL_MENU_DIVIDER, 0, 0, 0, 0},
      {WIQ_TEXT_ABOUT_MENU, 0, nullptr, (void*)(intptr_t)IDM_ABOUTBOX, 0, 0, 0, 0, 0},
      {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
  };
  const Fl_Menu_Item* pChosen = items->popup(Fl::event_x(), Fl::event_y());
  if (pChosen != nullptr && m_pDlg != nullptr) {
    m_pDlg->OnCommand((int)(intptr_t)pChosen->user_data());
  }
}

void CFltkConversionWindow::ShowResultLines(const std::vector<std::string>& lines) {
  m_pResultList->clear();
  for (const std::string& line : lines) m_pResultList->add(ListLineText(line).c_str());
}

bool CFltkConversionWindow::AskOpenFile(const char* pFilter, std::string* pPath) {
  CModalScope modal(this);
  Fl_Native_File_Chooser chooser(Fl_Native_File_Chooser::BROWSE_FILE);
  chooser.title("Open");
  std::string filter = MakeFltkFilter(pFilter);
  chooser.filter(filter.c_str());
  if (!m_DialogFolder.empty()) chooser.directory(m_DialogFolder.c_str());
  int nResult = chooser.show();
  if (nResult == -1) {
    fl_message_title(WIQ_TEXT_DIALOG_CAPTION);
    fl_alert("%s", chooser.errmsg() != nullptr ? chooser.errmsg() : "The file dialog failed.");
  }
  if (nResult != 0 || chooser.filename() == nullptr || *chooser.filename() == '\0') return false;
  *pPath = chooser.filename();
  RememberFolder(*pPath);
  return true;
}

bool CFltkConversionWindow::AskSaveFile(const char* pFilter, const char* pDefaultExtension,
                                        std::string* pPath) {
  CModalScope modal(this);
  std::string filter = MakeFltkFilter(pFilter);
  for (;;) {
    // The overwrite question is asked here, after the default extension has
    // completed the name, so it is asked about the file that will be written.
    Fl_Native_File_Chooser chooser(Fl_Native_File_Chooser::BROWSE_SAVE_FILE);
    chooser.title("Save As");
    chooser.filter(filter.c_str());
    if (!m_DialogFolder.empty()) chooser.directory(m_DialogFolder.c_str());
    int nResult = chooser.show();
    if (nResult == -1) {
      fl_message_title(WIQ_TEXT_DIALOG_CAPTION);
      fl_alert("%s", chooser.errmsg() != nullptr ? chooser.errmsg() : "The file dialog failed.");
    }
    if (nResult != 0 || chooser.filename() == nullptr || *chooser.filename() == '\0') {
      return false;
    }
    std::string path = ApplyDefaultExtension(chooser.filename(), pDefaultExtension);
    if (FileExists(path)) {
      fl_message_title(WIQ_TEXT_DIALOG_CAPTION);
      if (fl_choice("%s already exists.\nDo you want to replace it?", "No", "Yes", nullptr,
                    path.c_str()) != 1) {
        continue;  // back to the file dialog, as the standard dialog does
      }
    }
    *pPath = path;
    RememberFolder(path);
    return true;
  }
}

void CFltkConversionWindow::ShowMessageBox(const char* pText, const char* pCaption,
                                           bool bExclamation) {
  CModalScope modal(this);
  fl_message_title(pCaption);
  // The box has one button, "OK" (FLTK's own label for it is "Close").
  const char* pOldClose = fl_close;
  fl_close = WIQ_TEXT_OK;
  if (bExclamation) {
    fl_alert("%s", pText);
  } else {
    fl_message("%s", pText);
  }
  fl_close = pOldClose;
}

void CFltkConversionWindow::ShowAboutBox() {
  CModalScope modal(this);
  CAboutDlg about(m_pIconPixmap.get());
  about.DoModal();
}

void CFltkConversionWindow::PostMessage(unsigned nMessage, uintptr_t wParam, intptr_t lParam) {
  {
    std::lock_guard<std::mutex> guard(m_MessageLock);
    m_PendingMessages.push_back({nMessage, wParam, lParam});
  }
  // Wakes the user-interface thread, which then delivers every pending
  // message; should the wake-up ring be full, the message stays pending for
  // the next one.
  Fl::awake(&CFltkConversionWindow::OnAwake, this);
}

void CFltkConversionWindow::OnAwake(void* pData) {
  static_cast<CFltkConversionWindow*>(pData)->DeliverMessages();
}

void CFltkConversionWindow::DeliverMessages() {
  for (;;) {
    MESSAGE_T message;
    {
      std::lock_guard<std::mutex> guard(m_MessageLock);
      if (m_PendingMessages.empty()) return;
      message = m_PendingMessages.front();
      m_PendingMessages.pop_front();
    }
    if (m_pDlg != nullptr) m_pDlg->OnMessage(message.nMessage, message.wParam, message.lParam);
  }
}
