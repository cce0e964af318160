// The card archive's tests make identities through the desktop's generator,
// whose counter lives in the user's settings: the tests keep those in a
// folder of their own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

int main(int argc, char** argv) {
  char folder[] = "/tmp/wiq_archive_tests.XXXXXX";
  const bool bHaveFolder = mkdtemp(folder) != nullptr;
  if (bHaveFolder) setenv("XDG_CONFIG_HOME", folder, 1);
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::error_code ignored;
  if (bHaveFolder) std::filesystem::remove_all(folder, ignored);
  return result;
}
