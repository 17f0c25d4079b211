// Names looked up without regard to letter case while the prefix is locked:
// each folder is read once for the run and kept current by the run's own
// changes, so what the run made, renamed or removed is seen at once, and a
// folder removed and made again, or a new run, is never answered from an old
// listing.
//
// Each check below follows a change of the run's own in the folder that was
// looked up before the change under test and made after it without a further
// lookup: the listing is then taken as current without the folder being read
// again, so a change that the listing missed would show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_replace.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/prefix_lock.h"
#include "platform/streams.h"
#include "platform/target_folder.h"
#include "support/host_files.h"
#include "temp_prefix.h"

namespace {

namespace fs = testutil::fs;

class FolderListingsTest : public testutil::PrefixTest {
 protected:
  void SetUp() override {
    PrefixTest::SetUp();
    TakeLock();
  }
  void TearDown() override {
    FLock.Release();
    PrefixTest::TearDown();
  }
  void TakeLock() {
    std::string Why;
    ASSERT_TRUE(FLock.Acquire(Why)) << Why;
  }

  // A change of the run's own in Folder: a new file "own N" looked up now,
  // which reads the folder into the run's listing, and made by Finish without
  // a further lookup: by the target folder, or (Whole) written whole through
  // its host path.
  class TOwnChange {
   public:
    TOwnChange(const std::string& Path, bool Whole)
        : FPlace(Path), FHost(plat::ResolveWindowsPath(Path).Host), FWhole(Whole) {}
    void Finish() const {
      if (!FWhole) {
        EXPECT_NE(FPlace.CreateIfFree(), nullptr);
        return;
      }
      plat::TReplaceRules Rules;
      Rules.TempPrefix = ".own.";
      EXPECT_TRUE(plat::ReplaceHostFile(FHost, "own", Rules).Ok());
    }

   private:
    plat::TTargetFolder FPlace;
    std::string FHost;
    bool FWhole;
  };
  TOwnChange OwnChange(const std::string& Folder, bool Whole = false) {
    return TOwnChange(Folder + "\\own " + std::to_string(++FChanges), Whole);
  }
  // The on-disk name that a Windows path's last component resolves to.
  static std::string OnDisk(const std::string& Path) {
    const std::string Host = plat::ResolveWindowsPath(Path).Host;
    return Host.substr(Host.rfind('/') + 1);
  }
  std::vector<std::string> NamesIn(const std::string& HostFolder) const {
    std::vector<std::string> Names;
    for (const auto& Entry : fs::directory_iterator(HostFolder))
      if (Entry.path().filename().string().rfind("own ", 0) != 0) Names.push_back(Entry.path().filename().string());
    std::sort(Names.begin(), Names.end());
    return Names;
  }

  plat::TPrefixLock FLock;

