// A probe on fsync for the tests of code that must make a new or replaced
// file durable: linked into a test executable, it stands in for the C
// library's fsync, notes every folder synced (by its real path) and every
// file synced (by device and inode, so a file renamed since is still known)
// and, when told, makes folder syncs fail with EIO. File syncs are passed on
// as they are. Thread-safe.
#ifndef WIQ_TESTS_FSYNC_PROBE_H
#define WIQ_TESTS_FSYNC_PROBE_H

#include <string>
#include <vector>

namespace FSYNC_PROBE {

// Forgets the folders noted so far and lets folder syncs succeed again.
void Reset();
// The folders synced since the last Reset, in order.
std::vector<std::string> SyncedFolders();
// True when the folder (any path naming it) was synced since the last Reset.
bool WasSynced(const std::string& folder);
// True when the file that now bears this name was synced since the last
// Reset, whatever name it had then.
bool WasFileSynced(const std::string& file);
// From now on every folder sync fails (EIO), or succeeds again.
void FailFolderSyncs(bool bFail);

}  // namespace FSYNC_PROBE

#endif
