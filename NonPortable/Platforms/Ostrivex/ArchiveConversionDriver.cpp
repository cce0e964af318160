#include <atomic>

#include "Cp1252.h"
#include "DesktopConversion.h"
#include "ExcelWaypointArchive.h"
#include "IWaypointArchiveCallback.h"
#include "LocalWaypointSource.h"
#include "WaypointArchive.h"

// ------------------------------------------------------------- the driver

// The dialog's archive callback: every name clash keeps both items; every
// completion goes to the sink of the step that posted the request.
class CArchiveConversionDriver::CStepCallback : public IWaypointArchiveCallback {
 public:
  void SetSink(IConversionStepSink* pSink) { m_pSink.store(pSink, std::memory_order_release); }
  void QueryWaypointConflict(CWaypoint*, CWaypoint*) override { Signal(CONFLICT_RENAME); }
  void QueryRouteConflict(CWaypointRoute*, CWaypointRoute*) override { Signal(CONFLICT_RENAME); }
  void QueryGroupConflict(CWaypointGroup*, CWaypointGroup*) override { Signal(CONFLICT_RENAME); }
  void OnComplete(int nStatus) override {
    IConversionStepSink* pSink = m_pSink.load(std::memory_order_acquire);
    if (pSink != nullptr) pSink->OnStepComplete(nStatus);
  }

  // The workbook archive fills these while it reads a workbook, on the
  // worker; the dialog reads them once that step has completed.
  WAYPOINT_NAME_LIST_T m_DuplicateNames;
  WAYPOINT_NAME_LIST_T m_MissingFieldNames;

 private:
  std::atomic<IConversionStepSink*> m_pSink{nullptr};
};

CArchiveConversionDriver::CArchiveConversionDriver() : m_pCallback(new CStepCallback) {}

CArchiveConversionDriver::~CArchiveConversionDriver() {
  // The callback must outlive any request that carries it.
  GetWaypointArchive()->WaitUntilIdle(60000);
  delete m_pCallback;
}

void CArchiveConversionDriver::StartCardToExcel(const std::string& cardFile,
                                                IConversionStepSink* pSink) {
  m_pCallback->SetSink(pSink);
  ::StartCardToExcel(cardFile.c_str(), m_pCallback);
}

void CArchiveConversionDriver::FinishCardToExcel(IConversionStepSink* pSink) {
  m_pCallback->SetSink(pSink);
  ::FinishCardToExcel(m_pCallback);
}

void CArchiveConversionDriver::StartExcelToCard(const std::string& workbookFile,
                                                IConversionStepSink* pSink) {
  m_pCallback->SetSink(pSink);
  CExcelWaypointArchive& workbook = CExcelWaypointArchive::GetInstance();
  workbook.SetFilename(workbookFile.c_str());
  workbook.SetReportLists(&m_pCallback->m_DuplicateNames, &m_pCallback->m_MissingFieldNames);
  ::StartExcelToCard(m_pCallback);
}

void CArchiveConversionDriver::GetExcelReport(std::vector<std::string>* pDuplicateNames,
                                              std::vector<std::string>* pMissingFieldNames) {
  // The store's names are Windows-1252 text; the window shows UTF-8.
  pDuplicateNames->clear();
  for (const std::string& name : m_pCallback->m_DuplicateNames) {
    pDuplicateNames->push_back(Cp1252ToUtf8(name));
  }
  pMissingFieldNames->clear();
  for (const std::string& name : m_pCallback->m_MissingFieldNames) {
    pMissingFieldNames->push_back(Cp1252ToUtf8(name));
  }
}

void CArchiveConversionDriver::FinishExcelToCard(const std::string& cardFile,
                                                 IConversionStepSink* pSink) {
  m_pCallback->SetSink(pSink);
  ::FinishExcelToCard(cardFile.c_str(), m_pCallback);
}

bool CArchiveConversionDriver::ConvertCardToZPT(const std::string& cardFile,
                                                const std::string& zptFile) {
  return ::ConvertCardToZPT(cardFile.c_str(), zptFile.c_str());
}

bool CArchiveConversionDriver::ConvertZPTToCard(const std::string& zptFile,
                                                const std::string& cardFile) {
  return ::ConvertZPTToCard(zptFile.c_str(), cardFile.c_str());
}
