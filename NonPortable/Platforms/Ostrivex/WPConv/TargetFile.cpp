#include "TargetFile.h"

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

}  // namespace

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

  // Target -> backup, then new -> target. An older backup is first moved
  // aside (over a placeholder of a unique name), so that it can be put back
  // should a later move fail.
  const std::string backup = GetBackupPath();
  std::string aside;
  if (Exists(backup)) {
    aside = MakeUniqueFile(m_Folder, NameOf(backup));
    if (aside.empty() || s_pRename(backup.c_str(), aside.c_str()) != 0) {
      if (!aside.empty()) ::unlink(aside.c_str());
      Discard();
      return E_WIQ_FLASH_WRITE;
    }
  }
  auto putBackBackup = [&]() {
    if (!aside.empty()) s_pRename(aside.c_str(), backup.c_str());
  };
  if (s_pRename(m_Target.c_str(), backup.c_str()) != 0) {
    putBackBackup();
    Discard();
    return E_WIQ_FLASH_WRITE;
  }
  if (s_pRename(m_Temporary.c_str(), m_Target.c_str()) != 0) {
    s_pRename(backup.c_str(), m_Target.c_str());
    putBackBackup();
    Discard();
    return E_WIQ_FLASH_WRITE;
  }
  m_Temporary.clear();
  if (!aside.empty()) ::unlink(aside.c_str());
  SyncPath(m_Folder, O_RDONLY | O_DIRECTORY);
  return S_WIQ_OK;
}
