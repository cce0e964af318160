#include "AppRegistration.h"

WIQRESULT RegisterAppId(CUserSettings* pSettings) {
  WIQRESULT hr = pSettings->SetValue(WIQ_APP_ID_KEY, "Ostrivex");
  if (WIQ_FAILED(hr)) return hr;
  return pSettings->SetValue(WIQ_APP_EXE_KEY, WIQ_APP_ID);
}

WIQRESULT UnregisterAppId(CUserSettings* pSettings) {
  WIQRESULT hr = pSettings->RemoveValue(WIQ_APP_EXE_KEY);
  WIQRESULT hr2 = pSettings->RemoveValue(WIQ_APP_ID_KEY);
  return WIQ_FAILED(hr) ? hr : hr2;
}