 private:
  int FChanges = 0;
};

// Each way the platform layer makes a name, given the Windows and host paths
// of the name to make; answers the Windows path of the name it made.
struct TMaking {
  const char* FName;
  bool FOwnWhole;  // the run's own change that follows is a file written whole, not one the target folder makes
  std::function<std::string(const std::string& Win, const std::string& Host)> FMake;
};

TEST_F(FolderListingsTest, ANameMadeInTheRunIsFoundInAnyLetterCase) {
  fs::create_directories(DriveC() + "/Elsewhere");
  testsupport::WriteHostFile(DriveC() + "/Elsewhere/a.txt", "a");
  testsupport::WriteHostFile(DriveC() + "/Elsewhere/b.txt", "b");
  const std::vector<TMaking> Makings = {
      {"a folder", false,
       [](const std::string& Win, const std::string&) {
         EXPECT_TRUE(plat::CreateDirectory(Win));
         return Win;
       }},
      {"a stream that creates", false,
       [](const std::string& Win, const std::string&) {
         plat::TFileStream(Win, plat::fmCreate);
         return Win;
       }},
      {"a stream that creates new", false,
       [](const std::string& Win, const std::string&) {
         plat::TFileStream(Win, plat::fmCreateNew);
         return Win;
       }},
      {"the target folder's file made under its own name", true,
       [](const std::string& Win, const std::string&) {
         const plat::TTargetFolder Place(Win);
         EXPECT_NE(Place.CreateIfFree(), nullptr);
         return Win;
       }},
      {"the target folder's temporary file renamed over the target", true,
       [](const std::string& Win, const std::string&) {
         const plat::TTargetFolder Place(Win);
         const std::string Temporary = Win.substr(0, Win.rfind('\\')) + "\\written.partial";
         Place.CreateNew(Temporary);
         EXPECT_TRUE(Place.ReplaceTargetWith(Temporary));
         return Win;
       }},
      {"a move", false,
       [](const std::string& Win, const std::string&) {
         EXPECT_TRUE(plat::MoveFile("C:\\Elsewhere\\a.txt", Win));
         return Win;
       }},
      {"a move that may replace", false,
       [](const std::string& Win, const std::string&) {
         EXPECT_TRUE(plat::MoveFileReplacing("C:\\Elsewhere\\b.txt", Win));
         return Win;
       }},
      {"a file written whole", false,
       [](const std::string& Win, const std::string& Host) {
         plat::TReplaceRules Rules;
         Rules.TempPrefix = ".whole.";
         EXPECT_TRUE(plat::ReplaceHostFile(Host, "text", Rules).Ok());
         return Win;
       }},
      {"a temporary file", true,
       [](const std::string& Win, const std::string&) {
         return plat::CreateTempFile(Win.substr(0, Win.rfind('\\')), "Made");
       }},
  };
  for (std::size_t I = 0; I < Makings.size(); ++I) {
    SCOPED_TRACE(Makings[I].FName);
    const std::string Folder = "C:\\Case " + std::to_string(I);
    ASSERT_TRUE(plat::CreateDirectory(Folder));
    const TOwnChange Own = OwnChange(Folder, Makings[I].FOwnWhole);
    const std::string Made =
        Makings[I].FMake(Folder + "\\Made.txt", DriveC() + "/Case " + std::to_string(I) + "/Made.txt");
    ASSERT_FALSE(Made.empty());
    Own.Finish();
    const std::string Name = Made.substr(Made.rfind('\\') + 1);
    std::string Upper = Name;
    for (char& C : Upper) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
    EXPECT_EQ(OnDisk(Folder + "\\" + Upper), Name);
    // An exclusive create in another letter case finds the name there.
    EXPECT_THROW(plat::TFileStream(Folder + "\\" + Upper, plat::fmCreateNew), plat::EFCreateError);
    EXPECT_EQ(NamesIn(DriveC() + "/Case " + std::to_string(I)), std::vector<std::string>{Name});
  }
}

// Each way the platform layer removes a name or renames it away.
struct TRemoval {
  const char* FName;
  bool FFolder;  // the name is a folder's
  std::function<void(const std::string& Win)> FRemove;
};

TEST_F(FolderListingsTest, ANameRemovedOrRenamedAwayInTheRunIsNoLongerFound) {
  ASSERT_TRUE(plat::CreateDirectory("C:\\Elsewhere"));
  const std::vector<TRemoval> Removals = {
      {"a file deleted", false, [](const std::string& Win) { EXPECT_TRUE(plat::DeleteFile(Win)); }},
      {"a folder removed", true, [](const std::string& Win) { EXPECT_TRUE(plat::RemoveDirectory(Win)); }},
      {"a file moved to another folder", false,
       [](const std::string& Win) { EXPECT_TRUE(plat::MoveFile(Win, "C:\\Elsewhere\\moved.txt")); }},
      {"a folder moved to another folder", true,
       [](const std::string& Win) { EXPECT_TRUE(plat::MoveFile(Win, "C:\\Elsewhere\\moved folder")); }},
      {"a file renamed in its folder", false,
       [](const std::string& Win) { EXPECT_TRUE(plat::MoveFile(Win, Win.substr(0, Win.rfind('\\')) + "\\Kept.txt")); }},
      {"a file moved over another", false,
       [](const std::string& Win) {
         plat::TFileStream(std::string("C:\\Elsewhere\\over.txt"), plat::fmCreate);
         EXPECT_TRUE(plat::MoveFileReplacing(Win, "C:\\Elsewhere\\over.txt"));
       }},
  };
  for (std::size_t I = 0; I < Removals.size(); ++I) {
    SCOPED_TRACE(Removals[I].FName);
    const std::string Folder = "C:\\Case " + std::to_string(I);
    const std::string HostFolder = DriveC() + "/Case " + std::to_string(I);
    fs::create_directories(HostFolder);
    if (Removals[I].FFolder)
      fs::create_directories(HostFolder + "/Gone.txt");
    else
      testsupport::WriteHostFile(HostFolder + "/Gone.txt", "old");
    const TOwnChange Own = OwnChange(Folder);
    Removals[I].FRemove(Folder + "\\Gone.txt");
    Own.Finish();
    EXPECT_EQ(plat::GetEntryKind(Folder + "\\GONE.TXT"), plat::TEntryKind::None);
    // The name is free: a new file takes it as it is spelt now.
    plat::TFileStream(Folder + "\\GONE.TXT", plat::fmCreateNew);
    EXPECT_EQ(OnDisk(Folder + "\\gone.txt"), "GONE.TXT");
    std::vector<std::string> Left = NamesIn(HostFolder);
    std::erase(Left, "Kept.txt");
    EXPECT_EQ(Left, std::vector<std::string>{"GONE.TXT"});
  }
  EXPECT_EQ(OnDisk("C:\\Case 4\\KEPT.TXT"), "Kept.txt");
}

TEST_F(FolderListingsTest, ANameMadeAndRemovedAgainByTheTargetFolderIsNotFound) {
  ASSERT_TRUE(plat::CreateDirectory("C:\\Quillet"));
  const TOwnChange Own = OwnChange("C:\\Quillet");
  {
    const plat::TTargetFolder Place("C:\\Quillet\\Failed.dcu");
    ASSERT_NE(Place.CreateIfFree(), nullptr);
    Place.RemoveCreatedTarget();
  }
  Own.Finish();
  EXPECT_EQ(plat::GetEntryKind("C:\\Quillet\\FAILED.DCU"), plat::TEntryKind::None);
  EXPECT_EQ(OnDisk("C:\\Quillet\\FAILED.DCU"), "FAILED.DCU");
}

TEST_F(FolderListingsTest, ANameThereBeforeTheRunIsFoundInEveryLetterCase) {
  fs::create_directories(DriveC() + "/Quillet");
  testsupport::WriteHostFile(DriveC() + "/Quillet/ReadMe.txt", "text");
  for (const char* Spelling : {"C:\\Quillet\\README.TXT", "c:\\quillet\\readme.txt", "C:\\QUILLET\\ReadMe.Txt"}) {
    SCOPED_TRACE(Spelling);
    OwnChange("C:\\Quillet").Finish();
    EXPECT_EQ(OnDisk(Spelling), "ReadMe.txt");
    EXPECT_EQ(plat::GetEntryKind(Spelling), plat::TEntryKind::File);
    EXPECT_THROW(plat::TFileStream(Spelling, plat::fmCreateNew), plat::EFCreateError);
  }
  EXPECT_EQ(NamesIn(DriveC() + "/Quillet"), std::vector<std::string>{"ReadMe.txt"});
}

TEST_F(FolderListingsTest, ANameSpeltTwiceOnDiskIsFoundWhileEitherSpellingIsLeft) {
  fs::create_directories(DriveC() + "/Quillet");
  testsupport::WriteHostFile(DriveC() + "/Quillet/Twice.txt", "1");
  testsupport::WriteHostFile(DriveC() + "/Quillet/TWICE.TXT", "2");
  const std::string First = OnDisk("C:\\Quillet\\twice.txt");
  ASSERT_TRUE(First == "Twice.txt" || First == "TWICE.TXT") << First;
  const TOwnChange Own = OwnChange("C:\\Quillet");
  ASSERT_TRUE(plat::DeleteFile("C:\\Quillet\\" + First));
  Own.Finish();
  const std::string Other = First == "Twice.txt" ? "TWICE.TXT" : "Twice.txt";
  EXPECT_EQ(OnDisk("C:\\Quillet\\twice.txt"), Other);
  const TOwnChange Again = OwnChange("C:\\Quillet");
  ASSERT_TRUE(plat::DeleteFile("C:\\Quillet\\" + Other));
  Again.Finish();
  EXPECT_EQ(plat::GetEntryKind("C:\\Quillet\\twice.txt"), plat::TEntryKind::None);
}

TEST_F(FolderListingsTest, AFolderRemovedAndMadeAgainIsReadAfresh) {
  ASSERT_TRUE(plat::CreateDirectory("C:\\Quillet"));
  // The new folder often gets the old one's inode; a few rounds make that
  // all but certain.
  for (int Round = 0; Round < 8; ++Round) {
    SCOPED_TRACE("round " + std::to_string(Round));
    ASSERT_TRUE(plat::CreateDirectory("C:\\Quillet\\Sub"));
    plat::TFileStream(std::string("C:\\Quillet\\Sub\\Old.txt"), plat::fmCreateNew);
    const TOwnChange Own = OwnChange("C:\\Quillet\\Sub");
    Own.Finish();
    for (const auto& Entry : fs::directory_iterator(DriveC() + "/Quillet/Sub"))
      ASSERT_TRUE(plat::DeleteFile("C:\\Quillet\\Sub\\" + Entry.path().filename().string()));
    ASSERT_TRUE(plat::RemoveDirectory("C:\\Quillet\\Sub"));
    ASSERT_TRUE(plat::CreateDirectory("C:\\Quillet\\Sub"));
    // The new folder holds a file that this run did not make.
    testsupport::WriteHostFile(DriveC() + "/Quillet/Sub/New.txt", "new");
    EXPECT_EQ(OnDisk("C:\\Quillet\\SUB\\NEW.TXT"), "New.txt");
    EXPECT_EQ(plat::GetEntryKind("C:\\Quillet\\Sub\\OLD.TXT"), plat::TEntryKind::None);
    ASSERT_TRUE(plat::DeleteFile("C:\\Quillet\\Sub\\New.txt"));
    ASSERT_TRUE(plat::RemoveDirectory("C:\\Quillet\\Sub"));
  }
}

TEST_F(FolderListingsTest, ANameAnotherProgramRemovesIsNotTakenForThere) {
  fs::create_directories(DriveC() + "/Quillet");
  testsupport::WriteHostFile(DriveC() + "/Quillet/Gone.txt", "old");
  const TOwnChange Own = OwnChange("C:\\Quillet");
  fs::remove(DriveC() + "/Quillet/Gone.txt");
  Own.Finish();
  EXPECT_EQ(plat::GetEntryKind("C:\\Quillet\\GONE.TXT"), plat::TEntryKind::None);
  plat::TFileStream(std::string("C:\\Quillet\\GONE.TXT"), plat::fmCreateNew);
  EXPECT_EQ(NamesIn(DriveC() + "/Quillet"), std::vector<std::string>{"GONE.TXT"});
}

TEST_F(FolderListingsTest, ANewRunReadsTheFolderAfresh) {
  ASSERT_TRUE(plat::CreateDirectory("C:\\Quillet"));
  OwnChange("C:\\Quillet").Finish();
  FLock.Release();
  // Between the runs another program adds a name.
  testsupport::WriteHostFile(DriveC() + "/Quillet/Between.txt", "x");
  TakeLock();
  EXPECT_EQ(OnDisk("C:\\Quillet\\BETWEEN.TXT"), "Between.txt");
}

TEST_F(FolderListingsTest, WithoutTheLockEveryLookupReadsTheFolder) {
  FLock.Release();
  ASSERT_TRUE(plat::CreateDirectory("C:\\Quillet"));
  const TOwnChange Own = OwnChange("C:\\Quillet");
  testsupport::WriteHostFile(DriveC() + "/Quillet/Meanwhile.txt", "x");
  Own.Finish();
  EXPECT_EQ(OnDisk("C:\\Quillet\\MEANWHILE.TXT"), "Meanwhile.txt");
}

}  // namespace
