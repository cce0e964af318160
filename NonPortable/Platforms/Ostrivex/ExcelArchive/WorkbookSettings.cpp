#include "WorkbookSettings.h"

#include "UserSettings.h"

std::string GetWorkbookPassword() {
  std::string value;
  if (CUserSettings().GetValue(WORKBOOK_PASSWORD_KEY, &value) != S_WIQ_OK)
    return WORKBOOK_DEFAULT_PASSWORD;
  return value;
}

WIQRESULT SetWorkbookPassword(const std::string& password) {
  return CUserSettings().SetValue(WORKBOOK_PASSWORD_KEY, password);
}
