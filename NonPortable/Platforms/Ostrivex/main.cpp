// The program: the conversion dialog on the desktop. ConversionApp.h tells
// the start-up, the switches and the shut-down; DesktopConversion.h the
// services it starts.
#include "ConversionApp.h"
#include "DesktopConversion.h"
#include "FltkDialog.h"

namespace {

class CDesktopAppHost : public IConversionAppHost {
 public:
  bool StartServices() override { return StartDesktopServices(); }
  void StopServices() override { StopDesktopServices(); }
  IConversionDriver* GetDriver() override { return &m_Driver; }
  bool OpenDisplay(std::string* pReason) override { return OpenFltkDisplay(pReason); }
  void RunDialog(IConversionDriver* pDriver) override { RunFltkConversionDialog(pDriver); }

 private:
  CArchiveConversionDriver m_Driver;
};

}  // namespace

int main(int argc, char** argv) {
  CDesktopAppHost host;
  CConversionApp app(&host);
  return app.Run(argc, argv);
}
