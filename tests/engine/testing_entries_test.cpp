// Testing entries: each is decoded and checked as extraction would, with the
// same errors and events, into nothing but its CRC-32 and a count of bytes;
// nothing is written anywhere and no base directory is needed.
#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/errors.h"
#include "engine/unzipper.h"
#include "split_sets.h"
#include "support/deflate.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

using namespace ar;
using testsupport::Bytes;
using testsupport::ToBytes;
namespace fs = std::filesystem;

namespace {

// One record per confirm or failure callback, kept in the order the component raised them; only
// failures fill Code and Message.
struct Event {
  std::string Kind;  // "confirm", "failed"
  std::string Name;
  TArProcessType Type;
  std::int32_t Code = 0;
  std::string Message;
};

// Every path below Folder with its size, links not followed.
std::map<std::string, std::uintmax_t> Tree(const std::string& Folder) {
  // Directories and other non-regular entries are recorded with size 0, so comparing two trees
  // shows any file or folder that was added, removed or changed in size.
  std::map<std::string, std::uintmax_t> tree;
  for (auto It = fs::recursive_directory_iterator(Folder); It != fs::end(It); ++It)
    tree[It->path().string()] = It->is_regular_file() ? It->file_size() : 0;
  return tree;
}

// An archive in a temporary folder, opened in a component whose events are
// logged.
struct Tested {
  // The archive is written here as a.zip, and the tests compare this folder before and after
  // testing to show that nothing else appears in it.
  testsupport::TempDir Dir{"testing-entries"};
  TArUnZipper Zip;
  std::vector<Event> Events;
  std::map<std::string, std::vector<int>> Progress;

  explicit Tested(const Bytes& Archive) {
    Dir.Write("a.zip", Archive);
    // This handler leaves the confirm flag untouched, so every entry the mask selects goes on to
    // be tested.
    Zip.OnConfirmProcessItem = [this](TObject* Sender, TArArchiveItem* Item, TArProcessType Type, bool&) {
      EXPECT_EQ(Sender, &Zip);
      Events.push_back({"confirm", Item->GetStoredName(), Type, 0, ""});
    };
    Zip.OnProcessItemFailure = [this](TObject* Sender, TArArchiveItem* Item, TArProcessType Type, TArErrorClass,
                                      std::int32_t Code) {
      EXPECT_EQ(Sender, &Zip);
      std::string message;
      // The bare rethrow works only because the component calls this handler while it is handling
      // the entry's exception; the message is then that exception's what().
      try {
        throw;
      } catch (const std::exception& e) {
        message = e.what();
      }
      Events.push_back({"failed", Item->GetStoredName(), Type, Code, message});
    };
    // Values are kept per entry in the order they arrive, so back() is the last progress reported
    // for that entry.
    Zip.OnArchiveItemProgress = [this](TObject*, TArArchiveItem* Item, std::uint8_t P, bool&) {
      Progress[Item->GetStoredName()].push_back(P);
    };
    // The archive is loaded here, so every test starts with it already open.
    Zip.SetFileName(Dir.Win("a.zip"));
  }
  // Keeps only the failure records, still in the order they were raised, which the tests index by
  // position.
  std::vector<Event> Failures() const {
    std::vector<Event> failed;
    for (const Event& e : Events)
      if (e.Kind == "failed") failed.push_back(e);
    return failed;
  }
};

}  // namespace

TEST(TestingEntries, AGoodArchivePassesWithTheEventsOfExtraction) {
  const Bytes big(100000, 'g');
  Tested t(testsupport::BuildZip({testsupport::Stored("a/one.txt", ToBytes("one")),
                                  testsupport::Deflated("b/two.bin", testsupport::DeflatedRun('g', big.size()), big),
                                  testsupport::Stored("empty.txt", {}), testsupport::Stored("folder/", {})}));
  // No base directory is needed: the one set is gone before the test.
  const std::string gone = t.Dir.Path("gone");
  fs::create_directory(gone);
  // The base directory is set to a folder that existed and is then removed, so a test that touched
  // it would fail or recreate it and change the tree.
  t.Zip.SetBaseDirectory(t.Dir.Win("gone"));
  fs::remove(gone);
  const auto before = Tree(t.Dir.Path());
  std::vector<int> archiveProgress;
  t.Zip.OnArchiveProgress = [&](TObject*, std::uint8_t P, bool&) { archiveProgress.push_back(P); };
  t.Zip.TestByMask("*.*");
  EXPECT_TRUE(t.Failures().empty());
  ASSERT_EQ(t.Events.size(), 3u);  // the folder entry matches no "*.*"
  EXPECT_EQ(t.Events[0].Name, "a/one.txt");
  EXPECT_EQ(t.Events[1].Name, "b/two.bin");
  EXPECT_EQ(t.Events[2].Name, "empty.txt");
  for (const Event& e : t.Events) EXPECT_EQ(e.Type, TArProcessType::ptTest);
  EXPECT_EQ(t.Progress["a/one.txt"].back(), 100);
  EXPECT_EQ(t.Progress["b/two.bin"].back(), 100);
  // The sequence is matched exactly, so any change in how often archive progress is reported
  // breaks this check.
  EXPECT_EQ(archiveProgress, (std::vector<int>{25, 50, 75, 100, 100}));
  EXPECT_EQ(Tree(t.Dir.Path()), before);
  // Idle means the archive stays open after a test run, which lets the second TestByMask below run
  // on the same component.
  EXPECT_EQ(t.Zip.Archive()->Status(), TArArchiveStatus::Idle);

  // A mask selects as in extraction; a declined entry is not tested.
  t.Events.clear();
  // This replaces the logging handler with one that declines, so the single recorded event is a
  // confirm that leads to no test.
  t.Zip.OnConfirmProcessItem = [&](TObject*, TArArchiveItem* Item, TArProcessType Type, bool& Confirm) {
    t.Events.push_back({"confirm", Item->GetStoredName(), Type, 0, ""});
    Confirm = false;
  };
  t.Zip.TestByMask("b/*.*");
  ASSERT_EQ(t.Events.size(), 1u);
  EXPECT_EQ(t.Events[0].Name, "b/two.bin");
}

