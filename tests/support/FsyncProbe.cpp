#include "FsyncProbe.h"

#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

namespace {

std::mutex g_Mutex;
std::vector<std::string> g_Synced;
std::vector<std::pair<dev_t, ino_t>> g_SyncedFiles;
bool g_bFail = false;

std::string RealPath(const std::string& path) {
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) ? std::string(buf) : path;
}

}  // namespace

// Found before the C library's fsync by every call in the executable.
extern "C" int fsync(int fd) {
  typedef int (*FSYNC_T)(int);
  static FSYNC_T s_pReal = reinterpret_cast<FSYNC_T>(dlsym(RTLD_NEXT, "fsync"));
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    ssize_t n = readlink(link, target, sizeof target - 1);
    std::lock_guard<std::mutex> lock(g_Mutex);
    if (n > 0) g_Synced.push_back(std::string(target, (size_t)n));
    if (g_bFail) {
      errno = EIO;
      return -1;
    }
  } else if (fstat(fd, &st) == 0) {
    std::lock_guard<std::mutex> lock(g_Mutex);
    g_SyncedFiles.emplace_back(st.st_dev, st.st_ino);
  }
  return s_pReal ? s_pReal(fd) : 0;
}

namespace FSYNC_PROBE {

void Reset() {
  std::lock_guard<std::mutex> lock(g_Mutex);
  g_Synced.clear();
  g_SyncedFiles.clear();
  g_bFail = false;
}

std::vector<std::string> SyncedFolders() {
  std::lock_guard<std::mutex> lock(g_Mutex);
  return g_Synced;
}

bool WasSynced(const std::string& folder) {
  const std::string real = RealPath(folder);
  for (const std::string& s : SyncedFolders())
    if (s == real) return true;
  return false;
}

bool WasFileSynced(const std::string& file) {
  struct stat st;
  if (stat(file.c_str(), &st) != 0) return false;
  std::lock_guard<std::mutex> lock(g_Mutex);
  for (const auto& f : g_SyncedFiles)
    if (f.first == st.st_dev && f.second == st.st_ino) return true;
  return false;
}

void FailFolderSyncs(bool bFail) {
  std::lock_guard<std::mutex> lock(g_Mutex);
  g_bFail = bFail;
}

}  // namespace FSYNC_PROBE
