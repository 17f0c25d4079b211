// Windows paths on the prefix: parsing and normalising them, finding each
// component case-insensitively on disk, device names, the 32-bit view of the
// system folder in a win64 prefix, and the way back from host paths.
#include "platform/paths.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/folder_listings.h"
#include "platform/host_file.h"
#include "platform/path_lookup.h"
#include "platform/path_parts.h"
#include "platform/prefix.h"

namespace plat {
namespace detail {
namespace {

constexpr const char* kWindowsFolder = "C:\\windows";

std::mutex gCwdMutex;
std::optional<TWindowsPath> gCwd;  // set by SetCurrentDirectory
unsigned long gCwdGeneration = 0;  // the prefix it was set for

bool IsDirectory(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IEquals(const std::string& a, const std::string& b) { return AnsiUpper(a) == AnsiUpper(b); }

bool IsInvalidNameChar(unsigned char c) {
  return c < 0x20 || c == '*' || c == '?' || c == '<' || c == '>' || c == '|' || c == '"';
}

// The name a device component stands for: cut at the first '.' or ':', trailing
// spaces dropped, compared without regard to case.
bool IsDeviceName(const std::string& component) {
  std::string base = component.substr(0, component.find_first_of(".:"));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  base = AsciiUpper(base);
  if (base == "NUL" || base == "CON" || base == "AUX" || base == "PRN") return true;
  if (base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0))
    return base[3] >= '1' && base[3] <= '9';
  return false;
}

// Makes a host path absolute and removes ".", ".." and repeated slashes
// without consulting the disk.
std::string NormalizeHostPath(const std::string& path) {
  std::string full = path;
  if (full.empty() || full[0] != '/') {
    char buf[PATH_MAX];
    std::string cwd = ::getcwd(buf, sizeof buf) != nullptr ? buf : "/";
    full = cwd + "/" + full;
  }
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i <= full.size()) {
    std::size_t j = full.find('/', i);
    if (j == std::string::npos) j = full.size();
    std::string part = full.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out;
  for (const auto& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

// True when path lies at or below root; Rest receives what follows root.
bool IsUnder(const std::string& path, const std::string& root, std::string& rest) {
  if (root.empty()) return false;
  if (root == "/") {
    rest = path.substr(1);
    return true;
  }
  if (path.compare(0, root.size(), root) != 0) return false;
  if (path.size() == root.size()) {
    rest.clear();
    return true;
  }
  if (path[root.size()] != '/') return false;
  rest = path.substr(root.size() + 1);
  return true;
}

std::vector<char> DriveLetters() {
  std::vector<char> letters;
  const WinePrefix* prefix = CurrentPrefix();
  if (prefix == nullptr) return letters;
  std::string dir = prefix->Root + "/dosdevices";
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), ::closedir);
  if (!d) {
    if (IsDirectory(prefix->Root + "/drive_c")) letters.push_back('c');
    return letters;
  }
  while (dirent* e = ::readdir(d.get())) {
    std::string name = e->d_name;
    if (name.size() == 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) {
      char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
      if (std::find(letters.begin(), letters.end(), letter) == letters.end() && !DriveRoot(letter).empty())
        letters.push_back(letter);
    }
  }
  std::sort(letters.begin(), letters.end());
  return letters;
}

// The current folder. Initially the process's host folder when a drive maps
// it; otherwise, as in Wine, the Windows folder: a raw host path there would
// let drive-less paths land on host folders that no drive maps.
std::optional<TWindowsPath> CurrentDirectoryPath() {
  {
    std::lock_guard<std::mutex> lock(gCwdMutex);
    if (gCwd && gCwdGeneration == PrefixGeneration()) return gCwd;
  }
  TWindowsPath wp;
  char buf[PATH_MAX];
  if (::getcwd(buf, sizeof buf) != nullptr && ParseWindowsPath(WindowsFormOfHostPath(buf), wp) == kErrSuccess &&
      !wp.Unix)
    return wp;
  if (ParseWindowsPath(kWindowsFolder, wp) != kErrSuccess) return std::nullopt;
  return wp;
}

// Splits the part of a path after its root into normalised components.
WinError AddComponents(const std::string& text, bool verbatim, std::vector<std::string>& comps) {
  for (const std::string_view piece : SplitPathParts(text)) {
    std::string part(piece);
    for (unsigned char c : part)
      if (IsInvalidNameChar(c)) return kErrInvalidName;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!comps.empty()) comps.pop_back();
      continue;
    }
    if (!verbatim) {
      while (!part.empty() && (part.back() == '.' || part.back() == ' ')) part.pop_back();
      if (part.empty()) continue;
    }
    comps.push_back(part);
  }
  return kErrSuccess;
}

// Whether a parsed path's last component names a device. A "\\?\unix" path
// is a host path taken literally: a file that is there under a device's name
// ("nul.zip") is that file, not the device.
bool NamesDevice(const TWindowsPath& wp) {
  if (wp.Components.empty() || !IsDeviceName(wp.Components.back())) return false;
  if (!wp.Unix) return true;
  std::string host;
  for (const auto& c : wp.Components) host += "/" + AnsiToUtf8(c);
  struct stat st{};
  return ::lstat(host.c_str(), &st) != 0;
}

bool StartsWithI(const std::string& Text, std::size_t At, const char* Prefix) {
  const std::size_t N = std::char_traits<char>::length(Prefix);
  return Text.size() >= At + N && AsciiUpper(Text.substr(At, N)) == AsciiUpper(Prefix);
}

}  // namespace

