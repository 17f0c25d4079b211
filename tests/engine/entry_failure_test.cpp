// An entry that fails in the middle of its data: what was decoded before the
// failure is flushed and reported like any output (Abort can be answered
// there), then the temporary file is removed; output never passes the entry's
// declared size.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "engine/errors.h"
#include "engine/unzipper.h"
#include "support/deflate.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

using namespace ar;
using testsupport::Bytes;

namespace {

// A deflate stream: one stored block of Plain, then a block of the reserved
// type 3, which no decoder accepts.
Bytes StoredBlockThenReservedType(const Bytes& Plain) {
  testsupport::BitWriter w;
  testsupport::StoredBlock(w, Plain, /*Final=*/false);
  w.Bits(1, 1);  // final
  w.Bits(3, 2);  // type 3
  return w.Done();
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

TEST(FailingEntry, OutputStopsAtTheDeclaredSize) {
  const Bytes stored(200 * 1024, 's');
  testsupport::ZipEntry storedBomb = testsupport::Stored("stored.bin", stored);
  storedBomb.Size = 100;
  const Bytes run(300 * 1024, 'a');
  testsupport::ZipEntry deflatedBomb = testsupport::Deflated("deflated.bin", testsupport::DeflatedRun('a', run.size()), run);
  deflatedBomb.Size = 1000;
  Extraction x({storedBomb, deflatedBomb});
  // Files may not grow past 64 KB now: an entry written beyond its declared
  // size would fail on the limit, not on its check.
  testsupport::FileSizeLimit limit(64 * 1024);
  x.Zip.ExtractByMask("*.*");
  EXPECT_EQ(x.FailureCodes, (std::vector<std::int32_t>{kArMsgBadCRC, kArMsgBadCRC}));
  EXPECT_TRUE(x.OutEmpty());
}

TEST(FailingEntry, EntriesSharingTheirDataEachStopAtTheirSize) {
  // Many central records pointing at one local record and its data: each
  // entry extracts at most its declared size, so the whole output is bounded.
  const Bytes run(1024 * 1024, 'a');
  testsupport::ZipEntry shared = testsupport::Deflated("e0", testsupport::DeflatedRun('a', run.size()), run);
  Bytes z = testsupport::BuildZip({shared});
  const std::size_t endRecord = z.size() - 22;
  const std::size_t cd = z[endRecord + 16] | (z[endRecord + 17] << 8) | (z[endRecord + 18] << 16);
  Bytes record(z.begin() + static_cast<long>(cd), z.begin() + static_cast<long>(endRecord));
  record[24] = 0x00;  // uncompressed size 1024: the data yields far more
  record[25] = 0x04;
  record[26] = 0;
  record[27] = 0;
  Bytes directory;
  const int copies = 20;
  for (int i = 0; i < copies; ++i) {
    record[46 + 1] = static_cast<std::uint8_t>('a' + i);  // names "ea", "eb", ...
    directory.insert(directory.end(), record.begin(), record.end());
  }
  Bytes end(z.begin() + static_cast<long>(endRecord), z.end());
  end[8] = end[10] = static_cast<std::uint8_t>(copies);
  const std::uint32_t size = static_cast<std::uint32_t>(directory.size());
  for (int k = 0; k < 4; ++k) end[12 + k] = static_cast<std::uint8_t>(size >> (8 * k));
  Bytes bomb(z.begin(), z.begin() + static_cast<long>(cd));
  bomb.insert(bomb.end(), directory.begin(), directory.end());
  bomb.insert(bomb.end(), end.begin(), end.end());

  testsupport::TempDir dir;
  dir.Write("bomb.zip", bomb);
  std::filesystem::create_directory(dir.Path("out"));
  TArUnZipper zip;
  std::vector<std::int32_t> codes;
  zip.OnProcessItemFailure = [&](TObject*, TArArchiveItem*, TArProcessType, TArErrorClass, std::int32_t Code) {
    codes.push_back(Code);
  };
  zip.SetBaseDirectory(dir.Win("out"));
  zip.SetFileName(dir.Win("bomb.zip"));
  ASSERT_EQ(zip.Archive()->Count(), copies);
  testsupport::FileSizeLimit limit(64 * 1024);
  zip.ExtractByMask("*.*");
  EXPECT_EQ(codes, std::vector<std::int32_t>(copies, kArMsgBadCRC));
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path("out")));
}
