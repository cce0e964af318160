// Test helper: a scratch folder that is the current folder (the workbook is
// always saved as "waypoints.xls" there) and a temporary configuration
// folder (the password setting and the identity counter), both undone when
// the helper goes.
#ifndef WIQ_TEST_WORKBOOK_TEST_FOLDER_H
#define WIQ_TEST_WORKBOOK_TEST_FOLDER_H

#include <unistd.h>

#include <climits>
#include <string>

#include "TempConfigHome.h"
#include "TempFolder.h"

class CWorkbookTestFolder {
 public:
  CWorkbookTestFolder() {
    char cwd[PATH_MAX];
    m_OldCwd = getcwd(cwd, sizeof cwd) ? cwd : "/tmp";
    if (chdir(m_Folder.Path().c_str()) != 0) std::perror("chdir");
  }
  ~CWorkbookTestFolder() {
    if (chdir(m_OldCwd.c_str()) != 0) std::perror("chdir");
  }
  CWorkbookTestFolder(const CWorkbookTestFolder&) = delete;
  CWorkbookTestFolder& operator=(const CWorkbookTestFolder&) = delete;

  std::string File(const std::string& name) const { return m_Folder.File(name); }
  std::string Workbook() const { return File("waypoints.xls"); }
  std::vector<std::string> Names() const { return m_Folder.Names(); }
  const CTempConfigHome& Config() const { return m_Config; }

 private:
  CTempConfigHome m_Config;
  CTempFolder m_Folder;
  std::string m_OldCwd;
};

#endif
