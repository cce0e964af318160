// The program: the conversion dialog on the desktop. See ConversionApp.h for
// the start-up, the switches and the shut-down.
#include "ConversionApp.h"
#include "FltkDialog.h"

namespace {

// Until the archives are wired in, every conversion reports failure.
class CNoConversionDriver : public IConversionDriver {
 public:
  void StartCardToExcel(const std::string&, IConversionStepSink* pSink) override {
    pSink->OnStepComplete(5);
  }
  void FinishCardToExcel(IConversionStepSink* pSink) override { pSink->OnStepComplete(5); }
  void StartExcelToCard(const std::string&, IConversionStepSink* pSink) override {
    pSink->OnStepComplete(5);
  }
  void GetExcelReport(std::vector<std::string>*, std::vector<std::string>*) override {}
  void FinishExcelToCard(const std::string&, IConversionStepSink* pSink) override {
    pSink->OnStepComplete(5);
  }
  bool ConvertCardToZPT(const std::string&, const std::string&) override { return false; }
  bool ConvertZPTToCard(const std::string&, const std::string&) override { return false; }
};

class CDesktopHost : public IConversionAppHost {
 public:
  bool StartServices() override { return true; }
  void StopServices() override {}
  IConversionDriver* GetDriver() override { return &m_Driver; }
  bool OpenDisplay(std::string* pReason) override { return OpenFltkDisplay(pReason); }
  void RunDialog(IConversionDriver* pDriver) override { RunFltkConversionDialog(pDriver); }

 private:
  CNoConversionDriver m_Driver;
};

}  // namespace

int main(int argc, char** argv) {
  CDesktopHost host;
  CConversionApp app(&host);
  return app.Run(argc, argv);
}
