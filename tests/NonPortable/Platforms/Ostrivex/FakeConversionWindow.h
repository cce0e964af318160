// A window for the conversion dialog without a screen: file dialogs answer
// from a script, message boxes and About boxes are counted, and posted step
// messages wait in a queue until the test delivers them on its own thread,
// the way the user-interface thread would.
#ifndef WIQ_TEST_FAKE_CONVERSION_WINDOW_H
#define WIQ_TEST_FAKE_CONVERSION_WINDOW_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "ConversionDlg.h"
#include "IConversionWindow.h"

class CFakeConversionWindow : public IConversionWindow {
 public:
  struct FILE_DIALOG_T {
    bool bSave;
    std::string filter;
    std::string defaultExtension;
  };
  struct POSTED_T {
    unsigned nMessage;
    uintptr_t wParam;
    intptr_t lParam;
  };
  struct MESSAGE_BOX_T {
    std::string text, caption;
    bool bExclamation;
  };

  // The answers of the next file dialogs, in order; an empty answer cancels.
  // With no answer left, a dialog cancels.
  std::deque<std::string> m_FileAnswers;
  std::vector<FILE_DIALOG_T> m_FileDialogs;
  std::vector<MESSAGE_BOX_T> m_MessageBoxes;
  std::vector<std::string> m_ShownLines;
  int m_nAboutBoxes = 0;

  void ShowResultLines(const std::vector<std::string>& lines) override { m_ShownLines = lines; }
  bool AskOpenFile(const char* pFilter, std::string* pPath) override {
    m_FileDialogs.push_back({false, pFilter, ""});
    return Answer(pPath);
  }
  bool AskSaveFile(const char* pFilter, const char* pDefaultExtension,
                   std::string* pPath) override {
    m_FileDialogs.push_back({true, pFilter, pDefaultExtension});
    return Answer(pPath);
  }
  void ShowMessageBox(const char* pText, const char* pCaption, bool bExclamation) override {
    m_MessageBoxes.push_back({pText, pCaption, bExclamation});
  }
  void ShowAboutBox() override { ++m_nAboutBoxes; }
  void PostMessage(unsigned nMessage, uintptr_t wParam, intptr_t lParam) override {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Posted.push_back({nMessage, wParam, lParam});
    m_Changed.notify_all();
  }

  // The oldest message still waiting, without delivering it; false when none
  // waits.
  bool PeekPosted(POSTED_T* pMessage) {
    std::lock_guard<std::mutex> guard(m_Lock);
    if (m_Posted.empty()) return false;
    *pMessage = m_Posted.front();
    return true;
  }
  size_t PendingSteps() {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Posted.size();
  }
  // Waits (up to the time limit) for a posted step and delivers it to the
  // dialog; false when none came.
  bool DeliverNextStep(CConversionDlg* pDlg, int nTimeoutMs = 20000) {
    POSTED_T message;
    {
      std::unique_lock<std::mutex> guard(m_Lock);
      if (!m_Changed.wait_for(guard, std::chrono::milliseconds(nTimeoutMs),
                              [this] { return !m_Posted.empty(); })) {
        return false;
      }
      message = m_Posted.front();
      m_Posted.pop_front();
    }
    pDlg->OnMessage(message.nMessage, message.wParam, message.lParam);
    return true;
  }
  // Delivers steps until the dialog is ready again; false when it never is.
  bool RunUntilReady(CConversionDlg* pDlg) {
    while (!pDlg->IsReady()) {
      if (!DeliverNextStep(pDlg)) return false;
    }
    return true;
  }

 private:
  bool Answer(std::string* pPath) {
    if (m_FileAnswers.empty()) return false;
    std::string answer = m_FileAnswers.front();
    m_FileAnswers.pop_front();
    if (answer.empty()) return false;
    *pPath = answer;
    return true;
  }
  std::mutex m_Lock;
  std::condition_variable m_Changed;
  std::deque<POSTED_T> m_Posted;
};

#endif
