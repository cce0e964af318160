#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "FsyncProbe.h"
#include "TempConfigHome.h"
#include "UserSettings.h"

namespace {

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (dirent* e = readdir(dir)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(dir);
  return names;
}

TEST(UserSettingsPathTest, FollowsXdgConfigHomeThenHome) {
  CTempConfigHome home;
  std::string path;
  ASSERT_TRUE(CUserSettings::GetDefaultPath(&path));
  EXPECT_EQ(home.SettingsFile(), path);

  const struct {
    const char* xdg;  // null: unset
    std::string expected;
  } cases[] = {
      {nullptr, home.Root() + "/home/.config/Kelmora/KeltideNavigator.ini"},
      {"", home.Root() + "/home/.config/Kelmora/KeltideNavigator.ini"},
      {"relative/dir", home.Root() + "/home/.config/Kelmora/KeltideNavigator.ini"},
      {"/some/where/", "/some/where/Kelmora/KeltideNavigator.ini"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xdg ? c.xdg : "(unset)");
    if (c.xdg)
      setenv("XDG_CONFIG_HOME", c.xdg, 1);
    else
      unsetenv("XDG_CONFIG_HOME");
    ASSERT_TRUE(CUserSettings::GetDefaultPath(&path));
    EXPECT_EQ(c.expected, path);
  }
}

TEST(UserSettingsTest, ValuesRoundTripAndKeysIgnoreCase) {
  CTempConfigHome home;
  CUserSettings settings;
  std::string value;
  EXPECT_EQ(E_WIQ_SETTING_NOT_FOUND, settings.GetValue("WiqGUID", &value));
  EXPECT_TRUE(FilesIn(home.ConfigHome()).empty()) << "a read must not create anything";

  ASSERT_EQ(S_WIQ_OK, settings.SetU32("WiqGUID", 42));
  ASSERT_EQ(S_WIQ_OK, settings.SetValue("Password", "  two words  "));
  uint32_t n = 0;
  ASSERT_EQ(S_WIQ_OK, settings.GetU32("wiqguid", &n));
  EXPECT_EQ(42u, n);
  ASSERT_EQ(S_WIQ_OK, settings.SetU32("WIQGUID", 43));  // replaces, does not add
  ASSERT_EQ(S_WIQ_OK, settings.GetValue("Password", &value));
  EXPECT_EQ("  two words  ", value);  // read back exactly as set
  EXPECT_EQ("WiqGUID=43\nPassword=  two words  \n", home.ReadSettings());

  ASSERT_EQ(S_WIQ_OK, settings.RemoveValue("password"));
  EXPECT_EQ(E_WIQ_SETTING_NOT_FOUND, settings.GetValue("Password", &value));
  EXPECT_EQ(S_WIQ_OK, settings.RemoveValue("Password"));
  EXPECT_EQ("WiqGUID=43\n", home.ReadSettings());

  // A hand-written CRLF file reads the same.
  home.WriteSettings("Password=secret\r\nWiqGUID = 9\r\n");
  ASSERT_EQ(S_WIQ_OK, settings.GetValue("Password", &value));
  EXPECT_EQ("secret", value);
  ASSERT_EQ(S_WIQ_OK, settings.GetU32("WiqGUID", &n));
  EXPECT_EQ(9u, n);
}

TEST(UserSettingsTest, FilesAreForTheUserAloneAndNoTemporaryIsLeft) {
  CTempConfigHome home;
  CUserSettings settings;
  ASSERT_EQ(S_WIQ_OK, settings.SetU32("WiqGUID", 1));
  ASSERT_EQ(S_WIQ_OK, settings.SetU32("WiqGUID", 2));
  struct stat st;
  ASSERT_EQ(0, stat(home.SettingsFile().c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  ASSERT_EQ(0, stat((home.ConfigHome() + "/Kelmora").c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 0777);
  std::vector<std::string> files = FilesIn(home.ConfigHome() + "/Kelmora");
  std::sort(files.begin(), files.end());
  EXPECT_EQ((std::vector<std::string>{"KeltideNavigator.ini", "KeltideNavigator.ini.lock"}), files);
}

TEST(UserSettingsTest, OtherLinesAreKeptAsTheyStand) {
  CTempConfigHome home;
  home.WriteSettings("# my notes\n[Section]\n Other = x \nno equals sign\nWiqGUID = 7\n");
  CUserSettings settings;
  uint32_t n = 0;
  ASSERT_EQ(S_WIQ_OK, settings.GetU32("WiqGUID", &n));
  EXPECT_EQ(7u, n);
  ASSERT_EQ(S_WIQ_OK, settings.SetU32("WiqGUID", 8));
  EXPECT_EQ("# my notes\n[Section]\n Other = x \nno equals sign\nWiqGUID=8\n", home.ReadSettings());
}

TEST(UserSettingsTest, BadKeysAndValuesAreRefused) {
  CTempConfigHome home;
  CUserSettings settings;
  const char* const badKeys[] = {"", "a=b", "a\nb", " lead", "trail ", "#comment", "[section]"};
  for (const char* key : badKeys) {
    SCOPED_TRACE(key);
    std::string value;
    EXPECT_EQ(E_WIQ_INVALIDARG, settings.SetValue(key, "v"));
    EXPECT_EQ(E_WIQ_INVALIDARG, settings.GetValue(key, &value));
  }
  EXPECT_EQ(E_WIQ_INVALIDARG, settings.SetValue(nullptr, "v"));
  EXPECT_EQ(E_WIQ_INVALIDARG, settings.SetValue("Key", "line\nbreak"));
  EXPECT_EQ(E_WIQ_INVALIDARG, settings.UpdateValue("Key", [](std::string* v, bool) {
    *v = "a\rb";
    return S_WIQ_OK;
  }));
  EXPECT_TRUE(home.ReadSettings().empty());
}

TEST(UserSettingsTest, NumbersAreParsedStrictly) {
  const struct {
    const char* text;
    bool ok;
    uint32_t value;
  } cases[] = {{"0", true, 0},
               {"4294967295", true, 0xFFFFFFFFu},
               {"4294967296", false, 0},
               {"", false, 0},
               {"12a", false, 0},
               {"-1", false, 0},
               {"0x10", false, 0},
               {"00000000001", false, 0},
               {"131071", true, 0x1FFFF},
               {" 7 ", true, 7},
               {"1 2", false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    uint32_t v = 99;
    EXPECT_EQ(c.ok, CUserSettings::ParseU32(c.text, &v));
    if (c.ok) {
      EXPECT_EQ(c.value, v);
    }
  }
}

// A replaced settings file is reported as stored only once its folder is
// synced, so that a power cut cannot bring the old file back.
TEST(UserSettingsTest, AStoredValueHasItsFolderSynced) {
  CTempConfigHome home;
  CUserSettings settings;
  FSYNC_PROBE::Reset();
  ASSERT_EQ(S_WIQ_OK, settings.SetU32("WiqGUID", 7));
  const std::string folder = home.ConfigHome() + "/Kelmora";
  EXPECT_TRUE(FSYNC_PROBE::WasSynced(folder));
  FSYNC_PROBE::FailFolderSyncs(true);
  EXPECT_EQ(E_WIQ_SETTING_STORAGE, settings.SetU32("WiqGUID", 8));
  FSYNC_PROBE::Reset();
}

TEST(UserSettingsTest, FailedUpdateWritesNothing) {
  CTempConfigHome home;
  home.WriteSettings("WiqGUID=5\n");
  CUserSettings settings;
  bool bCalledWithFound = false;
  EXPECT_EQ(E_WIQ_FAIL, settings.UpdateValue("WiqGUID", [&](std::string* v, bool bFound) {
    bCalledWithFound = bFound && *v == "5";
    *v = "6";
    return E_WIQ_FAIL;
  }));
  EXPECT_TRUE(bCalledWithFound);
  EXPECT_EQ("WiqGUID=5\n", home.ReadSettings());
}

TEST(UserSettingsTest, UnusableFolderIsReportedAndNothingIsWritten) {
  CTempConfigHome home;
  // The configuration folder is a plain file: nothing can be created in it
  // (also not by root, who ignores permissions).
  std::ofstream(home.ConfigHome()) << "not a folder";
  CUserSettings settings;
  std::string value;
  EXPECT_EQ(E_WIQ_SETTING_STORAGE, settings.SetValue("WiqGUID", "1"));
  EXPECT_NE(S_WIQ_OK, settings.GetValue("WiqGUID", &value));

  CUserSettings elsewhere(home.Root() + "/no/such/folder/file.ini");
  EXPECT_EQ(E_WIQ_SETTING_NOT_FOUND, elsewhere.GetValue("WiqGUID", &value));
}

TEST(UserSettingsTest, OversizedFileIsNotRead) {
  CTempConfigHome home;
  home.WriteSettings(std::string(2 * 1024 * 1024, 'x') + "\nWiqGUID=3\n");
  CUserSettings settings;
  std::string value;
  EXPECT_EQ(E_WIQ_SETTING_STORAGE, settings.GetValue("WiqGUID", &value));
  EXPECT_EQ(E_WIQ_SETTING_STORAGE, settings.SetValue("WiqGUID", "4"));
}

}  // namespace