std::string JoinHost(const std::string& Folder, const std::string& Name) {
  return Folder == "/" ? "/" + Name : Folder + "/" + Name;
}

std::string DriveRoot(char Drive) {
  const WinePrefix* prefix = CurrentPrefix();
  if (prefix == nullptr) return {};
  char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(Drive)));
  std::string dosdevices = prefix->Root + "/dosdevices";
  std::string link = dosdevices + "/" + letter + ":";
  std::string root;
  char target[PATH_MAX];
  ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  if (n >= 0) {
    target[n] = '\0';
    root = target[0] == '/' ? NormalizeHostPath(target) : NormalizeHostPath(dosdevices + "/" + target);
  } else if (errno == EINVAL) {
    root = link;  // a real folder standing in for the link
  } else if (letter == 'c' && !IsDirectory(dosdevices)) {
    root = prefix->Root + "/drive_c";  // a prefix Wine has not completed yet
  }
  if (root.empty() || !IsDirectory(root)) return {};
  return root;
}

WinError ParseWindowsPath(const std::string& PathIn, TWindowsPath& Out) {
  std::string path = PathIn;
  std::replace(path.begin(), path.end(), '/', '\\');
  Out = TWindowsPath{};
  if (path.empty()) return kErrPathNotFound;

  if (path.size() >= 4 && (path.compare(0, 4, "\\\\?\\") == 0 || path.compare(0, 4, "\\??\\") == 0)) {
    std::string rest = path.substr(4);
    if (StartsWithI(rest, 0, "unix") && (rest.size() == 4 || rest[4] == '\\')) {
      Out.Unix = true;
      return AddComponents(rest.substr(4), true, Out.Components);
    }
    if (rest.size() >= 2 && rest[1] == ':' && std::isalpha(static_cast<unsigned char>(rest[0])) &&
        (rest.size() == 2 || rest[2] == '\\')) {
      Out.Drive = static_cast<char>(std::tolower(static_cast<unsigned char>(rest[0])));
      return AddComponents(rest.substr(2), false, Out.Components);
    }
    return kErrPathNotFound;
  }
  if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') return kErrPathNotFound;  // network paths

  if (path.size() >= 2 && path[1] == ':') {
    if (!std::isalpha(static_cast<unsigned char>(path[0]))) return kErrInvalidName;
    char drive = static_cast<char>(std::tolower(static_cast<unsigned char>(path[0])));
    std::string rest = path.substr(2);
    if (rest.empty() || rest[0] != '\\') {
      // "X:name": relative to the current folder when it is on that drive.
      std::optional<TWindowsPath> cwd = CurrentDirectoryPath();
      if (cwd && !cwd->Unix && cwd->Drive == drive) Out = *cwd;
    }
    Out.Unix = false;
    Out.Drive = drive;
    return AddComponents(rest, false, Out.Components);
  }

  std::optional<TWindowsPath> cwd = CurrentDirectoryPath();
  if (!cwd) return kErrPathNotFound;
  if (path[0] == '\\') {
    Out.Unix = cwd->Unix;
    Out.Drive = cwd->Drive;
    return AddComponents(path, false, Out.Components);
  }
  Out = *cwd;
  return AddComponents(path, false, Out.Components);
}

std::string FormatWindowsPath(const TWindowsPath& Path) {
  std::string out = Path.Unix ? std::string("\\\\?\\unix")
                              : std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(Path.Drive)))) + ":";
  if (Path.Components.empty()) return out + "\\";
  for (const auto& c : Path.Components) out += "\\" + c;
  return out;
}

