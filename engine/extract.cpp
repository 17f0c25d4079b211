#include "engine/extract.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <random>

#include "engine/disk_change.h"
#include "engine/errors.h"
#include "engine/inflate.h"
#include "engine/legacy_decoders.h"
#include "engine/string_resource.h"
#include "engine/zip_crypt.h"
#include "engine/zip_types.h"
#include "platform/codepage.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/paths.h"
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
          const std::size_t got = ReadRaw(Buffer, Count);
          if (got == 0) throw EArReadError();
          Buffer += got;
          Count -= got;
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
  TArSpannedSet set;
  set.Part = FArchivePart;
  set.ArchiveName = FArchiveName;
  set.OpenMode = FStreamMode;
  set.LastDisk = FLastDisk;
  set.Status = FArchiveStatus;
  const std::int32_t next = FCurrentDisk + 1;
  ArChangeDisk(set, next, [this, next](bool& Abort) { RequestDisk(static_cast<std::uint8_t>(next + 1), Abort); });
  FCurrentDisk = static_cast<std::uint16_t>(next);
}

std::size_t TArUnzipHelper::ReadRaw(std::uint8_t* Buffer, std::size_t Count) {
  const std::size_t kept = std::min(Count, FReadAhead.size() - FReadAheadPos);
  if (kept > 0) {
    std::memcpy(Buffer, FReadAhead.data() + FReadAheadPos, kept);
    FReadAheadPos += kept;
    return kept;
  }
  return (*FArchivePart)->Read(Buffer, Count);
}

std::uint32_t TArUnzipHelper::ReadChunk(std::uint8_t* Buffer, std::uint32_t Wanted) {
  std::size_t got;
  if (FSpanned) {
    // A chunk ends where the disk does; the next one starts on the next disk.
    plat::TStream* s = FArchivePart->Get();
    if (s->Position() == s->Size()) {
      ChangeDisk();
      s = FArchivePart->Get();
    }
    std::int64_t left = s->Size() - s->Position();
    std::uint32_t n = static_cast<std::uint32_t>(std::max<std::int64_t>(0, std::min<std::int64_t>(Wanted, left)));
    got = n > 0 ? s->Read(Buffer, n) : 0;
  } else {
    // One archive file: a read stops at its end by itself.
    got = ReadRaw(Buffer, Wanted);
  }
  if (got == 0) throw EArReadError();
  if (FDecoder != nullptr) FDecoder->DecryptBuffer(Buffer, got);
  return static_cast<std::uint32_t>(got);
}

std::size_t TArUnzipHelper::ReadInput(std::uint8_t* Buffer, std::size_t Max) {
  if (FInRemaining <= 0) return 0;
  std::uint32_t wanted = static_cast<std::uint32_t>(std::min<std::int64_t>(FInRemaining, static_cast<std::int64_t>(Max)));
  std::uint32_t got = ReadChunk(Buffer, wanted);
  FInRemaining -= static_cast<std::int32_t>(got);
  return got;
}

// Progress of the output against the entry's size; output beyond what a
// 32-bit count holds reads as complete.
std::uint8_t TArUnzipHelper::OutputPercent() const {
  return ArPercentOf(static_cast<std::int32_t>(std::min<std::int64_t>(FOutTotal, std::numeric_limits<std::int32_t>::max())), FUncompressedSize);
}

void TArUnzipHelper::FlushOutput() {
  const std::size_t count = static_cast<std::size_t>(FOutCount);
  FOutCount = 0;
  DeliverOutput(FOutBuffer.data(), count);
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
  bool abort = false;
  ReportProgress(OutputPercent(), abort);
  if (abort) throw EArUserAbort();
}

void TArUnzipHelper::CopyStored() {
  // Each chunk read goes to the output file as one block.
  if (FInRemaining <= 0) return;
  const std::size_t size = std::min<std::size_t>(static_cast<std::size_t>(FInRemaining), kArStoredChunkSize);
  std::unique_ptr<std::uint8_t[]> chunk(new std::uint8_t[size]);
  while (FInRemaining > 0) {
    const std::uint32_t wanted = static_cast<std::uint32_t>(std::min<std::size_t>(static_cast<std::size_t>(FInRemaining), size));
    const std::uint32_t got = ReadChunk(chunk.get(), wanted);
    FInRemaining -= static_cast<std::int32_t>(got);
    DeliverOutput(chunk.get(), got);
  }
}

