// The workbook writer's one setting: the password that protects the
// "Waypoints" sheet, kept in the user's settings file (CUserSettings, see
// docs/user-settings.md) under WORKBOOK_PASSWORD_KEY. A missing or
// unreadable setting gives WORKBOOK_DEFAULT_PASSWORD. The password is a
// secret of the user's: it is never written to a log or shown.
//
// Any thread; each call reads the settings file afresh.
#ifndef WIQ_WORKBOOK_SETTINGS_H
#define WIQ_WORKBOOK_SETTINGS_H

#include <string>

#include "WiqResult.h"

constexpr const char* WORKBOOK_PASSWORD_KEY = "WorkbookPassword";
constexpr const char* WORKBOOK_DEFAULT_PASSWORD = "tulgrovebenty";

// The password to protect the sheet with; never fails.
std::string GetWorkbookPassword();
// Stores a new password (any text without a line break, "" for none).
// S_WIQ_OK, or the settings file's failure.
WIQRESULT SetWorkbookPassword(const std::string& password);

#endif
