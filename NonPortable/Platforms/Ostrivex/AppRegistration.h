// The program's AppID registration, kept in the user's settings file
// (CUserSettings) as the two entries a registration script would write:
//   AppID\{<WIQ_APP_ID>}=Ostrivex
//   AppID\Ostrivex.EXE\AppID={<WIQ_APP_ID>}
// Registering writes both (again); unregistering removes both and leaves every
// other setting alone. Results as CUserSettings: S_WIQ_OK, or the first
// failure (E_WIQ_SETTING_STORAGE when the file cannot be written).
#ifndef WIQ_APP_REGISTRATION_H
#define WIQ_APP_REGISTRATION_H

#include "UserSettings.h"
#include "WiqResult.h"

#define WIQ_APP_ID "{6F1C3B2A-8D47-4E59-A0B3-1C2D3E4F5A6B}"
#define WIQ_APP_ID_KEY "AppID\\" WIQ_APP_ID
#define WIQ_APP_EXE_KEY "AppID\\Ostrivex.EXE\\AppID"

WIQRESULT RegisterAppId(CUserSettings* pSettings);
WIQRESULT UnregisterAppId(CUserSettings* pSettings);

#endif