void TArUnzipHelper::Inflate() {
  // The decoder's history, output area and input chunk live on the heap.
  auto inflater = std::make_unique<TArInflater>(*this);
  try {
    inflater->Run();
  } catch (...) {
    FlushAfterFailure([&inflater] { inflater->HandOnDecoded(); });
    throw;
  }
}

// ------------------------------------------------------------ ExtractZipItem

namespace {

// The entry's name made relative: no drive or server part, no leading '\',
// no empty, "." or ".." components, so the target stays below the base folder.
std::string RelativeEntryPath(const std::string& Name) {
  std::string s = Name;
  std::size_t colon = s.rfind(':');
  if (colon != std::string::npos) s.erase(0, colon + 1);
  std::string out;
  std::size_t start = 0;
  for (;;) {
    std::size_t next = s.find('\\', start);
    std::string part = s.substr(start, next == std::string::npos ? std::string::npos : next - start);
    if (!part.empty() && part != "..") {
      if (!out.empty()) out += '\\';
      out += part;
    }
    if (next == std::string::npos) break;
    start = next + 1;
  }
  // A folder entry keeps its trailing separator.
  if (!out.empty() && !s.empty() && s.back() == '\\') out += '\\';
  return out;
}

// Below the base folder extraction never follows a symbolic link: a link
// among the folders of Relative (the target's folders below Base) fails the
// entry before any folder is made. Returns whether the deepest of them, the
// target's folder, exists (false when Relative has no folder).
bool RefuseLinkedFolders(const std::string& Base, const std::string& Relative) {
  std::string probe = Base;
  bool folder = false;
  for (std::size_t start = 0, next; start < Relative.size(); start = next + 1) {
    next = Relative.find('\\', start);
    if (next == std::string::npos) break;  // the last component is the target itself
    probe += (probe.empty() ? "" : "\\") + Relative.substr(start, next - start);
    const plat::TEntryKind kind = plat::GetEntryKind(probe);
    if (kind == plat::TEntryKind::SymbolicLink)
      throw plat::EInOutError("Cannot extract below " + probe + ": it is a symbolic link", plat::kErrAccessDenied);
    folder = kind == plat::TEntryKind::Folder;
  }
  return folder;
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
  std::vector<std::uint8_t> readAhead;
  Archive.FStream->SetPosition(Item.LocalHeaderOffset());
  TArZipLocalFileHeader local;
  if (Archive.FSpanned) {
    local.ReadFromStream(*Archive.FStream);
  } else {
    local.ReadFromStream(*Archive.FStream, readAhead);
  }
  return readAhead;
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
  std::uint32_t crc;
  {
    TArUnzipHelper helper(Archive.FStream, Item.FDecoder.get(), Out,
                          static_cast<std::int32_t>(Item.GetCompressedSize()));
    helper.FReadAhead = std::move(ReadAhead);
    helper.FDictionaryCode = Item.ImplodeDictionary();
    helper.FUncompressedSize = static_cast<std::int32_t>(Item.GetUncompressedSize());
    helper.FMethod = Item.MethodByte();
    helper.FTreeCount = Item.ImplodeTrees();
    helper.FOnProgress = Archive.FProgressForwarder;
    helper.FOnRequestNthDisk = Archive.OnRequestNthDisk;
    if (Archive.FSpanned) {
      helper.FArchiveName = Archive.FArchiveName;
      helper.FCurrentDisk = Archive.FCurrentDisk;
      helper.FSpanned = true;
      helper.FStreamMode = Archive.FOpenMode;
      helper.FLastDisk = Archive.FEndRecord.FDiskNumber;
      helper.FArchiveStatus = &Archive.FStatus;
    }
    try {
      crc = helper.Execute();
    } catch (const EArUserAbort&) {
      // An abort invalidates the archive.
      if (Archive.FSpanned) Archive.FCurrentDisk = helper.FCurrentDisk;
      Archive.FStatus = TArArchiveStatus::Invalid;
      throw;
    } catch (...) {
      if (Archive.FSpanned) Archive.FCurrentDisk = helper.FCurrentDisk;
      throw;
    }
    if (Archive.FSpanned) Archive.FCurrentDisk = helper.FCurrentDisk;
  }
  // 11. Check.
  if (crc != Item.Crc32()) throw EArZipBadCRC();
}

[[noreturn]] void RefuseDevice(const std::string& Path) {
  throw plat::EInOutError("Cannot extract " + Path + ": the name is a device", plat::kErrAccessDenied);
}

// The start of every temporary file of Target's: "." and the first
// kArPartialNameChars characters of its file name, then ".". The name is
// taken as the file gets it: without the trailing dots and spaces a Windows
// path drops.
std::string PartialStem(const std::string& Target, std::string& Folder) {
  const std::size_t cut = Target.rfind('\\');
  Folder = cut == std::string::npos ? std::string() : Target.substr(0, cut);
  std::string name = cut == std::string::npos ? Target : Target.substr(cut + 1);
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  return "." + name.substr(0, kArPartialNameChars) + ".";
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
  std::string folder;
  const std::string stem = PartialStem(Target, folder);
  if (stem.size() == 2) throw plat::EFCreateError(Target, plat::kErrPathNotFound);  // no file name
  thread_local std::mt19937_64 random(std::random_device{}());
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kPartialAlphabet - 2);
  plat::WinError code = plat::kErrFileExists;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string unique;
    for (std::size_t i = 0; i < kPartialUniqueChars; ++i) unique += kPartialAlphabet[pick(random)];
    Name = (folder.empty() ? std::string() : folder + "\\") + stem + unique + kPartialSuffix;
    try {
      auto file = Place.CreateNew(Name);
      file->SetShownName(Target);  // a write that fails names the file the user knows
      return file;
    } catch (const plat::EFCreateError& e) {
      code = e.OSErrorCode;
      if (code != plat::kErrFileExists) break;
    }
  }
  Name.clear();
  throw plat::EFCreateError(Target, code);
}

