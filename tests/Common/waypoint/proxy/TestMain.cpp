// The stored items and the store hand out identities from the user's
// settings; the tests keep those in a folder of their own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "DataBase.h"

int main(int argc, char** argv) {
  char folder[] = "/tmp/wiq_proxy_tests.XXXXXX";
  const bool bHaveFolder = mkdtemp(folder) != nullptr;
  if (bHaveFolder) setenv("XDG_CONFIG_HOME", folder, 1);
  ::testing::InitGoogleTest(&argc, argv);
  // As in the program, the data base is built before the process-wide
  // proxies, so that it outlives them at exit; the tests bind and unbind
  // services later, and a proxy built first would otherwise connect to a
  // data base that is destroyed before it.
  GetDataBase();
  const int result = RUN_ALL_TESTS();
  std::error_code ignored;
  if (bHaveFolder) std::filesystem::remove_all(folder, ignored);
  return result;
}
