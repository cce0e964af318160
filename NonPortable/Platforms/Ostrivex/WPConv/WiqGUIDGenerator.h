// CWiqGUIDGenerator: the source of new identities on the desktop. Identities
// made here are (0xFFFF, 0xFFFE, counter high word, counter low word); the
// counter is the user's setting "WiqGUID" (CUserSettings), the value the next
// identity takes, 1 when it is absent. Each NewGUID takes the counter and
// stores it plus one in a single locked read-modify-write, so processes
// running at once never share a value, and the counter goes on across runs.
//
// A missing or unreadable value counts as 1 and is repaired by the
// write-back. When the counter cannot be stored (no configuration folder, a
// read-only folder, a lock that cannot be taken), NewGUID still gives an
// identity that this process has not given before, continuing after the
// highest counter it has seen, and says once on stderr that identities are
// not persisted. A counter file that falls behind what this process has
// handed out is never allowed to make it repeat one.
//
// NewGUID is serialised by the generator's mutex; any task may call it.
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

class CWiqGUIDGenerator : public IWiqGUIDGenerator {
 public:
  // A generator over the user's default settings file.
  CWiqGUIDGenerator();
  // A generator over the given settings file.
  explicit CWiqGUIDGenerator(const std::string& settingsPath);
  ~CWiqGUIDGenerator() override;
  CWiqGUIDGenerator(const CWiqGUIDGenerator&) = delete;
  CWiqGUIDGenerator& operator=(const CWiqGUIDGenerator&) = delete;

  // Gives a new identity; never fails.
  void NewGUID(WiqGUID& out) override;

  // Whether this process has already said that identities are not persisted
  // (it says so once, whichever generator found it out first).
  static bool HasWarnedNotPersisted();

 private:
  uint32_t NextCounter();

  WiqGUID m_Unused;  // kept zero
  OSS_MUTEX_T m_Mutex;
  CUserSettings m_Settings;
  bool m_bHaveNext = false;  // m_nNext is known
  uint32_t m_nNext = 0;      // after the highest counter this generator has seen
};

// GetWiqGUIDGenerator (IWiqGUIDGenerator.h) gives the single generator, a
// CWiqGUIDGenerator over the user's default settings, built on first use.

#endif
