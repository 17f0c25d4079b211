// The wizard end to end under the offscreen platform: Welcome to Finish on a
// fresh demo prefix with the real installation run, the progress window in
// place of the wizard while the payload is extracted, then Quit.
#include <gtest/gtest.h>

#include <QTest>
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "demo_prefix.h"
#include "install/exit_status.h"
#include "install/extract_payload.h"
#include "install/globalstrings.h"
#include "install/install_view.h"
#include "install/uninstaller_copy.h"
#include "platform/desktop.h"
#include "platform/paths.h"
#include "platform/prefix.h"
#include "platform/registry.h"
#include "setup/install_view_qt.h"
#include "setup/main_form.h"
#include "setup/modal.h"
#include "setup/system_services.h"
#include "support/bytes.h"
#include "support/host_files.h"
#include "support/recording_desktop.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

using namespace setup;

namespace {

namespace fs = std::filesystem;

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

// A demo prefix, the recording desktop, the program's services and the
// windows' view around one wizard; the process is left as it was found.
class InstallEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    demo::MakeDemoPrefix(FDir.Path("prefix"));
    plat::UsePrefix(FDir.Path("prefix"));
    ASSERT_NE(plat::CurrentPrefix(), nullptr) << plat::PrefixError();
    plat::SetDesktop(&FDesktop);
    install::ResetSettings();
    install::ResetPayloadUnzipper();
    // The test program is no setup: a small stand-in becomes the uninstaller copy.
    FDir.Write("uninstaller-source", testsupport::ToBytes("#!/bin/sh\n"));
    install::SetUninstallerSource(FDir.Path("uninstaller-source"));
    FWizard = std::make_unique<TMainForm>(FServices);
    FWizard->SetEndProgram([this] { ++FEnded; });
    FView = std::make_unique<ObservedView>(FWizard.get(), nullptr);
    FView->FWizardShown = [this] { return FWizard->isVisible(); };
    install::SetInstallView(FView.get());
  }
  void TearDown() override {
    install::SetInstallView(nullptr);
    FView.reset();
    FWizard.reset();
    install::ResetPayloadUnzipper();
    install::ResetSettings();
    install::SetUninstallerSource("");
    plat::SetDesktop(nullptr);
    plat::UsePrefix("");
  }
  // Archive becomes "bdeinstall.zip" beside a program folder of the test's
  // own (the test program carries no appended archive).
  void UsePayloadArchive(const testsupport::Bytes& Archive) {
    FDir.Write("bin/bdeinstall.zip", Archive);
    install::st_SourceDir = FDir.Win("bin") + "\\";
  }
  // Next from Welcome to Finish; answers the text of an error box, if one came.
  QString ClickThroughToFinish() {
    FWizard->show();
    setup_test::MessageBoxDriver Errors;
    for (int Page = 0; Page < 5; ++Page) QTest::mouseClick(FWizard->NextButton(), Qt::LeftButton);
    return Errors.Text;
  }

  testsupport::TempDir FDir{"wizard-install"};
  testsupport::RecordingDesktop FDesktop;
  TSystemWizardServices FServices;
  std::unique_ptr<TMainForm> FWizard;
  std::unique_ptr<ObservedView> FView;
  int FEnded = 0;
};

