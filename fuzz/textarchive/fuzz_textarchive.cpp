// Reads arbitrary text as a desktop text archive. The archive loads it into
// an in-memory store, saves what it loaded and loads that again: every
// waypoint must come back. The ini reader's answers,
// for the sections and keys that the archive asks for and for names taken
// from the text itself, are checked against a plain line-by-line reading of
// the lookup rules, so that its header index can never answer differently
// from the rules; the number conversions are checked against the run-time
// library's in the "C" locale. Any crash, leak, overrun or difference is a
// find.
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FakeStore.h"
#include "IniReader.h"
#include "TextNumbers.h"
#include "WaypointGUIDSource.h"
#include "ZPTWaypointArchive.h"

namespace {

char Fold(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }

bool SameFolded(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

// The lines of the text, each without its LF and the CR before it.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    const size_t next = end == std::string::npos ? text.size() : end + 1;
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    pos = next;
  }
  return lines;
}

// The lookup rules, read straight off the lines.
std::string Reference(const std::vector<std::string>& lines, const std::string& section,
                      const std::string& key, const std::string& def) {
  if (section.empty()) return def;
  size_t i = 0;
  for (; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (l.size() >= section.size() + 2 && l[0] == '[' &&
        SameFolded(l.data() + 1, section.data(), section.size()) && l[section.size() + 1] == ']')
      break;
  }
  if (i == lines.size()) return def;
  for (++i; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (!l.empty() && l[0] == '[') return def;
    const size_t eq = l.find('=');
    if (eq != std::string::npos && eq == key.size() && SameFolded(l.data(), key.data(), eq))
      return l.substr(eq + 1);
  }
  return def;
}

void Check(bool bOk) {
  if (!bOk) __builtin_trap();
}

void CheckNumbers(const std::string& value) {
  const std::string text(value.c_str());  // strtod stops at a NUL, so must we
  const double expected = std::strtod(text.c_str(), nullptr);
  const double got = TEXT_NUMBERS::ParseDouble(text);
  Check(std::isnan(expected) ? std::isnan(got) : expected == got);
  long n = std::strtol(text.c_str(), nullptr, 10);
  n = n > 2147483647L ? 2147483647L : (n < -2147483647L - 1 ? -2147483647L - 1 : n);
  Check(TEXT_NUMBERS::ParseInt(text) == (int)n);
}

std::string g_Path;
std::string g_SavedPath;
uint16_t g_nGUID = 0;

void NextGUID(WiqGUID& g) { g = WiqGUID(0xFFFF, 0xFFFE, 0, ++g_nGUID); }

// Loads the file into a fresh store, saves it all and loads the saved file.
void CheckArchive() {
  g_nGUID = 0;
  CFakeStore store;
  CZPTWaypointArchive archive(&store, &store, &store);
  archive.SetFilename(g_Path.c_str());
  archive.LoadAllWaypoints(INTERFACE_ZPT, nullptr, nullptr);
  archive.LoadAllRoutes(INTERFACE_ZPT, nullptr, nullptr);
  std::remove(g_SavedPath.c_str());
  archive.SetFilename(g_SavedPath.c_str());
  Check(archive.SaveAllWaypoints(INTERFACE_ZPT, nullptr) == S_WIQ_OK);
  Check(archive.SaveAllRoutes(INTERFACE_ZPT, nullptr) == S_WIQ_OK);
  CFakeStore again;
  CZPTWaypointArchive reader(&again, &again, &again);
  reader.SetFilename(g_SavedPath.c_str());
  reader.LoadAllWaypoints(INTERFACE_ZPT, nullptr, nullptr);
  reader.LoadAllRoutes(INTERFACE_ZPT, nullptr, nullptr);
  Check(again.m_Waypoints.size() == store.m_Waypoints.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (g_Path.empty()) {
    char pattern[] = "/tmp/fuzz-textarchive-XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd < 0) return 0;
    close(fd);
    g_Path = pattern;
    g_SavedPath = g_Path + ".saved.zpt";
    SetWaypointNewGUIDFunction(&NextGUID);
  }
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::FILE* pFile = std::fopen(g_Path.c_str(), "wb");
  if (pFile == nullptr) return 0;
  std::fwrite(text.data(), 1, text.size(), pFile);
  std::fclose(pFile);

  const std::vector<std::string> lines = Lines(text);
  std::vector<std::string> sections;
  std::vector<std::string> keys = {"Name",    "Loc",  "Lat", "Long", "Notes", "Depth",
                                   "SeaTemp", "Time", "Mk0", "Mk1",  ""};
  for (int n = 0; n < 4; ++n) {
    sections.push_back("Wp" + std::to_string(n));
    sections.push_back("Rt" + std::to_string(n));
  }
  // Names and keys from the text itself, so that odd ones are asked too.
  for (size_t i = 0; i < lines.size() && sections.size() < 40; ++i) {
    const std::string& l = lines[i];
    if (l.size() > 1 && l[0] == '[') {
      const size_t close = l.find(']', 1);
      sections.push_back(l.substr(1, close == std::string::npos ? std::string::npos : close - 1));
      if (close != std::string::npos && l.find(']', close + 1) != std::string::npos)
        sections.push_back(l.substr(1, l.rfind(']') - 1));
    } else if (l.find('=') != std::string::npos && keys.size() < 40) {
      keys.push_back(l.substr(0, l.find('=')));
    }
  }

  CIniReader reader(g_Path);
  Check(reader.IsOpen());
  // The same lookups twice, so that the remembered section is used as well.
  for (int pass = 0; pass < 2; ++pass)
    for (const std::string& section : sections)
      for (const std::string& key : keys) {
        std::string value;
        const int n = reader.GetString(section, key, "<none>", &value);
        Check(n == (int)value.size());
        Check(value == Reference(lines, section, key, "<none>"));
        if (pass == 0) CheckNumbers(value);
      }
  CheckArchive();
  return 0;
}
