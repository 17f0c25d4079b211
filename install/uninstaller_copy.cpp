// The uninstaller copy: the stub of the running program, written into the
// destination as a recorded change.
#include "install/uninstaller_copy.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "engine/unzipper.h"
#include "install/extract_payload.h"
#include "install/file_writes.h"
#include "install/globalstrings.h"
#include "install/whole_file.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/win_errors.h"

namespace install {

namespace {

std::string& SourceOverride() {
  static std::string Path;
  return Path;
}

std::string ReadProgram(const std::string& WindowsPath) {
  return ReadWholeFile(WindowsPath);
}

// Where the program's appended archive starts (its first local header, as
// the engine's loading found it); 0 when the program carries none.
std::uint64_t AppendedArchiveStart(const std::string& Program) {
  ar::TArUnZipper Zip;
  Zip.SetFileName(Program);
  const ar::TArZipArchive* Archive = Zip.Archive();
  const std::uint64_t Start = Archive && Archive->FIsExecutable ? Archive->FStubSize : 0;
  Zip.SetFileName("");
  return Start;
}

}  // namespace

std::string UninstallerPath(const std::string& DestDir) { return DestDir + "\\" + kUninstallerName; }

std::string UninstallerHostPath(const std::string& DestDir) {
  return plat::ResolveWindowsPath(UninstallerPath(DestDir)).Host;
}

std::string UninstallerBytes() {
  if (!SourceOverride().empty()) return ReadProgram(plat::WindowsFormOfHostPath(SourceOverride()));
  const std::string Program = plat::ProgramFileName();
  std::string Bytes = ReadProgram(Program);
  // The payload beside the program: the program itself carries none.
  if (PayloadArchivePath() != Program) return Bytes;
  const std::uint64_t Start = AppendedArchiveStart(Program);
  if (Start > 0 && Start < Bytes.size()) Bytes.resize(Start);
  return Bytes;
}

void WriteUninstallerCopy(TRunContext& Run) {
  const std::string Target = UninstallerPath(st_DestDir);
  const std::string Bytes = UninstallerBytes();
  JournalFileWrite(Run, Target, Bytes.size(), CrcOfBytes(Bytes));
  ReplaceWholeFile(Target, Bytes);
  if (::chmod(UninstallerHostPath(st_DestDir).c_str(), 0755) != 0)
    throw plat::EFCreateError(Target, plat::WinErrorFromErrno(errno), "cannot make it runnable");
}

void SetUninstallerSource(const std::string& HostPath) { SourceOverride() = HostPath; }

}  // namespace install
