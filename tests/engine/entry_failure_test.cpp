// An entry that fails in the middle of its data: what was decoded before the
// failure is flushed and reported like any output (Abort can be answered
// there), then the file is deleted.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/errors.h"
#include "engine/unzipper.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

using namespace ar;
using testsupport::Bytes;

namespace {

// A deflate stream: one stored block of Plain, then a block of the reserved
// type 3, which no decoder accepts.
Bytes StoredBlockThenReservedType(const Bytes& Plain) {
  Bytes d{0x00};  // not final, stored
  testsupport::Put16(d, static_cast<std::uint32_t>(Plain.size()));
  testsupport::Put16(d, static_cast<std::uint32_t>(~Plain.size() & 0xFFFF));
  d.insert(d.end(), Plain.begin(), Plain.end());
  d.push_back(0x07);  // final, type 3
  return d;
}

struct Extraction {
  testsupport::TempDir Dir;
  TArUnZipper Zip;
  std::vector<std::int32_t> FailureCodes;
  std::vector<int> Progress;
  explicit Extraction(const std::vector<testsupport::ZipEntry>& Entries) {
    Dir.Write("a.zip", testsupport::BuildZip(Entries));
    std::filesystem::create_directory(Dir.Path("out"));
    Zip.OnProcessItemFailure = [this](TObject*, TArArchiveItem*, TArProcessType, TArErrorClass,
                                      std::int32_t Code) { FailureCodes.push_back(Code); };
    Zip.SetBaseDirectory(Dir.Win("out"));
    Zip.SetFileName(Dir.Win("a.zip"));
  }
  bool OutEmpty() const { return std::filesystem::is_empty(Dir.Path("out")); }
};

}  // namespace

TEST(FailingEntry, OutputBeforeTheFailureIsReportedThenDeleted) {
  const Bytes plain(1000, 'p');
  testsupport::ZipEntry e = testsupport::Deflated("half.bin", StoredBlockThenReservedType(plain), plain);
  e.Size = 10000;  // the entry would go on after its first block
  for (bool abort : {false, true}) {
    SCOPED_TRACE(abort ? "aborted at the report" : "not aborted");
    Extraction x({e});
    x.Zip.OnArchiveItemProgress = [&](TObject*, TArArchiveItem*, std::uint8_t P, bool& Abort) {
      x.Progress.push_back(P);
      Abort = abort;
    };
    x.Zip.ExtractByMask("*.*");
    EXPECT_EQ(x.Progress, std::vector<int>{10});
    EXPECT_EQ(x.FailureCodes, std::vector<std::int32_t>{abort ? kArMsgUserAbort : kArMsgInflateBlock});
    EXPECT_EQ(x.Zip.Archive()->Status(), abort ? TArArchiveStatus::Invalid : TArArchiveStatus::Idle);
    EXPECT_TRUE(x.OutEmpty());
  }
}
