// The journal of a run: its header and the checks of its lines. A tail that
// was never written whole is ignored, damage before complete lines is
// refused naming the line, and a journal of the earlier format is refused by
// name with a way on.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "install/help_integration.h"
#include "install/registry_wrapper.h"
#include "install/run_journal.h"
#include "install/run_lock.h"
#include "install/uninstall.h"
#include "install/uninstall_record.h"
#include "install_support.h"
#include "support/bytes.h"
#include "support/host_files.h"

namespace {

namespace fs = std::filesystem;
using namespace install;
using itest::RunSetup;

class RunJournalTest : public itest::PrefixTest {
 protected:
  std::string Host(const std::string& Rest) const { return PrefixRoot() + "/drive_c/" + Rest; }
  // A journal of an installation into C:\Quillet, its header followed by Text.
  static std::string Journal(const std::string& Text) {
    TJournalContent Header;
    Header.DestDir = "C:\\Quillet";
    Header.Token = "0123456789abcdef";
    return JournalHeaderText(Header) + Text;
  }
  static std::string Line(const TChange& Change) { return JournalLine(FormatChange(Change)); }
};

TEST_F(RunJournalTest, ALastLineNeverWrittenWholeIsIgnoredAndTheRestTakenBack) {
  const std::string Made = Line(TChange::Folder("C:\\Quillet"));
  const std::string Next = Line(TChange::Folder("C:\\Quillet\\D3"));
  const struct {
    const char* Name;
    std::string Text;
    bool FolderMade;  // whether the lines that count say the folder was made
  } Cases[] = {
      {"a line cut in half", Made + Next.substr(0, Next.size() / 2), true},
      {"NUL bytes a power cut left", Made + std::string(120, '\0'), true},
      {"a last line failing its check", Made + "0" + Next.substr(1), true},
      {"a last line without its line break", Made + Next.substr(0, Next.size() - 1), true},
      {"the only change cut short", Made.substr(0, Made.size() - 5), false},
      {"the header cut short", std::string(), false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    fs::remove_all(PrefixRoot());
    UseDemoPrefix();
    if (C.FolderMade) fs::create_directories(Host("Quillet"));
    const std::string Text = C.Text.empty() && !C.FolderMade ? Journal("").substr(0, 30) : Journal(C.Text);
    testsupport::WriteHostFile(JournalHostPath(), Text);
    const TRunLock Lock;
    const auto Recovered = RecoverInterruptedRun();
    ASSERT_TRUE(Recovered.has_value());
    EXPECT_TRUE(Recovered->RecordRemoved) << Recovered->NotTakenBack();
    EXPECT_FALSE(fs::exists(Host("Quillet")));
    EXPECT_FALSE(fs::exists(JournalHostPath()));
  }
}

// A file the run journaled as new is written under its own name: a kill can
// leave it whole, unstamped, or short of its bytes. The recovery removes each
// of those, and keeps a file longer than the run would have written, which
// is not the run's.
TEST_F(RunJournalTest, ANewFileAKillLeftIsRemovedWholeOrNot) {
  const std::string Bytes = "the bytes of the new file";
  const struct {
    const char* Name;
    std::string OnDisk;  // what the kill left
    bool Removed;
  } Cases[] = {
      {"whole", Bytes, true},
      {"cut short", Bytes.substr(0, 7), true},
      {"empty", "", true},
      {"as long, other bytes", std::string(Bytes.size(), 'x'), true},
      {"longer than the run writes", Bytes + "!", false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    fs::remove_all(PrefixRoot());
    UseDemoPrefix();
    fs::create_directories(Host("Quillet"));
    testsupport::WriteHostFile(Host("Quillet/new.dat"), C.OnDisk);
    const std::uint32_t Crc = testsupport::Crc32(testsupport::ToBytes(Bytes));
    testsupport::WriteHostFile(JournalHostPath(),
                               Journal(Line(TChange::Folder("C:\\Quillet")) +
                                       Line(TChange::File("C:\\Quillet\\new.dat", Bytes.size(), Crc, false))));
    const TRunLock Lock;
    const auto Recovered = RecoverInterruptedRun();
    ASSERT_TRUE(Recovered.has_value());
    EXPECT_EQ(fs::exists(Host("Quillet/new.dat")), !C.Removed);
    EXPECT_EQ(fs::exists(Host("Quillet")), !C.Removed);
    EXPECT_EQ(Recovered->RecordRemoved, C.Removed) << Recovered->NotTakenBack();
  }
}

TEST_F(RunJournalTest, DamageBeforeCompleteLinesIsRefusedNamingTheLine) {
  const std::string Made = Line(TChange::Folder("C:\\Quillet"));
  const std::string Next = Line(TChange::Folder("C:\\Quillet\\D3"));
  const struct {
    const char* Name;
    std::string Text;
    const char* Refusal;
  } Cases[] = {
      {"a changed line before a good one", "0" + Made.substr(1) + Next, "cannot be read: line 6: it fails its check"},
      {"a cut line before a good one", Made.substr(0, 20) + "\n" + Next, "cannot be read: line 6: it fails its check"},
      {"a good line that is no change", JournalLine("wrote nothing") + Next, "cannot be read: line 6: "},
      {"a header without a destination the rules accept", std::string(), "line 1: the destination C:\\ "},
      {"a header that fails its check and reads as a comment", "#", "cannot be read: line 1: it fails its check"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    fs::remove_all(PrefixRoot());
    UseDemoPrefix();
    fs::create_directories(Host("Quillet/D3"));
    std::string Text = Journal(C.Text);
    if (C.Text.empty()) {
      TJournalContent Header;
      Header.DestDir = "C:\\";
      Header.Token = "0123456789abcdef";
      Text = JournalHeaderText(Header) + Made;
    } else if (C.Text == "#") {
      Text = "#" + Journal(Made).substr(1);
    }
    testsupport::WriteHostFile(JournalHostPath(), Text);
    std::string Out, Err;
    EXPECT_EQ(RunSetup({"--uninstall"}, &Out, &Err), 4) << Out;
    EXPECT_NE(Err.find(C.Refusal), std::string::npos) << Err;
    EXPECT_NE(Err.find("Nothing was changed"), std::string::npos) << Err;
    EXPECT_TRUE(fs::exists(Host("Quillet/D3")));
    EXPECT_EQ(testsupport::ReadHostFile(JournalHostPath()), Text);
  }
}

// A journal written before lines had their checks: the run is refused with
// the way on, whichever entry point meets it.
TEST_F(RunJournalTest, AJournalOfTheEarlierFormatIsRefusedByName) {
  const std::string Earlier =
      "# Quillet Setup journal of a run in progress (UTF-8 text). Each change below was\n"
      "run 0123456789abcdef record \"C:\\Quillet\\Uninstall.txt\"\n"
      "created folder \"C:\\Quillet\"\n";
  for (const std::vector<std::string>& Args :
       {std::vector<std::string>{"--uninstall"}, std::vector<std::string>{"--unattended"}}) {
    SCOPED_TRACE(Args[0]);
    fs::remove_all(PrefixRoot());
    UseDemoPrefixAndPayload();
    fs::create_directories(Host("Quillet"));
    testsupport::WriteHostFile(JournalHostPath(), Earlier);
    std::string Out, Err;
    EXPECT_EQ(RunSetup(Args, &Out, &Err), 4) << Out;
    EXPECT_NE(Err.find("The journal " + JournalHostPath() + " has no format mark: it was written by an earlier "
                       "version of Quillet Setup and is not read. If no setup run was interrupted on this Wine "
                       "prefix, remove that file and run setup again"),
              std::string::npos)
        << Err;
    EXPECT_TRUE(fs::exists(Host("Quillet")));
    EXPECT_FALSE(fs::exists(Host("Quillet/Uninstall.txt")));
    EXPECT_EQ(testsupport::ReadHostFile(JournalHostPath()), Earlier);
  }
}

}  // namespace

namespace {

// The run's journal belongs to the run's context: a step given a context with
// a journal records each change there before making it; one given a context
// without a journal, and a wrapper made without a context (the take-back's),
// record nothing.
TEST_F(RunJournalTest, OnlyAStepOfARunThatJournalsRecordsItsChanges) {
  UseDemoPrefix();
  const TRunLock Lock;
  TJournalContent Journal;

  TRunContext NoRun;
  RecordDatabasePath(NoRun);
  EXPECT_FALSE(NoRun.Recording());
  EXPECT_FALSE(ReadJournal(Journal)) << "a step outside a run made a journal";

  TRegistryWrapper Cleanup("MACHINE");
  Cleanup.SelectKey("Software\\Kelverin\\Common");
  Cleanup.RemoveValue("Databases");
  {
    TRunContext Run(UninstallRecordPath("C:\\Quillet"));
    ASSERT_TRUE(ReadJournal(Journal));
    EXPECT_TRUE(Journal.Lines.empty());
    RecordDatabasePath(Run);
    ASSERT_TRUE(ReadJournal(Journal));
    ASSERT_FALSE(Journal.Lines.empty());
    EXPECT_EQ(Journal.Lines, Run.Journal().Lines());
    TChange Last;
    std::string Why;
    ASSERT_TRUE(ParseChange(Journal.Lines.back(), Last, Why)) << Why;
    EXPECT_EQ(Last.Kind, TChangeKind::ValueSet);
    EXPECT_EQ(Last.ValueName, "Databases");

    // A change through a wrapper without the run's context (as the take-back
    // makes them) is not the run's.
    const std::size_t Before = Journal.Lines.size();
    Cleanup.RemoveValue("Databases");
    ASSERT_TRUE(ReadJournal(Journal));
    EXPECT_EQ(Journal.Lines.size(), Before);
    RecordDatabasePath(Run);
    ASSERT_TRUE(ReadJournal(Journal));
    EXPECT_EQ(Journal.Lines.size(), Before + 1);
  }
  // The run ended without its commit: its journal stays, and taking it back
  // leaves the value as it was before the run (there was none).
  const TUninstallReport Report = TakeBackJournal();
  EXPECT_TRUE(Report.RecordRemoved) << Report.NotTakenBack();
  EXPECT_FALSE(ReadJournal(Journal));
  EXPECT_EQ(Cleanup.ReadText("Databases", "gone"), "gone");
}

}  // namespace
