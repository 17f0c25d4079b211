/*
 * Helpers shared by the archive engine: a re-entrant lock with a hold count, and a percentage kept
 * within 32-bit arithmetic. There is also bit reversal through a table built at compile time, plus
 * Windows path splitting and folder creation. Entry names are matched against masks without regard
 * to case, and a printf-like filler fills message templates from arguments that arrive already
 * formatted. Folder creation walks the path prefixes from ArBackslashPrefix, and mask matching
 * splits folder from file name before ArWildcardMatch compares each part.
 */
#include "engine/utils.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "engine/errors.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/path_parts.h"
#include "platform/win_errors.h"

namespace ar {

namespace {

constexpr std::array<std::uint8_t, 256> MakeReverseTable() {
  std::array<std::uint8_t, 256> T{};
  for (unsigned I = 0; I < 256; ++I) {
    unsigned R = 0;
    for (int K = 0; K < 8; ++K) R |= ((I >> K) & 1u) << (7 - K);
    T[I] = static_cast<std::uint8_t>(R);
  }
  return T;
}

constexpr auto kReverseTable = MakeReverseTable();

// A '*' or '?' makes a path a pattern, not a folder name; the '?' of the
// "\\?\" prefix that host folders are reached through is no wildcard.
bool HasWildcard(const std::string& S) {
  std::size_t From = S.compare(0, 4, "\\\\?\\") == 0 ? 4 : 0;
  return S.find_first_of("*?", From) != std::string::npos;
}

}  // namespace

// Computed by the compiler; lives in the constant data.
const std::array<std::uint8_t, 256> ArBitReverseTable = kReverseTable;

void TArPadLock::Hold(bool Value) {
  // The section is re-entrant, so nested holds of one thread pass; with a
  // single thread an uncontended take costs next to nothing.
  if (Value) {
    FSection.lock();
    ++FLockCount;
  } else if (FLockCount > 0) {
    --FLockCount;
    FSection.unlock();
  }
}

std::uint8_t ArPercentOf(std::int32_t Done, std::int32_t Total) {
  // Above 0xFA0000, both values are divided by 256 with rounding, so Done * 100 stays below 2^31.
  // For example, Total 16777216 becomes 65536 and Done 8388608 becomes 32768, giving 50.
  if (Total > 0xFA0000) {
    Done = static_cast<std::int32_t>((static_cast<std::uint32_t>(Done) + 128u) >> 8);
    Total = static_cast<std::int32_t>((static_cast<std::uint32_t>(Total) + 128u) >> 8);
  }
  if (Total <= 0) return 0;
  if (Done >= Total) return 100;
  if (Done <= 0) return 0;
  return static_cast<std::uint8_t>((Done * 100) / Total);
}

void ArReverseBits16(std::uint32_t& V) {
  std::uint32_t Low = kReverseTable[V & 0xFF];
  std::uint32_t High = kReverseTable[(V >> 8) & 0xFF];
  // The two low bytes swap places as they are mirrored: V = 0x0001 gives 0x8000.
  V = (V & 0xFFFF0000u) | (Low << 8) | High;
}

bool ArFolderExists(const std::string& Path) {
  // A pattern is reported as no folder without asking the file system.
  if (HasWildcard(Path)) return false;
  std::uint32_t Attr = plat::GetFileAttributes(Path);
  return Attr != plat::kInvalidFileAttributes && (Attr & plat::kAttrDirectory) != 0;
}

int ArBackslashPrefix(const std::string& S, int N) {
  int Seen = 0;
  for (std::size_t I = 0; I < S.size(); ++I) {
    if (S[I] == '\\' && ++Seen == N) return static_cast<int>(I);
  }
  return static_cast<int>(S.size());
}

void ArMakeFolderTree(const std::string& Path) {
  if (ArFolderExists(Path)) return;
  // Prefixes start at the 2nd backslash, or the 5th when the path holds a doubled backslash, and
  // grow by one component per pass. "C:\a\b" makes "C:\a" and then "C:\a\b"; "\\?\C:\x\y" starts
  // at "\\?\C:\x".
  int N = Path.find("\\\\") != std::string::npos ? 5 : 2;
  for (;;) {
    std::string Prefix = Path.substr(0, static_cast<std::size_t>(ArBackslashPrefix(Path, N)));
    if (!Prefix.empty() && !ArFolderExists(Prefix)) {
      if (!plat::CreateDirectory(Prefix)) {
        plat::WinError Code = plat::LastError();
        // A folder made meanwhile, by another thread extracting the same
        // archive, serves as well.
        if (!ArFolderExists(Prefix))
          throw plat::EInOutError("Cannot create folder " + Prefix + ": " + plat::WinErrorText(Code), Code);
      }
    }
    ++N;
    // Stops once the prefix is the whole path, that is, once ArBackslashPrefix has run out of
    // backslashes.
    if (Prefix.size() >= Path.size()) break;
  }
}

void ArToBackslashes(std::string& S) {
  for (char& C : S) {
    if (C == '/') C = '\\';
  }
}

void ArSplitPath(const std::string& Path, std::string& Drive, std::string& Folder, std::string& FileName) {
  std::string P = Path;
  ArToBackslashes(P);
  // The last backslash or colon splits folder from file. "C:/a/b.txt" gives Folder "C:\a\" and
  // FileName "b.txt", and then Drive "C:" and Folder "a\".
  std::size_t Cut = P.find_last_of("\\:");
  if (Cut == std::string::npos) {
    Folder.clear();
    FileName = P;
  } else {
    Folder = P.substr(0, Cut + 1);
    FileName = P.substr(Cut + 1);
  }
  Drive.clear();
  // A UNC path keeps its server and share as the drive: Folder "\\srv\share\a\" gives Drive
  // "\\srv\share" and Folder "a\".
  if (Folder.find("\\\\") != std::string::npos) {
    std::size_t N = static_cast<std::size_t>(ArBackslashPrefix(Folder, 4));
    Drive = Folder.substr(0, N);
    Folder.erase(0, std::min(Folder.size(), N + 1));
  } else if (std::size_t Colon = Folder.find(':'); Colon != std::string::npos) {
    Drive = Folder.substr(0, Colon + 1);
    Folder.erase(0, Colon + 1);
    if (!Folder.empty() && Folder[0] == '\\') Folder.erase(0, 1);
  }
}

void ArSplitFolders(const std::string& Folder, std::vector<std::string>& List) {
  // Parts are appended: List is not cleared, and an empty Folder leaves it as it is.
  if (Folder.empty()) return;
  std::string_view F = Folder;
  if (F.back() == '\\') F.remove_suffix(1);
  for (const std::string_view Part : plat::SplitPathParts(F)) List.emplace_back(Part);
}

bool ArWildcardMatch(const std::string& T, const std::string& P) {
  // An empty name matches only an empty pattern, even against "*".
  if (T.empty()) return P.empty();
  if (P == "*.*" || P == "*") return true;
  if (P.empty()) return false;
  // Iterative match with back-tracking to the last '*': tries runs shortest
  // first, which gives the same answer as the recursive rule.
  std::size_t At = 0, PatternAt = 0, StarP = std::string::npos, StarT = 0;
  // For "ABC" against "A*C": 'A' matches and the '*' is recorded, then 'C' fails on 'B'. The star
  // then takes 'B', 'C' matches 'C', and the pattern is used up.
  while (At < T.size()) {
    if (PatternAt < P.size() && P[PatternAt] == '*') {
      StarP = PatternAt++;
      StarT = At;
    } else if (PatternAt < P.size() && (P[PatternAt] == '?' || P[PatternAt] == T[At])) {
      ++PatternAt;
      ++At;
    } else if (StarP != std::string::npos) {
      PatternAt = StarP + 1;
      At = ++StarT;
    } else {
      return false;
    }
  }
  while (PatternAt < P.size() && P[PatternAt] == '*') ++PatternAt;
  return PatternAt == P.size();
}

bool ArMaskMatchesName(const std::string& Name, const std::string& Mask) {
  auto Upper = [](std::string S) {
    for (char& C : S) {
      if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 'a' + 'A');
    }
    return S;
  };
  auto Split = [](const std::string& S, std::string& Folder, std::string& File) {
    std::size_t Cut = S.find_last_of("\\:");
    if (Cut == std::string::npos) {
      Folder.clear();
      File = S;
    } else {
      Folder = S.substr(0, Cut + 1);
      File = S.substr(Cut + 1);
    }
  };
  std::string NameFolder, NameFile, MaskFolder, MaskFile;
  Split(Upper(Name), NameFolder, NameFile);
  Split(Upper(Mask), MaskFolder, MaskFile);
  // A mask without a folder part matches the file name in any folder, so "*.TXT" accepts
  // "DOCS\A.TXT". Only ASCII letters are upper-cased.
  if (!MaskFolder.empty() && !ArWildcardMatch(NameFolder, MaskFolder)) return false;
  return ArWildcardMatch(NameFile, MaskFile);
}