TEST_F(InstallEndToEnd, WizardFromWelcomeToFinishInstallsAndQuitOpensTheDocumentation) {
  UsePayloadArchive(testsupport::ReadHostBytes(QUILLET_PAYLOAD_ARCHIVE));
  EXPECT_EQ(FServices.ExitStatus(), install::kExitNothingInstalled);
  const QString Failure = ClickThroughToFinish();
  EXPECT_TRUE(Failure.isEmpty()) << Failure.toStdString();
  EXPECT_EQ(FServices.ExitStatus(), install::kExitDone);

  EXPECT_EQ(FWizard->WizardPage()->currentIndex(), 5);
  EXPECT_TRUE(FWizard->isVisible());
  EXPECT_EQ(FView->Progress(), nullptr);
  // Each entry's percentages reached the meter while the progress window
  // stood in the wizard's place.
  ASSERT_FALSE(FView->Seen.empty());
  int Completed = 0;
  for (const auto& O : FView->Seen) {
    EXPECT_EQ(O.Meter, O.Percent);
    EXPECT_TRUE(O.ProgressShown);
    EXPECT_FALSE(O.WizardShown);
    Completed += O.Percent == 100;
  }
  EXPECT_GE(Completed, 20);
  const std::string Drive = FDir.Path("prefix/drive_c");
  EXPECT_EQ(testsupport::ReadHostFile(Drive + "/Quillet/Help/QuilletB.doc"),
            testsupport::ReadHostFile(std::string(QUILLET_PAYLOAD_DIR) + "/help/QuilletB.doc"));
  EXPECT_TRUE(fs::exists(Drive + "/windows/syswow64/qub102r3.dpl"));

  QTest::mouseClick(FWizard->NextButton(), Qt::LeftButton);
  EXPECT_EQ(FDesktop.Opened, std::vector<std::string>{"C:\\Quillet\\Help\\QuilletB.doc"});
  EXPECT_EQ(FDesktop.Beeps, 0);
  EXPECT_EQ(FEnded, 1);
}

TEST_F(InstallEndToEnd, UnreadableArchiveShowsTheEnginesMessageAndLeavesTheWizardOnTheReadyPage) {
  UsePayloadArchive(testsupport::ToBytes("MZ this is no archive at all"));
  const std::string Shown = ClickThroughToFinish().toStdString();
  // The engine's message names the archive (its doubled separator shown once).
  EXPECT_EQ(Shown, "The setup files are damaged: Invalid file - not a PKZip file (" + FDir.Win("bin\\bdeinstall.zip") +
                       "). Obtain a new copy of the setup program.");
  EXPECT_EQ(FWizard->WizardPage()->currentIndex(), 4);
  EXPECT_EQ(FWizard->NextButton()->text(), "&Finish");
  // Closed now, the wizard says that its last run was refused.
  EXPECT_EQ(FServices.ExitStatus(), install::kExitRefused);
  EXPECT_TRUE(FWizard->isVisible());
  EXPECT_EQ(FView->Progress(), nullptr);
  EXPECT_FALSE(std::filesystem::exists(FDir.Path("prefix/drive_c/Quillet")));
}

// What the program offers on the components page: the parts the payload
// beside it carries, and the Delphi versions the prefix has.
TEST_F(InstallEndToEnd, TheOfferComesFromThePayloadAndThePrefix) {
  std::vector<testsupport::ZipEntry> Entries;
  for (const char* Name : {"d4/qub102d4.bpl", "d4/qub102r4.bpl", "windows/system/d4/qub102r4.bpl", "demo/BDE/Z.dpr",
                           "redist/ziptable/ZIPCODES.DBF"})
    Entries.push_back(testsupport::Stored(Name, testsupport::ToBytes(Name)));
  UsePayloadArchive(testsupport::BuildZip(Entries));
  TComponentOffer Offer = FServices.ComponentOffer();
  EXPECT_EQ(Offer.FCarried, (std::array<bool, kBoxCount>{false, true, false, false, true}));
  EXPECT_TRUE(Offer.FDelphi3Installed);
  EXPECT_TRUE(Offer.FDelphi4Installed);

  // A key without its RootDir value is no installed version.
  for (const char* Version : {"3.0", "4.0"}) {
    plat::RegistryKey Key;
    ASSERT_EQ(
        plat::RegOpenKey(plat::RootKey::LocalMachine, std::string("Software\\Borland\\Delphi\\") + Version, true, Key),
        plat::kErrSuccess);
    ASSERT_EQ(Key.DeleteValue("RootDir"), plat::kErrSuccess);
  }
  Offer = FServices.ComponentOffer();
  EXPECT_FALSE(Offer.FDelphi3Installed);
  EXPECT_FALSE(Offer.FDelphi4Installed);
  EXPECT_EQ(Offer.FCarried, (std::array<bool, kBoxCount>{false, true, false, false, true}));
}

}  // namespace
