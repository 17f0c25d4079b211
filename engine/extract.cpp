#include "engine/extract.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "engine/disk_change.h"
#include "engine/errors.h"
#include "engine/inflate.h"
#include "engine/legacy_decoders.h"
#include "engine/string_resource.h"
#include "engine/zip_crypt.h"
#include "engine/zip_types.h"
#include "platform/codepage.h"
#include "platform/exceptions.h"
#include "platform/file_replace.h"
#include "platform/files.h"
#include "platform/path_parts.h"
#include "platform/paths.h"
#include "platform/scope_guard.h"
#include "platform/target_folder.h"

namespace ar {

// ------------------------------------------------------------ TArUnzipHelper

TArUnzipHelper::TArUnzipHelper(TArCurrentPart& ArchivePart, TArZDecoder* Decoder, plat::TStream* OutFile)
    : TArUnzipHelper(ArchivePart, Decoder, OutFile,
                     ArchivePart ? static_cast<std::int32_t>(ArchivePart->Size()) : 0) {}

TArUnzipHelper::TArUnzipHelper(TArCurrentPart& ArchivePart, TArZDecoder* Decoder, plat::TStream* OutFile,
                               std::int32_t CompressedSize)
    : FOutFile(OutFile),
      FCompressedSize(CompressedSize),
      FDecoder(Decoder),
      FOutBuffer(kArOutBufferSize),
      FArchivePart(&ArchivePart) {}

TArUnzipHelper::~TArUnzipHelper() = default;

std::uint32_t TArUnzipHelper::Execute() {
  FOutTotal = 0;
  FOutCount = 0;
  FInRemaining = FCompressedSize;
  try {
    if (FDecoder != nullptr) {
      // The header is read raw through the same disk change as the data, so
      // one that spans two disks of a set is read whole.
      FDecoder->VerifyPassword([this](std::uint8_t* Buffer, std::size_t Count) {
        while (Count > 0) {
          if (FSpanned && (*FArchivePart)->Position() == (*FArchivePart)->Size()) ChangeDisk();
          const std::size_t Got = ReadRaw(Buffer, Count);
          if (Got == 0) throw EArReadError();
          Buffer += Got;
          Count -= Got;
        }
      });
      FInRemaining -= static_cast<std::int32_t>(kArCryptHeaderSize);
    }
    switch (FMethod) {
      case kArMethodStored: CopyStored(); break;
      case kArMethodShrunk: std::make_unique<TArUnshrinker>(*this)->Run(); break;
      case 2: case 3: case 4: case 5: std::make_unique<TArReducer>(*this, static_cast<std::uint8_t>(FMethod - 1))->Run(); break;
      case kArMethodImploded: std::make_unique<TArExploder>(*this, FDictionaryCode, FTreeCount)->Run(); break;
      case kArMethodDeflated: Inflate(); break;
      default: throw EArZipInvalidMethod();
    }
    FlushOutput();
  } catch (...) {
    // Whatever happened, the pending block is flushed first.
    FlushAfterFailure([this] { FlushOutput(); });
    throw;
  }
  return ~FCRC;
}

void TArUnzipHelper::FlushAfterFailure(const std::function<void()>& Flush) {
  try {
    Flush();
  } catch (const EArUserAbort&) {
    throw;
  } catch (...) {
    // A consequence of the failure being handled, which is the one reported.
  }
}

void TArUnzipHelper::ReportProgress(std::uint8_t Percent, bool& Abort) {
  if (FOnProgress && Percent != FLastPercent) {
    FLastPercent = Percent;
    FOnProgress(Percent, Abort);
  }
}

void TArUnzipHelper::RequestDisk(std::uint8_t DiskNumber, bool& Abort) {
  if (FOnRequestNthDisk) {
    FOnRequestNthDisk(this, DiskNumber, Abort);
  } else {
    ArShowDiskPrompt(ArInsertDiskText(DiskNumber), Abort);
  }
}

void TArUnzipHelper::ChangeDisk() {
  TArSpannedSet Set;
  Set.Part = FArchivePart;
  Set.ArchiveName = FArchiveName;
  Set.OpenMode = FStreamMode;
  Set.LastDisk = FLastDisk;
  Set.Status = FArchiveStatus;
  const std::int32_t Next = FCurrentDisk + 1;
  ArChangeDisk(Set, Next, [this, Next](bool& Abort) { RequestDisk(static_cast<std::uint8_t>(Next + 1), Abort); });
  FCurrentDisk = static_cast<std::uint16_t>(Next);
}

std::size_t TArUnzipHelper::ReadRaw(std::uint8_t* Buffer, std::size_t Count) {
  const std::size_t Kept = std::min(Count, FReadAhead.size() - FReadAheadPos);
  if (Kept > 0) {
    std::memcpy(Buffer, FReadAhead.data() + FReadAheadPos, Kept);
    FReadAheadPos += Kept;
    return Kept;
  }
  return (*FArchivePart)->Read(Buffer, Count);
}

std::uint32_t TArUnzipHelper::ReadChunk(std::uint8_t* Buffer, std::uint32_t Wanted) {
  std::size_t Got;
  if (FSpanned) {
    // A chunk ends where the disk does; the next one starts on the next disk.
    plat::TStream* S = FArchivePart->Get();
    if (S->Position() == S->Size()) {
      ChangeDisk();
      S = FArchivePart->Get();
    }
    std::int64_t Left = S->Size() - S->Position();
    std::uint32_t N = static_cast<std::uint32_t>(std::max<std::int64_t>(0, std::min<std::int64_t>(Wanted, Left)));
    Got = N > 0 ? S->Read(Buffer, N) : 0;
  } else {
    // One archive file: a read stops at its end by itself.
    Got = ReadRaw(Buffer, Wanted);
  }
  if (Got == 0) throw EArReadError();
  if (FDecoder != nullptr) FDecoder->DecryptBuffer(Buffer, Got);
  return static_cast<std::uint32_t>(Got);
}

std::size_t TArUnzipHelper::ReadInput(std::uint8_t* Buffer, std::size_t Max) {
  if (FInRemaining <= 0) return 0;
  std::uint32_t Wanted =
      static_cast<std::uint32_t>(std::min<std::int64_t>(FInRemaining, static_cast<std::int64_t>(Max)));
  std::uint32_t Got = ReadChunk(Buffer, Wanted);
  FInRemaining -= static_cast<std::int32_t>(Got);
  return Got;
}

// Progress of the output against the entry's size; output beyond what a
// 32-bit count holds reads as complete.
std::uint8_t TArUnzipHelper::OutputPercent() const {
  return ArPercentOf(static_cast<std::int32_t>(std::min<std::int64_t>(FOutTotal, std::numeric_limits<std::int32_t>::max())), FUncompressedSize);
}

void TArUnzipHelper::FlushOutput() {
  const std::size_t Count = static_cast<std::size_t>(FOutCount);
  FOutCount = 0;
  DeliverOutput(FOutBuffer.data(), Count);
}

void TArUnzipHelper::DeliverOutput(const std::uint8_t* Bytes, std::size_t Count) {
  // Output never passes the entry's declared size: a corrupt entry, or one
  // whose data is another's as well, fails its check as soon as its output
  // would, and nothing beyond that size is written.
  if (FOutTotal + static_cast<std::int64_t>(Count) > DeclaredSize()) throw EArZipBadCRC();
  if (Count > 0) {
    if (FOutFile != nullptr) FOutFile->WriteBuffer(Bytes, Count);
    FOutTotal += static_cast<std::int64_t>(Count);
    ArCrc32UpdateLong(FCRC, Bytes, Count);
  }
  bool Abort = false;
  ReportProgress(OutputPercent(), Abort);
  if (Abort) throw EArUserAbort();
}

void TArUnzipHelper::CopyStored() {
  // Each chunk read goes to the output file as one block.
  if (FInRemaining <= 0) return;
  const std::size_t Size = std::min<std::size_t>(static_cast<std::size_t>(FInRemaining), kArStoredChunkSize);
  std::unique_ptr<std::uint8_t[]> Chunk(new std::uint8_t[Size]);
  while (FInRemaining > 0) {
    const std::uint32_t Wanted =
        static_cast<std::uint32_t>(std::min<std::size_t>(static_cast<std::size_t>(FInRemaining), Size));
    const std::uint32_t Got = ReadChunk(Chunk.get(), Wanted);
    FInRemaining -= static_cast<std::int32_t>(Got);
    DeliverOutput(Chunk.get(), Got);
  }
}

void TArUnzipHelper::Inflate() {
  // The decoder's history, output area and input chunk live on the heap.
  auto Inflater = std::make_unique<TArInflater>(*this);
  try {
    Inflater->Run();
  } catch (...) {
    FlushAfterFailure([&Inflater] { Inflater->HandOnDecoded(); });
    throw;
  }
}

// ------------------------------------------------------------ ExtractZipItem

namespace {

// The entry's name made relative: no drive or server part, no leading '\',
// no empty, "." or ".." components, so the target stays below the base folder.
std::string RelativeEntryPath(const std::string& Name) {
  std::string S = Name;
  std::size_t Colon = S.rfind(':');
  if (Colon != std::string::npos) S.erase(0, Colon + 1);
  std::string Out;
  std::size_t Start = 0;
  for (;;) {
    std::size_t Next = S.find('\\', Start);
    std::string Part = S.substr(Start, Next == std::string::npos ? std::string::npos : Next - Start);
    if (!Part.empty() && Part != "..") {
      if (!Out.empty()) Out += '\\';
      Out += Part;
    }
    if (Next == std::string::npos) break;
    Start = Next + 1;
  }
  // A folder entry keeps its trailing separator.
  if (!Out.empty() && !S.empty() && S.back() == '\\') Out += '\\';
  return Out;
}

// Below the base folder extraction never follows a symbolic link: a link
// among the folders of Relative (the target's folders below Base) fails the
// entry before any folder is made. Returns whether the deepest of them, the
// target's folder, exists (false when Relative has no folder).
bool RefuseLinkedFolders(const std::string& Base, const std::string& Relative) {
  std::string Probe = Base;
  bool Folder = false;
  for (std::size_t Start = 0, Next; Start < Relative.size(); Start = Next + 1) {
    Next = Relative.find('\\', Start);
    if (Next == std::string::npos) break;  // the last component is the target itself
    Probe += (Probe.empty() ? "" : "\\") + Relative.substr(Start, Next - Start);
    const plat::TEntryKind Kind = plat::GetEntryKind(Probe);
    if (Kind == plat::TEntryKind::SymbolicLink)
      throw plat::EInOutError("Cannot extract below " + Probe + ": it is a symbolic link", plat::kErrAccessDenied);
    Folder = Kind == plat::TEntryKind::Folder;
  }
  return Folder;
}

// Steps 1 to 3, shared by extraction and test: the version needed, the disk
// holding the entry, its local header. Returns the bytes read past the
// header, which in one archive file are the first of the data.
std::vector<std::uint8_t> ReadLocalHeader(TArZipArchive& Archive, TArZipItem& Item) {
  // 1. Version.
  if ((Item.VersionNeeded() & 0xFF) > kArMaxVersionNeeded) throw EArZipVersion();

  // 2. The disk holding the entry.
  if (Archive.FSpanned && Item.DiskNumberStart() != Archive.FCurrentDisk) {
    Archive.MoveToDisk(Item.DiskNumberStart());
    Archive.FCurrentDisk = Item.DiskNumberStart();
  }

  // 3. Local header; the data follows it.
  std::vector<std::uint8_t> ReadAhead;
  Archive.FStream->SetPosition(Item.LocalHeaderOffset());
  TArZipLocalFileHeader Local;
  if (Archive.FSpanned) {
    Local.ReadFromStream(*Archive.FStream);
  } else {
    Local.ReadFromStream(*Archive.FStream, ReadAhead);
  }
  return ReadAhead;
}

// Steps 8 to 11, shared by extraction and test: decryption, decoding into Out
// (nullptr: counted and checked only) and the CRC check.
void DecodeEntry(TArZipArchive& Archive, TArZipItem& Item, plat::TStream* Out, std::vector<std::uint8_t> ReadAhead) {
  // 8. Decryption.
  if (Item.IsEncrypted()) {
    // Streamed entries (CRC in a data descriptor) carry the DOS time's high byte as their check byte.
    Item.FDecoder = std::make_unique<TArZDecoder>(
        Archive.FPassword, Archive.FStream,
        ArPasswordCheckValue(Item.GeneralFlags(), Item.Crc32(), Item.LastModTime()));
  }
  if (Item.FDecoder) {
    Item.FDecoder->FOnNeedPassword = Archive.FOnNeedPassword;
    Item.FDecoder->FPassword = Archive.FPassword;
    Item.FDecoder->FRetries = Archive.FPasswordRetries;
  }
  // 9-10. Decode.
  std::uint32_t Crc;
  {
    TArUnzipHelper Helper(Archive.FStream, Item.FDecoder.get(), Out,
                          static_cast<std::int32_t>(Item.GetCompressedSize()));
    Helper.FReadAhead = std::move(ReadAhead);
    Helper.FDictionaryCode = Item.ImplodeDictionary();
    Helper.FUncompressedSize = static_cast<std::int32_t>(Item.GetUncompressedSize());
    Helper.FMethod = Item.MethodByte();
    Helper.FTreeCount = Item.ImplodeTrees();
    Helper.FOnProgress = Archive.FProgressForwarder;
    Helper.FOnRequestNthDisk = Archive.OnRequestNthDisk;
    if (Archive.FSpanned) {
      Helper.FArchiveName = Archive.FArchiveName;
      Helper.FCurrentDisk = Archive.FCurrentDisk;
      Helper.FSpanned = true;
      Helper.FStreamMode = Archive.FOpenMode;
      Helper.FLastDisk = Archive.FEndRecord.FDiskNumber;
      Helper.FArchiveStatus = &Archive.FStatus;
    }
    // The archive follows the disk the entry ended on, however it ended.
    const auto FollowDisk = plat::ScopeGuard([&] {
      if (Archive.FSpanned) Archive.FCurrentDisk = Helper.FCurrentDisk;
    });
    try {
      Crc = Helper.Execute();
    } catch (const EArUserAbort&) {
      // An abort invalidates the archive.
      Archive.FStatus = TArArchiveStatus::Invalid;
      throw;
    }
  }
  // 11. Check.
  if (Crc != Item.Crc32()) throw EArZipBadCRC();
}

[[noreturn]] void RefuseDevice(const std::string& Path) {
  throw plat::EInOutError("Cannot extract " + Path + ": the name is a device", plat::kErrAccessDenied);
}

// The start of every temporary file of Target's: "." and the first
// kArPartialNameChars characters of its file name, then ".". The name is
// taken as the file gets it: without the trailing dots and spaces a Windows
// path drops.
std::string PartialStem(const std::string& Target, std::string& Folder) {
  Folder = plat::FolderPart(Target);
  std::string_view Name = plat::NamePart(Target);
  while (!Name.empty() && (Name.back() == '.' || Name.back() == ' ')) Name.remove_suffix(1);
  return plat::TemporaryStem(Name.substr(0, kArPartialNameChars), ".");
}

constexpr const char* kPartialSuffix = ".partial";
constexpr std::size_t kPartialUniqueChars = 6;
constexpr char kPartialAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// 7. The temporary file the entry is written to, beside Target in Place:
// created new (never a file that is there, nor through a link), under a name
// no other file has at that moment. Name receives its path. A failure names
// Target.
std::unique_ptr<plat::TFileStream> CreatePartialFile(const plat::TTargetFolder& Place, const std::string& Target,
                                                     std::string& Name) {
  std::string Folder;
  const std::string Stem = PartialStem(Target, Folder);
  if (Stem.size() == 2) throw plat::EFCreateError(Target, plat::kErrPathNotFound);  // no file name
  thread_local std::mt19937_64 Random(std::random_device{}());
  std::uniform_int_distribution<std::size_t> Pick(0, sizeof kPartialAlphabet - 2);
  plat::WinError Code = plat::kErrFileExists;
  for (int Attempt = 0; Attempt < 100; ++Attempt) {
    std::string Unique;
    for (std::size_t I = 0; I < kPartialUniqueChars; ++I) Unique += kPartialAlphabet[Pick(Random)];
    Name = (Folder.empty() ? std::string() : Folder + "\\") + Stem + Unique + kPartialSuffix;
    try {
      auto File = Place.CreateNew(Name);
      File->SetShownName(Target);  // a write that fails names the file the user knows
      return File;
    } catch (const plat::EFCreateError& E) {
      Code = E.OSErrorCode;
      if (Code != plat::kErrFileExists) break;
    }
  }
  Name.clear();
  throw plat::EFCreateError(Target, Code);
}

// The file one entry is written to, from its creation to its end. Over an
// existing target it is a temporary file beside it, renamed over it at the
// end; where nothing is, the target itself, created exclusively under its own
// name (no temporary name and no rename, which cost a new file most of its
// time in the file system). Leaving its scope any other way (a failure, an
// abort) closes and removes it, so that a failed entry leaves no file.
class TEntryFile {
 public:
  // New, the target Place created (CreateIfFree); otherwise a temporary
  // file is made beside the target.
  TEntryFile(const plat::TTargetFolder& Place, const std::string& Target, std::unique_ptr<plat::TFileStream> New)
      : FPlace(Place), FStream(std::move(New)) {
    FDirect = FStream != nullptr;
    if (FDirect) FName = Target;
    else FStream = CreatePartialFile(Place, Target, FName);
  }
  ~TEntryFile() {
    FStream.reset();
    if (FDone) return;
    if (FDirect) {
      FPlace.RemoveCreatedTarget();
    } else if (FPlace.KindOf(FName) != plat::TEntryKind::None) {
      plat::DeleteFile(FName);
    }
  }
  TEntryFile(const TEntryFile&) = delete;
  TEntryFile& operator=(const TEntryFile&) = delete;

