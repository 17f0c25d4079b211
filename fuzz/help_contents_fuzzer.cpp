// Links the product's help into a contents file holding the input's bytes.
// A file that already mentions the help file stays as it was; any other gets
// the two directives before its last line, keeps every line of its own in
// order and ends each line with CR LF. Linking a second time changes nothing,
// and no temporary file stays behind.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "install/help_integration.h"
#include "platform/exceptions.h"
#include "scratch_prefix.h"
#include "support/host_files.h"

namespace {

fuzzing::ScratchPrefix* Prefix = nullptr;

// The lines of a contents file as its editor reads them: ended by CR LF, CR
// or LF, a last line without an ending included.
std::vector<std::string> Lines(const std::string& Content) {
  std::vector<std::string> Out;
  std::string Line;
  for (std::size_t I = 0; I < Content.size(); ++I) {
    if (Content[I] == '\r' || Content[I] == '\n') {
      Out.push_back(Line);
      Line.clear();
      if (Content[I] == '\r' && I + 1 < Content.size() && Content[I + 1] == '\n') ++I;
    } else {
      Line += Content[I];
    }
  }
  if (!Line.empty()) Out.push_back(Line);
  return Out;
}

bool MentionsHelpFile(const std::string& Content) {
  std::string Upper = Content;
  for (char& C : Upper)
    if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 32);
  // A line break never falls inside the name, so the whole text can be searched.
  return Upper.find("QUILLETB.HLP") != std::string::npos;
}

std::string Link(const std::string& Host) {
  try {
    install::AddHelpContents("C:\\out\\Delphi3.Cnt");
  } catch (const plat::Exception& E) {
    FUZZ_CHECK(false, std::string("linking the help failed: ") + E.what());
  }
  return testsupport::ReadHostFile(Host);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Prefix = new fuzzing::ScratchPrefix();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::string Host = Prefix->DriveC("out/Delphi3.Cnt");
  const std::string Before(reinterpret_cast<const char*>(Data), Size);
  testsupport::WriteHostFile(Host, Before);

  const std::string After = Link(Host);
  if (MentionsHelpFile(Before)) {
    FUZZ_CHECK(After == Before, "a contents file that names the help file was changed");
  } else {
    std::vector<std::string> Expected = Lines(Before);
    const std::size_t At = Expected.empty() ? 0 : Expected.size() - 1;
    Expected.insert(Expected.begin() + static_cast<std::ptrdiff_t>(At), {":Link QUILLETB.HLP", ":Include QUILLETB.CNT"});
    std::string Want;
    for (const std::string& Line : Expected) Want += Line + "\r\n";
    FUZZ_CHECK(After == Want, "the linked contents file is not the old lines with the two directives before the last");
  }
  FUZZ_CHECK(Link(Host) == After, "linking the help a second time changed the contents file");
  for (const std::string& Stray : Prefix->Strays({Host}))
    FUZZ_CHECK(false, "linking the help left " + Stray);
  return 0;
}
