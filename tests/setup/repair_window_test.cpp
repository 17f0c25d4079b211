// The repair's windows under the offscreen platform: the question lists what
// will be put back and answers as the button pressed; the progress shows the
// thing being put back and how far the repair is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>

#include "setup/modal.h"
#include "setup/repair_window.h"

using namespace setup;
using setup_test::ModalDriver;

namespace {

TEST(RepairWindowTest, TheQuestionListsWhatIsPutBackAndAnswersAsTheButtonPressed) {
  const std::vector<std::string> Lines{"changed C:\\Quillet\\Help\\QUILLETB.HLP", "missing C:\\Quillet\\D3\\qub102d3.dpl"};
  const struct {
    const char* Button;
    bool Answer;
  } Cases[] = {{"Repair", true}, {"Cancel", false}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Button);
    TRepairWindow Window;
    QStringList Listed;
    ModalDriver<TRepairConfirmDialog> Driver([&](TRepairConfirmDialog* Dialog) {
      for (int I = 0; I < Dialog->List()->count(); ++I) Listed << Dialog->List()->item(I)->text();
      EXPECT_EQ(Dialog->RepairButton()->text(), "Repair");
      EXPECT_TRUE(Dialog->RepairButton()->isDefault());
      (std::string(C.Button) == "Repair" ? Dialog->RepairButton() : Dialog->CancelButton())->click();
    });
    EXPECT_EQ(Window.Confirm(Lines), C.Answer);
    EXPECT_TRUE(Driver.Seen());
    EXPECT_EQ(Listed, (QStringList{QString::fromStdString(Lines[0]), QString::fromStdString(Lines[1])}));
  }
}

TEST(RepairWindowTest, TheProgressNamesTheThingAndCounts) {
  TRepairWindow Window;
  Window.Progress(2, 5, "missing C:\\Quillet\\D3\\qub102d3.dpl");
  EXPECT_TRUE(Window.isVisible());
  EXPECT_TRUE(Window.ProgressBar()->isVisible());
  EXPECT_FALSE(Window.CancelButton()->isVisible());
  EXPECT_EQ(Window.ProgressBar()->maximum(), 5);
  EXPECT_EQ(Window.ProgressBar()->value(), 2);
  EXPECT_EQ(Window.Label()->text(), "Putting back: missing C:\\Quillet\\D3\\qub102d3.dpl");
}

}  // namespace
