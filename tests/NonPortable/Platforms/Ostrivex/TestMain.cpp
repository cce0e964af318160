// The end-to-end tests use the real store, which builds the desktop's
// identity generator, whose counter lives in the user's settings: they keep
// those in a folder of their own, never the real home folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

int main(int argc, char** argv) {
  char folder[] = "/tmp/wiq_app_tests.XXXXXX";
  const bool bHaveFolder = mkdtemp(folder) != nullptr;
  if (bHaveFolder) {
    setenv("XDG_CONFIG_HOME", folder, 1);
    setenv("HOME", folder, 1);
  }
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::error_code ignored;
  if (bHaveFolder) std::filesystem::remove_all(folder, ignored);
  return result;
}
