#include "ConversionApp.h"

#include "AppRegistration.h"
#include "CommandLine.h"
#include "OSS.h"

CConversionApp::CConversionApp(IConversionAppHost* pHost, std::FILE* pErr)
    : m_pHost(pHost), m_pErr(pErr) {}

int CConversionApp::Run(int argc, char** argv) {
  m_argc = argc;
  m_argv = argv;
  int nExit = OSS_Start(&CConversionApp::Entry, (OSS_ARG)this);
  // The start-up also started the OS timer task; it is joined before exit so
  // that no task outlives the objects it uses.
  (void)OSS_StopTimerTask();
  return nExit;
}

int CConversionApp::Entry(uintptr_t arg) {
  CConversionApp* pApp = (CConversionApp*)arg;
  if (!pApp->m_pHost->StartServices()) {
    std::fprintf(pApp->m_pErr, "wpconv: the waypoint store and archives could not be started\n");
    pApp->m_pHost->StopServices();
    return 1;
  }
  int nExit = pApp->InitInstance();
  pApp->m_pHost->StopServices();
  return nExit;
}

int CConversionApp::InitInstance() {
  REGISTRATION_SWITCH sw = FindRegistrationSwitch(JoinCommandLine(m_argc, m_argv));
  if (sw != REGISTRATION_NONE) {
    CUserSettings settings;
    WIQRESULT hr =
        (sw == REGISTRATION_REGISTER) ? RegisterAppId(&settings) : UnregisterAppId(&settings);
    if (WIQ_FAILED(hr)) {
      std::string path;
      if (!settings.GetPath(&path)) path = "(no configuration folder)";
      std::fprintf(m_pErr, "wpconv: the registration could not be %s in %s\n",
                   sw == REGISTRATION_REGISTER ? "written" : "removed", path.c_str());
      return 1;
    }
    return 0;
  }
  // Started to serve automation: there is no server here to serve, so the
  // run is over.
  if (HasEmbeddingSwitch(m_argc, m_argv)) return 0;

  std::string reason;
  if (!m_pHost->OpenDisplay(&reason)) {
    std::fprintf(m_pErr, "wpconv: no display (%s); the dialog needs an X display\n",
                 reason.c_str());
    return 1;
  }
  m_pHost->RunDialog(m_pHost->GetDriver());
  return 0;
}
