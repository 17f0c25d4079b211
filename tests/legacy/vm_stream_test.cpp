// The paged memory stream: page walk, least-recently-used eviction to the
// swap file, size changes and swap-file failures.
#include "engine/vm_stream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/errors.h"
#include "platform/paths.h"
#include "support/environment.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using ar::TArVirtualMemoryStream;

constexpr int kPage = 4096;

std::vector<std::uint8_t> Pattern(std::size_t n, unsigned seed) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>((i * 131 + seed + i / kPage * 7) & 0xFF);
  return v;
}

// Points the temporary folder at a fresh directory for the test.
class VmStreamTest : public ::testing::Test {
 protected:
  void UseTempDir(const std::string& dir) { FTmpDir.Set(dir); }
  std::vector<fs::path> SwapFiles() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(FDir))
      if (e.path().filename().string().rfind("VMS", 0) == 0) out.push_back(e.path());
    return out;
  }
  static std::string HostOf(const std::string& windowsName) { return plat::ResolveWindowsPath(windowsName).Host; }

  testsupport::TempDir FTemp{"vmstest"};
  const std::string FDir = FTemp.Path();
  testsupport::ScopedEnv FTmpDir{"TMPDIR", FDir.c_str()};
};

TEST_F(VmStreamTest, NewStreamIsEmpty) {
  TArVirtualMemoryStream s;
  std::uint8_t buf[10];
  EXPECT_EQ(s.Read(buf, 10), 0u);
  EXPECT_EQ(s.Seek(0, plat::soEnd), 0);
  EXPECT_EQ(s.Size(), 0);
  EXPECT_EQ(s.PageLimit(), 25);
}

TEST_F(VmStreamTest, WritePastEndLeavesZerosBetween) {
  TArVirtualMemoryStream s;
  const auto data = Pattern(10, 3);
  EXPECT_EQ(s.Seek(5000, plat::soBeginning), 5000);
  EXPECT_EQ(s.Write(data.data(), data.size()), 10u);
  EXPECT_EQ(s.Size(), 5010);
  EXPECT_EQ(s.Seek(0, plat::soCurrent), 5010);
  std::vector<std::uint8_t> back(5010, 0xEE);
  s.Seek(0, plat::soBeginning);
  EXPECT_EQ(s.Read(back.data(), 6000), 5010u);
  EXPECT_EQ(std::vector<std::uint8_t>(back.begin(), back.begin() + 5000), std::vector<std::uint8_t>(5000, 0));
  EXPECT_EQ(std::vector<std::uint8_t>(back.begin() + 5000, back.end()), data);
}

TEST_F(VmStreamTest, ThirtyPagesSwapTheFiveOldestAndReadBackInOrder) {
  const auto data = Pattern(30 * kPage, 11);
  std::string swapHost;
  {
    TArVirtualMemoryStream s;
    for (int p = 0; p < 30; ++p) ASSERT_EQ(s.Write(data.data() + p * kPage, kPage), std::size_t(kPage));
    EXPECT_EQ(s.Size(), 30 * kPage);
    EXPECT_EQ(s.PagesInMemory(), 25u);
    ASSERT_TRUE(s.SwapFileOpen());
    EXPECT_EQ(s.SwapExtent(), 5 * kPage);
    swapHost = HostOf(s.SwapFileName());
    EXPECT_EQ(fs::path(swapHost).parent_path(), fs::path(FDir));
    EXPECT_EQ(fs::path(swapHost).filename().string().substr(0, 3), "VMS");
    EXPECT_EQ(fs::file_size(swapHost), std::uintmax_t(5 * kPage));

    std::vector<std::uint8_t> back(data.size());
    s.Seek(0, plat::soBeginning);
    EXPECT_EQ(s.Read(back.data(), back.size()), back.size());
    EXPECT_EQ(back, data);
  }
  EXPECT_FALSE(fs::exists(swapHost));
  EXPECT_TRUE(SwapFiles().empty());
}

