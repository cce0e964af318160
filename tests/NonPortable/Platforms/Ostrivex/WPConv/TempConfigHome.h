// A temporary configuration folder: XDG_CONFIG_HOME (and HOME) point into a
// fresh temporary directory for the lifetime of the object, so that tests
// never touch the real home folder.
#ifndef WIQ_TEST_TEMP_CONFIG_HOME_H
#define WIQ_TEST_TEMP_CONFIG_HOME_H

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

class CTempConfigHome {
 public:
  CTempConfigHome() {
    char pattern[] = "/tmp/wiq-settings-XXXXXX";
    const char* dir = mkdtemp(pattern);
    m_Root = dir != nullptr ? dir : "/tmp/wiq-settings-failed";
    Save("XDG_CONFIG_HOME", &m_OldXdg, &m_bHadXdg);
    Save("HOME", &m_OldHome, &m_bHadHome);
    setenv("XDG_CONFIG_HOME", ConfigHome().c_str(), 1);
    setenv("HOME", (m_Root + "/home").c_str(), 1);
  }
  ~CTempConfigHome() {
    Restore("XDG_CONFIG_HOME", m_OldXdg, m_bHadXdg);
    Restore("HOME", m_OldHome, m_bHadHome);
    std::string cmd = "rm -rf '" + m_Root + "'";
    if (std::system(cmd.c_str()) != 0)
      std::fprintf(stderr, "could not remove %s\n", m_Root.c_str());
  }
  CTempConfigHome(const CTempConfigHome&) = delete;
  CTempConfigHome& operator=(const CTempConfigHome&) = delete;

  const std::string& Root() const { return m_Root; }
  std::string ConfigHome() const { return m_Root + "/config"; }
  std::string SettingsFile() const { return ConfigHome() + "/Kelmora/KeltideNavigator.ini"; }

  void WriteSettings(const std::string& content) const {
    mkdir(ConfigHome().c_str(), 0700);
    mkdir((ConfigHome() + "/Kelmora").c_str(), 0700);
    std::ofstream(SettingsFile(), std::ios::binary) << content;
  }
  std::string ReadSettings() const {
    std::ifstream in(SettingsFile(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

 private:
  static void Save(const char* name, std::string* pValue, bool* pHad) {
    const char* v = getenv(name);
    *pHad = v != nullptr;
    if (v) *pValue = v;
  }
  static void Restore(const char* name, const std::string& value, bool bHad) {
    if (bHad)
      setenv(name, value.c_str(), 1);
    else
      unsetenv(name);
  }
  std::string m_Root, m_OldXdg, m_OldHome;
  bool m_bHadXdg = false, m_bHadHome = false;
};

#endif