std::string ArShortPathName(const std::string& Path) {
  // The host file system has no 8.3 names: every component keeps its name.
  std::string Drive, Folder, FileName;
  ArSplitPath(Path, Drive, Folder, FileName);
  std::vector<std::string> Folders;
  ArSplitFolders(Folder, Folders);
  std::string Result = Drive + "\\";
  std::string Probe = Drive;
  for (const std::string& F : Folders) {
    Probe += "\\" + F;
    // Each folder must exist, and the last part must be an existing file, not a folder.
    if (plat::GetFileAttributes(Probe) == plat::kInvalidFileAttributes) throw EArException("Path not found");
    Result += F + "\\";
  }
  Probe += "\\" + FileName;
  std::uint32_t Attr = plat::GetFileAttributes(Probe);
  if (Attr == plat::kInvalidFileAttributes || (Attr & plat::kAttrDirectory) != 0) throw EArFileNotFound();
  return Result + FileName;
}

// Only leading "..\" runs are removed: "..\..\a" becomes "a", while "a\..\b" stays as it is.
void ArStripParentRefs(std::string& S) {
  while (S.compare(0, 3, "..\\") == 0) S.erase(0, 3);
}

void ArRemoveDriveSpec(std::string& S) {
  std::string Drive, Folder, FileName;
  ArSplitPath(S, Drive, Folder, FileName);
  // The drive, including a UNC server and share, is dropped: "C:\a\b.txt" gives "a\b.txt".
  S = Folder + FileName;
}