// The temporary file of one entry, from its creation to its rename: leaving
// its scope any other way (a failure, an abort) closes and removes it.
class TPartialFile {
 public:
  TPartialFile(const plat::TTargetFolder& Place, const std::string& Target)
      : FPlace(Place), FStream(CreatePartialFile(Place, Target, FName)) {}
  ~TPartialFile() {
    FStream.reset();
    if (!FRenamed && FPlace.KindOf(FName) != plat::TEntryKind::None) plat::DeleteFile(FName);
  }
  TPartialFile(const TPartialFile&) = delete;
  TPartialFile& operator=(const TPartialFile&) = delete;

  plat::TFileStream& Stream() { return *FStream; }
  const std::string& Name() const { return FName; }
  void Close() { FStream.reset(); }
  void Renamed() { FRenamed = true; }

 private:
  const plat::TTargetFolder& FPlace;
  std::string FName;
  std::unique_ptr<plat::TFileStream> FStream;
  bool FRenamed = false;
};

// 4. The target's path. A device name is no file to extract to: nothing is
// made for it, not even its folder. Relative receives the part below the
// base folder.
std::string TargetPath(const TArZipArchive& Archive, std::string NewName, std::string& Relative) {
  ArToBackslashes(NewName);
  if (Archive.FExtractOptions & eoRestorePath) {
    Relative = RelativeEntryPath(NewName);
  } else {
    std::size_t cut = NewName.find_last_of("\\:");
    Relative = cut == std::string::npos ? NewName : NewName.substr(cut + 1);
  }
  std::string path = (Archive.FBaseDirectory.empty() ? std::string() : Archive.FBaseDirectory + "\\") + Relative;
  if (plat::IsDevicePath(path)) RefuseDevice(path);
  return path;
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
  const bool folderEntry = !Path.empty() && Path.back() == '\\';
  if (Place->Opened() && !folderEntry) return;
  const bool exists = RefuseLinkedFolders(Archive.FBaseDirectory, Relative);
  std::size_t cut = Path.rfind('\\');
  std::string folder = cut == std::string::npos ? std::string() : Path.substr(0, cut);
  if (folder.empty() || exists || ArFolderExists(folder)) return;
  if (!(Archive.FExtractOptions & eoCreateDirs)) throw EArNoSuchDirectory();
  ArMakeFolderTree(folder);
  Place.emplace(Path);  // the folders now exist
}

