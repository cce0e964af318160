// Helpers of the desktop text archive tests: a temporary folder for files,
// whole-file reads and writes, and a scope that sets a locale with a decimal
// comma for the process.
#ifndef WIQ_TESTS_TEXT_ARCHIVE_TEST_UTIL_H
#define WIQ_TESTS_TEXT_ARCHIVE_TEST_UTIL_H

#include <stdlib.h>

#include <clocale>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

class CTempFolder {
 public:
  CTempFolder() {
    char pattern[] = "/tmp/wiq-zpt-XXXXXX";
    const char* dir = mkdtemp(pattern);
    m_Path = dir != nullptr ? dir : "/tmp/wiq-zpt-failed";
  }
  ~CTempFolder() {
    const std::string cmd = "rm -rf '" + m_Path + "'";
    if (std::system(cmd.c_str()) != 0)
      std::fprintf(stderr, "could not remove %s\n", m_Path.c_str());
  }
  CTempFolder(const CTempFolder&) = delete;
  CTempFolder& operator=(const CTempFolder&) = delete;

  const std::string& Path() const { return m_Path; }
  std::string File(const std::string& name) const { return m_Path + "/" + name; }

 private:
  std::string m_Path;
};

inline void WriteWholeFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Sets a locale whose decimal separator is a comma for LC_ALL while it lives;
// Active() says whether one was found.
class CDecimalCommaLocale {
 public:
  CDecimalCommaLocale() {
    const char* pOld = std::setlocale(LC_ALL, nullptr);
    m_Old = pOld != nullptr ? pOld : "C";
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"}) {
      if (std::setlocale(LC_ALL, name) != nullptr) {
        m_bActive = std::localeconv()->decimal_point[0] == ',';
        if (m_bActive) break;
      }
    }
    if (!m_bActive) std::setlocale(LC_ALL, m_Old.c_str());
  }
  ~CDecimalCommaLocale() { std::setlocale(LC_ALL, m_Old.c_str()); }
  CDecimalCommaLocale(const CDecimalCommaLocale&) = delete;
  CDecimalCommaLocale& operator=(const CDecimalCommaLocale&) = delete;
  bool Active() const { return m_bActive; }

 private:
  std::string m_Old;
  bool m_bActive = false;
};

#endif
