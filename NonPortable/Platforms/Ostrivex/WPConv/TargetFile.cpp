#include "TargetFile.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <vector>

#include "IWiqGUIDGenerator.h"

namespace {

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Makes a new, empty file with a unique name in the folder, made from the
// given name; "" on failure.
std::string MakeUniqueFile(const std::string& folder, const std::string& name) {
  // A long name is cut so that the temporary name stays within the file
  // system's limit on a name (255 bytes).
  std::string pattern = folder + "/." + name.substr(0, 200) + ".XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  int fd = ::mkstemp(buf.data());
  if (fd < 0) return "";
  ::close(fd);
  return std::string(buf.data());
}

// The process's file-creation mask, read without changing it.
mode_t CurrentUmask() {
  mode_t mask = 022;
  if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f) != nullptr) {
      unsigned int value;
      if (std::sscanf(line, "Umask: %o", &value) == 1) {
        mask = (mode_t)value;
        break;
      }
    }
    std::fclose(f);
  }
  return mask;
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool SyncPath(const std::string& path, int nFlags) {
  int fd = ::open(path.c_str(), nFlags | O_CLOEXEC);
  if (fd < 0) return false;
  bool bOk = ::fsync(fd) == 0;
  ::close(fd);
  return bOk;
}

// Errors by which link() says the file system has no hard links (FAT, some
// network and fuse file systems) or no more for this file.
bool MeansNoHardLinks(int nError) {
  return nError == EXDEV || nError == EPERM || nError == ENOTSUP || nError == EOPNOTSUPP ||
         nError == EMLINK;
}

// Copies the file at from, whose status is st, into the open, empty file fd
// and flushes it to disk; the copy takes the file's permissions once it is
// whole (until then it is its owner's alone, as mkstemp made it).
bool CopyInto(const std::string& from, const struct stat& st, int fd) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  bool bOk = true;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      bOk = n == 0;
      break;
    }
    for (ssize_t done = 0; bOk && done < n;) {
      ssize_t w = ::write(fd, buffer + done, (size_t)(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) bOk = false;
      done += w > 0 ? w : 0;
    }
    if (!bOk) break;
  }
  ::close(in);
  return bOk && ::fchmod(fd, st.st_mode & 07777) == 0 && ::fsync(fd) == 0;
}

}  // namespace

CTargetFile::LINK_T CTargetFile::s_pLink = &::link;

std::string CTargetFile::KeepBeside(const std::string& path) const {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return "";
  for (int attempt = 0; attempt < 100; ++attempt) {
    // A fresh name of our own: made by mkstemp, then freed for the link.
    std::string name = MakeUniqueFile(m_Folder, NameOf(path));
    if (name.empty()) return "";
    if (::unlink(name.c_str()) != 0) return "";
    if (s_pLink(path.c_str(), name.c_str()) == 0) return name;
    const int nError = errno;
    if (nError == EEXIST) continue;  // taken meanwhile: another name
    if (!MeansNoHardLinks(nError)) return "";
    // No hard links here: the file is copied instead.
    name = MakeUniqueFile(m_Folder, NameOf(path));
    if (name.empty()) return "";
    int fd = ::open(name.c_str(), O_WRONLY | O_CLOEXEC);
    bool bOk = fd >= 0 && CopyInto(path, st, fd);
    if (fd >= 0 && ::close(fd) != 0) bOk = false;
    if (bOk) return name;
    ::unlink(name.c_str());
    return "";
  }
  return "";
}

CTargetFile::RENAME_T CTargetFile::s_pRename = &::rename;

CTargetFile::CTargetFile(const std::string& target, bool bKeepBackup)
    : m_Target(target), m_bKeepBackup(bKeepBackup) {
  // A link is followed, so that the file it names is the one replaced.
  char resolved[PATH_MAX];
  struct stat st;
  if (!target.empty() && ::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode) &&
      ::realpath(target.c_str(), resolved) != nullptr) {
    m_Target = resolved;
  }
  m_Folder = FolderOf(m_Target);
}

