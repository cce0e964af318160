// Names can never reach outside the card: "..", host paths, drive letters
// and symbolic links that lead out are refused by every operation, and
// nothing is read, created or listed outside. Run with the kernel's
// RESOLVE_BENEATH and with the walk used where the kernel lacks it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>

#include "CfCardFixture.h"
#include "CfCardPath.h"

namespace {

class CfCardTraversal : public CfCardTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    CfCardTest::SetUp();
    CfUseKernelBeneath(GetParam());
    fs::create_directories(m_Card / "wp");
    WriteHost(m_Card / "f.dat", "inside");
    const fs::path outside = m_Root / "outside";
    Link("../../outside", m_Card / "out");
    Link(outside, m_Card / "abs");
    Link("../../outside/secret", m_Card / "secretlink");
    Link(outside / "secret", m_Card / "abssecret");
    Link("../../outside/new.dat", m_Card / "dangling");
    Link("../..", m_Card / "wp" / "up");
    Link("wp", m_Card / "inside");
    Link("../f.dat", m_Card / "wp" / "insidefile");
    // An absolute target counts as leading out, even one inside the card.
    Link(m_Card / "f.dat", m_Card / "wp" / "absinside");
  }
  void TearDown() override {
    CfUseKernelBeneath(true);
    CfCardTest::TearDown();
  }
  static void Link(const fs::path& target, const fs::path& link) {
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0) << link;
  }
  std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename());
    return names;
  }
};

TEST_P(CfCardTraversal, NamesThatLeadOutAreRefused) {
  const std::string hostSecret = (m_Root / "outside" / "secret").string();
  const std::string hostFolder = (m_Root / "outside").string();
  const std::string names[] = {
      "..",
      "..\\..\\outside\\secret",
      "\\..\\..\\outside\\secret",
      "wp\\..\\..\\..\\outside\\secret",
      "../../outside/secret",
      "wp\\..\\f.dat",  // stays inside, but ".." is never taken
      hostSecret,       // a host path
      hostFolder,
      "C:\\outside\\secret",  // drive letters, and streams
      "C:secret",
      "\\\\C:\\x",
      "c:/x",
      "f.dat:stream",
      "out\\secret",  // symbolic links that lead out
      "\\out",
      "abs\\secret",
      "abs",
      "secretlink",
      "abssecret",
      "dangling",
      "wp\\up",
      "wp\\up\\Card1\\f.dat",
      "wp\\absinside",
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    CCfFileHolder holder;
    CCfScheduledFileHolder sholder;
    CCfDirectoryList list;
    uint32_t size = 0;
    EXPECT_FALSE(m_pCard->OpenFile(name.c_str(), &holder, false));
    EXPECT_FALSE(m_pCard->OpenFile(name.c_str(), &holder, true));
    EXPECT_FALSE(m_pCard->OpenScheduledFile(name.c_str(), &sholder));
    EXPECT_FALSE(m_pCard->GetFileSize(name.c_str(), &size));
    EXPECT_FALSE(m_pCard->ListDirectory(name.c_str(), &list));
    EXPECT_EQ(list.GetCount(), 0u);
    EXPECT_FALSE(m_pCard->MakeDirectory(name.c_str()));
    EXPECT_FALSE(m_pCard->MakeDirectory((name + "\\made").c_str()));
    EXPECT_EQ(holder.GetFile(), nullptr);
  }
  // Nothing was made or changed outside the card, nor beside it.
  EXPECT_EQ(Names(m_Root / "outside"), std::set<std::string>{"secret"});
  EXPECT_EQ(ReadHost(m_Root / "outside" / "secret"), "secret");
  EXPECT_EQ(Names(m_Root / "emu"), std::set<std::string>{"Card1"});
  EXPECT_FALSE(fs::exists(m_Card / "made"));
  EXPECT_FALSE(fs::exists(m_Card / "wp" / "made"));
}

TEST_P(CfCardTraversal, LinksThatStayInsideAreFollowedByTheKernelOnly) {
  WriteHost(m_Card / "wp" / "a.dat", "abc");
  CCfFileHolder holder;
  uint32_t size = 0;
  const bool bKernel = GetParam();
  EXPECT_EQ(m_pCard->OpenFile("inside\\a.dat", &holder, false), bKernel);
  EXPECT_EQ(m_pCard->OpenFile("wp\\insidefile", &holder, true), bKernel);
  EXPECT_EQ(m_pCard->GetFileSize("inside\\a.dat", &size), bKernel);
  CCfDirectoryList list;
  EXPECT_EQ(m_pCard->ListDirectory("inside", &list), bKernel);
  // Plain names work either way.
  EXPECT_TRUE(m_pCard->OpenFile("wp\\a.dat", &holder, false));
  EXPECT_TRUE(m_pCard->MakeDirectory("wp\\sub"));
}

// A listing names the links but tells nothing about what lies outside.
TEST_P(CfCardTraversal, ListingShowsLinksOutWithoutAttributes) {
  CCfDirectoryList list;
  ASSERT_TRUE(m_pCard->ListDirectory("", &list));
  std::map<std::string, uint8_t> got;
  CF_DIR_ENTRY_T e;
  for (WIQRESULT r = list.GetFirst(&e); r == S_WIQ_OK; r = list.GetNext(&e))
    got[e.Name] = e.Attributes;
  const uint8_t inside = GetParam() ? CF_ATTR_DIRECTORY : 0;
  std::map<std::string, uint8_t> expected = {
      {"wp", CF_ATTR_DIRECTORY}, {"f.dat", CF_ATTR_ARCHIVE}, {"out", 0},      {"abs", 0},
      {"secretlink", 0},         {"abssecret", 0},           {"dangling", 0}, {"inside", inside},
  };
  EXPECT_EQ(got, expected);
}

INSTANTIATE_TEST_SUITE_P(Resolution, CfCardTraversal, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Kernel" : "Walk";
                         });

TEST(CfCardNames, MapCardName) {
  struct CASE_T {
    const char* pName;
    bool bOk;
    const char* pJoined;
  } cases[] = {
      {"", true, "."},
      {"\\", true, "."},
      {"\\\\wp\\a.dat", true, "wp/a.dat"},
      {"wp/a.dat", true, "wp/a.dat"},
      {"wp\\\\.\\a.dat\\", true, "wp/a.dat"},
      {"...", true, "..."},  // only ".." itself means the parent
      {"a..b", true, "a..b"},
      {"..", false, ""},
      {"a\\..", false, ""},
      {"a/../b", false, ""},
      {"/etc/passwd", false, ""},
      {"C:\\x", false, ""},
      {"x:", false, ""},
      {"a\\b:c", false, ""},
  };
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(c.pName);
    std::vector<std::string> parts{"stale"};
    ASSERT_EQ(CfMapCardName(c.pName, &parts), c.bOk);
    if (c.bOk) {
      EXPECT_EQ(CfJoinParts(parts, parts.size()), c.pJoined);
    }
  }
  std::vector<std::string> parts;
  EXPECT_FALSE(CfMapCardName(nullptr, &parts));
}

}  // namespace