TEST(TestingEntries, ADamagedEntryFailsNamedAndTheOthersAreTestedStill) {
  testsupport::ZipEntry badCrc = testsupport::Stored("bad-crc.txt", ToBytes("damaged"));
  // Only the recorded CRC changes and the stored bytes stay intact, so the CRC check is the only
  // thing that can fail.
  badCrc.Crc ^= 1;
  const Bytes big(50000, 'c');
  Bytes cut = testsupport::DeflatedRun('c', big.size());
  // The compressed stream is cut in half while the entry still declares the full uncompressed
  // size, so decoding runs short.
  cut.resize(cut.size() / 2);
  testsupport::ZipEntry tooLong = testsupport::Stored("too-long.bin", big);
  tooLong.Size = 100;  // yields more than it declares
  testsupport::ZipEntry method = testsupport::Stored("method.bin", ToBytes("x"));
  // An unknown method number, expected to fail with kArMsgZipInvalidMethod rather than being read
  // as stored data.
  method.Method = 99;
  testsupport::ZipEntry newer = testsupport::Stored("newer.txt", ToBytes("x"));
  newer.Version = 63;
  Tested t(testsupport::BuildZip({badCrc, testsupport::Stored("good1.txt", ToBytes("good")),
                                  testsupport::Deflated("cut.bin", cut, big), tooLong, method, newer,
                                  testsupport::Stored("good2.txt", ToBytes("good"))}));
  const auto before = Tree(t.Dir.Path());
  t.Zip.TestByMask("*.*");
  const std::vector<Event> failed = t.Failures();
  // Neither good entry fails, and the failures come in archive order; the code for cut.bin is not
  // pinned down.
  ASSERT_EQ(failed.size(), 5u);
  EXPECT_EQ(failed[0].Name, "bad-crc.txt");
  EXPECT_EQ(failed[0].Code, kArMsgBadCRC);
  EXPECT_EQ(failed[0].Message, "Failed CRC Check");
  EXPECT_EQ(failed[1].Name, "cut.bin");
  EXPECT_EQ(failed[2].Name, "too-long.bin");
  EXPECT_EQ(failed[2].Code, kArMsgBadCRC);
  EXPECT_EQ(failed[3].Name, "method.bin");
  EXPECT_EQ(failed[3].Code, kArMsgZipInvalidMethod);
  EXPECT_EQ(failed[4].Name, "newer.txt");
  EXPECT_EQ(failed[4].Code, kArMsgZipVersion);
  for (const Event& e : failed) EXPECT_EQ(e.Type, TArProcessType::ptTest);
  // good2.txt comes after every damaged entry and still reaches 100, so a failed entry does not
  // end the run.
  EXPECT_EQ(t.Progress["good2.txt"].back(), 100);
  EXPECT_EQ(Tree(t.Dir.Path()), before);
  EXPECT_EQ(t.Zip.Archive()->Status(), TArArchiveStatus::Idle);
}

TEST(TestingEntries, AnAbortInvalidatesTheArchiveAsInExtraction) {
  const Bytes big(100000, 'b');
  Tested t(testsupport::BuildZip({testsupport::Stored("big.bin", big), testsupport::Stored("later.txt", ToBytes("x"))}));
  // The abort comes partway through big.bin, so later.txt is never reached.
  t.Zip.OnArchiveItemProgress = [&](TObject*, TArArchiveItem*, std::uint8_t P, bool& Abort) { Abort = P > 50; };
  // Unlike an entry's failure, an abort escapes TestByMask as EArNoArchive and leaves the archive
  // Invalid.
  EXPECT_THROW(t.Zip.TestByMask("*.*"), EArNoArchive);
  const std::vector<Event> failed = t.Failures();
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].Code, kArMsgUserAbort);
  EXPECT_EQ(t.Zip.Archive()->Status(), TArArchiveStatus::Invalid);
}

TEST(TestingEntries, WithoutAnArchiveThereIsNothingToTest) {
  TArUnZipper zip;
  EXPECT_THROW(zip.TestByMask("*.*"), EArNoArchive);
}

TEST(TestingEntries, ASplitSetIsTestedAcrossItsParts) {
  testsupport::SplitSet set("-6");
  SKIP_WITHOUT_SPLIT_SET(set);
  TArUnZipper zip;
  int failures = 0, confirmed = 0;
  zip.OnConfirmProcessItem = [&](TObject*, TArArchiveItem*, TArProcessType, bool&) { ++confirmed; };
  zip.OnProcessItemFailure = [&](TObject*, TArArchiveItem*, TArProcessType, TArErrorClass, std::int32_t) {
    ++failures;
  };
  // Every disk request is refused, so zero failures shows that the parts were found without asking
  // for any of them.
  zip.SetOnRequestNthDisk([](TObject*, std::uint8_t, bool& Abort) { Abort = true; });
  zip.SetFileName(set.Dir.Win("set.zip"));
  const auto before = Tree(set.Dir.Path());
  zip.TestByMask("*.*");
  EXPECT_EQ(failures, 0);
  // More than 800 confirms, because the set holds 800 small files plus the other files in its
  // tree.
  EXPECT_GT(confirmed, 800);
  EXPECT_EQ(Tree(set.Dir.Path()), before);
}