  plat::TFileStream& Stream() { return *FStream; }
  const std::string& Name() const { return FName; }
  // Whether the file is the target itself, created new.
  bool Direct() const { return FDirect; }
  void Close() { FStream.reset(); }
  void Done() { FDone = true; }

 private:
  const plat::TTargetFolder& FPlace;
  std::string FName;
  std::unique_ptr<plat::TFileStream> FStream;
  bool FDirect = false;
  bool FDone = false;
};

// 4. The target's path. A device name is no file to extract to: nothing is
// made for it, not even its folder. Relative receives the part below the
// base folder.
std::string TargetPath(const TArZipArchive& Archive, std::string NewName, std::string& Relative) {
  ArToBackslashes(NewName);
  if (Archive.FExtractOptions & eoRestorePath) {
    Relative = RelativeEntryPath(NewName);
  } else {
    std::size_t Cut = NewName.find_last_of("\\:");
    Relative = Cut == std::string::npos ? NewName : NewName.substr(Cut + 1);
  }
  std::string Path = (Archive.FBaseDirectory.empty() ? std::string() : Archive.FBaseDirectory + "\\") + Relative;
  if (plat::IsDevicePath(Path)) RefuseDevice(Path);
  return Path;
}

// 5. The target's folder, made when missing. One lookup of the target
// usually settles it: its folder opened with no symbolic link anywhere on
// its way. Otherwise each folder below the base is looked at (a link there
// fails the entry) and the missing ones are made.
void PrepareFolder(const TArZipArchive& Archive, const std::string& Relative, const std::string& Path,
                   std::optional<plat::TTargetFolder>& Place) {
  Place.emplace(Path);
  // A folder entry's target is the folder itself, which the lookup takes for
  // the last component: its folders are looked at one by one.
  const bool FolderEntry = !Path.empty() && Path.back() == '\\';
  if (Place->Opened() && !FolderEntry) return;
  const bool Exists = RefuseLinkedFolders(Archive.FBaseDirectory, Relative);
  const std::string Folder(plat::FolderPart(Path));
  if (Folder.empty() || Exists || ArFolderExists(Folder)) return;
  if (!(Archive.FExtractOptions & eoCreateDirs)) throw EArNoSuchDirectory();
  ArMakeFolderTree(Folder);
  Place.emplace(Path);  // the folders now exist
}

// 6. Overwrite: whether the entry is to be written to Path. A symbolic link
// at the target counts as an existing file, whatever it points to (nothing,
// a folder, a file elsewhere).
bool ConfirmTarget(const TArZipArchive& Archive, std::string& Path, std::optional<plat::TTargetFolder>& Place) {
  const plat::TEntryKind Target = Place->Kind();
  bool Confirm = true;
  if ((Target == plat::TEntryKind::File || Target == plat::TEntryKind::SymbolicLink) && Archive.OnConfirmOverwrite) {
    Archive.OnConfirmOverwrite(Path, Confirm);
    Place.emplace(Path);  // the handler may have changed the path or what is there
  }
  if (!Confirm) return false;
  if (plat::IsDevicePath(Path)) RefuseDevice(Path);  // as the handler named it
  // A folder at the target is never replaced.
  if (Place->Kind() == plat::TEntryKind::Folder) throw plat::EFCreateError(Path, plat::kErrAccessDenied);
  return true;
}

// 12. The time stamp, and the permission bits of a file the entry replaces.
void StampFile(plat::TFileStream& Out, const TArZipItem& Item, const std::string& Path, plat::TEntryKind Target) {
  Out.SetDosDateTime(Item.LastModDate(), Item.LastModTime());
  if (Target == plat::TEntryKind::File && !Out.TakePermissionsOf(Path)) {
    const plat::WinError Code = plat::LastError();
    throw plat::EInOutError(
        "Cannot give the extracted file the permissions of " + Path + ": " + plat::WinErrorText(Code), Code);
  }
}

// 13. The closed file takes the target's place in one step: a link there is
// replaced, never written through. A target created new is already there.
void RenameOverTarget(TEntryFile& Partial, const plat::TTargetFolder& Place, const std::string& Path) {
  Partial.Close();
  // Nothing keeps an open file from being removed on this system: a file
  // that vanished while it was written was not extracted.
  if ((Partial.Direct() ? Place.TargetKind() : Place.KindOf(Partial.Name())) != plat::TEntryKind::File)
    throw plat::EInOutError("The file " + Path + " vanished while it was written", plat::kErrFileNotFound);
  if (Partial.Direct()) {
    Partial.Done();
    return;
  }
  if (!Place.ReplaceTargetWith(Partial.Name())) {
    const plat::WinError Code = plat::LastError();
    const bool Replacing = plat::GetEntryKind(Path) != plat::TEntryKind::None;
    throw plat::EInOutError(
        (Replacing ? "Cannot replace file " : "Cannot create file ") + Path + ". " + plat::WinErrorText(Code), Code);
  }
  Partial.Done();
}

// One entry from its local header to its stamped file. An existing target
// stays as it is until the rename; before it, no temporary file stays
// behind. A new target is written under its own name and removed when the
// entry fails.
void ExtractEntry(TArZipArchive& Archive, TArZipItem& Item, std::string NewName) {
  std::vector<std::uint8_t> ReadAhead = ReadLocalHeader(Archive, Item);  // 1-3
  std::string Relative;
  std::string Path = TargetPath(Archive, std::move(NewName), Relative);  // 4
  std::optional<plat::TTargetFolder> Place;
  PrepareFolder(Archive, Relative, Path, Place);                        // 5
  // Where nothing is, the target is created at once: there is nothing to
  // confirm, and no temporary file.
  std::unique_ptr<plat::TFileStream> New = Place->CreateIfFree();       // 7
  if (!New && !ConfirmTarget(Archive, Path, Place)) return;             // 6
  TEntryFile Partial(*Place, Path, std::move(New));                     // 7
  DecodeEntry(Archive, Item, &Partial.Stream(), std::move(ReadAhead));  // 8-11
  StampFile(Partial.Stream(), Item, Path, Place->Kind());               // 12
  RenameOverTarget(Partial, *Place, Path);                              // 13
}

// One entry from its local header to its check, nothing written.
void TestEntry(TArZipArchive& Archive, TArZipItem& Item) {
  std::vector<std::uint8_t> ReadAhead = ReadLocalHeader(Archive, Item);
  DecodeEntry(Archive, Item, nullptr, std::move(ReadAhead));
}

}  // namespace

void ExtractZipItem(TArZipArchive& Archive, TArZipItem& Item, std::string NewName) {
  try {
    ExtractEntry(Archive, Item, std::move(NewName));
  } catch (...) {
    if (!Archive.FSpanned) throw;
    ArRethrowNamingParts(Archive.FArchiveName, Item.DiskNumberStart(), Archive.FCurrentDisk,
                         Archive.FEndRecord.FDiskNumber);
  }
}

void TestZipItem(TArZipArchive& Archive, TArZipItem& Item) {
  try {
    TestEntry(Archive, Item);
  } catch (...) {
    if (!Archive.FSpanned) throw;
    ArRethrowNamingParts(Archive.FArchiveName, Item.DiskNumberStart(), Archive.FCurrentDisk,
                         Archive.FEndRecord.FDiskNumber);
  }
}

std::vector<std::string> ArPartialFilesOf(const std::string& TargetPath) {
  std::string Folder;
  const std::string Stem = plat::AnsiUpper(PartialStem(TargetPath, Folder));
  const std::string Suffix = plat::AnsiUpper(kPartialSuffix);
  std::vector<std::string> Names;
  if (!plat::ListFiles(Folder.empty() ? plat::GetCurrentDirectory() : Folder, Names)) return {};
  std::vector<std::string> Found;
  for (const std::string& Name : Names) {
    if (Name.size() != Stem.size() + kPartialUniqueChars + Suffix.size()) continue;
    const std::string Upper = plat::AnsiUpper(Name);
    if (Upper.compare(0, Stem.size(), Stem) != 0 ||
        Upper.compare(Upper.size() - Suffix.size(), Suffix.size(), Suffix) != 0)
      continue;
    const std::string Unique = Name.substr(Stem.size(), kPartialUniqueChars);
    if (Unique.find_first_not_of(kPartialAlphabet) != std::string::npos) continue;
    Found.push_back(Folder.empty() ? Name : Folder + "\\" + Name);
  }
  return Found;
}

}  // namespace ar
