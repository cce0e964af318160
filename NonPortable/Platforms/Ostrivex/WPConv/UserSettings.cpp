#include "UserSettings.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const char* const kVendorFolder = "Kelmora";
const char* const kSettingsFile = "KeltideNavigator.ini";
// A settings file is a few lines; anything far larger is not ours.
const size_t kMaxSettingsBytes = 1024 * 1024;

struct LINE_T {
  std::string text;  // the line as read, without its line break
  std::string key;   // empty when the line holds no setting
  std::string value;
};

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

bool SameKey(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = (char)(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = (char)(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool ValidKey(const char* pKey) {
  if (pKey == nullptr || *pKey == '\0') return false;
  for (const char* p = pKey; *p; ++p) {
    if (*p == '=' || *p == '\n' || *p == '\r') return false;
  }
  return Trim(pKey) == pKey && pKey[0] != '#' && pKey[0] != ';' && pKey[0] != '[';
}

bool ValidValue(const std::string& value) {
  return value.find_first_of("\r\n") == std::string::npos;
}

std::vector<LINE_T> ParseLines(const std::string& content) {
  std::vector<LINE_T> lines;
  size_t pos = 0;
  while (pos < content.size()) {
    size_t end = content.find('\n', pos);
    if (end == std::string::npos) end = content.size();
    LINE_T line;
    line.text = content.substr(pos, end - pos);
    std::string t = Trim(line.text);
    size_t eq = t.find('=');
    if (!t.empty() && t[0] != '#' && t[0] != ';' && t[0] != '[' && eq != std::string::npos &&
        eq > 0) {
      line.key = Trim(t.substr(0, eq));
      // The value is kept exactly as written after the '=' (less the CR of
      // a CRLF line), so that any text set reads back unchanged.
      size_t rawEq = line.text.find('=');
      line.value = line.text.substr(rawEq + 1);
      if (!line.value.empty() && line.value.back() == '\r') line.value.pop_back();
    }
    lines.push_back(line);
    pos = end + 1;
  }
  return lines;
}

LINE_T* FindLine(std::vector<LINE_T>& lines, const char* pKey) {
  for (LINE_T& line : lines) {
    if (!line.key.empty() && SameKey(line.key, pKey)) return &line;
  }
  return nullptr;
}

// Reads the whole file. E_WIQ_SETTING_NOT_FOUND when it does not exist.
WIQRESULT ReadFile(const std::string& path, std::string* pContent) {
  pContent->clear();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? E_WIQ_SETTING_NOT_FOUND : E_WIQ_SETTING_STORAGE;
  char buffer[4096];
  WIQRESULT result = S_WIQ_OK;
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n < 0) {
      if (errno == EINTR) continue;
      result = E_WIQ_SETTING_STORAGE;
      break;
    }
    if (n == 0) break;
    if (pContent->size() + (size_t)n > kMaxSettingsBytes) {
      result = E_WIQ_SETTING_STORAGE;
      break;
    }
    pContent->append(buffer, (size_t)n);
  }
  close(fd);
  return result;
}

bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += (size_t)n;
  }
  return true;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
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

// Writes content to a temporary file beside path, flushes it, renames it
// over path and syncs the folder. A failure before the rename leaves path as
// it was; a folder that cannot be synced after it is reported too.
WIQRESULT ReplaceFile(const std::string& path, const std::string& content) {
  std::string temp = path + ".XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) return E_WIQ_SETTING_STORAGE;
  bool ok = WriteAll(fd, content) && fsync(fd) == 0;
  if (close(fd) != 0) ok = false;
  if (ok && rename(name.data(), path.c_str()) != 0) ok = false;
  if (!ok) {
    unlink(name.data());
    return E_WIQ_SETTING_STORAGE;
  }
  // The rename is durable only once the folder is synced: until then a
  // power cut may bring the old file back, so the update is not reported
  // as stored.
  int dir = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return E_WIQ_SETTING_STORAGE;
  ok = fsync(dir) == 0;
  if (close(dir) != 0) ok = false;
  return ok ? S_WIQ_OK : E_WIQ_SETTING_STORAGE;
}

std::string JoinLines(const std::vector<LINE_T>& lines) {
  std::string out;
  for (const LINE_T& line : lines) {
    out += line.text;
    out += '\n';
  }
  return out;
}

// Runs edit on the lines of the settings file under the exclusive lock and,
// when it reports a change, replaces the file with the edited lines. A
// missing file edits as empty.
typedef std::function<WIQRESULT(std::vector<LINE_T>* pLines, bool* pChanged)> EDIT_T;
WIQRESULT EditLocked(const std::string& path, const EDIT_T& edit) {
  if (!MakeFolders(FolderOf(path))) return E_WIQ_SETTING_STORAGE;
  std::string lockPath = path + ".lock";
  int lockFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lockFd < 0) return E_WIQ_SETTING_STORAGE;
  while (flock(lockFd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      close(lockFd);
      return E_WIQ_SETTING_STORAGE;
    }
  }
  std::string content;
  WIQRESULT result = ReadFile(path, &content);
  if (result == S_WIQ_OK || result == E_WIQ_SETTING_NOT_FOUND) {
    std::vector<LINE_T> lines = ParseLines(content);
    bool bChanged = false;
    result = edit(&lines, &bChanged);
    if (result == S_WIQ_OK && bChanged) result = ReplaceFile(path, JoinLines(lines));
  }
  // Closing the lock file releases the lock.
  close(lockFd);
  return result;
}

}  // namespace

