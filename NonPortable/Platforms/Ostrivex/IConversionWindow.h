// What the conversion dialog needs of its window: the result list, the
// standard file dialogs, message boxes, the About box, and a thread-safe post
// of the dialog's messages (WM_CONVERSION_STEP). The desktop's window layer
// implements it; tests use a stand-in without a window.
//
// Every function except PostMessage is called on the user-interface
// thread; the modal ones (file dialogs, message box, About box) return when
// the user has closed them.
#ifndef WIQ_ICONVERSION_WINDOW_H
#define WIQ_ICONVERSION_WINDOW_H

#include <cstdint>
#include <string>
#include <vector>

// The message that carries the completion of an archive request to the
// user-interface thread (the platform's first user message, 0x400, plus one):
// wParam the completion status, lParam 0.
constexpr unsigned WM_CONVERSION_STEP = 0x401;

class IConversionWindow {
 public:
  virtual ~IConversionWindow() = default;

  // Shows these lines in the result list, in the order given (the dialog
  // keeps them sorted).
  virtual void ShowResultLines(const std::vector<std::string>& lines) = 0;

  // The standard open dialog for an existing file. pFilter is a filter text
  // of '|'-separated description and pattern pairs (WIQ_FILTER_*). False when
  // the user cancelled.
  virtual bool AskOpenFile(const char* pFilter, std::string* pPath) = 0;
  // The standard save dialog: pDefaultExtension (without the dot) is added
  // when the user types a name without an extension, and the user is asked
  // before an existing file is replaced. False when the user cancelled.
  virtual bool AskSaveFile(const char* pFilter, const char* pDefaultExtension,
                           std::string* pPath) = 0;

  // A modal message box with an OK button; bExclamation adds the warning icon.
  virtual void ShowMessageBox(const char* pText, const char* pCaption, bool bExclamation) = 0;
  // The modal About box.
  virtual void ShowAboutBox() = 0;

  // Any thread: queues a message of the dialog (WM_CONVERSION_STEP) for the
  // user-interface thread, which then hands it to CConversionDlg::OnMessage.
  // Messages arrive in the order posted.
  virtual void PostMessage(unsigned nMessage, uintptr_t wParam, intptr_t lParam) = 0;
};

#endif
