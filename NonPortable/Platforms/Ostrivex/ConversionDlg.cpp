#include "ConversionDlg.h"

#include "ConversionTexts.h"
#include "OSS.h"

CConversionDlg::CConversionDlg(IConversionDriver* pDriver, IConversionWindow* pWindow)
    : m_pDriver(pDriver), m_pWindow(pWindow) {}

void CConversionDlg::OnCommand(int nCommand) {
  switch (nCommand) {
    case IDC_CARD_TO_ZPT:
      OnCardToZPT();
      break;
    case IDC_ZPT_TO_CARD:
      OnZPTToCard();
      break;
    case IDC_CARD_TO_EXCEL:
      OnCardToExcel();
      break;
    case IDC_EXCEL_TO_CARD:
      OnExcelToCard();
      break;
    case IDC_ABOUT:
    case IDM_ABOUTBOX:
      OnAbout();
      break;
    default:
      break;
  }
}

void CConversionDlg::OnAbout() { m_pWindow->ShowAboutBox(); }

void CConversionDlg::ShowResult(const char* pHeading, const std::vector<std::string>* pNames) {
  m_ResultList.ResetContent();
  m_ResultList.AddString(pHeading);
  if (pNames != nullptr) {
    for (const std::string& name : *pNames) m_ResultList.AddString(name);
  }
  m_pWindow->ShowResultLines(m_ResultList.GetLines());
}

void CConversionDlg::EndConversion(const char* pHeading, const std::vector<std::string>* pNames) {
  ShowResult(pHeading, pNames);
  // A step message after the end finds no step to move on.
  m_nStep = STEP_IDLE;
  SetReady();
}

void CConversionDlg::OnCardToExcel() {
  if (!m_bReady) return;
  ClearReady();
  std::string cardFile;
  if (!m_pWindow->AskOpenFile(WIQ_FILTER_CARD, &cardFile)) {
    SetReady();
    return;
  }
  ShowResult(WIQ_TEXT_CONVERTING_CARD);
  m_nStep = STEP_LOAD_CARD;
  m_pDriver->StartCardToExcel(cardFile, this);
}

void CConversionDlg::OnExcelToCard() {
  if (!m_bReady) return;
  ClearReady();
  std::string workbookFile, cardFile;
  if (!m_pWindow->AskOpenFile(WIQ_FILTER_EXCEL, &workbookFile) ||
      !m_pWindow->AskSaveFile(WIQ_FILTER_CARD, "fsh", &cardFile)) {
    SetReady();
    return;
  }
  m_strCardFile = cardFile;
  m_DuplicateNames.clear();
  m_MissingFieldNames.clear();
  ShowResult(WIQ_TEXT_CONVERTING_EXCEL);
  m_nStep = STEP_LOAD_EXCEL;
  m_pDriver->StartExcelToCard(workbookFile, this);
}

void CConversionDlg::OnCardToZPT() {
  if (!m_bReady) return;
  ClearReady();
  std::string cardFile, zptFile;
  if (m_pWindow->AskOpenFile(WIQ_FILTER_CARD, &cardFile) &&
      m_pWindow->AskSaveFile(WIQ_FILTER_ZPT, "zpt", &zptFile)) {
    bool bOk = m_pDriver->ConvertCardToZPT(cardFile, zptFile);
    m_pWindow->ShowMessageBox(bOk ? WIQ_TEXT_SUCCESSFUL : WIQ_TEXT_FAILED, WIQ_TEXT_RESULT_CAPTION,
                              !bOk);
  }
  SetReady();
}

void CConversionDlg::OnZPTToCard() {
  if (!m_bReady) return;
  ClearReady();
  std::string zptFile, cardFile;
  if (m_pWindow->AskOpenFile(WIQ_FILTER_ZPT, &zptFile) &&
      m_pWindow->AskSaveFile(WIQ_FILTER_CARD, "fsh", &cardFile)) {
    bool bOk = m_pDriver->ConvertZPTToCard(zptFile, cardFile);
    m_pWindow->ShowMessageBox(bOk ? WIQ_TEXT_SUCCESSFUL : WIQ_TEXT_FAILED, WIQ_TEXT_RESULT_CAPTION,
                              !bOk);
  }
  SetReady();
}

void CConversionDlg::OnStepComplete(int nStatus) {
  m_pWindow->PostMessage(WM_CONVERSION_STEP, (uintptr_t)(unsigned)nStatus, 0);
}

long CConversionDlg::OnMessage(unsigned nMessage, uintptr_t wParam, intptr_t lParam) {
  (void)lParam;
  if (nMessage == WM_CONVERSION_STEP) return OnConversionStep((int)(unsigned)wParam);
  return 0;
}

long CConversionDlg::OnConversionStep(int nStatus) {
  // The worker clears its busy flag just after the completion call; this
  // pause keeps the next post clear of it.
  OSS_Delay(20);
  switch (m_nStep) {
    case STEP_LOAD_CARD:
      if (nStatus != CONVERSION_STATUS_LOADED) {
        // Never write a workbook from a card that could not be read.
        EndConversion(WIQ_TEXT_FAILED);
        break;
      }
      m_nStep = STEP_SAVE_EXCEL;
      m_pDriver->FinishCardToExcel(this);
      break;
    case STEP_SAVE_EXCEL:
      EndConversion(nStatus == CONVERSION_STATUS_DONE ? WIQ_TEXT_COMPLETE : WIQ_TEXT_FAILED);
      break;
    case STEP_LOAD_EXCEL:
      if (nStatus != CONVERSION_STATUS_LOADED) {
        // Never write a card from a workbook that could not be read.
        EndConversion(WIQ_TEXT_FAILED);
        break;
      }
      m_pDriver->GetExcelReport(&m_DuplicateNames, &m_MissingFieldNames);
      if (!m_DuplicateNames.empty()) {
        EndConversion(WIQ_TEXT_DUPLICATES, &m_DuplicateNames);
      } else if (!m_MissingFieldNames.empty()) {
        EndConversion(WIQ_TEXT_MISSING_FIELDS, &m_MissingFieldNames);
      } else {
        m_nStep = STEP_SAVE_CARD;
        m_pDriver->FinishExcelToCard(m_strCardFile, this);
      }
      break;
    case STEP_SAVE_CARD:
      EndConversion(nStatus == CONVERSION_STATUS_DONE ? WIQ_TEXT_COMPLETE : WIQ_TEXT_FAILED);
      break;
    default:  // STEP_IDLE: no conversion is waiting for this message
      break;
  }
  return 0;
}
