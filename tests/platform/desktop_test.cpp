// The headless desktop: message boxes answer their default button, "open"
// runs xdg-open with the target as one argument and no shell in between.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/desktop.h"
#include "temp_prefix.h"

namespace {

namespace fs = testutil::fs;

TEST(HeadlessDesktop, MessageBoxesAnswerTheDefaultButtonOnStandardError) {
  struct Case {
    unsigned Style;
    int Answer;
  };
  const Case cases[] = {
      {plat::mbOK, plat::idOK},
      {plat::mbYesNo | plat::mbIconQuestion, plat::idYes},
      {plat::mbYesNo | plat::mbDefButton2, plat::idNo},
      {plat::mbOKCancel | plat::mbDefButton2, plat::idCancel},
      {plat::mbAbortRetryIgnore | 0x200, plat::idIgnore},
      {plat::mbOK | plat::mbDefButton2, plat::idOK},  // no second button: the first
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStderr();
    int answer = plat::CurrentDesktop().MessageBox("Unable to create destination folders.", "Error", c.Style);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, c.Answer) << c.Style;
    // The text alone: no caption, no buttons.
    EXPECT_EQ(err, "Unable to create destination folders.\n") << c.Style;
  }
}

TEST(HeadlessDesktop, AnInstalledDesktopIsUsedUntilRemoved) {
  struct Recording : plat::Desktop {
    int MessageBox(const std::string& Text, const std::string&, unsigned) override {
      Texts.push_back(Text);
      return plat::idNo;
    }
    std::vector<std::string> Texts;
  } fake;
  plat::SetDesktop(&fake);
  EXPECT_EQ(plat::CurrentDesktop().MessageBox("q", "c", plat::mbYesNo), plat::idNo);
  plat::SetDesktop(nullptr);
  EXPECT_EQ(&plat::CurrentDesktop() == &fake, false);
  EXPECT_EQ(fake.Texts, std::vector<std::string>{"q"});
}

// Puts a fake xdg-open first on PATH that records each argument on a line.
// The opener is not waited for, so the record appears whole (written aside,
// then renamed) some time after ShellOpen returns.
class ShellOpenTest : public testutil::PrefixTest {
 protected:
  void SetUp() override {
    PrefixTest::SetUp();
    const char* path = std::getenv("PATH");
    FOldPath = path != nullptr ? path : "";
    FBin = Temp.Path() + "/bin";
    FLog = Temp.Path() + "/argv.log";
    fs::create_directory(FBin);
    WriteOpener("");
    ::setenv("PATH", (FBin + ":" + FOldPath).c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", FOldPath.c_str(), 1);
    PrefixTest::TearDown();
  }
  // Tail runs after the arguments are recorded.
  void WriteOpener(const std::string& tail) {
    std::string script = FBin + "/xdg-open";
    testsupport::WriteHostFile(script, "#!/bin/sh\necho \"argc=$#\" > '" + FLog + ".part'\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" +
                                    FLog + ".part'; done\nmv '" + FLog + ".part' '" + FLog + "'\n" + tail);
    ::chmod(script.c_str(), 0755);
  }
  static void WaitFor(const std::string& file) {
    while (!fs::exists(file)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::string Log() {
    WaitFor(FLog);
    return testsupport::ReadHostFile(FLog);
  }

  std::string FOldPath, FBin, FLog;
};

TEST_F(ShellOpenTest, AFileIsPassedAsItsHostPathInOneArgument) {
  fs::create_directories(DriveC() + "/Quillet/Help; touch pwned");
  std::string host = DriveC() + "/Quillet/Help; touch pwned/Read $(me) & co.txt";
  testsupport::WriteHostFile(host, "doc");
  EXPECT_EQ(plat::CurrentDesktop().ShellOpen("c:\\quillet\\help; touch pwned\\Read $(me) & co.txt"), 42);
  EXPECT_EQ(Log(), "argc=1\n" + host + "\n");
  EXPECT_FALSE(fs::exists(Temp.Path() + "/pwned"));
  EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(ShellOpenTest, AUrlIsPassedAsItIs) {
  const std::string url = "http://example.com/a b?q=1;echo x|y";
  EXPECT_EQ(plat::CurrentDesktop().ShellOpen(url), 42);
  EXPECT_EQ(Log(), "argc=1\n" + url + "\n");
}

TEST_F(ShellOpenTest, TheOpenerIsNotWaitedFor) {
  // Like xdg-open's generic mode running a viewer in the foreground, this
  // opener stays until it is released (or gives up after a minute).
  const std::string release = Temp.Path() + "/release";
  const std::string ended = Temp.Path() + "/ended";
  WriteOpener("n=0\nwhile [ ! -e '" + release + "' ] && [ $n -lt 600 ]; do sleep 0.1; n=$((n+1)); done\ntouch '" +
              ended + "'\n");
  EXPECT_EQ(plat::CurrentDesktop().ShellOpen("https://example.com/"), 42);
  EXPECT_FALSE(fs::exists(ended)) << "ShellOpen waited for the opener to end";
  testsupport::WriteHostFile(release, "");
  WaitFor(ended);
}

TEST_F(ShellOpenTest, FailuresToStartGiveShellStyleCodes) {
  EXPECT_EQ(plat::CurrentDesktop().ShellOpen("C:\\Quillet\\missing.html"), 2);
  ::setenv("PATH", FBin.c_str(), 1);
  fs::remove(FBin + "/xdg-open");
  EXPECT_EQ(plat::CurrentDesktop().ShellOpen("https://example.com/"), 31);
  EXPECT_FALSE(fs::exists(FLog));  // never started
}

}  // namespace