void ArTruncateStream(plat::TStream& Stream, std::int32_t Size) {
  // The position moves to Size first, so after the cut the stream stands at its new end.
  Stream.SetPosition(Size);
  Stream.SetSize(Size);
}

std::uint32_t ArWriteVolumeLabel(const std::string&, char) {
  // Host file systems here have no writable volume labels.
  return 50;  // "The request is not supported."
}

std::string ArFormat(const std::string& Template, const std::vector<std::string>& Args) {
  std::string Out;
  std::size_t Next = 0;
  for (std::size_t I = 0; I < Template.size(); ++I) {
    char C = Template[I];
    if (C != '%') {
      Out += C;
      continue;
    }
    // "%%" emits one '%' and uses no argument.
    if (I + 1 < Template.size() && Template[I + 1] == '%') {
      Out += '%';
      ++I;
      continue;
    }
    // Skip flags, width and precision up to the conversion letter.
    std::size_t J = I + 1;
    while (J < Template.size() && (std::string_view("-+ #0123456789.").find(Template[J]) != std::string_view::npos))
      ++J;
    // A '%' with no conversion letter after it is copied as it stands.
    if (J >= Template.size()) {
      Out += Template.substr(I);
      break;
    }
    if (Next < Args.size()) Out += Args[Next];
    // The counter advances even when no argument is left, so a later directive never takes an
    // earlier one's place: "%d of %d" with {"3"} gives "3 of ".
    ++Next;
    I = J;
  }
  return Out;
}

std::string ArShownPath(const std::string& Name) {
  // The first two characters are kept as they are, so a leading "\\" survives, while
  // "C:\dir\\f.zip" becomes "C:\dir\f.zip".
  std::string Out = Name.substr(0, 2);
  for (std::size_t I = Out.size(); I < Name.size(); ++I)
    if (!(Name[I] == '\\' && Out.back() == '\\')) Out += Name[I];
  return Out;
}

}  // namespace ar
