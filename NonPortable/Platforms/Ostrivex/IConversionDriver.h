// What the conversion dialog needs of the conversion driver, so that the
// dialog's step machine can run against the real archives or against a stand-in
// in tests.
//
// The two-step roads post one archive request and return at once; the
// request's completion status (ARCHIVE_STATUS_*) is given later, on the
// archive worker's thread, to IConversionStepSink::OnStepComplete. A caller
// starts a step only after the previous step's completion has arrived. The
// synchronous roads run a whole conversion on the calling thread and say
// whether every step succeeded. Every function is called on the dialog's
// thread.
#ifndef WIQ_ICONVERSION_DRIVER_H
#define WIQ_ICONVERSION_DRIVER_H

#include <string>
#include <vector>

// Completion statuses of an archive request, as the dispatcher reports them.
enum {
  CONVERSION_STATUS_DONE = 1,    // a save succeeded
  CONVERSION_STATUS_LOADED = 2,  // a load succeeded
};

class IConversionStepSink {
 public:
  virtual ~IConversionStepSink() = default;
  // Called once per posted step, on the archive worker's thread; must return
  // promptly and post nothing itself.
  virtual void OnStepComplete(int nStatus) = 0;
};

class IConversionDriver {
 public:
  virtual ~IConversionDriver() = default;

  // Card archive to workbook: load the card into the (emptied) store, then
  // write the store to the workbook "waypoints.xls" in the current folder.
  virtual void StartCardToExcel(const std::string& cardFile, IConversionStepSink* pSink) = 0;
  virtual void FinishCardToExcel(IConversionStepSink* pSink) = 0;

  // Workbook to card archive: load the workbook into the (emptied) store,
  // collecting the names of waypoints refused for a duplicate name and of rows
  // with missing fields; then, when the caller goes on, write the store to the
  // card archive. The finished step reports success only when the new card is
  // in place (an existing card kept as "<card>.bak").
  virtual void StartExcelToCard(const std::string& workbookFile, IConversionStepSink* pSink) = 0;
  // The two report lists of the last StartExcelToCard, once it has completed.
  virtual void GetExcelReport(std::vector<std::string>* pDuplicateNames,
                              std::vector<std::string>* pMissingFieldNames) = 0;
  virtual void FinishExcelToCard(const std::string& cardFile, IConversionStepSink* pSink) = 0;

  // Synchronous roads between the card archive and the desktop text archive.
  virtual bool ConvertCardToZPT(const std::string& cardFile, const std::string& zptFile) = 0;
  virtual bool ConvertZPTToCard(const std::string& zptFile, const std::string& cardFile) = 0;
};

#endif