TEST_F(VmStreamTest, EvictingPagesThatWereOnlyReadWritesNothing) {
  TArVirtualMemoryStream s;
  s.SetSize(40 * kPage);
  EXPECT_EQ(s.PagesInMemory(), 1u);  // growing creates no page
  std::vector<std::uint8_t> back(40 * kPage, 0xEE);
  EXPECT_EQ(s.Read(back.data(), back.size()), back.size());
  EXPECT_EQ(back, std::vector<std::uint8_t>(back.size(), 0));
  EXPECT_EQ(s.PagesInMemory(), 25u);
  EXPECT_FALSE(s.SwapFileOpen());
  EXPECT_TRUE(SwapFiles().empty());
}

TEST_F(VmStreamTest, InvalidOriginIsRejected) {
  TArVirtualMemoryStream s;
  try {
    s.Seek(0, static_cast<plat::SeekOrigin>(3));
    FAIL() << "no exception";
  } catch (const ar::EArVMSInvalidOrigin& e) {
    EXPECT_STREQ(e.what(), "VMS: invalid origin 3, should be 0, 1, 2");
    EXPECT_EQ(e.ErrorCode, 201);
  }
}

TEST_F(VmStreamTest, SetSizeZeroReleasesEveryPage) {
  TArVirtualMemoryStream s;
  const auto data = Pattern(3 * kPage, 5);
  s.Write(data.data(), data.size());
  s.SetSize(0);
  EXPECT_EQ(s.PagesInMemory(), 0u);
  EXPECT_EQ(s.Size(), 0);
  EXPECT_EQ(s.Seek(0, plat::soCurrent), 0);
  const std::uint8_t b = 0x5A;
  s.Seek(10, plat::soBeginning);
  EXPECT_EQ(s.Write(&b, 1), 1u);
  std::vector<std::uint8_t> back(11, 0xEE);
  s.Seek(0, plat::soBeginning);
  EXPECT_EQ(s.Read(back.data(), 20), 11u);
  std::vector<std::uint8_t> want(11, 0);
  want[10] = 0x5A;
  EXPECT_EQ(back, want);
}

TEST_F(VmStreamTest, SetSizeShrinkKeepsLowerPagesAndLowersSwapExtent) {
  {
    TArVirtualMemoryStream s;
    const auto data = Pattern(2 * kPage, 9);
    s.Write(data.data(), data.size());
    s.SetSize(100);
    EXPECT_EQ(s.PagesInMemory(), 1u);
    EXPECT_LE(s.SwapExtent(), kPage);
    EXPECT_EQ(s.Size(), 100);
    EXPECT_EQ(s.Seek(0, plat::soCurrent), 100);
  }
  {
    // The page at 0 lives only in the swap file: its bytes survive the cut,
    // and it comes back into memory to have the bytes past the cut cleared.
    TArVirtualMemoryStream s;
    const auto data = Pattern(30 * kPage, 4);
    s.Write(data.data(), data.size());
    s.SetSize(100);
    EXPECT_EQ(s.PagesInMemory(), 1u);
    EXPECT_EQ(s.SwapExtent(), kPage);
    std::vector<std::uint8_t> back(100);
    s.Seek(0, plat::soBeginning);
    EXPECT_EQ(s.Read(back.data(), 500), 100u);
    EXPECT_EQ(back, std::vector<std::uint8_t>(data.begin(), data.begin() + 100));
  }
}

TEST_F(VmStreamTest, BytesCutOffBySetSizeReadAsZerosWhenTheStreamGrowsAgain) {
  // Cut at 100 bytes and at 0, with the cut-off bytes in memory or only in
  // the swap file; growing again by a write far beyond the end (which also
  // saves a page above the cut) must show zeros, never the old bytes.
  for (const std::int32_t cut : {100, 0}) {
    for (const int pages : {2, 30}) {
      SCOPED_TRACE("cut " + std::to_string(cut) + " after " + std::to_string(pages) + " pages");
      TArVirtualMemoryStream s;
      const auto data = Pattern(static_cast<std::size_t>(pages) * kPage, 31);
      s.Write(data.data(), data.size());
      s.SetSize(cut);
      const auto more = Pattern(26 * kPage, 37);
      s.Seek(4 * kPage, plat::soBeginning);
      ASSERT_EQ(s.Write(more.data(), more.size()), more.size());
      std::vector<std::uint8_t> back(4 * kPage, 0xEE);
      s.Seek(0, plat::soBeginning);
      ASSERT_EQ(s.Read(back.data(), back.size()), back.size());
      std::vector<std::uint8_t> want(4 * kPage, 0);
      std::copy(data.begin(), data.begin() + cut, want.begin());
      EXPECT_EQ(back, want);
    }
  }
}