CTargetFile::~CTargetFile() { Discard(); }

WIQRESULT CTargetFile::Begin(bool bCreateEmpty) {
  Discard();
  struct stat st;
  if (m_Target.empty() || NameOf(m_Target).empty() ||
      (::stat(m_Target.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
    return E_WIQ_INVALIDARG;
  }
  std::string path = MakeUniqueFile(m_Folder, NameOf(m_Target));
  if (path.empty()) return E_WIQ_FLASH_NO_FILE;
  if (bCreateEmpty) {
    // mkstemp makes the file for its owner alone; a new target gets the
    // permissions any new file of the user gets.
    ::chmod(path.c_str(), 0666 & ~CurrentUmask());
  } else if (::unlink(path.c_str()) != 0) {
    return E_WIQ_FLASH_NO_FILE;
  }
  m_Temporary = path;
  return S_WIQ_OK;
}

void CTargetFile::Discard() {
  if (m_Temporary.empty()) return;
  ::unlink(m_Temporary.c_str());
  m_Temporary.clear();
}

WIQRESULT CTargetFile::Commit() {
  if (m_Temporary.empty() || !Exists(m_Temporary)) {
    Discard();
    return E_WIQ_FLASH_WRITE;
  }
  // The file may hold identities made for it: the counter is stored past
  // them before the file is in place, so that no later run makes them again.
  // A counter that cannot be stored at all has been reported already.
  GetWiqGUIDGenerator()->Sync();
  if (!SyncPath(m_Temporary, O_RDONLY)) {
    Discard();
    return E_WIQ_FLASH_WRITE;
  }
  struct stat st;
  bool bTargetExists = ::stat(m_Target.c_str(), &st) == 0;
  if (bTargetExists) ::chmod(m_Temporary.c_str(), st.st_mode & 07777);

  if (!bTargetExists || !m_bKeepBackup) {
    // rename replaces the target in one step: it is either the old or the new
    // file, never neither.
    if (s_pRename(m_Temporary.c_str(), m_Target.c_str()) != 0) {
      Discard();
      return E_WIQ_FLASH_WRITE;
    }
    m_Temporary.clear();
    SyncPath(m_Folder, O_RDONLY | O_DIRECTORY);
    return S_WIQ_OK;
  }

  // The target keeps its name throughout: a second name of the old file (a
  // hard link, or a copy where there are none) replaces the backup, and only
  // then does the new file replace the target. An older backup keeps a name
  // of its own until the end, so that it can be put back should a move fail.
  const std::string backup = GetBackupPath();
  std::string older;
  if (Exists(backup)) {
    older = KeepBeside(backup);
    if (older.empty()) {
      Discard();
      return E_WIQ_FLASH_WRITE;
    }
  }
  const std::string old = KeepBeside(m_Target);
  if (old.empty() || s_pRename(old.c_str(), backup.c_str()) != 0) {
    if (!old.empty()) ::unlink(old.c_str());
    if (!older.empty()) ::unlink(older.c_str());
    Discard();
    return E_WIQ_FLASH_WRITE;
  }
  // A backup that already was the target's file (a commit cut short after
  // this step) makes the rename do nothing; the extra name then goes.
  ::unlink(old.c_str());
  if (s_pRename(m_Temporary.c_str(), m_Target.c_str()) != 0) {
    // The backup as it was: the older one back under its name, or none.
    // Should the older one not go back, it keeps its own name rather than
    // be lost (a rename between two names of one file leaves both).
    if (older.empty())
      ::unlink(backup.c_str());
    else if (s_pRename(older.c_str(), backup.c_str()) == 0)
      ::unlink(older.c_str());
    Discard();
    return E_WIQ_FLASH_WRITE;
  }
  m_Temporary.clear();
  if (!older.empty()) ::unlink(older.c_str());
  SyncPath(m_Folder, O_RDONLY | O_DIRECTORY);
  return S_WIQ_OK;
}
