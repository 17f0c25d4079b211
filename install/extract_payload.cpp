// Run step 4: the payload archive, the rows of what goes where, and the
// progress window around them.
#include "install/extract_payload.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/errors.h"
#include "engine/string_resource.h"
#include "engine/unzipper.h"
#include "engine/zip_types.h"
#include "install/globalstrings.h"
#include "install/install_run.h"
#include "install/install_view.h"
#include "install/payload_layout.h"
#include "install/run_log.h"
#include "install/change_journal.h"
#include "install/file_writes.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/path_parts.h"
#include "platform/paths.h"
#include "platform/scope_guard.h"

namespace install {

namespace {

// How many failed entries the error names one by one.
constexpr std::size_t kFailuresNamed = 3;

std::string SystemFolder() {
  const std::string Folder = GetSystemFolder();
  // An empty base folder would put the run-time packages into whatever the
  // current folder is.
  if (Folder.empty()) throw plat::Exception("The Windows system folder could not be found");
  return Folder;
}

// One row of the plan: a group of entries and the folder they go to.
struct PayloadRow {
  const bool* Condition;  // the choice the row depends on; nullptr: always
  const char* Status;     // the progress window's status text; nullptr: unchanged
  std::string (*BaseFolder)();
  TPayloadPart Part;      // the part whose mask the row extracts
  int MaskIndex;
  const char* Mask() const { return LayoutOf(Part).Masks[static_cast<std::size_t>(MaskIndex)]; }
};

// The rows in their order. The table files go twice: into the destination and
// into the shared database folder.
const PayloadRow kRows[] = {
    {nullptr, "Zip Code tables", [] { return st_DestDir + "\\Redist\\ZipTable"; }, TPayloadPart::Tables, 0},
    {nullptr, nullptr, [] { return st_ProgramFilesDir + st_DatabaseSubPath; }, TPayloadPart::Tables, 0},
    {&b_Delphi3, "Delphi 3 files", [] { return st_DestDir + "\\D3"; }, TPayloadPart::Delphi3, 0},
    {&b_Delphi3, nullptr, SystemFolder, TPayloadPart::Delphi3, 1},
    {&b_Delphi4, "Delphi 4 files", [] { return st_DestDir + "\\D4"; }, TPayloadPart::Delphi4, 0},
    {&b_Delphi4, nullptr, SystemFolder, TPayloadPart::Delphi4, 1},
    {&b_Help, "Help files", [] { return st_DestDir + "\\Help"; }, TPayloadPart::Help, 0},
    {&b_Demo, "Demo applications", [] { return st_DestDir + "\\Demo\\BDE"; }, TPayloadPart::Demo, 0},
    {&b_Utility, "Redistributable end-user utility", [] { return st_DestDir + "\\Redist\\Utility"; },
     TPayloadPart::Utility, 0},
};

// Whether the entry being extracted has reported its first bytes written.
bool EntryBytesReported = false;

// The wizard's one unzipper: no extract options (bare names into the base
// folder, no folders made, existing files overwritten).
std::unique_ptr<ar::TArUnZipper>& ArchiveFileSlot() {
  static std::unique_ptr<ar::TArUnZipper> Slot;
  return Slot;
}

ar::TArUnZipper& ArchiveFile() {
  std::unique_ptr<ar::TArUnZipper>& Slot = ArchiveFileSlot();
  if (!Slot) {
    Slot = std::make_unique<ar::TArUnZipper>();
    Slot->SetExtractOptions(0);
    Slot->OnArchiveItemProgress = [](ar::TObject*, ar::TArArchiveItem*, std::uint8_t Progress, bool&) {
      // A point of the run where a file is written but not yet complete.
      if (!EntryBytesReported) RunPoint("entry bytes");
      EntryBytesReported = true;
      CurrentInstallView().SetProgressPercent(Progress);
    };
  }
  return *Slot;
}

PayloadListener& Listener() {
  static PayloadListener L;
  return L;
}

// The sum of the sizes of the entries the last extraction wrote.
std::uint64_t& ExtractedBytes() {
  static std::uint64_t Bytes = 0;
  return Bytes;
}

// An entry's line in the run log: extracted with its size and CRC-32, or
// failed with the engine's reason.
std::string EntryLogText(const PayloadEntry& Entry) {
  const std::string Names = plat::AnsiToUtf8(Entry.StoredName) + " to " + plat::AnsiToUtf8(Entry.Target);
  if (!Entry.Written)
    return WithDetail("entry failed: " + Names + ": " + plat::AnsiToUtf8(Entry.Failure), Entry.FailureDetail);
  return "entry extracted: " + Names + " (" + std::to_string(Entry.Size) + " bytes, CRC-32 " + plat::Hex32(Entry.Crc) +
         ")";
}


// The file an entry becomes: its bare name in the base folder.
std::string TargetOf(const std::string& StoredName, const std::string& BaseFolder) {
  const std::string Bare(plat::NamePart(StoredName, "/\\:"));
  return BaseFolder.empty() ? Bare : BaseFolder + "\\" + Bare;
}

}  // namespace

// The archive beside the program wins over the one appended to it. The source
// folder ends in '\', so the path holds a doubled one, which is accepted.
std::string PayloadArchivePath() {
  const std::string Beside = st_SourceDir + "\\" + kPayloadArchiveName;
  return plat::FileExists(Beside) ? Beside : plat::ProgramFileName();
}

std::vector<TPayloadRowPlan> PayloadRowPlan() {
  std::vector<TPayloadRowPlan> Plan;
  for (const PayloadRow& Row : kRows)
    if (!Row.Condition || *Row.Condition) Plan.push_back({Row.BaseFolder(), Row.Mask()});
  return Plan;
}

bool PayloadSourceOf(const ar::TArZipArchive& Archive, const std::vector<TPayloadRowPlan>& Rows,
                     const std::string& Target, TPayloadSource& Source) {
  const std::string Wanted = plat::AnsiUpper(Target);
  for (const TPayloadRowPlan& Row : Rows)
    for (int I = 0; I < Archive.Count(); ++I) {
      const ar::TArZipItem& Item = *Archive.ZipItems(I);
      if (!Item.MatchesFileMask(Row.Mask) || plat::AnsiUpper(TargetOf(Item.GetStoredName(), Row.BaseFolder)) != Wanted)
        continue;
      Source = {Item.GetStoredName(), Row.BaseFolder, Item.GetUncompressedSize(), Item.Crc32()};
      return true;
    }
  return false;
}

bool PayloadOnRemovableDisks(const ar::TArZipArchive& Archive) {
  if (!Archive.FSpanned) return false;
  // A split set has its first part beside its last: NAME.z01 beside NAME.zip.
  const std::string& Name = Archive.FArchiveName;
  const std::size_t Dot = Name.find_last_of(".\\");
  const std::string Stem = Dot != std::string::npos && Name[Dot] == '.' ? Name.substr(0, Dot) : Name;
  return !plat::FileExists(Stem + ".z01") && !plat::FileExists(Stem + ".Z01");
}

void TestPayloadRow(ar::TArUnZipper& Zip, const std::string& Mask) { Zip.TestByMask(Mask); }

// The message of the error being handled. The engine reports a failed entry
// from inside its handler of the error, so the exception is still at hand.
std::string PayloadFailureText(ar::TArErrorClass ErrorClass, std::int32_t ErrorCode) {
  if (std::current_exception()) {
    try {
      throw;
    } catch (const std::exception& E) {
      return E.what();
    } catch (...) {
    }
  }
  if (ErrorClass == ar::TArErrorClass::ecEngine) return ar::ArEngineMessages().MessageText(ErrorCode);
  return std::string(ar::ArErrorClassName(ErrorClass)) + " " + std::to_string(ErrorCode);
}

namespace {

// The targets the run's journal found a file at, for the entries' reports.
std::set<std::string>& ReplacedTargets() {
  static std::set<std::string> Targets;
  return Targets;
}

// Settles each matching entry's outcome from the unzipper's events: an entry
// begins when it is confirmed, fails when its failure is reported, and was
// written when the next one begins or the row ends without a failure.
class EntryOutcomes {
 public:
  void Begin(const ar::TArArchiveItem& Item, const std::string& BaseFolder) {
    Settle();
    FPending = PayloadEntry{};
    FPending.StoredName = Item.GetStoredName();
    FPending.Target = TargetOf(FPending.StoredName, BaseFolder);
    FPending.Written = true;
    FPending.Size = Item.GetUncompressedSize();
    if (const auto* Zip = dynamic_cast<const ar::TArZipItem*>(&Item)) FPending.Crc = Zip->Crc32();
    FPending.Replaced = ReplacedTargets().count(plat::AnsiUpper(FPending.Target)) > 0;
    FHasPending = true;
  }
  void Fail(std::string Why, std::string Detail) {
    if (!FHasPending) return;
    FHasPending = false;
    FPending.Written = false;
    FPending.Failure = std::move(Why);
    FPending.FailureDetail = std::move(Detail);
    FFailed.push_back(FPending);
    Tell(FPending);
  }
  void Settle() {
    if (!FHasPending) return;
    FHasPending = false;
    Tell(FPending);
  }
  std::vector<PayloadEntry>& Failed() { return FFailed; }