TEST_F(VmStreamTest, LeastRecentlyUsedPageLeavesFirst) {
  // Page 0 is read again after the others were written, so page 1 is the
  // oldest when the 26th page is needed: only page 1 goes to the swap file.
  TArVirtualMemoryStream s;
  const auto data = Pattern(25 * kPage, 41);
  s.Write(data.data(), data.size());
  std::uint8_t b = 0;
  s.Seek(0, plat::soBeginning);
  s.Read(&b, 1);
  s.Seek(0, plat::soEnd);
  s.Write(data.data(), kPage);
  ASSERT_TRUE(s.SwapFileOpen());
  EXPECT_EQ(fs::file_size(HostOf(s.SwapFileName())), std::uintmax_t(2 * kPage));
  EXPECT_EQ(s.SwapExtent(), 2 * kPage);
}

TEST_F(VmStreamTest, SwapFileThatCannotBeCreatedLeavesTheStreamUsable) {
  // An unwritable temporary folder: a read-only directory, or for a
  // privileged user one in which no file can ever be created.
  std::string blocked = FDir + "/blocked";
  ASSERT_TRUE(fs::create_directory(blocked));
  ::chmod(blocked.c_str(), 0555);
  if (::geteuid() == 0) blocked = "/proc";
  UseTempDir(blocked);

  TArVirtualMemoryStream s;
  const auto data = Pattern(26 * kPage, 21);
  try {
    s.Write(data.data(), data.size());
    FAIL() << "no exception";
  } catch (const ar::EArVMSErrorOpenSwap& e) {
    EXPECT_EQ(e.ErrorCode, 202);
    EXPECT_EQ(std::string(e.what()).rfind("VMS: Cannot open swap file ", 0), 0u) << e.what();
  }
  EXPECT_EQ(s.Size(), 0);
  EXPECT_EQ(s.Seek(0, plat::soCurrent), 0);
  EXPECT_FALSE(s.SwapFileOpen());

  UseTempDir(FDir);
  EXPECT_EQ(s.Write(data.data(), data.size()), data.size());
  std::vector<std::uint8_t> back(data.size());
  s.Seek(0, plat::soBeginning);
  EXPECT_EQ(s.Read(back.data(), back.size()), back.size());
  EXPECT_EQ(back, data);
}

TEST_F(VmStreamTest, SwapFileReadFailureIsReportedAndTheFileStillDeleted) {
  const auto data = Pattern(30 * kPage, 17);
  std::string swapHost;
  {
    TArVirtualMemoryStream s;
    s.Write(data.data(), data.size());
    s.SetSize(5 * kPage);  // only the five swapped pages remain, none in memory
    ASSERT_EQ(s.PagesInMemory(), 0u);
    swapHost = HostOf(s.SwapFileName());
    fs::resize_file(swapHost, 0);  // the saved pages vanish behind the stream's back

    std::vector<std::uint8_t> back(kPage);
    s.Seek(0, plat::soBeginning);
    try {
      s.Read(back.data(), back.size());
      FAIL() << "no exception";
    } catch (const ar::EArVMSReadFail& e) {
      EXPECT_EQ(e.ErrorCode, 204);
      EXPECT_EQ(std::string(e.what()), "VMS: Failed to read 4096 bytes from swap file " + s.SwapFileName());
    }
    EXPECT_EQ(s.Seek(0, plat::soCurrent), 0);
    EXPECT_EQ(s.PagesInMemory(), 0u);

    // Still usable: new bytes beyond the swapped pages go and come back.
    const auto more = Pattern(2 * kPage, 23);
    s.Seek(8 * kPage, plat::soBeginning);
    EXPECT_EQ(s.Write(more.data(), more.size()), more.size());
    std::vector<std::uint8_t> again(more.size());
    s.Seek(8 * kPage, plat::soBeginning);
    EXPECT_EQ(s.Read(again.data(), again.size()), again.size());
    EXPECT_EQ(again, more);
  }
  EXPECT_FALSE(fs::exists(swapHost));
  EXPECT_TRUE(SwapFiles().empty());
}

}  // namespace
