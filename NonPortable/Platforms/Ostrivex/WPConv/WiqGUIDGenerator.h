// CWiqGUIDGenerator: the source of new identities on the desktop. Identities
// made here are (0xFFFF, 0xFFFE, counter high word, counter low word); the
// counter is the value the next identity takes, 1 when it was never stored.
//
// Where the counter lives: a small counter record beside the user's settings
// file ("<settings>.counter", COUNTER_RECORD_SUFFIX), which every process of
// the user maps and updates in place with one atomic step per identity, so
// the stored value is always the one the next identity takes, another
// process sees it at once, and processes and tasks running at once never
// share a value. A NewGUID makes no system call once the record is mapped.
//
// The record lives in the page cache only; what survives a crash or power
// cut is the setting "WiqGUID" of the settings file (CUserSettings), which
// Sync brings up to the record's value with the settings file's own locked,
// flushed replacement. Sync is called before a file that may hold new
// identities is reported saved, and at exit (the destructor), so after a
// restart the counter is never below an identity that a saved file holds.
// Identities handed out after the last Sync are in no saved file; a crash
// may let a later run hand them out again, which harms nothing.
//
// The first use of a settings file, under the settings lock: a missing or
// foreign record is made from "WiqGUID" (a settings file of an older version
// carries on where it stood); a "WiqGUID" that differs from what the record
// last wrote or read there was set by someone else and is taken as it is. A
// Sync takes a "WiqGUID" that someone set ahead of the record while the
// program ran. A missing or unreadable value counts as 1 and is repaired by
// the next Sync.
//
// When the counter cannot be stored (no configuration folder, a read-only
// folder, a lock that cannot be taken), NewGUID still gives an identity that
// this process has not given before, continuing after the highest counter it
// has seen, and says once on stderr that identities are not persisted. A
// counter that falls behind what this process has handed out is never
// allowed to make it repeat one.
//
// The settings location is looked up on every call, so a changed
// $XDG_CONFIG_HOME takes effect at once (the record of the old file is
// synced first). NewGUID and Sync are serialised by the generator's mutex;
// any task may call them.
#ifndef WIQ_WIQGUID_GENERATOR_H
#define WIQ_WIQGUID_GENERATOR_H

#include <cstdint>
#include <string>

#include "IWiqGUIDGenerator.h"
#include "OSS.h"
#include "UserSettings.h"
#include "WiqGUID.h"

// Name of the counter in the user's settings.
constexpr const char* WIQGUID_COUNTER_KEY = "WiqGUID";
// The counter record is the settings file's name followed by this.
constexpr const char* COUNTER_RECORD_SUFFIX = ".counter";

class CWiqGUIDGenerator : public IWiqGUIDGenerator {
 public:
  // A generator over the user's default settings file.
  CWiqGUIDGenerator();
  // A generator over the given settings file.
  explicit CWiqGUIDGenerator(const std::string& settingsPath);
  // Syncs the counter.
  ~CWiqGUIDGenerator() override;
  CWiqGUIDGenerator(const CWiqGUIDGenerator&) = delete;
  CWiqGUIDGenerator& operator=(const CWiqGUIDGenerator&) = delete;

  // Gives a new identity; never fails.
  void NewGUID(WiqGUID& out) override;
  // Stores the counter durably in "WiqGUID". S_WIQ_OK (also when nothing was
  // handed out since the last Sync); E_WIQ_SETTING_STORAGE when the counter
  // cannot be stored.
  WIQRESULT Sync() override;

  // The counter that the next identity of the given settings file takes, as
  // every process sees it: the record's value, else "WiqGUID"; false when
  // neither holds one.
  static bool GetStoredCounter(const std::string& settingsPath, uint32_t* pValue);

  // Whether this process has already said that identities are not persisted
  // (it says so once, whichever generator found it out first).
  static bool HasWarnedNotPersisted();

  struct COUNTER_RECORD_T;

 private:
  uint32_t NextCounter();
  uint32_t NextUnmapped();
  // Maps the record of the current settings file; false when it cannot.
  bool MapRecord();
  void UnmapRecord();
  WIQRESULT SyncMapped();

  WiqGUID m_Unused;  // kept zero
  OSS_MUTEX_T m_Mutex;
  CUserSettings m_Settings;
  bool m_bHaveNext = false;  // m_nNext is known
  uint32_t m_nNext = 0;      // after the highest counter this generator has seen
  std::string m_MappedPath;  // the settings file whose record is mapped
  int m_nRecordFd = -1;
  COUNTER_RECORD_T* m_pRecord = nullptr;
  bool m_bUnstored = false;  // the last identity made without a record was not stored
};

// GetWiqGUIDGenerator (IWiqGUIDGenerator.h) gives the single generator, a
// CWiqGUIDGenerator over the user's default settings, built on first use and
// synced and destroyed at process exit.

#endif