Lookup LookupWindowsPath(const std::string& Path) {
  Lookup L;
  TWindowsPath wp;
  WinError err = ParseWindowsPath(Path, wp);
  if (err != kErrSuccess) {
    L.Resolved.Error = err;
    return L;
  }
  L.Windows = FormatWindowsPath(wp);

  std::string root = wp.Unix ? std::string("/") : DriveRoot(wp.Drive);
  if (root.empty()) {
    L.Resolved.Error = kErrPathNotFound;
    return L;
  }

  std::vector<std::string> comps = wp.Components;
  bool device = NamesDevice(wp);

  // A 32-bit program in a win64 prefix finds the system folder in syswow64.
  const WinePrefix* prefix = CurrentPrefix();
  if (!wp.Unix && prefix != nullptr && prefix->Win64 && comps.size() >= 2 && IEquals(comps[0], "windows") &&
      IEquals(comps[1], "system32")) {
    std::string driveC = RealPath(prefix->Root + "/drive_c");
    if (!driveC.empty() && RealPath(root) == driveC) comps[1] = "syswow64";
  }

  std::string cur = root;
  bool exists = true;
  std::size_t folderCount = comps.empty() ? 0 : comps.size() - 1;  // components above the last
  std::size_t first = 0;        // the first component the walk below looks at
  bool parentIsFolder = false;  // already known to be a folder
  bool firstIsMissing = false;  // the first component is known not to exist exactly as named
  // The stat of the folder the walk is in, when it was made on the way (and
  // the folder is no link), for the folder's listing.
  struct stat FolderStat{};
  bool FolderStated = false;
  // Most paths exist as written, or all but their last component do: one
  // lstat of the whole path, or a stat of its folder, settles what the walk
  // would find component by component, where each exists exactly as named.
  if (!device && !comps.empty()) {
    std::string parent = root;
    for (std::size_t i = 0; i < folderCount; ++i) parent = JoinHost(parent, AnsiToUtf8(comps[i]));
    std::string whole = JoinHost(parent, AnsiToUtf8(comps.back()));
    if (::lstat(whole.c_str(), &L.LinkStat) == 0) {
      L.Stated = true;
      L.HostParent = std::move(parent);
      L.ParentExists = true;
      L.Resolved.Host = std::move(whole);
      return L;
    }
    if (errno == ENOENT && ::stat(parent.c_str(), &FolderStat) == 0 && S_ISDIR(FolderStat.st_mode)) {
      cur = std::move(parent);
      first = folderCount;
      parentIsFolder = true;
      firstIsMissing = true;
      FolderStated = true;
    }
  }
  for (std::size_t i = first; i < comps.size(); ++i) {
    if (i == folderCount) {
      L.HostParent = cur;
      L.ParentExists = exists && (parentIsFolder || IsDirectory(cur));
      if (device) break;
    }
    std::string name = AnsiToUtf8(comps[i]);
    std::string exact = JoinHost(cur, name);
    if (!exists) {
      cur = exact;
      continue;
    }
    struct stat st{};
    if (!(i == first && firstIsMissing) && ::lstat(exact.c_str(), &st) == 0) {
      cur = exact;
      FolderStat = st;
      FolderStated = S_ISDIR(st.st_mode);
      continue;
    }
    // The name without regard to case: from the run's listing of the folder,
    // read once per run, or else from the folder itself.
    const std::string found =
        wp.Unix ? std::string() : FindInFolder(cur, FolderStated ? &FolderStat : nullptr, AnsiUpper(comps[i]));
    FolderStated = false;
    if (!found.empty()) {
      cur = JoinHost(cur, found);
    } else {
      // Missing from a folder known to exist: nothing there by that name.
      L.Missing = i == first && firstIsMissing;
      exists = false;
      cur = exact;
    }
  }
  if (comps.empty()) {
    L.HostParent = cur;
    L.ParentExists = IsDirectory(cur);
  }

  if (device) {
    if (!L.ParentExists) {
      L.Resolved.Error = kErrPathNotFound;
      return L;
    }
    L.Resolved.IsDevice = true;
    L.Resolved.Host = JoinHost(cur, AnsiToUtf8(comps.back()));
    return L;
  }
  L.Resolved.Host = cur;
  return L;
}

WinError ErrorForPath(int err, const Lookup& L) {
  if (err == ENOENT && !L.ParentExists) return kErrPathNotFound;
  return WinErrorFromErrno(err);
}

}  // namespace detail

using namespace detail;

ResolvedPath ResolveWindowsPath(const std::string& WindowsPath) { return LookupWindowsPath(WindowsPath).Resolved; }

std::string SingleSeparators(const std::string& WindowsPath) {
  std::string Out;
  Out.reserve(WindowsPath.size());
  for (const char C : WindowsPath) {
    const char Separator = C == '/' ? '\\' : C;
    // Two at the very start name a server or a "\\?\" path.
    if (Separator == '\\' && Out.size() > 1 && Out.back() == '\\') continue;
    Out += Separator;
  }
  const bool DriveRoot = Out.size() == 3 && Out[1] == ':';
  if (Out.size() > 2 && Out.back() == '\\' && !DriveRoot) Out.pop_back();
  return Out;
}