CUserSettings::CUserSettings() {}

CUserSettings::CUserSettings(const std::string& path) : m_Path(path) {}

bool CUserSettings::GetDefaultPath(std::string* pPath) {
  std::string base;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    std::string homeDir;
    if (home != nullptr && home[0] == '/') {
      homeDir = home;
    } else {
      struct passwd pw;
      struct passwd* pResult = nullptr;
      std::vector<char> buffer(16384);
      if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &pResult) == 0 &&
          pResult != nullptr && pw.pw_dir != nullptr && pw.pw_dir[0] == '/')
        homeDir = pw.pw_dir;
    }
    if (homeDir.empty()) return false;
    base = homeDir + "/.config";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  *pPath = base + "/" + kVendorFolder + "/" + kSettingsFile;
  return true;
}

bool CUserSettings::GetPath(std::string* pPath) const {
  if (!m_Path.empty()) {
    *pPath = m_Path;
    return true;
  }
  return GetDefaultPath(pPath);
}

WIQRESULT CUserSettings::GetValue(const char* pKey, std::string* pValue) const {
  if (!ValidKey(pKey) || pValue == nullptr) return E_WIQ_INVALIDARG;
  std::string path;
  if (!GetPath(&path)) return E_WIQ_SETTING_STORAGE;
  std::string content;
  WIQRESULT result = ReadFile(path, &content);
  if (result != S_WIQ_OK) return result;
  std::vector<LINE_T> lines = ParseLines(content);
  LINE_T* pLine = FindLine(lines, pKey);
  if (pLine == nullptr) return E_WIQ_SETTING_NOT_FOUND;
  *pValue = pLine->value;
  return S_WIQ_OK;
}

WIQRESULT CUserSettings::UpdateValue(const char* pKey, const UPDATE_T& update) {
  if (!ValidKey(pKey) || !update) return E_WIQ_INVALIDARG;
  std::string path;
  if (!GetPath(&path)) return E_WIQ_SETTING_STORAGE;
  return EditLocked(path, [pKey, &update](std::vector<LINE_T>* pLines, bool* pChanged) {
    LINE_T* pLine = FindLine(*pLines, pKey);
    std::string value = pLine != nullptr ? pLine->value : std::string();
    WIQRESULT result = update(&value, pLine != nullptr);
    if (result != S_WIQ_OK) return result;
    if (!ValidValue(value)) return E_WIQ_INVALIDARG;
    if (pLine == nullptr) {
      pLines->push_back(LINE_T());
      pLine = &pLines->back();
      pLine->key = pKey;
    }
    pLine->value = value;
    pLine->text = pLine->key + "=" + value;
    *pChanged = true;
    return S_WIQ_OK;
  });
}

WIQRESULT CUserSettings::SetValue(const char* pKey, const std::string& value) {
  if (!ValidValue(value)) return E_WIQ_INVALIDARG;
  return UpdateValue(pKey, [&value](std::string* pValue, bool) {
    *pValue = value;
    return S_WIQ_OK;
  });
}

WIQRESULT CUserSettings::RemoveValue(const char* pKey) {
  if (!ValidKey(pKey)) return E_WIQ_INVALIDARG;
  std::string path;
  if (!GetPath(&path)) return E_WIQ_SETTING_STORAGE;
  std::string probe;
  WIQRESULT found = GetValue(pKey, &probe);
  if (found == E_WIQ_SETTING_NOT_FOUND) return S_WIQ_OK;  // nothing to remove, nothing created
  if (found != S_WIQ_OK) return found;
  return EditLocked(path, [pKey](std::vector<LINE_T>* pLines, bool* pChanged) {
    std::vector<LINE_T> kept;
    for (const LINE_T& line : *pLines) {
      if (line.key.empty() || !SameKey(line.key, pKey)) kept.push_back(line);
    }
    *pChanged = kept.size() != pLines->size();
    pLines->swap(kept);
    return S_WIQ_OK;
  });
}

bool CUserSettings::ParseU32(const std::string& raw, uint32_t* pValue) {
  std::string text = Trim(raw);  // "Key = 7" as a person may write it
  if (text.empty() || text.size() > 10) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (uint64_t)(c - '0');
  }
  if (v > 0xFFFFFFFFull) return false;
  *pValue = (uint32_t)v;
  return true;
}

WIQRESULT CUserSettings::GetU32(const char* pKey, uint32_t* pValue) const {
  if (pValue == nullptr) return E_WIQ_INVALIDARG;
  std::string text;
  WIQRESULT result = GetValue(pKey, &text);
  if (result != S_WIQ_OK) return result;
  return ParseU32(text, pValue) ? S_WIQ_OK : E_WIQ_FAIL;
}

WIQRESULT CUserSettings::SetU32(const char* pKey, uint32_t nValue) {
  return SetValue(pKey, std::to_string(nValue));
}
