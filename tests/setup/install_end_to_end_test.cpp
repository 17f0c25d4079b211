// The wizard end to end under the offscreen platform: Welcome to Finish on a
// fresh demo prefix with the real installation run, the progress window in
// place of the wizard while the payload is extracted, then Quit.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QTest>
#include <filesystem>

#include "demo_prefix.h"
#include "install/extract_payload.h"
#include "install/globalstrings.h"
#include "install/install_view.h"
#include "platform/desktop.h"
#include "platform/paths.h"
#include "platform/prefix.h"
#include "setup/install_view_qt.h"
#include "setup/main_form.h"
#include "setup/modal.h"
#include "setup/system_services.h"
#include "support/host_files.h"
#include "support/temp_dir.h"

using namespace setup;

namespace {

namespace fs = std::filesystem;

// The shell and the speaker, recorded instead of used.
class RecordingDesktop : public plat::Desktop {
 public:
  int ShellOpen(const std::string& Target) override {
    Opened.push_back(Target);
    return 42;
  }
  void Beep() override { ++Beeps; }
  std::vector<std::string> Opened;
  int Beeps = 0;
};

// The windows' view, noting each percentage with what the meter then shows
// and whether the wizard was out of sight.
class ObservedView : public TWindowsInstallView {
 public:
  using TWindowsInstallView::TWindowsInstallView;
  void SetProgressPercent(int Percent) override {
    TWindowsInstallView::SetProgressPercent(Percent);
    Seen.push_back({Percent, Progress() ? Progress()->Meter()->Percent() : -1,
                    Progress() && Progress()->isVisible(), FWizardShown ? FWizardShown() : true});
  }
  struct Observation {
    int Percent, Meter;
    bool ProgressShown, WizardShown;
  };
  std::vector<Observation> Seen;
  std::function<bool()> FWizardShown;
};

TEST(InstallEndToEnd, WizardFromWelcomeToFinishInstallsAndQuitOpensTheDocumentation) {
  testsupport::TempDir Dir("wizard-install");
  demo::MakeDemoPrefix(Dir.Path("prefix"));
  plat::UsePrefix(Dir.Path("prefix"));
  ASSERT_NE(plat::CurrentPrefix(), nullptr) << plat::PrefixError();
  RecordingDesktop Desktop;
  plat::SetDesktop(&Desktop);
  install::ResetSettings();
  install::ResetPayloadUnzipper();
  // Whatever happens below, the process is left as it was found.
  struct Restore {
    ~Restore() {
      install::SetInstallView(nullptr);
      install::ResetPayloadUnzipper();
      install::ResetSettings();
      plat::SetDesktop(nullptr);
      plat::UsePrefix("");
    }
  } Restored;

  SystemWizardServices Services;
  TMainForm Wizard(Services);
  int Ended = 0;
  Wizard.SetEndProgram([&] { ++Ended; });
  ObservedView View(&Wizard, nullptr);
  View.FWizardShown = [&] { return Wizard.isVisible(); };
  install::SetInstallView(&View);
  // The payload as the build zipped it, beside a program folder of the test's
  // own (the test program carries no appended archive).
  Dir.Write("bin/bdeinstall.zip", testsupport::ReadHostBytes(QUILLET_PAYLOAD_ARCHIVE));
  install::st_SourceDir = Dir.Win("bin") + "\\";

  Wizard.show();
  QString Failure;
  setup_test::ModalDriver<QMessageBox> Errors([&](QMessageBox* Box) {
    Failure = Box->text();
    Box->button(QMessageBox::Ok)->click();
  });
  for (int Page = 0; Page < 5; ++Page) QTest::mouseClick(Wizard.NextButton(), Qt::LeftButton);
  EXPECT_FALSE(Errors.Seen()) << Failure.toStdString();

  EXPECT_EQ(Wizard.WizardPage()->currentIndex(), 5);
  EXPECT_TRUE(Wizard.isVisible());
  EXPECT_EQ(View.Progress(), nullptr);
  // Each entry's percentages reached the meter while the progress window
  // stood in the wizard's place.
  ASSERT_FALSE(View.Seen.empty());
  int Completed = 0;
  for (const auto& O : View.Seen) {
    EXPECT_EQ(O.Meter, O.Percent);
    EXPECT_TRUE(O.ProgressShown);
    EXPECT_FALSE(O.WizardShown);
    Completed += O.Percent == 100;
  }
  EXPECT_GE(Completed, 20);
  const std::string Drive = Dir.Path("prefix/drive_c");
  EXPECT_EQ(testsupport::ReadHostFile(Drive + "/Quillet/Help/QuilletB.doc"),
            testsupport::ReadHostFile(std::string(QUILLET_PAYLOAD_DIR) + "/help/QuilletB.doc"));
  EXPECT_TRUE(fs::exists(Drive + "/windows/syswow64/qub102r3.dpl"));

  QTest::mouseClick(Wizard.NextButton(), Qt::LeftButton);
  EXPECT_EQ(Desktop.Opened, std::vector<std::string>{"C:\\Quillet\\Help\\QuilletB.doc"});
  EXPECT_EQ(Desktop.Beeps, 0);
  EXPECT_EQ(Ended, 1);
}

}  // namespace
