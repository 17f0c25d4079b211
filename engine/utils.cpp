#include "engine/utils.h"

#include <array>
#include <cstdio>

#include "engine/errors.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/path_parts.h"
#include "platform/win_errors.h"

namespace ar {

namespace {

constexpr std::array<std::uint8_t, 256> MakeReverseTable() {
  std::array<std::uint8_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned r = 0;
    for (int k = 0; k < 8; ++k) r |= ((i >> k) & 1u) << (7 - k);
    t[i] = static_cast<std::uint8_t>(r);
  }
  return t;
}

constexpr auto kReverseTable = MakeReverseTable();

// A '*' or '?' makes a path a pattern, not a folder name; the '?' of the
// "\\?\" prefix that host folders are reached through is no wildcard.
bool HasWildcard(const std::string& S) {
  std::size_t from = S.compare(0, 4, "\\\\?\\") == 0 ? 4 : 0;
  return S.find_first_of("*?", from) != std::string::npos;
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
  std::uint32_t low = kReverseTable[V & 0xFF];
  std::uint32_t high = kReverseTable[(V >> 8) & 0xFF];
  V = (V & 0xFFFF0000u) | (low << 8) | high;
}

bool ArFolderExists(const std::string& Path) {
  if (HasWildcard(Path)) return false;
  std::uint32_t attr = plat::GetFileAttributes(Path);
  return attr != plat::kInvalidFileAttributes && (attr & plat::kAttrDirectory) != 0;
}

int ArBackslashPrefix(const std::string& S, int N) {
  int seen = 0;
  for (std::size_t i = 0; i < S.size(); ++i) {
    if (S[i] == '\\' && ++seen == N) return static_cast<int>(i);
  }
  return static_cast<int>(S.size());
}

void ArMakeFolderTree(const std::string& Path) {
  if (ArFolderExists(Path)) return;
  int n = Path.find("\\\\") != std::string::npos ? 5 : 2;
  for (;;) {
    std::string prefix = Path.substr(0, static_cast<std::size_t>(ArBackslashPrefix(Path, n)));
    if (!prefix.empty() && !ArFolderExists(prefix)) {
      if (!plat::CreateDirectory(prefix)) {
        plat::WinError code = plat::LastError();
        // A folder made meanwhile, by another thread extracting the same
        // archive, serves as well.
        if (!ArFolderExists(prefix))
          throw plat::EInOutError("Cannot create folder " + prefix + ": " + plat::WinErrorText(code), code);
      }
    }
    ++n;
    if (prefix.size() >= Path.size()) break;
  }
}

void ArToBackslashes(std::string& S) {
  for (char& c : S) {
    if (c == '/') c = '\\';
  }
}

void ArSplitPath(const std::string& Path, std::string& Drive, std::string& Folder, std::string& FileName) {
  std::string p = Path;
  ArToBackslashes(p);
  std::size_t cut = p.find_last_of("\\:");
  if (cut == std::string::npos) {
    Folder.clear();
    FileName = p;
  } else {
    Folder = p.substr(0, cut + 1);
    FileName = p.substr(cut + 1);
  }
  Drive.clear();
  if (Folder.find("\\\\") != std::string::npos) {
    std::size_t n = static_cast<std::size_t>(ArBackslashPrefix(Folder, 4));
    Drive = Folder.substr(0, n);
    Folder.erase(0, std::min(Folder.size(), n + 1));
  } else if (std::size_t colon = Folder.find(':'); colon != std::string::npos) {
    Drive = Folder.substr(0, colon + 1);
    Folder.erase(0, colon + 1);
    if (!Folder.empty() && Folder[0] == '\\') Folder.erase(0, 1);
  }
}

void ArSplitFolders(const std::string& Folder, std::vector<std::string>& List) {
  if (Folder.empty()) return;
  std::string_view f = Folder;
  if (f.back() == '\\') f.remove_suffix(1);
  for (const std::string_view part : plat::SplitPathParts(f)) List.emplace_back(part);
}

bool ArWildcardMatch(const std::string& T, const std::string& P) {
  if (T.empty()) return P.empty();
  if (P == "*.*" || P == "*") return true;
  if (P.empty()) return false;
  // Iterative match with back-tracking to the last '*': tries runs shortest
  // first, which gives the same answer as the recursive rule.
  std::size_t t = 0, p = 0, starP = std::string::npos, starT = 0;
  while (t < T.size()) {
    if (p < P.size() && P[p] == '*') {
      starP = p++;
      starT = t;
    } else if (p < P.size() && (P[p] == '?' || P[p] == T[t])) {
      ++p;
      ++t;
    } else if (starP != std::string::npos) {
      p = starP + 1;
      t = ++starT;
    } else {
      return false;
    }
  }
  while (p < P.size() && P[p] == '*') ++p;
  return p == P.size();
}

bool ArMaskMatchesName(const std::string& Name, const std::string& Mask) {
  auto upper = [](std::string s) {
    for (char& c : s) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return s;
  };
  auto split = [](const std::string& s, std::string& folder, std::string& file) {
    std::size_t cut = s.find_last_of("\\:");
    if (cut == std::string::npos) {
      folder.clear();
      file = s;
    } else {
      folder = s.substr(0, cut + 1);
      file = s.substr(cut + 1);
    }
  };
  std::string nameFolder, nameFile, maskFolder, maskFile;
  split(upper(Name), nameFolder, nameFile);
  split(upper(Mask), maskFolder, maskFile);
  if (!maskFolder.empty() && !ArWildcardMatch(nameFolder, maskFolder)) return false;
  return ArWildcardMatch(nameFile, maskFile);
}

std::string ArShortPathName(const std::string& Path) {
  // The host file system has no 8.3 names: every component keeps its name.
  std::string drive, folder, fileName;
  ArSplitPath(Path, drive, folder, fileName);
  std::vector<std::string> folders;
  ArSplitFolders(folder, folders);
  std::string result = drive + "\\";
  std::string probe = drive;
  for (const std::string& f : folders) {
    probe += "\\" + f;
    if (plat::GetFileAttributes(probe) == plat::kInvalidFileAttributes) throw EArException("Path not found");
    result += f + "\\";
  }
  probe += "\\" + fileName;
  std::uint32_t attr = plat::GetFileAttributes(probe);
  if (attr == plat::kInvalidFileAttributes || (attr & plat::kAttrDirectory) != 0) throw EArFileNotFound();
  return result + fileName;
}

void ArStripParentRefs(std::string& S) {
  while (S.compare(0, 3, "..\\") == 0) S.erase(0, 3);
}

void ArRemoveDriveSpec(std::string& S) {
  std::string drive, folder, fileName;
  ArSplitPath(S, drive, folder, fileName);
  S = folder + fileName;
}

void ArTruncateStream(plat::TStream& Stream, std::int32_t Size) {
  Stream.SetPosition(Size);
  Stream.SetSize(Size);
}

std::uint32_t ArWriteVolumeLabel(const std::string&, char) {
  // Host file systems here have no writable volume labels.
  return 50;  // "The request is not supported."
}

std::string ArFormat(const std::string& Template, const std::vector<std::string>& Args) {
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < Template.size(); ++i) {
    char c = Template[i];
    if (c != '%') {
      out += c;
      continue;
    }
    if (i + 1 < Template.size() && Template[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // Skip flags, width and precision up to the conversion letter.
    std::size_t j = i + 1;
    while (j < Template.size() && (std::string_view("-+ #0123456789.").find(Template[j]) != std::string_view::npos)) ++j;
    if (j >= Template.size()) {
      out += Template.substr(i);
      break;
    }
    if (next < Args.size()) out += Args[next];
    ++next;
    i = j;
  }
  return out;
}

std::string ArShownPath(const std::string& Name) {
  std::string Out = Name.substr(0, 2);
  for (std::size_t I = Out.size(); I < Name.size(); ++I)
    if (!(Name[I] == '\\' && Out.back() == '\\')) Out += Name[I];
  return Out;
}

}  // namespace ar
