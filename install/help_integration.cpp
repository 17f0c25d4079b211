#include "install/help_integration.h"

#include <string>
#include <vector>

#include "install/globalstrings.h"
#include "install/registry_wrapper.h"
#include "install/uninstall_record.h"
#include "install/whole_file.h"
#include "platform/codepage.h"
#include "platform/exceptions.h"

namespace install {

namespace {

constexpr const char* kHelpFile = "QUILLETB.HLP";
constexpr const char* kLinkLine = ":Link QUILLETB.HLP";
constexpr const char* kIncludeLine = ":Include QUILLETB.CNT";

// Lines end at CR LF, CR or LF; a final line without an ending still counts.
std::vector<std::string> SplitLines(const std::string& Content) {
  std::vector<std::string> Lines;
  std::size_t Start = 0;
  for (std::size_t I = 0; I < Content.size(); ++I) {
    if (Content[I] != '\r' && Content[I] != '\n') continue;
    Lines.push_back(Content.substr(Start, I - Start));
    if (Content[I] == '\r' && I + 1 < Content.size() && Content[I + 1] == '\n') ++I;
    Start = I + 1;
  }
  if (Start < Content.size()) Lines.push_back(Content.substr(Start));
  return Lines;
}

}  // namespace

void RecordDatabasePath() {
  TRegistryWrapper Registry("MACHINE");
  if (!Registry.HasKey("Software\\Kelverin")) {
    Registry.SelectKey("Software");
    Registry.AddSubKey("Kelverin");
  }
  if (!Registry.HasKey("Software\\Kelverin\\Common")) {
    Registry.SelectKey("Software\\Kelverin");
    Registry.AddSubKey("Common");
  }
  Registry.SelectKey("Software\\Kelverin\\Common");
  Registry.WriteText("Databases", st_ProgramFilesDir + st_DatabaseSubPath);
}

void IntegrateHelp() {
  if (!b_Help || !(b_Delphi3 || b_Delphi4)) return;
  {
    TRegistryWrapper Registry("MACHINE");
    if (Registry.HasKey("Software\\Microsoft\\Windows\\Help")) {
      Registry.SelectKey("Software\\Microsoft\\Windows\\Help");
      Registry.WriteText("QUILLETB.HLP", st_DestDir + "\\Help");
      Registry.WriteText("QUILLETB.CNT", st_DestDir + "\\Help");
    }
  }
  if (b_Delphi3) AddHelpContents(st_Delphi3Root + "\\Help\\Delphi3.Cnt");
  if (b_Delphi4) AddHelpContents(st_Delphi4Root + "\\Help\\Delphi4.Cnt");
}

void AddHelpContents(const std::string& Path) {
  std::string Content;
  plat::WinError Error = plat::kErrSuccess;
  if (!ReadWholeFile(Path, Content, Error)) throw plat::EFOpenError(Path, Error);

  std::vector<std::string> Lines = SplitLines(Content);
  for (const std::string& Line : Lines)
    if (plat::AsciiUpper(Line).find(kHelpFile) != std::string::npos) return;

  // The directives go directly before the last line, the link first. A file
  // without any line gets them as its only lines.
  const std::size_t At = Lines.empty() ? 0 : Lines.size() - 1;
  Lines.insert(Lines.begin() + static_cast<std::ptrdiff_t>(At), {kLinkLine, kIncludeLine});

  std::string Output;
  for (const std::string& Line : Lines) Output += Line + "\r\n";
  RecordChange(TChange::HelpLines(Path, At + 1, {kLinkLine, kIncludeLine}));
  if (!ReplaceWholeFile(Path, Output, Error)) throw plat::EFCreateError(Path, Error);
}

}  // namespace install
