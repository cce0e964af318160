#include "CCfAccessController.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "CFileCf.h"
#include "CScheduledFileCf.h"
#include "CfCardPath.h"
#include "UserSettings.h"
#include "WiqAssert.h"

const char* const CF_EMULATION_SETTING = "CfEmulationFolder";

namespace {

const char* const kDefaultFolder = "/Kelmora/CfEmulation";

// Closes a descriptor when it goes out of scope.
class CFd {
 public:
  explicit CFd(int fd) : m_fd(fd) {}
  ~CFd() {
    if (m_fd >= 0) close(m_fd);
  }
  CFd(const CFd&) = delete;
  CFd& operator=(const CFd&) = delete;
  int Get() const { return m_fd; }
  int Release() {
    int fd = m_fd;
    m_fd = -1;
    return fd;
  }

 private:
  int m_fd;
};

std::string TrimSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool GetHomeFolder(std::string* pHome) {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') {
    *pHome = home;
    return true;
  }
  struct passwd pw;
  struct passwd* pResult = nullptr;
  std::vector<char> buffer(16384);
  if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &pResult) == 0 &&
      pResult != nullptr && pw.pw_dir != nullptr && pw.pw_dir[0] == '/') {
    *pHome = pw.pw_dir;
    return true;
  }
  return false;
}

