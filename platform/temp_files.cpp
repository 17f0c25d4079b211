// Temporary files: host files in $TMPDIR (default /tmp), named in Windows form.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/folder_listings.h"
#include "platform/host_file.h"
#include "platform/path_lookup.h"

namespace plat {

// TMPDIR counts only when it is absolute and names an existing folder (stat follows links);
// otherwise /tmp. The result is the Windows form, ending in a backslash.
std::string GetTempPath() {
  std::string dir = "/tmp";
  const char* env = std::getenv("TMPDIR");
  if (env != nullptr && env[0] == '/') {
    struct stat st{};
    if (::stat(env, &st) == 0 && S_ISDIR(st.st_mode)) dir = env;
  }
  std::string win = WindowsFormOfHostPath(dir);
  if (win.empty()) return {};  // no Windows form (last error set)
  if (win.back() != '\\') win += '\\';
  return win;
}

std::string CreateTempFile(const std::string& Folder, const std::string& Prefix) {
  detail::Lookup L = detail::LookupWindowsPath(Folder);
  if (L.Resolved.Error != kErrSuccess || L.Resolved.IsDevice) {
    SetLastError(L.Resolved.IsDevice ? kErrDirectoryName : L.Resolved.Error);
    return {};
  }
  // A prefix with a control character or a character Windows forbids in names fails with
  // kErrInvalidName before anything is created.
  for (unsigned char c : Prefix) {
    if (c < 0x20 || c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' || c == '<' || c == '>' || c == '|' ||
        c == '"') {
      SetLastError(kErrInvalidName);
      return {};
    }
  }
  // mkostemps replaces the six X before the 4-character ".tmp" suffix and creates the file, so
  // prefix "ab" yields "ab" plus six characters plus ".tmp".
  std::string templ = L.Resolved.Host + "/" + AnsiToUtf8(Prefix) + "XXXXXX.tmp";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  const TUniqueFd fd(::mkostemps(buf.data(), 4, O_CLOEXEC));
  if (!fd.Valid()) {
    // A missing folder reports kErrPathNotFound; other errors are mapped against the lookup.
    SetLastError(errno == ENOENT ? kErrPathNotFound : detail::ErrorForPath(errno, L));
    return {};
  }
  std::string host(buf.data());
  detail::NoteAdded(host);
  // The created file stays; the result joins the folder's Windows spelling with the file's name
  // converted back to ANSI.
  std::string name = Utf8ToAnsi(host.substr(host.rfind('/') + 1));
  std::string folder = L.Windows;
  if (folder.empty() || folder.back() != '\\') folder += '\\';
  SetLastError(kErrSuccess);
  return folder + name;
}

}  // namespace plat