 private:
  static void Tell(const PayloadEntry& Entry) {
    if (Entry.Written) ExtractedBytes() += Entry.Size;
    LogLine(EntryLogText(Entry));
    if (Listener()) Listener()(Entry);
  }

  PayloadEntry FPending;
  bool FHasPending = false;
  std::vector<PayloadEntry> FFailed;
};

// Before a row is extracted, the journal learns every file it will write and
// what each replaces, in one flush; the bytes of a replaced file that differ
// from the new ones are copied aside first.
void JournalRow(TRunContext& Run, ar::TArZipArchive& Archive, const std::string& Mask, const std::string& BaseFolder) {
  if (!Run.Recording()) return;
  std::vector<TFileWrite> Writes;
  // The folder's files, read once for the whole row.
  std::vector<std::string> Names, Folders;
  std::set<std::string> Present;
  const bool Listed = plat::ListFiles(BaseFolder, Names) && plat::ListSubfolders(BaseFolder, Folders);
  for (const std::string& Name : Names) Present.insert(plat::AnsiUpper(Name));
  for (const std::string& Name : Folders) Present.insert(plat::AnsiUpper(Name));
  for (int I = 0; I < Archive.Count(); ++I) {
    const ar::TArZipItem& Item = *Archive.ZipItems(I);
    if (!Item.MatchesFileMask(Mask)) continue;
    const std::string Target = TargetOf(Item.GetStoredName(), BaseFolder);
    // A device is never written: such an entry fails on its own.
    if (plat::IsDevicePath(Target)) continue;
    Writes.push_back({Target, Item.GetUncompressedSize(), Item.Crc32()});
  }
  ReplacedTargets().merge(JournalFileWrites(Run, Writes, Listed ? &Present : nullptr));
}

// Steps 3 and 4: the archive chosen and opened, then every chosen row.
void ExtractRows(TRunContext& Run, ar::TArUnZipper& Zip, InstallView& View) {
  Zip.SetFileName(PayloadArchivePath());
  for (const PayloadRow& Row : kRows) {
    if (Row.Condition && !*Row.Condition) continue;
    if (Row.Status) View.SetProgressStatus(Row.Status);
    Zip.SetBaseDirectory(Row.BaseFolder());
    if (Zip.Archive()) JournalRow(Run, *Zip.Archive(), Row.Mask(), Zip.BaseDirectory());
    Zip.ExtractByMask(Row.Mask());
  }
}

// Steps 5 and 6: the archive closed, the progress window gone, the wizard back.
void CloseAndRestore(ar::TArUnZipper& Zip, InstallView& View) {
  Zip.SetFileName("");
  Zip.OnConfirmProcessItem = nullptr;
  Zip.OnProcessItemFailure = nullptr;
  View.EndProgress();
  View.ProcessMessages();
}

}  // namespace

void ExtractPayload(TRunContext& Run) {
  ReplacedTargets().clear();
  InstallView& View = CurrentInstallView();
  ar::TArUnZipper& Zip = ArchiveFile();
  ExtractedBytes() = 0;
  View.BeginProgress("Extracting files");
  View.ProcessMessages();

  EntryOutcomes Outcomes;
  // A failure that closes the archive (a refused disk, a part that cannot be
  // opened) makes the next entry fail to find an archive at all; the failure
  // before, which says what was missing, is the error that ends the run then.
  std::exception_ptr LastFailure;
  Zip.OnConfirmProcessItem = [&](ar::TObject*, ar::TArArchiveItem* Item, ar::TArProcessType, bool&) {
    Outcomes.Begin(*Item, Zip.BaseDirectory());
    EntryBytesReported = false;
    View.SetProgressEntry(Item->GetStoredName());
  };
  Zip.OnProcessItemFailure = [&](ar::TObject*, ar::TArArchiveItem*, ar::TArProcessType,
                                 ar::TArErrorClass ErrorClass, std::int32_t ErrorCode) {
    Outcomes.Fail(PayloadFailureText(ErrorClass, ErrorCode), ar::ArCurrentErrorDetail());
    LastFailure = std::current_exception();
  };
  {
    // When the extraction fails, the archive is closed and the wizard shown
    // again before the error passes on. Failures of single entries never
    // leave the extraction, so the entry begun last had ended before the error.
    auto Restore = plat::ScopeGuard([&] {
      CloseAndRestore(Zip, View);
      Outcomes.Settle();
    });
    try {
      ExtractRows(Run, Zip, View);
    } catch (const ar::EArNoArchive&) {
      if (LastFailure) std::rethrow_exception(LastFailure);
      throw;
    }
    Outcomes.Settle();
    Restore.Dismiss();
  }
  CloseAndRestore(Zip, View);
  if (!Outcomes.Failed().empty()) throw EPayloadIncomplete(std::move(Outcomes.Failed()));
}

namespace {

std::string IncompleteMessage(const std::vector<PayloadEntry>& Failed) {
  std::string Text = std::to_string(Failed.size()) + (Failed.size() == 1 ? " file" : " files") +
                     " of the payload could not be extracted: ";
  for (std::size_t I = 0; I < Failed.size() && I < kFailuresNamed; ++I) {
    if (I > 0) Text += "; ";
    Text += Failed[I].StoredName + " (" + Failed[I].Failure + ")";
  }
  if (Failed.size() > kFailuresNamed) Text += "; and " + std::to_string(Failed.size() - kFailuresNamed) + " more";
  return Text;
}

}  // namespace

EPayloadIncomplete::EPayloadIncomplete(std::vector<PayloadEntry> Failed)
    : plat::Exception(IncompleteMessage(Failed)), FFailed(std::move(Failed)) {}

void SetPayloadListener(PayloadListener L) { Listener() = std::move(L); }

std::uint64_t ExtractedSize() { return ExtractedBytes(); }

void ResetPayloadUnzipper() { ArchiveFileSlot().reset(); }

}  // namespace install