// Creates the folder and its missing parents for the user alone.
bool MakeFolders(const std::string& folder) {
  for (size_t pos = 1; pos <= folder.size(); ++pos) {
    if (pos == folder.size() || folder[pos] == '/') {
      std::string part = folder.substr(0, pos);
      if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
  }
  struct stat st;
  return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

uint8_t AttributesOf(const struct stat& st, const char* pName) {
  uint8_t nAttributes = S_ISDIR(st.st_mode) ? CF_ATTR_DIRECTORY : CF_ATTR_ARCHIVE;
  if ((st.st_mode & S_IWUSR) == 0) nAttributes |= CF_ATTR_READ_ONLY;
  if (pName[0] == '.') nAttributes |= CF_ATTR_HIDDEN;
  return nAttributes;
}

std::string FolderOrWarn() {
  std::string folder;
  WIQRESULT r = GetCfEmulationFolder(&folder);
  if (r == S_WIQ_OK) return folder;
  if (r == E_WIQ_INVALIDARG)
    std::fprintf(stderr,
                 "The emulated Compact Flash card is not available: the setting %s is not an "
                 "absolute path.\n",
                 CF_EMULATION_SETTING);
  else
    std::fprintf(stderr,
                 "The emulated Compact Flash card is not available: the settings file cannot be "
                 "read, or no home folder is known.\n");
  return std::string();
}

}  // namespace

WIQRESULT GetCfEmulationFolder(std::string* pFolder) {
  if (pFolder == nullptr) return E_WIQ_INVALIDARG;
  std::string value;
  WIQRESULT r = CUserSettings().GetValue(CF_EMULATION_SETTING, &value);
  if (r == S_WIQ_OK && !value.empty()) {
    if (value[0] != '/') return E_WIQ_INVALIDARG;
    *pFolder = TrimSlashes(value);
    return S_WIQ_OK;
  }
  if (r != S_WIQ_OK && r != E_WIQ_SETTING_NOT_FOUND) return r;
  std::string base;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else {
    std::string home;
    if (!GetHomeFolder(&home)) return E_WIQ_SETTING_STORAGE;
    home = TrimSlashes(home);
    base = (home == "/" ? std::string() : home) + "/.local/share";
  }
  base = TrimSlashes(base);
  *pFolder = (base == "/" ? std::string() : base) + kDefaultFolder;
  return S_WIQ_OK;
}

CCfAccessController::CCfAccessController(const std::string& sEmulationFolder, unsigned nCard) {
  if (sEmulationFolder.empty() || sEmulationFolder[0] != '/') return;
  std::string folder = TrimSlashes(sEmulationFolder);
  if (folder == "/") folder.clear();
  folder += "/Card" + std::to_string(nCard);
  // A card that cannot be made refuses every operation (OpenCard fails).
  (void)MakeFolders(folder);
  m_CfEmulationDir = folder + "/";
}

CCfAccessController::~CCfAccessController() {}

int CCfAccessController::OpenCard() const {
  if (m_CfEmulationDir.empty()) return -1;
  return open(m_CfEmulationDir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

bool CCfAccessController::ListDirectory(const char* pPath, CCfDirectoryList* pList) {
  if (pList == nullptr) return false;
  pList->Clear();
  std::vector<std::string> parts;
  if (!CfMapCardName(pPath, &parts)) return false;
  CFd card(OpenCard());
  if (card.Get() < 0) return false;
  const std::string folder = CfJoinParts(parts, parts.size());
  CFd dirFd(CfOpenBeneath(card.Get(), folder, O_RDONLY | O_DIRECTORY, 0));
  if (dirFd.Get() < 0) return false;
  DIR* pDir = fdopendir(dirFd.Get());
  if (pDir == nullptr) return false;
  dirFd.Release();  // the stream owns it now
  bool bOk = true;
  for (;;) {
    errno = 0;
    struct dirent* pEntry = readdir(pDir);
    if (pEntry == nullptr) {
      bOk = errno == 0;
      break;
    }
    const char* pName = pEntry->d_name;
    if (std::strcmp(pName, ".") == 0 || std::strcmp(pName, "..") == 0) continue;
    CF_DIR_ENTRY_T entry = {};
    // The first 12 characters; entry.Name[12] stays NUL.
    std::memcpy(entry.Name, pName, strnlen(pName, CF_DIR_NAME_LENGTH));
    struct stat st;
    if (fstatat(dirfd(pDir), pName, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISLNK(st.st_mode)) {
        // What the link leads to, and nothing about a target outside.
        CFd target(CfOpenBeneath(card.Get(), folder + "/" + pName, O_PATH, 0));
        if (target.Get() >= 0 && fstat(target.Get(), &st) == 0)
          entry.Attributes = AttributesOf(st, pName);
      } else {
        entry.Attributes = AttributesOf(st, pName);
      }
    }
    pList->Append(entry);
  }
  closedir(pDir);
  if (!bOk) pList->Clear();
  return bOk;
}

int CCfAccessController::OpenCardFile(const char* pFileName, bool bWrite) const {
  std::vector<std::string> parts;
  if (!CfMapCardName(pFileName, &parts) || parts.empty()) return -1;
  CFd card(OpenCard());
  if (card.Get() < 0) return -1;
  // Not blocking, so that a FIFO or a device does not hang the open; only a
  // plain file is kept.
  const int nFlags = (bWrite ? O_RDWR | O_CREAT : O_RDONLY) | O_NONBLOCK | O_NOCTTY;
  CFd file(CfOpenBeneath(card.Get(), CfJoinParts(parts, parts.size()), nFlags, 0666));
  if (file.Get() < 0) return -1;
  struct stat st;
  if (fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  // The file is this caller's alone while it is open: a second open through
  // the card fails until the first is closed. A folder whose file system
  // has no such locks (some network ones refuse them on files open for
  // reading) is used without them.
  if (flock(file.Get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return -1;
  int nStatus = fcntl(file.Get(), F_GETFL);
  if (nStatus < 0 || fcntl(file.Get(), F_SETFL, nStatus & ~O_NONBLOCK) != 0) return -1;
  return file.Release();
}

bool CCfAccessController::OpenFile(const char* pFileName, CCfFileHolder* pHolder, bool bWrite) {
  if (pHolder == nullptr) return false;
  int fd = OpenCardFile(pFileName, bWrite);
  if (fd < 0) return false;
  CFileCf* pFileObject = new (std::nothrow) CFileCf(fd);
  WIQ_ASSERT(pFileObject != 0);
  if (pFileObject == nullptr) {
    close(fd);
    return false;
  }
  pHolder->SetFile(pFileObject);
  return true;
}

bool CCfAccessController::OpenScheduledFile(const char* pFileName,
                                            CCfScheduledFileHolder* pHolder) {
  if (pHolder == nullptr) return false;
  int fd = OpenCardFile(pFileName, false);
  if (fd < 0) return false;
  CScheduledFileCf* pFileObject = new (std::nothrow) CScheduledFileCf(fd);
  WIQ_ASSERT(pFileObject != 0);
  if (pFileObject == nullptr) {
    close(fd);
    return false;
  }
  pHolder->SetFile(pFileObject);
  return true;
}

bool CCfAccessController::Reserved4(const void*, const void*) {
  WIQ_ASSERT(0);
  return false;
}

bool CCfAccessController::MakeDirectory(const char* pName) {
  std::vector<std::string> parts;
  if (!CfMapCardName(pName, &parts) || parts.empty()) return false;
  CFd card(OpenCard());
  if (card.Get() < 0) return false;
  CFd parent(
      CfOpenBeneath(card.Get(), CfJoinParts(parts, parts.size() - 1), O_PATH | O_DIRECTORY, 0));
  if (parent.Get() < 0) return false;
  return mkdirat(parent.Get(), parts.back().c_str(), 0777) == 0;
}

bool CCfAccessController::GetFileSize(const char* pName, uint32_t* pSize) {
  if (pSize == nullptr) return false;
  std::vector<std::string> parts;
  if (!CfMapCardName(pName, &parts) || parts.empty()) return false;
  CFd card(OpenCard());
  if (card.Get() < 0) return false;
  CFd file(CfOpenBeneath(card.Get(), CfJoinParts(parts, parts.size()), O_PATH, 0));
  struct stat st;
  if (file.Get() < 0 || fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      (uint64_t)st.st_size > 0xFFFFFFFFull)
    return false;
  *pSize = (uint32_t)st.st_size;
  return true;
}

void CCfAccessController::SetCallback(ICfAccessCallback* pInterface) {
  WIQ_ASSERT(pInterface != 0);
  m_pCallback.store(pInterface);
}

CCfAccessController* GetCfAccessController() {
  static CCfAccessController controller(FolderOrWarn(), 1);
  return &controller;
}
