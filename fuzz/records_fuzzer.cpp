// Reads the input as the uninstall record of C:\Quillet (first byte even) or
// as the prefix's journal (odd), with the checks that the uninstall and the
// recovery make before they act, on a demo prefix whose drive D: lies outside
// it and whose destination holds a link that leads out. Whatever the input
// says, what passes names only files and folders that lie, on their real host
// paths, within the scope of its destination (its folder, the system folder,
// the maker's and the database folders, the IDEs' contents files), kept
// copies only in the destination's folder of kept copies; anything else is one
// of the uninstall's refusals. Reading changes neither file.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "demo_prefix.h"
#include "fuzz_check.h"
#include "install/extract_payload.h"
#include "install/installation_scope.h"
#include "install/run_journal.h"
#include "install/run_lock.h"
#include "install/uninstall.h"
#include "install/uninstall_record.h"
#include "platform/exceptions.h"
#include "platform/host_file.h"
#include "platform/paths.h"
#include "platform/prefix.h"
#include "support/host_files.h"
#include "support/temp_dir.h"
#include "support/wine_prefix.h"

namespace {

namespace fs = std::filesystem;

testsupport::TempDir* Root = nullptr;
std::string RecordHost;

std::string RealHost(const std::string& WindowsPath) {
  return plat::RealPathOfAnyPath(plat::ResolveWindowsPath(WindowsPath).Host);
}

bool Below(const std::string& Real, const std::string& Base, bool OrSame) {
  if (Real.empty() || Base.empty()) return false;
  if (Real == Base) return OrSame;
  return Real.size() > Base.size() && Real.compare(0, Base.size(), Base) == 0 && Real[Base.size()] == '/';
}

// Checks every change that passed against the scope of DestDir, on real host paths.
void CheckWithinScope(const std::vector<install::TChange>& Changes, const std::string& DestDir) {
  const install::TInstallationScope Scope = install::ScopeOf(DestDir);
  const std::string Dest = RealHost(DestDir);
  const std::string Backups = RealHost(DestDir + "\\" + install::kBackupFolderName);
  std::vector<std::string> Trees;
  for (const std::string& Tree : Scope.Trees) Trees.push_back(RealHost(Tree));
  const std::string System = Scope.SystemFolder.empty() ? std::string() : RealHost(Scope.SystemFolder);
  for (const install::TChange& Change : Changes) {
    const std::string Line = install::FormatChange(Change);
    switch (Change.Kind) {
      case install::TChangeKind::FolderCreated:
      case install::TChangeKind::FileWritten: {
        const bool Folder = Change.Kind == install::TChangeKind::FolderCreated;
        const std::string Real = RealHost(Change.Path);
        bool Inside = Below(Real, Dest, Folder) || (!Folder && Below(Real, System, false));
        for (const std::string& Tree : Trees) Inside = Inside || Below(Real, Tree, Folder);
        FUZZ_CHECK(Inside, "a change outside the scope of " + DestDir + " passed: " + Line + " (" + Real + ")");
        if (!Change.Backup.empty())
          FUZZ_CHECK(Below(RealHost(Change.Backup), Backups, false), "a kept copy outside passed: " + Line);
        break;
      }
      case install::TChangeKind::HelpLinesAdded: {
        bool Known = false;
        for (const std::string& File : Scope.ContentsFiles) Known = Known || RealHost(File) == RealHost(Change.Path);
        FUZZ_CHECK(Known, "lines in a file that is no contents file passed: " + Line);
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Root = new testsupport::TempDir("quillet-fuzz-records");
  const std::string Prefix = Root->Path("prefix");
  demo::MakeDemoPrefix(Prefix);
  fs::create_directories(Root->Path("elsewhere"));
  testsupport::LinkDrive(Prefix, 'd', Root->Path("elsewhere"));
  fs::create_directories(Prefix + "/drive_c/Quillet/Uninstall-backups");
  fs::create_symlink(Root->Path("elsewhere"), Prefix + "/drive_c/Quillet/out");
  plat::UsePrefix(Prefix);
  RecordHost = Prefix + "/drive_c/Quillet/Uninstall.txt";
  // Recovery's reading runs under the prefix's lock, as in a run.
  static install::TRunLock Lock;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size == 0 || Size > 64 * 1024) return 0;
  const bool Journal = (Data[0] & 1) != 0;
  const std::string Text(reinterpret_cast<const char*>(Data + 1), Size - 1);
  const std::string Host = Journal ? install::JournalHostPath() : RecordHost;
  testsupport::WriteHostFile(Host, Text);
  try {
    if (Journal) {
      install::TJournalContent Content;
      std::vector<install::TChange> Changes;
      if (install::CheckedJournalChanges(Content, Changes) && !Changes.empty())
        CheckWithinScope(Changes, Content.DestDir);
    } else {
      CheckWithinScope(install::CheckedRecordChanges("C:\\Quillet"), "C:\\Quillet");
    }
  } catch (const install::ERunRefused&) {
    // A refusal, with nothing changed: what a damaged or forged file gets.
  }
  FUZZ_CHECK(testsupport::ReadHostFile(Host) == Text, "reading changed " + Host);
  fs::remove(Host);
  return 0;
}