// 6. Overwrite: whether the entry is to be written to Path. A symbolic link
// at the target counts as an existing file, whatever it points to (nothing,
// a folder, a file elsewhere).
bool ConfirmTarget(const TArZipArchive& Archive, std::string& Path, std::optional<plat::TTargetFolder>& Place) {
  const plat::TEntryKind target = Place->Kind();
  bool confirm = true;
  if ((target == plat::TEntryKind::File || target == plat::TEntryKind::SymbolicLink) && Archive.OnConfirmOverwrite) {
    Archive.OnConfirmOverwrite(Path, confirm);
    Place.emplace(Path);  // the handler may have changed the path or what is there
  }
  if (!confirm) return false;
  if (plat::IsDevicePath(Path)) RefuseDevice(Path);  // as the handler named it
  // A folder at the target is never replaced.
  if (Place->Kind() == plat::TEntryKind::Folder) throw plat::EFCreateError(Path, plat::kErrAccessDenied);
  return true;
}

// 12. The time stamp, and the permission bits of a file the entry replaces.
void StampFile(plat::TFileStream& Out, const TArZipItem& Item, const std::string& Path, plat::TEntryKind Target) {
  Out.SetDosDateTime(Item.LastModDate(), Item.LastModTime());
  if (Target == plat::TEntryKind::File && !Out.TakePermissionsOf(Path)) {
    const plat::WinError code = plat::LastError();
    throw plat::EInOutError("Cannot give the extracted file the permissions of " + Path + ": " +
                                plat::WinErrorText(code), code);
  }
}

// 13. The closed file takes the target's place in one step: a link there is
// replaced, never written through.
void RenameOverTarget(TPartialFile& Partial, const plat::TTargetFolder& Place, const std::string& Path) {
  Partial.Close();
  // Nothing keeps an open file from being removed on this system: a file
  // that vanished while it was written was not extracted.
  if (Place.KindOf(Partial.Name()) != plat::TEntryKind::File)
    throw plat::EInOutError("The file " + Path + " vanished while it was written", plat::kErrFileNotFound);
  if (!Place.ReplaceTargetWith(Partial.Name())) {
    const plat::WinError code = plat::LastError();
    const bool replacing = plat::GetEntryKind(Path) != plat::TEntryKind::None;
    throw plat::EInOutError((replacing ? "Cannot replace file " : "Cannot create file ") + Path + ". " +
                                plat::WinErrorText(code), code);
  }
  Partial.Renamed();
}

// One entry from its local header to its stamped file. The target stays as
// it is until the rename; before it, no temporary file stays behind.
void ExtractEntry(TArZipArchive& Archive, TArZipItem& Item, std::string NewName) {
  std::vector<std::uint8_t> readAhead = ReadLocalHeader(Archive, Item);  // 1-3
  std::string relative;
  std::string path = TargetPath(Archive, std::move(NewName), relative);  // 4
  std::optional<plat::TTargetFolder> place;
  PrepareFolder(Archive, relative, path, place);     // 5
  if (!ConfirmTarget(Archive, path, place)) return;  // 6
  TPartialFile partial(*place, path);                // 7
  DecodeEntry(Archive, Item, &partial.Stream(), std::move(readAhead));  // 8-11
  StampFile(partial.Stream(), Item, path, place->Kind());  // 12
  RenameOverTarget(partial, *place, path);                 // 13
}

// One entry from its local header to its check, nothing written.
void TestEntry(TArZipArchive& Archive, TArZipItem& Item) {
  std::vector<std::uint8_t> readAhead = ReadLocalHeader(Archive, Item);
  DecodeEntry(Archive, Item, nullptr, std::move(readAhead));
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
  std::string folder;
  const std::string stem = plat::AnsiUpper(PartialStem(TargetPath, folder));
  const std::string suffix = plat::AnsiUpper(kPartialSuffix);
  std::vector<std::string> names;
  if (!plat::ListFiles(folder.empty() ? plat::GetCurrentDirectory() : folder, names)) return {};
  std::vector<std::string> found;
  for (const std::string& name : names) {
    if (name.size() != stem.size() + kPartialUniqueChars + suffix.size()) continue;
    const std::string upper = plat::AnsiUpper(name);
    if (upper.compare(0, stem.size(), stem) != 0 || upper.compare(upper.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    const std::string unique = name.substr(stem.size(), kPartialUniqueChars);
    if (unique.find_first_not_of(kPartialAlphabet) != std::string::npos) continue;
    found.push_back(folder.empty() ? name : folder + "\\" + name);
  }
  return found;
}

}  // namespace ar
