// The desktop's conversions: the process-wide store, dispatcher and archives
// bound to the conversion driver, the driver as the dialog needs it, and the
// start-up host that brings them up and down.
//
// CDesktopConversionSystem gives the driver the process-wide objects: the
// dispatcher (GetWaypointArchive), the desktop text archive
// (GetZPTWaypointArchive), the store (GetLocalWaypointSource) with the
// storage that keeps nothing, and the card archive's file name.
//
// CArchiveConversionDriver is the dialog's IConversionDriver over the driver's
// free functions: its one archive callback answers every name clash by
// keeping both items and passes each completion on to the dialog's sink; it
// gives the workbook archive the workbook's name and its own two report
// lists before the workbook is read. Called on the user-interface thread; the
// completions arrive on the dispatcher's worker.
//
// StartDesktopServices starts, in this order, the store with the data base
// and their tasks, the dispatcher with the card archive and its worker, and
// registers the workbook archive as id 5; the store is bound as the "Local
// Waypoint" service before any proxy is used; then it binds the driver to
// the system. StopDesktopServices waits for the dispatcher to be idle and
// unbinds the driver; the dispatcher's worker and then the store's task are
// stopped and joined as the process ends, in the reverse order of their
// construction.
#ifndef WIQ_DESKTOP_CONVERSION_H
#define WIQ_DESKTOP_CONVERSION_H

#include <string>
#include <vector>

#include "ConversionDriver.h"
#include "IConversionDriver.h"

class CDesktopConversionSystem : public IConversionSystem {
 public:
  CWaypointArchive* GetDispatcher() override;
  IWaypointArchive* GetTextArchive() override;
  void BindStoreStorage() override;
  void ClearStore() override;
  void SetCardFilename(const char* pFilename) override;
  void SetTextFilename(const char* pFilename) override;
};

class CArchiveConversionDriver : public IConversionDriver {
 public:
  CArchiveConversionDriver();
  ~CArchiveConversionDriver() override;

  void StartCardToExcel(const std::string& cardFile, IConversionStepSink* pSink) override;
  void FinishCardToExcel(IConversionStepSink* pSink) override;
  void StartExcelToCard(const std::string& workbookFile, IConversionStepSink* pSink) override;
  void GetExcelReport(std::vector<std::string>* pDuplicateNames,
                      std::vector<std::string>* pMissingFieldNames) override;
  void FinishExcelToCard(const std::string& cardFile, IConversionStepSink* pSink) override;
  bool ConvertCardToZPT(const std::string& cardFile, const std::string& zptFile) override;
  bool ConvertZPTToCard(const std::string& zptFile, const std::string& cardFile) override;

 private:
  class CStepCallback;
  CStepCallback* m_pCallback;
};

bool StartDesktopServices();
void StopDesktopServices();

#endif
