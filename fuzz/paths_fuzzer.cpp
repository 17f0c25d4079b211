// Resolves the input as a Windows path on a scratch prefix whose drives are
// C: (the prefix's drive_c), D: (a folder beside the prefix) and E: (a folder
// inside C:'s). A path on a drive resolves to that drive's folder or below it,
// never elsewhere, and to the same place with its runs of separators taken
// as one; the Windows form of what it resolves to resolves back to the same
// host path.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "platform/path_lookup.h"
#include "platform/paths.h"
#include "scratch_prefix.h"

namespace {
fuzzing::ScratchPrefix* Prefix = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Prefix = new fuzzing::ScratchPrefix();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::string Path(reinterpret_cast<const char*>(Data), Size);
  const plat::ResolvedPath Resolved = plat::ResolveWindowsPath(Path);
  if (Resolved.Error != plat::kErrSuccess) return 0;
  plat::detail::TWindowsPath Parsed;
  FUZZ_CHECK(plat::detail::ParseWindowsPath(Path, Parsed) == plat::kErrSuccess,
             "a path that resolves does not parse: " + Path);
  if (Parsed.Unix) return 0;  // "\\?\unix\..." names host paths as they are

  const std::string Root = plat::detail::DriveRoot(Parsed.Drive);
  FUZZ_CHECK(!Root.empty(), "a path on a drive that does not exist resolved: " + Path);
  FUZZ_CHECK(Resolved.Host == Root || Resolved.Host.compare(0, Root.size() + 1, Root + "/") == 0,
             "drive " + std::string(1, Parsed.Drive) + ": path " + Path + " resolved to " + Resolved.Host +
                 ", outside the drive's folder " + Root);
  // Runs of separators are one, and a trailing one names the same thing.
  const plat::ResolvedPath Single = plat::ResolveWindowsPath(plat::SingleSeparators(Path));
  FUZZ_CHECK(Single.Error == plat::kErrSuccess && Single.Host == Resolved.Host && Single.IsDevice == Resolved.IsDevice,
             "path " + Path + " resolved to " + Resolved.Host + ", but with single separators, " +
                 plat::SingleSeparators(Path) + ", to " + Single.Host);
  if (Resolved.IsDevice) return 0;
  const std::string Back = plat::WindowsFormOfHostPath(Resolved.Host);
  const plat::ResolvedPath Again = plat::ResolveWindowsPath(Back);
  FUZZ_CHECK(Again.Error == plat::kErrSuccess && Again.Host == Resolved.Host,
             "path " + Path + " resolved to " + Resolved.Host + ", whose Windows form " + Back + " resolves to " + Again.Host);
  return 0;
}
