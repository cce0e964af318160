// CConversionApp: the program's start-up and shut-down.
//
// Run, on the program's main thread:
//   1. starts the OS services (OSS_Start with the platform's start-up hook)
//      and, on that thread, the host's services: the waypoint store with the
//      data base, the archive dispatcher with the card and workbook archives;
//   2. scans the command line from the first argument on for the
//      registration switches "-RegServer" / "/RegServer" and "-UnregServer" /
//      "/UnregServer" (the text after a '-' or '/' must equal the switch to
//      the end of the line, without regard to case): they write or remove the
//      program's AppID entries in the user's settings file and end the run;
//   3. an argument "-Embedding" or "-Automation" (also with '/', any case)
//      starts no window: nothing can address the program here, so the run
//      ends at once with success;
//   4. otherwise opens the display (without one the program says so in one
//      line on stderr and ends with 1) and runs the main dialog until it is
//      closed;
//   5. stops the host's services in reverse order and the OS timer task.
// The result is the process's exit code: 0 for success.
#ifndef WIQ_CONVERSION_APP_H
#define WIQ_CONVERSION_APP_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "IConversionDriver.h"

// What the start-up needs of the rest of the program.
class IConversionAppHost {
 public:
  virtual ~IConversionAppHost() = default;
  // The store, the dispatcher and the archives; false when they cannot run.
  virtual bool StartServices() = 0;
  // Stops and joins their tasks, the reverse of StartServices.
  virtual void StopServices() = 0;
  virtual IConversionDriver* GetDriver() = 0;
  // Connects to the display; false with a reason when there is none.
  virtual bool OpenDisplay(std::string* pReason) = 0;
  // Shows the main dialog and returns when it has been closed.
  virtual void RunDialog(IConversionDriver* pDriver) = 0;
};

class CConversionApp {
 public:
  // pErr receives the program's one-line reports (stderr in the program).
  explicit CConversionApp(IConversionAppHost* pHost, std::FILE* pErr = stderr);
  int Run(int argc, char** argv);

 private:
  static int Entry(uintptr_t arg);
  int InitInstance();

  IConversionAppHost* m_pHost;
  std::FILE* m_pErr;
  int m_argc = 0;
  char** m_argv = nullptr;
};

#endif
