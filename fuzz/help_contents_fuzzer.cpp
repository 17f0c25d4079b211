// Links the product's help into a contents file holding the input's bytes.
// A file that already mentions the help file stays as it was; any other gets
// the two directives before its last line, keeps every line of its own byte
// for byte with its own ending, and the two new lines end as its lines do
// (CR LF when they have no ending or mixed ones). Linking a second time
// changes nothing, and no temporary file stays behind.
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

struct Line {
  std::string Text, Ending;
};

// The lines of a contents file as its editor reads them: ended by CR LF, CR
// or LF, a last line without an ending included.
std::vector<Line> Lines(const std::string& Content) {
  std::vector<Line> Out;
  Line Current;
  for (std::size_t I = 0; I < Content.size(); ++I) {
    if (Content[I] == '\r' || Content[I] == '\n') {
      Current.Ending = Content[I] == '\r' && I + 1 < Content.size() && Content[I + 1] == '\n' ? "\r\n"
                                                                                            : std::string(1, Content[I]);
      if (Current.Ending.size() == 2) ++I;
      Out.push_back(Current);
      Current = Line();
    } else {
      Current.Text += Content[I];
    }
  }
  if (!Current.Text.empty()) Out.push_back(Current);
  return Out;
}

// The ending the file's lines share; CR LF when none has one or they differ.
std::string SharedEnding(const std::vector<Line>& Of) {
  std::string Ending;
  for (const Line& L : Of) {
    if (L.Ending.empty()) continue;
    if (Ending.empty()) Ending = L.Ending;
    else if (L.Ending != Ending) return "\r\n";
  }
  return Ending.empty() ? "\r\n" : Ending;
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
    install::TRunContext NoRun;  // outside a run: nothing is journaled
    install::AddHelpContents(NoRun, "C:\\out\\Delphi3.Cnt");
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
    std::vector<Line> Expected = Lines(Before);
    const std::string Ending = SharedEnding(Expected);
    const std::size_t At = Expected.empty() ? 0 : Expected.size() - 1;
    Expected.insert(Expected.begin() + static_cast<std::ptrdiff_t>(At),
                    {{":Link QUILLETB.HLP", Ending}, {":Include QUILLETB.CNT", Ending}});
    std::string Want;
    for (const Line& L : Expected) Want += L.Text + L.Ending;
    FUZZ_CHECK(After == Want, "the linked contents file is not the old lines with the two directives before the last");
  }
  FUZZ_CHECK(Link(Host) == After, "linking the help a second time changed the contents file");
  for (const std::string& Stray : Prefix->Strays({Host}))
    FUZZ_CHECK(false, "linking the help left " + Stray);
  return 0;
}
