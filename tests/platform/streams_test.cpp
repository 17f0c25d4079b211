// File and memory streams: reading, writing, seeking, sizes, and the errors
// with their messages and Windows codes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "platform/dos_time.h"
#include "platform/files.h"
#include "platform/streams.h"
#include "temp_prefix.h"

namespace {

namespace fs = testutil::fs;

// Each test gets the fresh prefix from PrefixTest: DriveC() is its drive_c, and DriveD() is the
// folder D: links to.
class StreamsTest : public testutil::PrefixTest {};

// Runs f and returns a copy of the E it throws. If f returns normally, a runtime_error escapes and
// fails the test, and an exception of another type passes straight through.
template <typename E>
E Catch(const std::function<void()>& f) {
  try {
    f();
  } catch (const E& e) {
    return e;
  }
  throw std::runtime_error("expected exception was not raised");
}

TEST_F(StreamsTest, FileStreamReadWriteSeekAndSize) {
  {
    plat::TFileStream out("C:\\Program Files\\data.bin", plat::fmCreate);
    out.WriteBuffer("hello world", 11);
    EXPECT_EQ(out.Position(), 11);
    // 11 bytes were written, so seeking 5 back from the end lands at 6. Writing six bytes there
    // overwrites "world" and runs one byte past the end, making the size 12.
    EXPECT_EQ(out.Seek(-5, plat::soEnd), 6);
    out.WriteBuffer("WORLD!", 6);
    EXPECT_EQ(out.Size(), 12);
    // From position 12, six back is 6, the start of "WORLD!".
    EXPECT_EQ(out.Seek(-6, plat::soCurrent), 6);
    char buf[6];
    out.ReadBuffer(buf, 6);  // created files are readable too
    EXPECT_EQ(std::string(buf, 6), "WORLD!");
  }
  EXPECT_EQ(testsupport::ReadHostFile(DriveC() + "/Program Files/data.bin"), "hello WORLD!");

  // The path differs in case from the one created and still opens the same file.
  plat::TFileStream in("c:\\program files\\DATA.BIN", plat::fmOpenRead | plat::fmShareDenyNone);
  EXPECT_EQ(in.Size(), 12);
  char buf[32] = {};
  // Read returns how many bytes it got, 12 of the 32 asked for; a second call at the end gets 0.
  EXPECT_EQ(in.Read(buf, sizeof buf), 12u);  // a short read is no error
  EXPECT_EQ(in.Read(buf, sizeof buf), 0u);
  in.SetPosition(6);
  // Unlike Read, ReadBuffer throws when fewer bytes remain: from 6 only 6 are left and 7 are asked
  // for.
  auto e = Catch<plat::EReadError>([&] { in.ReadBuffer(buf, 7); });
  EXPECT_EQ(e.Message(), "Stream read error");
  // Writing to a stream opened only for reading fails with access denied.
  auto w = Catch<plat::EInOutError>([&] { in.WriteBuffer("x", 1); });
  EXPECT_EQ(w.ErrorCode, plat::kErrAccessDenied);
  // A seek to before the start throws instead of clamping.
  auto s = Catch<plat::EInOutError>([&] { in.Seek(-1, plat::soBeginning); });
  EXPECT_EQ(s.ErrorCode, plat::kErrNegativeSeek);
}

TEST_F(StreamsTest, SetSizeTruncatesAndExtends) {
  plat::TFileStream f("D:\\s.bin", plat::fmCreate);
  // One MiB whose bytes count 0 to 255 over and over, as iota wraps in uint8_t.
  std::vector<std::uint8_t> big(1 << 20);
  std::iota(big.begin(), big.end(), 0);
  f.WriteBuffer(big.data(), big.size());
  // Shrinking below the position pulls the position back to the new end, 100.
  f.SetSize(100);
  EXPECT_EQ(f.Size(), 100);
  EXPECT_EQ(f.Position(), 100);
  EXPECT_EQ(fs::file_size(DriveD() + "/s.bin"), 100u);
  f.SetSize(300);
  EXPECT_EQ(f.Size(), 300);
  // Filled with 0xFF, so any zeros read past byte 100 can only come from the extension.
  std::vector<std::uint8_t> back(300, 0xFF);
  f.SetPosition(0);
  f.ReadBuffer(back.data(), back.size());
  EXPECT_TRUE(std::equal(back.begin(), back.begin() + 100, big.begin()));
  EXPECT_TRUE(std::all_of(back.begin() + 100, back.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST_F(StreamsTest, OpenAndCreateErrorsNameTheFileAndTheCode) {
  // A failing open puts the file name and the system's text for the code in the message. The code
  // also tells a missing file, a missing folder and a folder opened as a file apart.
  auto missing = Catch<plat::EFOpenError>([] { plat::TFileStream("C:\\nope.bin", plat::fmOpenRead); });
  EXPECT_EQ(missing.Message(), "Cannot open file C:\\nope.bin\nThe system cannot find the file specified.");
  EXPECT_EQ(missing.OSErrorCode, plat::kErrFileNotFound);
  auto noFolder = Catch<plat::EFOpenError>([] { plat::TFileStream("C:\\Missing\\x.bin", plat::fmOpenRead); });
  EXPECT_EQ(noFolder.OSErrorCode, plat::kErrPathNotFound);
  auto folder = Catch<plat::EFOpenError>([] { plat::TFileStream("C:\\Program Files", plat::fmOpenRead); });
  EXPECT_EQ(folder.OSErrorCode, plat::kErrAccessDenied);
  // C:\x does not exist, yet the code is invalid parameter, so mode 3 is refused before the file
  // is looked up.
  auto badMode = Catch<plat::EFOpenError>([] { plat::TFileStream("C:\\x", 3); });
  EXPECT_EQ(badMode.OSErrorCode, plat::kErrInvalidParameter);

  // When the folder is missing, creation fails with path not found and a message of the same form
  // under "Cannot create file".
  auto create = Catch<plat::EFCreateError>([] { plat::TFileStream("C:\\Missing\\x.bin", plat::fmCreate); });
  EXPECT_EQ(create.Message(), "Cannot create file C:\\Missing\\x.bin\nThe system cannot find the path specified.");
  EXPECT_EQ(create.OSErrorCode, plat::kErrPathNotFound);
  // A folder entry's target path ends in a backslash: it names the folder.
  auto onFolder = Catch<plat::EFCreateError>([] { plat::TFileStream("C:\\Program Files\\", plat::fmCreate); });
  EXPECT_EQ(onFolder.OSErrorCode, plat::kErrAccessDenied);
  // A question mark is not allowed in a file name, so creation fails with invalid name and that
  // code's text.
  auto invalid = Catch<plat::EFCreateError>([] { plat::TFileStream("C:\\a?.bin", plat::fmCreate); });
  EXPECT_EQ(invalid.OSErrorCode, plat::kErrInvalidName);
  EXPECT_EQ(invalid.Message(), "Cannot create file C:\\a?.bin\nThe filename, directory name, or volume label syntax is incorrect.");
}

TEST_F(StreamsTest, TheNullDeviceSwallowsWritesAndCreatesNothing) {
  {
    // nul names the null device in any existing folder: the write is swallowed, a read returns
    // nothing and no file appears.
    plat::TFileStream nul("C:\\Program Files\\nul", plat::fmCreate);
    nul.WriteBuffer("data", 4);
    char c;
    EXPECT_EQ(nul.Read(&c, 1), 0u);
  }
  EXPECT_TRUE(fs::is_empty(DriveC() + "/Program Files"));
  // The device still needs its folder: creating nul under a missing folder fails.
  EXPECT_THROW(plat::TFileStream("C:\\Missing\\nul", plat::fmCreate), plat::EFCreateError);
}

TEST_F(StreamsTest, SetDosDateTimeThroughTheOpenFile) {
  plat::TFileStream f("C:\\t.bin", plat::fmCreate);
  f.WriteBuffer("x", 1);
  // The date holds years since 1980 from bit 9 up, the month in bits 5 to 8 and the day in the low
  // five bits, so 18<<9 | 2<<5 | 28 = 9216 + 64 + 28 = 9308. The time holds hours from bit 11 up
  // and minutes in bits 5 to 10.
  const std::uint16_t date = (1998 - 1980) << 9 | 2 << 5 | 28, time = 23 << 11 | 59 << 5 | 29;
  ASSERT_TRUE(f.SetDosDateTime(date, time));
  struct stat st{};
  ASSERT_EQ(::stat((DriveC() + "/t.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, *plat::DosDateTimeToTime(date, time));
  // An impossible date is refused with false and LastError, and the file's mtime stays what the
  // earlier call set.
  EXPECT_FALSE(f.SetDosDateTime((1998 - 1980) << 9 | 2 << 5 | 29, time));  // no 29 February in 1998
  EXPECT_EQ(plat::LastError(), plat::kErrInvalidParameter);
  struct stat after{};
  ASSERT_EQ(::stat((DriveC() + "/t.bin").c_str(), &after), 0);
  EXPECT_EQ(after.st_mtime, st.st_mtime);
}

TEST(MemoryStream, ReadWriteSeekAndSize) {
  plat::TMemoryStream m;
  m.WriteBuffer("abc", 3);
  // After "abc" the position is 3; seeking 2 further makes it 5, past the end.
  m.Seek(2, plat::soCurrent);
  m.WriteBuffer("z", 1);  // the gap reads as zeros
  // Writing at 5 makes the size 6 and fills bytes 3 and 4 with zeros.
  EXPECT_EQ(m.Size(), 6);
  EXPECT_EQ(m.Data(), (std::vector<std::uint8_t>{'a', 'b', 'c', 0, 0, 'z'}));
  EXPECT_EQ(m.Seek(-2, plat::soEnd), 4);
  char buf[8];
  // From 4 only 2 bytes remain, so Read returns 2 of 8 and leaves the position at the end, where
  // ReadBuffer of even one byte throws.
  EXPECT_EQ(m.Read(buf, sizeof buf), 2u);
  EXPECT_THROW(m.ReadBuffer(buf, 1), plat::EReadError);
  // Truncating to 2 also moves the position from 6 back to 2.
  m.SetSize(2);
  EXPECT_EQ(m.Position(), 2);
  EXPECT_THROW(m.Seek(0, static_cast<plat::SeekOrigin>(3)), plat::EStreamError);
  // Size 2 minus 3 falls before the start and throws, as does an origin outside the three named
  // ones.
  EXPECT_THROW(m.Seek(-3, plat::soEnd), plat::EStreamError);

  plat::TMemoryStream copy;
  // With a count of 0 the whole source is copied from its start, even though its position was at
  // the end: 2 bytes.
  EXPECT_EQ(copy.CopyFrom(m, 0), 2);
  EXPECT_EQ(copy.Data(), (std::vector<std::uint8_t>{'a', 'b'}));
  m.SetPosition(1);
  // From position 1 only one byte remains, so asking for 5 throws.
  EXPECT_THROW(copy.CopyFrom(m, 5), plat::EReadError);
}

TEST_F(StreamsTest, MemoryStreamLoadsAndSavesFiles) {
  plat::TMemoryStream m;
  // CR LF and a byte above 0x7F go to the file and come back unchanged: no line-ending or text
  // conversion is applied.
  m.WriteBuffer("line\r\n\x80", 7);
  m.SaveToFile("C:\\saved.txt");
  EXPECT_EQ(testsupport::ReadHostFile(DriveC() + "/saved.txt"), "line\r\n\x80");
  plat::TMemoryStream back;
  back.LoadFromFile("c:\\SAVED.TXT");
  EXPECT_EQ(back.Data(), m.Data());
  // Loading leaves the position at 0, ready to read.
  EXPECT_EQ(back.Position(), 0);
  EXPECT_THROW(back.LoadFromFile("C:\\none.txt"), plat::EFOpenError);
  EXPECT_THROW(m.SaveToFile("C:\\none\\x.txt"), plat::EFCreateError);
}

// Created new: never over anything that is there, not even a dangling link.
TEST_F(StreamsTest, CreateNewNeverOpensWhatIsThere) {
  {
    plat::TFileStream F("C:\\fresh.bin", plat::fmCreateNew);
    F.WriteBuffer("abc", 3);
  }
  EXPECT_EQ(testsupport::ReadHostFile(DriveC() + "/fresh.bin"), "abc");
  fs::create_symlink(DriveC() + "/nowhere", DriveC() + "/dangling");
  // Each name that already exists in some form is refused with file exists: the file itself, the
  // same file in another case, a dangling link, a folder and the null device.
  for (const char* Name : {"C:\\fresh.bin", "C:\\FRESH.BIN", "C:\\dangling", "C:\\windows", "C:\\nul"}) {
    SCOPED_TRACE(Name);
    const auto E = Catch<plat::EFCreateError>([&] { plat::TFileStream F(Name, plat::fmCreateNew); });
    EXPECT_EQ(E.OSErrorCode, plat::kErrFileExists);
  }
  EXPECT_EQ(testsupport::ReadHostFile(DriveC() + "/fresh.bin"), "abc");
  // The link's missing target was not created through the link.
  EXPECT_FALSE(fs::exists(DriveC() + "/nowhere"));
}

// A file takes the permission bits of a regular file whose place it is to
// take; anything else there gives it none.
TEST_F(StreamsTest, PermissionsAreTakenFromARegularFileOnly) {
  testsupport::WriteHostFile(DriveC() + "/old.bin", "old");
  ::chmod((DriveC() + "/old.bin").c_str(), 0750);
  fs::create_symlink(DriveC() + "/old.bin", DriveC() + "/link.bin");
  const auto ModeOf = [&](const std::string& Name) {
    struct stat st{};
    EXPECT_EQ(::stat((DriveC() + "/" + Name).c_str(), &st), 0);
    return st.st_mode & 07777;
  };
  {
    // The new file is set to 0600, so a change coming from any other source would show.
    plat::TFileStream F("C:\\new.bin", plat::fmCreate);
    ::chmod((DriveC() + "/new.bin").c_str(), 0600);
    // Each of these returns true without changing the mode: a link (even one to a regular file), a
    // missing name, a folder and the device.
    for (const char* Other : {"C:\\link.bin", "C:\\missing.bin", "C:\\windows", "C:\\nul"}) {
      EXPECT_TRUE(F.TakePermissionsOf(Other)) << Other;
      EXPECT_EQ(ModeOf("new.bin"), 0600u) << Other;
    }
    // A regular file, named in another case, gives its bits; the result is checked after the
    // stream is closed at the end of the block.
    EXPECT_TRUE(F.TakePermissionsOf("C:\\OLD.BIN"));
  }
  EXPECT_EQ(ModeOf("new.bin"), 0750u);
}

}  // namespace
