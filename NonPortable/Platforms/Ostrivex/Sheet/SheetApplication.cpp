#include "SheetApplication.h"

#include <atomic>

#include "BiffWriter.h"
#include "SheetException.h"
#include "XlsComments.h"

namespace {
std::atomic<bool> g_bStartRefused{false};
}

std::unique_ptr<CSheetApplication> CSheetApplication::Start() {
  if (g_bStartRefused.load()) return nullptr;
  return std::unique_ptr<CSheetApplication>(new CSheetApplication());
}

void CSheetApplication::SetStartRefused(bool refused) { g_bStartRefused.store(refused); }

CSheetApplication::CSheetApplication() : m_Workbooks(*this) {}

CSheetApplication::~CSheetApplication() = default;

CSheetWindow CSheetApplication::ActiveWindow() {
  CSheetWorkbook* book = m_Workbooks.Active();
  if (!book) throw CSheetException("no workbook is open, so there is no active window");
  return CSheetWindow(*book);
}

void CSheetWindow::SetDisplayWorkbookTabs(bool display) {
  m_pBook->CheckOpen();
  m_pBook->MutableData().displayWorkbookTabs = display;
}

bool CSheetWindow::DisplayWorkbookTabs() const {
  m_pBook->CheckOpen();
  return m_pBook->Data().displayWorkbookTabs;
}

void CSheetApplication::SetUserName(const std::string& name) {
  const size_t length = CBiffWriter::Utf8ToUtf16(name).size();
  if (length < 1 || length > XLS_MAX_COMMENT_AUTHOR)
    throw CSheetException("a user name has 1 to 54 characters");
  m_UserName = name;
}
