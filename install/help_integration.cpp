#include "install/help_integration.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "install/footprint.h"
#include "install/globalstrings.h"
#include "install/registry_wrapper.h"
#include "install/text_parts.h"
#include "install/change.h"
#include "install/whole_file.h"
#include "platform/codepage.h"
#include "platform/exceptions.h"

namespace install {

namespace {

const std::string kLinkLine = std::string(":Link ") + kHelpFileName;
const std::string kIncludeLine = std::string(":Include ") + kHelpContentsName;

// The ending the added lines get: the one every ended line of the file has,
// CR LF when the file has none or mixes them.
std::string EndingOfLines(const std::vector<TLineOfFile>& Lines) {
  std::string Common;
  for (const TLineOfFile& Line : Lines) {
    if (Line.Ending.empty()) continue;
    if (Common.empty())
      Common = Line.Ending;
    else if (Line.Ending != Common)
      return "\r\n";
  }
  return Common.empty() ? "\r\n" : Common;
}

}  // namespace

void RecordDatabasePath(TRunContext& Run) {
  TRegistryWrapper Registry("MACHINE", Run);
  if (!Registry.HasKey(kMakerKey)) {
    Registry.SelectKey("Software");
    Registry.AddSubKey("Kelverin");
  }
  if (!Registry.HasKey(kMakerCommonKey)) {
    Registry.SelectKey(kMakerKey);
    Registry.AddSubKey("Common");
  }
  Registry.SelectKey(kMakerCommonKey);
  Registry.WriteText(kDatabasesValue, st_ProgramFilesDir + st_DatabaseSubPath);
}

void IntegrateHelp(TRunContext& Run) {
  if (!b_Help || !(b_Delphi3 || b_Delphi4)) return;
  {
    TRegistryWrapper Registry("MACHINE", Run);
    if (Registry.HasKey(kWindowsHelpKey)) {
      Registry.SelectKey(kWindowsHelpKey);
      Registry.WriteText(kHelpFileName, st_DestDir + "\\Help");
      Registry.WriteText(kHelpContentsName, st_DestDir + "\\Help");
    }
  }
  if (b_Delphi3) AddHelpContents(Run, HelpContentsFile(kDelphi3Footprint, st_Delphi3Root));
  if (b_Delphi4) AddHelpContents(Run, HelpContentsFile(kDelphi4Footprint, st_Delphi4Root));
}

void AddHelpContents(TRunContext& Run, const std::string& Path) {
  const std::string Content = ReadWholeFile(Path);

  std::vector<TLineOfFile> Lines = LinesWithEndings(Content);
  for (const TLineOfFile& Line : Lines)
    if (plat::AsciiUpper(Line.Text).find(kHelpFileName) != std::string::npos) return;

  // The directives go directly before the last line, the link first, ending
  // as the file's lines do; the lines already there keep their bytes. A file
  // without any line gets them as its only lines.
  const std::string Ending = EndingOfLines(Lines);
  const std::size_t At = Lines.empty() ? 0 : Lines.size() - 1;
  Lines.insert(Lines.begin() + static_cast<std::ptrdiff_t>(At), {{kLinkLine, Ending}, {kIncludeLine, Ending}});

  std::string Output;
  for (const TLineOfFile& Line : Lines) Output += Line.Text + Line.Ending;
  Run.Record(TChange::HelpLines(Path, At + 1, {kLinkLine, kIncludeLine}));
  ReplaceWholeFile(Path, Output);
}

void PutBackHelpLine(TRunContext& Run, const std::string& Path, std::size_t Line, const std::string& Text) {
  std::vector<TLineOfFile> Lines = LinesWithEndings(ReadWholeFile(Path));
  const std::string Ending = EndingOfLines(Lines);
  // A last line without an ending gets one before a line goes after it.
  if (Line > Lines.size() && !Lines.empty() && Lines.back().Ending.empty()) Lines.back().Ending = Ending;
  const std::size_t At = std::min(Line == 0 ? 0 : Line - 1, Lines.size());
  Lines.insert(Lines.begin() + static_cast<std::ptrdiff_t>(At), {Text, Ending});
  std::string Output;
  for (const TLineOfFile& Each : Lines) Output += Each.Text + Each.Ending;
  Run.Record(TChange::HelpLines(Path, At + 1, {Text}));
  ReplaceWholeFile(Path, Output);
}

}  // namespace install
