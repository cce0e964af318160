// The start-up: the command-line switches, the AppID entries in the settings
// file, the order of start and stop, and the run without a display.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "AppRegistration.h"
#include "CommandLine.h"
#include "ConversionApp.h"
#include "TempConfigHome.h"

namespace {

TEST(CommandLineTest, FindOneOfReturnsThePlaceAfterTheToken) {
  const char* text = "ab/cd-ef";
  EXPECT_EQ(text + 3, FindOneOf(text, "-/"));
  EXPECT_EQ(text + 6, FindOneOf(text + 3, "-/"));
  EXPECT_EQ(nullptr, FindOneOf(text + 6, "-/"));
  EXPECT_EQ(nullptr, FindOneOf("", "-/"));
}

TEST(CommandLineTest, FindsTheRegistrationSwitchesAsTheScanDoes) {
  const struct {
    const char* line;
    REGISTRATION_SWITCH expected;
  } cases[] = {
      {"-RegServer", REGISTRATION_REGISTER},
      {"/regserver", REGISTRATION_REGISTER},
      {"file -REGSERVER", REGISTRATION_REGISTER},
      {"/UnregServer", REGISTRATION_UNREGISTER},
      {"-unregserver", REGISTRATION_UNREGISTER},
      // The text after the token is compared to the end of the line.
      {"/RegServer /x", REGISTRATION_NONE},
      {"/x /RegServer", REGISTRATION_REGISTER},
      {"/RegServer ", REGISTRATION_NONE},
      {"RegServer", REGISTRATION_NONE},
      {"--RegServer", REGISTRATION_REGISTER},  // the scan goes on after the first '-'
      {"/Embedding", REGISTRATION_NONE},
      {"", REGISTRATION_NONE},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, FindRegistrationSwitch(c.line)) << c.line;
}

TEST(CommandLineTest, TheProgramPathIsNotScanned) {
  char path[] = "/opt/wp-conv/RegServer";
  char* argv1[] = {path};
  EXPECT_EQ("", JoinCommandLine(1, argv1));
  EXPECT_EQ(REGISTRATION_NONE, FindRegistrationSwitch(JoinCommandLine(1, argv1)));
  char a1[] = "/RegServer", a2[] = "/x";
  char* argv2[] = {path, a1, a2};
  EXPECT_EQ("/RegServer /x", JoinCommandLine(3, argv2));
}

TEST(CommandLineTest, FindsTheEmbeddingSwitches) {
  const struct {
    std::vector<std::string> args;
    bool expected;
  } cases[] = {
      {{"-Embedding"}, true},       {{"/embedding"}, true},
      {{"x", "-AUTOMATION"}, true}, {{"Embedding"}, false},
      {{"-Embeddingx"}, false},     {{"/Automation", "/x"}, true},
      {{"-RegServer"}, false},      {{}, false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    std::vector<char*> argv = {const_cast<char*>("wpconv")};
    for (std::string& a : args) argv.push_back(&a[0]);
    EXPECT_EQ(c.expected, HasEmbeddingSwitch((int)argv.size(), argv.data()));
  }
}

TEST(AppRegistrationTest, WritesAndRemovesTheTwoEntriesOnly) {
  CTempConfigHome home;
  home.WriteSettings("WiqGUID=77\n");
  CUserSettings settings;
  ASSERT_EQ(S_WIQ_OK, RegisterAppId(&settings));
  std::string value;
  ASSERT_EQ(S_WIQ_OK, settings.GetValue("AppID\\" WIQ_APP_ID, &value));
  EXPECT_EQ("Ostrivex", value);
  ASSERT_EQ(S_WIQ_OK, settings.GetValue("AppID\\Ostrivex.EXE\\AppID", &value));
  EXPECT_EQ(WIQ_APP_ID, value);
  EXPECT_EQ(S_WIQ_OK, RegisterAppId(&settings));  // again: still the two entries
  std::string text = home.ReadSettings();
  EXPECT_EQ(3, std::count(text.begin(), text.end(), '\n'));

  ASSERT_EQ(S_WIQ_OK, UnregisterAppId(&settings));
  EXPECT_EQ(E_WIQ_SETTING_NOT_FOUND, settings.GetValue("AppID\\" WIQ_APP_ID, &value));
  EXPECT_EQ(E_WIQ_SETTING_NOT_FOUND, settings.GetValue("AppID\\Ostrivex.EXE\\AppID", &value));
  EXPECT_EQ("WiqGUID=77\n", home.ReadSettings());
  EXPECT_EQ(S_WIQ_OK, UnregisterAppId(&settings));  // nothing left to remove
}

// Records the start-up's calls in order.
class CRecordingHost : public IConversionAppHost {
 public:
  std::vector<std::string> m_Calls;
  bool m_bDisplay = true;
  bool m_bServices = true;
  bool StartServices() override {
    m_Calls.push_back("start");
    return m_bServices;
  }
  void StopServices() override { m_Calls.push_back("stop"); }
  IConversionDriver* GetDriver() override { return nullptr; }
  bool OpenDisplay(std::string* pReason) override {
    m_Calls.push_back("display");
    *pReason = "DISPLAY is not set";
    return m_bDisplay;
  }
  void RunDialog(IConversionDriver*) override { m_Calls.push_back("dialog"); }
};

struct RUN_T {
  int nExit;
  std::string err;
};

RUN_T RunApp(CRecordingHost* pHost, std::vector<std::string> args) {
  std::vector<char*> argv = {const_cast<char*>("wpconv")};
  for (std::string& a : args) argv.push_back(&a[0]);
  std::FILE* pErr = std::tmpfile();
  CConversionApp app(pHost, pErr);
  RUN_T run;
  run.nExit = app.Run((int)argv.size(), argv.data());
  std::rewind(pErr);
  char buf[512];
  while (std::fgets(buf, sizeof buf, pErr) != nullptr) run.err += buf;
  std::fclose(pErr);
  return run;
}

TEST(ConversionAppTest, RunsTheDialogBetweenStartAndStop) {
  CRecordingHost host;
  RUN_T run = RunApp(&host, {});
  EXPECT_EQ(0, run.nExit);
  EXPECT_EQ((std::vector<std::string>{"start", "display", "dialog", "stop"}), host.m_Calls);
  EXPECT_EQ("", run.err);
}

TEST(ConversionAppTest, WithoutADisplaySaysSoInOneLine) {
  CRecordingHost host;
  host.m_bDisplay = false;
  RUN_T run = RunApp(&host, {"/RegServer", "/x"});  // not a switch: the dialog would run
  EXPECT_NE(0, run.nExit);
  EXPECT_EQ((std::vector<std::string>{"start", "display", "stop"}), host.m_Calls);
  EXPECT_EQ(1, std::count(run.err.begin(), run.err.end(), '\n'));
  EXPECT_NE(std::string::npos, run.err.find("no display")) << run.err;
}

TEST(ConversionAppTest, EmbeddingAndAutomationEndAtOnceWithSuccess) {
  for (const char* sw : {"-Embedding", "/automation"}) {
    CRecordingHost host;
    RUN_T run = RunApp(&host, {sw});
    EXPECT_EQ(0, run.nExit);
    EXPECT_EQ((std::vector<std::string>{"start", "stop"}), host.m_Calls);
  }
}

TEST(ConversionAppTest, RegistrationSwitchesWriteTheSettingsAndEnd) {
  CTempConfigHome home;
  CUserSettings settings;
  std::string value;
  {
    CRecordingHost host;
    RUN_T run = RunApp(&host, {"-regserver"});
    EXPECT_EQ(0, run.nExit);
    EXPECT_EQ((std::vector<std::string>{"start", "stop"}), host.m_Calls);
    EXPECT_EQ(S_WIQ_OK, settings.GetValue("AppID\\Ostrivex.EXE\\AppID", &value));
  }
  {
    CRecordingHost host;
    RUN_T run = RunApp(&host, {"/UnregServer"});
    EXPECT_EQ(0, run.nExit);
    EXPECT_EQ(E_WIQ_SETTING_NOT_FOUND, settings.GetValue("AppID\\Ostrivex.EXE\\AppID", &value));
  }
}

TEST(ConversionAppTest, AFailedRegistrationIsReported) {
  CTempConfigHome home;
  // A plain file where the settings folder must be.
  std::FILE* pBlock = std::fopen(home.ConfigHome().c_str(), "w");
  ASSERT_NE(nullptr, pBlock);
  std::fclose(pBlock);
  CRecordingHost host;
  RUN_T run = RunApp(&host, {"/RegServer"});
  EXPECT_NE(0, run.nExit);
  EXPECT_NE(std::string::npos, run.err.find("registration")) << run.err;
}

TEST(ConversionAppTest, ServicesThatCannotStartEndTheRun) {
  CRecordingHost host;
  host.m_bServices = false;
  RUN_T run = RunApp(&host, {});
  EXPECT_NE(0, run.nExit);
  EXPECT_EQ((std::vector<std::string>{"start", "stop"}), host.m_Calls);
}

}  // namespace
