// Discovery of the Wine prefix: WINEPREFIX if set, else $HOME/.wine. A folder
// counts as a prefix when it holds dosdevices/ or drive_c/ and belongs to the
// user running the program; nothing is ever created here. The architecture
// comes from the "#arch=" line of system.reg.
#include "platform/prefix.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>

#include "platform/path_lookup.h"

namespace plat {
namespace {

std::mutex gMutex;
bool gDiscovered = false;
std::optional<WinePrefix> gPrefix;
std::string gError;
unsigned long gGeneration = 0;

bool IsDirectory(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string StripTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// "bob (uid 1000)", or the bare uid when the user database does not know it.
std::string UserName(uid_t uid) {
  struct passwd entry{};
  struct passwd* found = nullptr;
  char buf[1024];
  std::string id = "uid " + std::to_string(uid);
  if (::getpwuid_r(uid, &entry, buf, sizeof buf, &found) != 0 || found == nullptr) return id;
  return std::string(found->pw_name) + " (" + id + ")";
}

std::string HowToMakeOne(const std::string& root) {
  return "Create one with \"WINEPREFIX=" + root + " wineboot -i\" (Wine), or a demo prefix with \"build/bin/make-demo-prefix " +
         root + "\", and point WINEPREFIX at it.";
}

// A relative path as seen from the working folder, without "." parts.
std::string AbsoluteForm(const std::string& relative) {
  char buf[PATH_MAX];
  std::string path = ::getcwd(buf, sizeof buf) != nullptr ? std::string(buf) : std::string();
  std::size_t start = 0;
  while (start <= relative.size()) {
    std::size_t next = relative.find('/', start);
    if (next == std::string::npos) next = relative.size();
    const std::string part = relative.substr(start, next - start);
    if (part == "..") {
      if (path.size() > 1) path.erase(path.rfind('/') == 0 ? 1 : path.rfind('/'));
    } else if (!part.empty() && part != ".") {
      path += (path.empty() || path.back() != '/' ? "/" : "") + part;
    }
    start = next + 1;
  }
  return path.empty() ? "/" : path;
}

// Reads "#arch=win64" / "#arch=win32" from the header of system.reg.
bool ReadWin64(const std::string& root) {
  std::ifstream in(root + "/system.reg");
  std::string line;
  for (int n = 0; n < 16 && std::getline(in, line); ++n) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("#arch=", 0) == 0) return line.substr(6) == "win64";
    if (!line.empty() && line[0] == '[') break;  // keys begin: the header is over
  }
  return false;
}

void Examine(const std::string& rootIn, const char* origin) {
  gPrefix.reset();
  gError.clear();
  std::string root = StripTrailingSlashes(rootIn);
  if (root.empty() || root[0] != '/') {
    // Wine refuses a relative prefix (it would name another folder from
    // another working folder); so do we, and say the absolute form.
    gError = std::string("The Wine prefix \"") + rootIn + "\" (" + origin + ") is not an absolute path; Wine " +
             "refuses it too. Set WINEPREFIX to the absolute path of a prefix" +
             (root.empty() ? std::string(".") : ", here WINEPREFIX=" + AbsoluteForm(root) + ".");
    return;
  }
  if (!IsDirectory(root)) {
    gError = "No Wine prefix found: the folder " + root + " (" + origin + ") does not exist. " + HowToMakeOne(root);
    return;
  }
  if (!IsDirectory(root + "/dosdevices") && !IsDirectory(root + "/drive_c")) {
    gError = "No Wine prefix found: the folder " + root + " (" + origin + ") has neither dosdevices/ nor drive_c/. " +
             HowToMakeOne(root);
    return;
  }
  // Wine refuses a prefix of another user, and so do we: its wineserver would
  // run under that user, so its lock is not where ours would be looked for,
  // and rewritten hives would change owner. Checked before anything is read.
  struct stat st{};
  if (::stat(root.c_str(), &st) == 0 && st.st_uid != ::getuid()) {
    gError = "The Wine prefix " + root + " (" + origin + ") belongs to " + UserName(st.st_uid) +
             ", not to the user running setup (" + UserName(::getuid()) +
             "). Wine refuses a prefix that is not your own; run setup as its owner.";
    return;
  }
  WinePrefix p;
  p.Root = root;
  p.Win64 = ReadWin64(root);
  gPrefix = p;
}

void Discover() {
  const char* env = std::getenv("WINEPREFIX");
  if (env != nullptr && *env != '\0') {
    Examine(env, "from WINEPREFIX");
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') {
      gPrefix.reset();
      gError = "No Wine prefix found: neither WINEPREFIX nor HOME is set. " + HowToMakeOne("PATH");
    } else {
      Examine(std::string(home) + "/.wine", "$HOME/.wine");
    }
  }
  gDiscovered = true;
}

}  // namespace

std::string PrefixAround(const std::string& HostPath) {
  if (HostPath.empty() || HostPath[0] != '/') return {};
  std::string Folder = StripTrailingSlashes(HostPath);
  for (;;) {
    const std::size_t Cut = Folder.rfind('/');
    if (Cut == std::string::npos || Folder.size() <= 1) return {};
    Folder.erase(Cut == 0 ? 1 : Cut);
    struct stat St{};
    if (::stat((Folder + "/system.reg").c_str(), &St) == 0 && S_ISREG(St.st_mode) &&
        (IsDirectory(Folder + "/dosdevices") || IsDirectory(Folder + "/drive_c")))
      return Folder;
    if (Folder == "/") return {};
  }
}

const WinePrefix* CurrentPrefix() {
  std::lock_guard<std::mutex> lock(gMutex);
  if (!gDiscovered) Discover();
  return gPrefix ? &*gPrefix : nullptr;
}

const std::string& PrefixError() {
  std::lock_guard<std::mutex> lock(gMutex);
  if (!gDiscovered) Discover();
  return gError;
}

void UsePrefix(const std::string& HostRoot) {
  std::lock_guard<std::mutex> lock(gMutex);
  ++gGeneration;
  if (HostRoot.empty()) {
    gDiscovered = false;
    gPrefix.reset();
    gError.clear();
    return;
  }
  Examine(HostRoot, "given by the program");
  gDiscovered = true;
}

namespace detail {
unsigned long PrefixGeneration() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gGeneration;
}
}  // namespace detail

}  // namespace plat
