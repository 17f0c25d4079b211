// Disk requests of damaged files that only look like disks of a spanned set:
// they end in an orderly error, whether nobody can answer (the headless
// desktop) or a handler keeps answering OK. Each question is counted and a
// test stops answering after a bound, so a request that repeats fails the
// test instead of hanging it.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/errors.h"
#include "engine/unzipper.h"
#include "platform/desktop.h"
#include "support/temp_dir.h"
#include "damaged_archives.h"
#include "support/zip_builder.h"

using namespace ar;
using testsupport::Bytes;

namespace {

constexpr int kMostQuestions = 8;

// The headless desktop, counting its boxes; past the bound it throws.
class CountingHeadless : public plat::Desktop {
 public:
  CountingHeadless() { plat::SetDesktop(this); }
  ~CountingHeadless() override { plat::SetDesktop(nullptr); }
  int MessageBox(const std::string& Text, const std::string& Caption, unsigned Style) override {
    Styles.push_back(Style);
    // A prompt that ignores its answer would ask for ever: stop it here.
    if (static_cast<int>(Styles.size()) > kMostQuestions) throw std::runtime_error("the disk request repeats: " + Text);
    return plat::Desktop::MessageBox(Text, Caption, Style);
  }
  std::vector<unsigned> Styles;
};

struct Opened {
  testsupport::TempDir Dir;
  TArUnZipper Zip;
  std::vector<std::int32_t> FailureCodes;
  explicit Opened(const Bytes& Archive) {
    Dir.Write("damaged.zip", Archive);
    std::filesystem::create_directory(Dir.Path("out"));
    Zip.SetBaseDirectory(Dir.Win("out"));
    Zip.OnProcessItemFailure = [this](TObject*, TArArchiveItem*, TArProcessType, TArErrorClass,
                                      std::int32_t Code) { FailureCodes.push_back(Code); };
  }
  void Open() { Zip.SetFileName(Dir.Win("damaged.zip")); }
  bool OutEmpty() const { return std::filesystem::is_empty(Dir.Path("out")); }
};

// A handler that answers OK, counting, until the bound.
struct PatientHandler {
  int Questions = 0;
  void Answer(bool& Abort) {
    if (++Questions > kMostQuestions) {
      ADD_FAILURE() << "the disk request repeats";
      Abort = true;
    }
  }
  void Install(TArUnZipper& Zip) {
    Zip.SetOnRequestLastDisk([this](TObject*, bool& Abort) { Answer(Abort); });
    Zip.SetOnRequestNthDisk([this](TObject*, std::uint8_t, bool& Abort) { Answer(Abort); });
  }
};

}  // namespace

TEST(DiskRequests, HeadlessRequestsAbortAndMakeTheArchiveInvalid) {
  CountingHeadless desktop;
  Opened o(testsupport::DirectorySwallowingItsEnd());
  EXPECT_THROW(o.Open(), EArUserAbort);
  ASSERT_NE(o.Zip.Archive(), nullptr);
  EXPECT_EQ(o.Zip.Archive()->Status(), TArArchiveStatus::Invalid);
  ASSERT_EQ(desktop.Styles.size(), 1u);
  // The box offers Cancel, and Cancel is what nobody's answer gives.
  EXPECT_EQ(desktop.Styles[0] & 0x0F, plat::mbOKCancel);
  EXPECT_TRUE(desktop.Styles[0] & plat::mbDefButton2);
}

TEST(DiskRequests, AnsweredOkTheDirectoryDoesNotRunOnPastItsEnd) {
  Opened o(testsupport::DirectorySwallowingItsEnd());
  PatientHandler handler;
  handler.Install(o.Zip);
  EXPECT_THROW(o.Open(), EArZipException);
  EXPECT_EQ(handler.Questions, 1);  // the last disk, which the file is
}

TEST(DiskRequests, EntryDataDoesNotRunOnPastTheLastDisk) {
  for (bool headless : {true, false}) {
    SCOPED_TRACE(headless ? "headless" : "answered OK");
    CountingHeadless desktop;
    Opened o(testsupport::EntryLongerThanTheFile());
    PatientHandler handler;
    if (!headless) handler.Install(o.Zip);
    o.Open();
    ASSERT_EQ(o.Zip.Archive()->Count(), 1);
    o.Zip.ExtractByMask("*.*");
    EXPECT_EQ(o.FailureCodes, std::vector<std::int32_t>{kArMsgReadError});
    EXPECT_TRUE(o.OutEmpty());
    EXPECT_TRUE(desktop.Styles.empty());
    EXPECT_EQ(handler.Questions, 0);
  }
}

TEST(DiskRequests, CancelInTheDefaultPromptAbortsOkGoesOn) {
  // The default prompt of a disk within the set: OK opens the disk, Cancel
  // aborts the entry and leaves the archive Invalid.
  for (int answer : {plat::idOK, plat::idCancel}) {
    struct Answering : plat::Desktop {
      int Answer = plat::idOK;
      int Asked = 0;
      int MessageBox(const std::string&, const std::string&, unsigned) override {
        ++Asked;
        return Answer;
      }
    } desktop;
    desktop.Answer = answer;
    plat::SetDesktop(&desktop);
    testsupport::ZipEntry e = testsupport::Stored("one.txt", testsupport::ToBytes("1"));
    Bytes z = testsupport::BuildZip({e}, Bytes{0x50, 0x4B, 0x07, 0x08});
    const std::size_t endRecord = z.size() - 22;
    z[endRecord + 4] = 1;  // this is disk 2 and holds the directory; the entry is on disk 1
    z[endRecord + 6] = 1;
    Opened o(z);
    o.Zip.SetOnRequestLastDisk([](TObject*, bool&) {});
    o.Open();
    o.Zip.ExtractByMask("*.*");
    plat::SetDesktop(nullptr);
    EXPECT_EQ(desktop.Asked, 1);
    if (answer == plat::idOK) {
      EXPECT_TRUE(o.FailureCodes.empty());
      EXPECT_EQ(o.Dir.Read("out/one.txt"), testsupport::ToBytes("1"));
    } else {
      EXPECT_EQ(o.FailureCodes, std::vector<std::int32_t>{kArMsgUserAbort});
      EXPECT_EQ(o.Zip.Archive()->Status(), TArArchiveStatus::Invalid);
      EXPECT_TRUE(o.OutEmpty());
    }
  }
}
