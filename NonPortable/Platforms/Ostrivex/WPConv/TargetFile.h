// CTargetFile: a file that a conversion writes, replaced only when the whole
// conversion has succeeded.
//
// Begin picks a temporary name in the target's folder (".<name>.XXXXXX",
// hidden, on the same file system so the final move is a rename); the
// conversion writes the temporary file, and Commit moves it into place:
//   - the identity counter is synced first (IWiqGUIDGenerator::Sync), so that
//     identities the file holds are never handed out again;
//   - the new file is flushed to disk and takes the permissions of the file it
//     replaces (a new target keeps those it was created with);
//   - with a backup, an existing target is kept as "<target>.bak" (an older
//     backup is replaced); without one, the target is replaced at once. The
//     target keeps its name throughout, so that a crash at any moment leaves
//     it whole, old or new: the backup is a second name of the old file (a
//     hard link, or a copy with its permissions where the file system has no
//     hard links) moved over "<target>.bak" before the new file is moved
//     over the target;
//   - the folder is flushed, so the moves survive a crash.
// When any move fails, Commit puts back what it moved: the target and its
// backup are as they were, and the temporary file is gone. Discard (and the
// destructor, unless committed) removes the temporary file. A target that is
// a symbolic link is replaced where the link points.
//
// Results: S_WIQ_OK; E_WIQ_INVALIDARG for an empty target or a target that is
// a folder; E_WIQ_FLASH_NO_FILE when no temporary file can be made in the
// folder; E_WIQ_FLASH_WRITE when the new file cannot be flushed or moved.
// Not thread-safe: one thread at a time (the conversion driver hands it from
// the user-interface thread to the archive worker through the dispatcher).
#ifndef WIQ_TARGET_FILE_H
#define WIQ_TARGET_FILE_H

#include <string>

#include "WiqResult.h"

class CTargetFile {
 public:
  // bKeepBackup: keep a replaced target as "<target>.bak".
  CTargetFile(const std::string& target, bool bKeepBackup);
  ~CTargetFile();
  CTargetFile(const CTargetFile&) = delete;
  CTargetFile& operator=(const CTargetFile&) = delete;

  // Makes the temporary name. bCreateEmpty: the temporary file is created
  // empty (for writers that append); otherwise the name is left free (for
  // writers that create their file and refuse an existing one).
  WIQRESULT Begin(bool bCreateEmpty);
  const std::string& GetTemporaryPath() const { return m_Temporary; }
  const std::string& GetTargetPath() const { return m_Target; }
  std::string GetBackupPath() const { return m_Target + ".bak"; }

  WIQRESULT Commit();
  void Discard();

  // The rename and link that Commit uses; tests replace them to make a step
  // fail or to look between steps.
  typedef int (*RENAME_T)(const char* pFrom, const char* pTo);
  static RENAME_T s_pRename;
  typedef int (*LINK_T)(const char* pFrom, const char* pTo);
  static LINK_T s_pLink;

 private:
  // A second name in the folder for the file at path: a hard link, or a
  // copy flushed to disk where there are none; "" on failure (nothing left).
  std::string KeepBeside(const std::string& path) const;

  std::string m_Target;  // the link's destination when the target is a link
  std::string m_Folder;
  std::string m_Temporary;  // empty: none
  bool m_bKeepBackup;
};

#endif
