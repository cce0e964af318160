// The FLTK window layer on a real display (the test is run under a virtual X
// server): the result boxes of the text-archive conversions show their text
// under their caption with a single "OK" button; the About box's texts fit
// their places; the file choosers show each filter's label once.
// GoogleTest before FLTK, whose drawing header brings X11's macros.
// clang-format off
#include <gtest/gtest.h>
// clang-format on

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <string>
#include <vector>

#include "ConversionDlg.h"
#include "ConversionTexts.h"
#include "FileDialogText.h"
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

struct LABEL_SEEN_T {
  std::string text;
  int x, y, w, nTextWidth;
};
struct ABOUT_SEEN_T {
  std::string caption;
  int w = 0, h = 0;
  std::vector<LABEL_SEEN_T> labels;  // the boxes that show text
};

// Runs inside the About box's own loop: notes its texts, the width each
// needs in its font and its place, then closes the box.
void InspectAboutAndClose(void* pData) {
  ABOUT_SEEN_T* pSeen = static_cast<ABOUT_SEEN_T*>(pData);
  Fl_Window* pBox = Fl::first_window();
  if (pBox == nullptr) return;
  if (pBox->label() != nullptr) pSeen->caption = pBox->label();
  pSeen->w = pBox->w();
  pSeen->h = pBox->h();
  for (int i = 0; i < pBox->children(); ++i) {
    Fl_Widget* pChild = pBox->child(i);
    if (dynamic_cast<Fl_Box*>(pChild) == nullptr || pChild->label() == nullptr) continue;
    fl_font(pChild->labelfont(), pChild->labelsize());
    int nWidth = (int)fl_width(pChild->label()) + 1;
    pSeen->labels.push_back({pChild->label(), pChild->x(), pChild->y(), pChild->w(), nWidth});
  }
  pBox->hide();
}

TEST(FltkWindowTest, AboutBoxTextsFitTheirPlaces) {
  std::string reason;
  ASSERT_TRUE(OpenFltkDisplay(&reason)) << reason;
  CFltkConversionWindow window;
  ABOUT_SEEN_T seen;
  Fl::add_timeout(0.3, &InspectAboutAndClose, &seen);
  window.ShowAboutBox();
  EXPECT_EQ(WIQ_TEXT_ABOUT_CAPTION, seen.caption);
  EXPECT_EQ(DialogUnitsToPixelsX(235), seen.w);
  EXPECT_EQ(DialogUnitsToPixelsY(55), seen.h);
  ASSERT_EQ(2u, seen.labels.size());
  EXPECT_EQ(WIQ_TEXT_ABOUT_VERSION, seen.labels[0].text);
  EXPECT_EQ(WIQ_TEXT_ABOUT_LINE2, seen.labels[1].text);
  EXPECT_EQ(DialogUnitsToPixelsX(40), seen.labels[1].x);
  EXPECT_EQ(DialogUnitsToPixelsY(25), seen.labels[1].y);
  for (const LABEL_SEEN_T& label : seen.labels) {
    // The whole text within its box, and the box within the About box.
    EXPECT_LE(label.nTextWidth, label.w) << label.text;
    EXPECT_LE(label.x + label.w, seen.w) << label.text;
  }
}

// The chooser shows a filter as its description followed by "(pattern)";
// the label it shows must read as the dialog's filter text gives it.
TEST(FltkWindowTest, ChooserFiltersShowTheirLabelsOnce) {
  for (const char* pFilter : {WIQ_FILTER_CARD, WIQ_FILTER_EXCEL, WIQ_FILTER_ZPT}) {
    const auto pairs = SplitFileFilter(pFilter);
    ASSERT_EQ(1u, pairs.size()) << pFilter;
    const std::string fltk = MakeFltkFilter(pFilter);
    const size_t tab = fltk.find('\t');
    ASSERT_NE(std::string::npos, tab) << fltk;
    const std::string pattern = fltk.substr(tab + 1);
    EXPECT_EQ(pairs[0].second, pattern) << pFilter;
    EXPECT_EQ(pairs[0].first, fltk.substr(0, tab) + "(" + pattern + ")") << pFilter;
  }
  // A description without its pattern is given as it stands.
  EXPECT_EQ("Cards\t*.fsh\nAll\t*", MakeFltkFilter("Cards|*.fsh|All|*||"));
}

bool DialogShown() {
  for (Fl_Window* pWindow = Fl::first_window(); pWindow != nullptr;
       pWindow = Fl::next_window(pWindow)) {
    if (pWindow->label() != nullptr && std::string(pWindow->label()) == WIQ_TEXT_DIALOG_CAPTION) {
      return pWindow->shown();
    }
  }
  return false;
}

struct CLOSE_TRY_T {
  CFltkConversionWindow* pWindow;
  bool bDialogShownAfter = false;
};

// Runs inside the box's own loop: asks the dialog to close (as Escape or
// the close button would), notes whether it is still shown, closes the box.
void TryCloseThenCloseBox(void* pData) {
  CLOSE_TRY_T* pTry = static_cast<CLOSE_TRY_T*>(pData);
  pTry->pWindow->RequestClose();
  pTry->bDialogShownAfter = DialogShown();
  Fl_Window* pBox = Fl::modal() != nullptr ? Fl::modal() : Fl::first_window();
  if (pBox != nullptr) pBox->hide();
}

TEST(FltkWindowTest, TheDialogStaysWhileABoxItOpenedIsUp) {
  std::string reason;
  ASSERT_TRUE(OpenFltkDisplay(&reason)) << reason;
  CFltkConversionWindow window;
  CConversionDlg dlg(nullptr, &window);  // no conversion is started
  window.Show(&dlg);
  ASSERT_TRUE(DialogShown());

  CLOSE_TRY_T during{&window};
  Fl::add_timeout(0.3, &TryCloseThenCloseBox, &during);
  window.ShowMessageBox(WIQ_TEXT_SUCCESSFUL, WIQ_TEXT_RESULT_CAPTION, false);
  EXPECT_TRUE(during.bDialogShownAfter);

  during = CLOSE_TRY_T{&window};
  Fl::add_timeout(0.3, &TryCloseThenCloseBox, &during);
  window.ShowAboutBox();
  EXPECT_TRUE(during.bDialogShownAfter);

  // With no box up, the request closes it.
  EXPECT_TRUE(DialogShown());
  window.RequestClose();
  EXPECT_FALSE(DialogShown());
}

}  // namespace