bool IsDevicePath(const std::string& WindowsPath) {
  detail::TWindowsPath wp;
  return ParseWindowsPath(WindowsPath, wp) == kErrSuccess && NamesDevice(wp);
}

std::string LiteralHostPath(const std::string& WindowsPath) {
  // Only a "\\?\" path is parsed: another might need the current folder.
  std::string head = WindowsPath.substr(0, 4);
  std::replace(head.begin(), head.end(), '/', '\\');
  if (head != "\\\\?\\" && head != "\\??\\") return {};
  detail::TWindowsPath wp;
  if (ParseWindowsPath(WindowsPath, wp) != kErrSuccess || !wp.Unix ||
      (!wp.Components.empty() && IsDeviceName(wp.Components.back())))
    return {};
  std::string host;
  for (const auto& c : wp.Components) host += "/" + AnsiToUtf8(c);
  return host.empty() ? "/" : host;
}

std::string WindowsFormOfHostPath(const std::string& HostPath) {
  std::string path = NormalizeHostPath(HostPath);
  std::string real = RealPathOfAnyPath(path);
  char bestDrive = 0;
  std::size_t bestLen = 0;
  std::string bestRest;
  for (char letter : DriveLetters()) {
    std::string root = DriveRoot(letter);
    std::string rootReal = RealPath(root);
    std::string rest;
    if (IsUnder(path, root, rest) && (bestDrive == 0 || root.size() > bestLen)) {
      bestDrive = letter;
      bestLen = root.size();
      bestRest = rest;
    }
    if (!real.empty() && IsUnder(real, rootReal, rest) && (bestDrive == 0 || rootReal.size() > bestLen)) {
      bestDrive = letter;
      bestLen = rootReal.size();
      bestRest = rest;
    }
  }
  std::string out;
  // Through a drive a last component such as "nul.zip" would name a device,
  // not this file: such a path keeps its literal form.
  const std::string last = path.substr(path.rfind('/') + 1);
  if (bestDrive != 0 && !IsDeviceName(Utf8ToAnsi(last))) {
    out = std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(bestDrive)))) + ":\\" + bestRest;
  } else {
    out = "\\\\?\\unix" + path;
  }
  std::replace(out.begin(), out.end(), '/', '\\');
  std::string ansi;
  if (!Utf8ToAnsiExact(out, ansi)) {
    SetLastError(kErrInvalidName);
    return {};
  }
  return ansi;
}

std::string ProgramHostPath() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n < 0) return {};
  buf[n] = '\0';
  return buf;
}

std::string ProgramFileName() { return WindowsFormOfHostPath(ProgramHostPath()); }

std::string ProgramPathProblem() {
  const std::string host = ProgramHostPath();
  if (host.empty() || !WindowsFormOfHostPath(host).empty()) return {};
  return "The program's folder " + host.substr(0, host.rfind('/') + 1) +
         " has characters that Windows programs cannot use (outside code page 1252), so setup cannot name its own "
         "files. Move setup to a folder whose path has none and run it again.";
}

std::string ProgramFolder() {
  std::string file = ProgramFileName();
  std::size_t slash = file.rfind('\\');
  if (slash == std::string::npos) return {};
  return file.substr(0, slash + 1);
}

std::string GetCurrentDirectory() {
  std::optional<TWindowsPath> cwd = CurrentDirectoryPath();
  if (!cwd) {
    SetLastError(kErrPathNotFound);
    return {};
  }
  return FormatWindowsPath(*cwd);
}

bool SetCurrentDirectory(const std::string& Path) {
  Lookup L = LookupWindowsPath(Path);
  if (L.Resolved.Error != kErrSuccess) {
    SetLastError(L.Resolved.Error);
    return false;
  }
  struct stat st{};
  if (L.Resolved.IsDevice || ::stat(L.Resolved.Host.c_str(), &st) != 0) {
    SetLastError(L.Resolved.IsDevice ? kErrDirectoryName : ErrorForPath(errno, L));
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    SetLastError(kErrDirectoryName);
    return false;
  }
  TWindowsPath wp;
  ParseWindowsPath(L.Windows, wp);
  std::lock_guard<std::mutex> lock(gCwdMutex);
  gCwd = wp;
  gCwdGeneration = PrefixGeneration();
  return true;
}

std::vector<std::string> ListDrives() {
  std::vector<std::string> out;
  for (char letter : DriveLetters()) out.push_back(std::string(1, letter) + ":");
  return out;
}

}  // namespace plat
