// The conversion driver: free functions that chain archive requests into
// conversions between the card archive (".fsh", id 0), the desktop text
// archive (".zpt", id 4) and the workbook ("waypoints.xls", id 5), through the
// archive dispatcher and the single waypoint store.
//
// Two kinds of road:
//   - two-step roads between the card archive and the workbook: each function
//     posts one request and returns at once; the outcome arrives as the
//     completion status given to the caller's callback (on the dispatcher's
//     worker), and the caller then calls the second step. Should a post be
//     refused, the callback is told ARCHIVE_STATUS_FAILED at once, so a
//     completion always follows, and the refusal is returned. A second step
//     first waits (a few seconds at most) for the worker to have returned
//     from the first step's completion call;
//   - synchronous roads: each request is posted and waited for (until the
//     dispatcher is idle again), stopping at the first status other than the
//     expected one; they return whether every step succeeded.
// Every road but the second steps first prepares the system
// (PrepareConversion): the first time, it gives the store the storage that
// keeps nothing and registers the desktop text archive as id 4; every time,
// it empties the store.
//
// What a conversion writes is never left half-done: a card archive or a
// desktop text archive is written under a temporary name in the target's
// folder and moved into place only when every step has succeeded; a card
// that is replaced is kept as "<card>.bak" (an older backup is replaced). A
// failed step leaves the target and its backup as they were and removes the
// temporary file. FinishExcelToCard reports ARCHIVE_STATUS_DONE only once the
// new card is in place. The workbook writer saves "waypoints.xls" through a
// temporary file of its own. A road whose load fails posts no save.
//
// Threads: every function is called on one thread at a time (the
// user-interface thread), and one road at a time: the roads share the
// dispatcher's single request slot and the single store. The synchronous
// roads block the calling thread until their last step has completed.
#ifndef WIQ_CONVERSION_DRIVER_H
#define WIQ_CONVERSION_DRIVER_H

#include "IWaypointArchive.h"
#include "IWaypointArchiveCallback.h"
#include "WiqResult.h"

class CWaypointArchive;

// What the driver needs of the rest of the system: the program gives it the
// process-wide store, dispatcher and archives at start-up; tests give it
// systems of their own. Without a system every road fails.
class IConversionSystem {
 public:
  virtual ~IConversionSystem() = default;
  virtual CWaypointArchive* GetDispatcher() = 0;
  // The desktop text archive, registered as INTERFACE_ZPT on the first
  // preparation.
  virtual IWaypointArchive* GetTextArchive() = 0;
  // Gives the store the storage that keeps nothing.
  virtual void BindStoreStorage() = 0;
  virtual void ClearStore() = 0;
  virtual void SetCardFilename(const char* pFilename) = 0;
  virtual void SetTextFilename(const char* pFilename) = 0;
};

// The system the driver works on (not owned; null: none). Also forgets the
// preparation, so the next road prepares the given system afresh.
void SetConversionSystem(IConversionSystem* pSystem);

void PrepareConversion();

// Card archive to workbook.
WIQRESULT StartCardToExcel(const char* pCardFile, IWaypointArchiveCallback* pCallback);
WIQRESULT FinishCardToExcel(IWaypointArchiveCallback* pCallback);
// Workbook to card archive: the caller gives the workbook archive the
// workbook's name and report lists beforehand.
WIQRESULT StartExcelToCard(IWaypointArchiveCallback* pCallback);
WIQRESULT FinishExcelToCard(const char* pCardFile, IWaypointArchiveCallback* pCallback);

// Synchronous roads.
bool ConvertCardToZPT(const char* pCardFile, const char* pZptFile);
bool ConvertZPTToCard(const char* pZptFile, const char* pCardFile);
// Card archive to workbook and back in one call; the workbook archive reads
// the workbook it was last given.
bool ConvertCardToExcelSync(const char* pCardFile);
bool ConvertExcelToCardSync(const char* pCardFile);

#endif
