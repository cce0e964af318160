// The FLTK window layer on a real display (the test is run under a virtual X
// server): the result boxes of the text-archive conversions show their text
// under their caption with a single "OK" button.
#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Window.H>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ConversionTexts.h"
#include "FltkConversionWindow.h"
#include "FltkDialog.h"

namespace {

struct BOX_SEEN_T {
  std::string caption;
  std::vector<std::string> buttons;  // the labels of the shown buttons
};

// Runs inside the box's own loop: notes what the box shows, then closes it.
void InspectAndClose(void* pData) {
  BOX_SEEN_T* pSeen = static_cast<BOX_SEEN_T*>(pData);
  Fl_Window* pBox = Fl::first_window();
  if (pBox == nullptr) return;
  if (pBox->label() != nullptr) pSeen->caption = pBox->label();
  for (int i = 0; i < pBox->children(); ++i) {
    Fl_Button* pButton = dynamic_cast<Fl_Button*>(pBox->child(i));
    if (pButton != nullptr && pButton->visible() && pButton->label() != nullptr) {
      pSeen->buttons.push_back(pButton->label());
    }
  }
  pBox->hide();
}

TEST(FltkWindowTest, ResultBoxesHaveOneOKButton) {
  std::string reason;
  ASSERT_TRUE(OpenFltkDisplay(&reason)) << reason;
  CFltkConversionWindow window;
  for (bool bExclamation : {false, true}) {
    BOX_SEEN_T seen;
    Fl::add_timeout(0.3, &InspectAndClose, &seen);
    window.ShowMessageBox(bExclamation ? WIQ_TEXT_FAILED : WIQ_TEXT_SUCCESSFUL,
                          WIQ_TEXT_RESULT_CAPTION, bExclamation);
    EXPECT_EQ(WIQ_TEXT_RESULT_CAPTION, seen.caption) << bExclamation;
    EXPECT_EQ(std::vector<std::string>{WIQ_TEXT_OK}, seen.buttons) << bExclamation;
  }
}

}  // namespace
