#include "CfCardPath.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

namespace {

// Set by tests to use the walk even where openat2 works.
std::atomic<bool> g_bWalk{false};

int OpenAt2(int nDirFd, const char* pPath, int nFlags, mode_t mode) {
  struct open_how how = {};
  how.flags = (uint64_t)(unsigned)nFlags;
  how.mode = (nFlags & O_CREAT) != 0 ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  long r;
  do {
    r = syscall(SYS_openat2, nDirFd, pPath, &how, sizeof how);
  } while (r < 0 && errno == EINTR);
  return (int)r;
}

// Opens relative part by part, following no symbolic link at all.
int OpenWalking(int nCardFd, const std::string& relative, int nFlags, mode_t mode) {
  std::vector<std::string> parts;
  size_t pos = 0;
  while (pos <= relative.size()) {
    size_t slash = relative.find('/', pos);
    if (slash == std::string::npos) slash = relative.size();
    std::string part = relative.substr(pos, slash - pos);
    if (!part.empty() && part != ".") parts.push_back(part);
    pos = slash + 1;
  }
  if (parts.empty()) parts.push_back(".");
  int nDir = nCardFd;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    if (parts[i] == "..") {
      if (nDir != nCardFd) close(nDir);
      errno = EXDEV;
      return -1;
    }
    int nNext = openat(nDir, parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int nError = errno;
    if (nDir != nCardFd) close(nDir);
    if (nNext < 0) {
      errno = nError;
      return -1;
    }
    nDir = nNext;
  }
  int fd = -1;
  if (parts.back() == "..") {
    errno = EXDEV;
  } else {
    do {
      fd = openat(nDir, parts.back().c_str(), nFlags | O_NOFOLLOW, mode);
    } while (fd < 0 && errno == EINTR);
    // With O_PATH, O_NOFOLLOW opens a link itself instead of failing.
    struct stat st;
    if (fd >= 0 && (nFlags & O_PATH) != 0 && (fstat(fd, &st) != 0 || S_ISLNK(st.st_mode))) {
      close(fd);
      fd = -1;
      errno = ELOOP;
    }
  }
  int nError = errno;
  if (nDir != nCardFd) close(nDir);
  errno = nError;
  return fd;
}

// Whether the kernel offers openat2: a probe that cannot fail otherwise,
// since some sandboxes refuse unknown calls with EPERM rather than ENOSYS.
bool KernelHasOpenAt2() {
  static const bool bHas = [] {
    struct open_how how = {};
    how.flags = O_PATH | O_CLOEXEC;
    long fd = syscall(SYS_openat2, AT_FDCWD, "/", &how, sizeof how);
    if (fd < 0) return false;
    close((int)fd);
    return true;
  }();
  return bHas;
}

}  // namespace

bool CfMapCardName(const char* pName, std::vector<std::string>* pParts) {
  pParts->clear();
  if (pName == nullptr || pName[0] == '/') return false;
  std::string part;
  for (const char* p = pName;; ++p) {
    char c = *p;
    if (c == ':') return false;
    if (c == '\\' || c == '/' || c == '\0') {
      if (part == "..") return false;
      if (!part.empty() && part != ".") pParts->push_back(part);
      part.clear();
      if (c == '\0') break;
    } else {
      part += c;
    }
  }
  return true;
}

std::string CfJoinParts(const std::vector<std::string>& parts, size_t nCount) {
  if (nCount > parts.size()) nCount = parts.size();
  if (nCount == 0) return ".";
  std::string path = parts[0];
  for (size_t i = 1; i < nCount; ++i) path += "/" + parts[i];
  return path;
}

int CfOpenBeneath(int nCardFd, const std::string& relative, int nFlags, mode_t mode) {
  nFlags |= O_CLOEXEC;
  if (!g_bWalk.load(std::memory_order_relaxed) && KernelHasOpenAt2())
    return OpenAt2(nCardFd, relative.c_str(), nFlags, mode);
  return OpenWalking(nCardFd, relative, nFlags, mode);
}

void CfUseKernelBeneath(bool bKernel) { g_bWalk.store(!bKernel, std::memory_order_relaxed); }
