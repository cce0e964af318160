// Test helper for the emulated card: a fresh temporary folder holding the
// emulation folder, with HOME, XDG_CONFIG_HOME and XDG_DATA_HOME pointed
// into it for the fixture's lifetime, so that no test reaches the real home
// folder; and a folder "outside" next to the card that traversal attempts
// aim at.
#ifndef WIQ_TEST_CF_CARD_FIXTURE_H
#define WIQ_TEST_CF_CARD_FIXTURE_H

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "CCfAccessController.h"

namespace fs = std::filesystem;

class CfCardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "wiq_cf.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_Root = pattern;
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
      const char* v = getenv(name);
      m_Saved.push_back({name, v != nullptr, v != nullptr ? v : ""});
    }
    setenv("HOME", (m_Root / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (m_Root / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (m_Root / "data").c_str(), 1);
    fs::create_directories(m_Root / "outside");
    WriteHost(m_Root / "outside" / "secret", "secret");
    m_pCard.reset(new CCfAccessController((m_Root / "emu").string(), 1));
    m_Card = m_Root / "emu" / "Card1";
  }
  void TearDown() override {
    m_pCard.reset();
    for (const SAVED_T& s : m_Saved) {
      if (s.bHad)
        setenv(s.name, s.value.c_str(), 1);
      else
        unsetenv(s.name);
    }
    std::error_code ec;
    fs::permissions(m_Root, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(m_Root, ec);
  }

  static void WriteHost(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string ReadHost(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Bytes 0, 1, 2, ... (mod 251, so that a wrong offset shows).
  static std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = (char)(i % 251);
    return s;
  }

  struct SAVED_T {
    const char* name;
    bool bHad;
    std::string value;
  };
  fs::path m_Root;  // the temporary folder
  fs::path m_Card;  // the card's host folder, m_Root/emu/Card1
  std::unique_ptr<CCfAccessController> m_pCard;
  std::vector<SAVED_T> m_Saved;
};

#endif
