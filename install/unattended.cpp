/*
 * Runs the headless side of setup: a request for uninstall, verify or repair goes to that mode's
 * command, and anything else is parsed as an unattended install. The install path checks, in
 * order, the arguments, the Wine prefix, the destination, the program path and the payload's
 * parts, then builds TInstallChoices and runs the installation under the run lock after recovering
 * any interrupted run. Every ending goes through Finish, which logs the exit status with its
 * meaning. The Say helpers print to standard output or standard error and also write each line to
 * the run log, and the other modes reuse them.
 */
#include "install/unattended.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "install/available_parts.h"
#include "install/checks.h"
#include "install/exit_status.h"
#include "install/footprint.h"
#include "install/globalstrings.h"
#include "install/install_run.h"
#include "install/install_view.h"
#include "install/registry_wrapper.h"
#include "install/repair.h"
#include "install/run_lock.h"
#include "install/run_log.h"
#include "install/uninstall.h"
#include "install/uninstall_command.h"
#include "install/verify.h"
#include "platform/codepage.h"
#include "platform/command_line.h"
#include "platform/exceptions.h"
#include "platform/paths.h"
#include "platform/prefix.h"

namespace install {

namespace {

// The fixed part of the help; Usage() appends the exit-status table after it, so the statuses
// always come last.
const char kUsageText[] =
    "usage: setup [--log FILE] [QT_OPTION...]\n"
    "       setup --unattended [--dir=WINDOWS_PATH] [--components=LIST] [--log FILE]\n"
    "       setup --uninstall [--dir=WINDOWS_PATH] [--prefix=PATH] [--wait=SECONDS]\n"
    "                         [--unattended] [--log FILE]\n"
    "       setup --verify [--dir=WINDOWS_PATH] [--log FILE]\n"
    "       setup --repair [--dir=WINDOWS_PATH] [--unattended] [--log FILE]\n"
    "       setup --help | --version\n"
    "\n"
    "Installs Quillet into Delphi 3 and Delphi 4 running under Wine. Without\n"
    "--unattended the setup wizard is shown; it takes Qt's own options (-platform,\n"
    "-style, -display, ...) and refuses any other.\n"
    "\n"
    "  --unattended          install without windows, on the options below\n"
    "  --dir=WINDOWS_PATH    destination folder (default C:\\Quillet): an absolute\n"
    "                        Windows path on a drive of the prefix with at least one\n"
    "                        folder below the root; no host path, no relative path,\n"
    "                        no device name, no folder name ending in a dot or space\n"
    "  --components=LIST     comma-separated choice of d3, d4, help, utility, demo,\n"
    "                        at least one, each once, each carried by this setup's\n"
    "                        payload (default: every part it carries). A Delphi\n"
    "                        version named here must be installed in the prefix;\n"
    "                        without the option, the versions found are installed\n"
    "  --uninstall           take back every change setup recorded in the uninstall\n"
    "                        record of the destination folder (Uninstall.txt), last\n"
    "                        first; files changed since are kept, and values keep\n"
    "                        what others added to them since. While the prefix's\n"
    "                        wineserver runs it waits for it to end (as it does\n"
    "                        when started from Wine's list of programs)\n"
    "  --verify              check, changing nothing, that what the uninstall record\n"
    "                        says the installation wrote is still there: each file\n"
    "                        with its recorded size and CRC-32, each value, each\n"
    "                        help contents line, the Add/Remove entry; one line\n"
    "                        each, then a summary. Without --dir: the newest\n"
    "                        installation. It does not wait for the wineserver\n"
    "  --repair              put back, from this setup's payload, what --verify\n"
    "                        finds missing or changed, as a run of its own (lock,\n"
    "                        checks, journal, taken back on failure); the record\n"
    "                        grows by it, so --uninstall still leaves the prefix\n"
    "                        as it was. It refuses (4) a payload of another build,\n"
    "                        naming the first file that differs, and adds no part\n"
    "                        the installation did not choose. On a display it\n"
    "                        lists what it puts back and asks first; without one,\n"
    "                        or with --unattended, it goes on without asking.\n"
    "                        Without --dir: the newest installation. It waits for\n"
    "                        the wineserver as --uninstall does (120 seconds on\n"
    "                        the console)\n"
    "  --prefix=PATH         with --uninstall: the Wine prefix (an absolute host\n"
    "                        path) instead of WINEPREFIX\n"
    "  --wait=SECONDS        with --uninstall: how long to wait for the prefix's\n"
    "                        programs to close before refusing (default: 120 on\n"
    "                        the console; in the window, until they close or\n"
    "                        Cancel is pressed)\n"
    "  --log FILE            append what the run does to FILE (a host path), each\n"
    "                        line with its date and time: the checks, every change,\n"
    "                        every extracted entry, the errors and the result; also\n"
    "                        with the wizard and --uninstall. A log that cannot be\n"
    "                        written is a warning on standard error, never a failure\n"
    "  --help                show this text\n"
    "  --version             print the version\n"
    "\n"
    "The Wine prefix is the one named by WINEPREFIX, else $HOME/.wine. Close every\n"
    "program of that prefix first (wineserver -k): while its wineserver runs,\n"
    "registry changes are refused. One setup runs on a prefix at a time.\n"
    "\n"
    "Before its first change the installation checks the destination, the prefix,\n"
    "the setup files and the room on the disks. Every change is journaled before\n"
    "it is made; a run that fails is taken back, and one that was interrupted is\n"
    "taken back by the next setup, setup --uninstall or setup --repair.\n"
    "\n";

// The usage text, the exit statuses last.
const char* Usage() {
  // Built once, on the first call; because the string is static, the returned pointer stays valid
  // for the rest of the program.
  static const std::string Text = kUsageText + ExitStatusHelp();
  return Text.c_str();
}

// All parts default to chosen; ParseComponents clears every flag before setting the named ones,
// and ComponentsNamed records that the choice was explicit.
struct Options {
  bool ShowHelp = false;
  std::string DestDir = "C:\\Quillet";
  // Without --components: every part the payload carries.
  bool Delphi3 = true, Delphi4 = true, HelpFiles = true, Utility = true, Demo = true;
  // Only an explicit choice makes an uncarried part an error and makes a chosen Delphi version
  // required; a default choice just drops what is missing.
  bool ComponentsNamed = false;
};

// Each part and its flag among the options.
struct TPartFlag {
  TPayloadPart FPart;
  // A pointer to member, so one table can read and clear any of the option flags in
  // ChosePayloadParts.
  bool Options::*FFlag;
};
constexpr TPartFlag kPartFlags[] = {{TPayloadPart::Delphi3, &Options::Delphi3},
                                    {TPayloadPart::Delphi4, &Options::Delphi4},
                                    {TPayloadPart::Help, &Options::HelpFiles},
                                    {TPayloadPart::Utility, &Options::Utility},
                                    {TPayloadPart::Demo, &Options::Demo}};

// The parts are the payload's: without --components, those it carries; a
// part named that it does not carry is an error, which Error then says.
bool ChosePayloadParts(const TAvailableParts& Parts, Options& Opts, std::string& Error) {
  // Parts the payload carries keep their flag as chosen; every other part is either an error or
  // silently cleared.
  for (const TPartFlag& P : kPartFlags) {
    if (Parts.Carries(P.FPart)) continue;
    // Example: a payload without the demo. With no --components, Demo is cleared quietly; with
    // --components=d3,demo, this fails and names "demo".
    if (Opts.ComponentsNamed && Opts.*P.FFlag) {
      const TPartLayout& Layout = LayoutOf(P.FPart);
      Error = std::string("--components: this setup's payload does not carry \"") + Layout.Name + "\" (" +
              Layout.Title + "); it carries " +
              (Parts.FCarried.empty() ? "none of the parts" : PartNames(Parts.FCarried));
      return false;
    }
    Opts.*P.FFlag = false;
  }
  return true;
}

// Reads --components: known parts, at least one, each once.
bool ParseComponents(const std::string& List, Options& Opts, std::string& Error) {
  // Clearing first is what lets the flag test below catch a name given twice.
  Opts.Delphi3 = Opts.Delphi4 = Opts.HelpFiles = Opts.Utility = Opts.Demo = false;
  Opts.ComponentsNamed = true;
  struct Part {
    const char* Name;
    bool* Flag;
  };
  const Part Parts[] = {{"d3", &Opts.Delphi3},        {"d4", &Opts.Delphi4}, {"help", &Opts.HelpFiles},
                        {"utility", &Opts.Utility}, {"demo", &Opts.Demo}};
  // The list is split on every comma, so an empty list, "d3,,d4" and a trailing "d3," each yield
  // an empty name that is refused; at least one part is therefore always named.
  std::size_t Start = 0;
  for (;;) {
    std::size_t End = List.find(',', Start);
    if (End == std::string::npos) End = List.size();
    const std::string Name = List.substr(Start, End - Start);
    const Part* Found = nullptr;
    for (const Part& P : Parts)
      if (Name == P.Name) Found = &P;
    if (!Found) {
      Error = Name.empty() ? "--components: an empty name in \"" + List + "\" (choose from d3, d4, help, utility, demo)"
                           : "--components: unknown component \"" + Name + "\" (choose from d3, d4, help, utility, demo)";
      return false;
    }
    // The flag is already set only if this name was matched earlier in the same list, since all
    // flags start cleared.
    if (*Found->Flag) {
      Error = "--components: \"" + Name + "\" is named twice";
      return false;
    }
    *Found->Flag = true;
    // The element that reaches the end of the text is the last one; otherwise the scan resumes
    // just past the comma.
    if (End == List.size()) return true;
    Start = End + 1;
  }
}

// Fills Opts from the arguments; on a bad one, Error says which.
bool ParseArguments(int argc, char** argv, Options& Opts, std::string& Error) {
  // Handlers throw plat::EUsage for a bad value; the catch around Parse turns that into Error.
  plat::TCommandLine Line;
  Line.Flag({"--help", "-h"}, [&] { Opts.ShowHelp = true; })
      .Flag({"--unattended"}, [] {})  // the mode itself
      .Value({"--dir"}, [&](const std::string& V) { TakeDirOption(V, "a destination folder", Opts.DestDir); })
      .Value({"--components"}, [&](const std::string& V) {
        // ParseComponents reports through Problem, so its text is rethrown as a usage error to
        // leave the parse at once.
        if (std::string Problem; !ParseComponents(V, Opts, Problem)) throw plat::EUsage(Problem);
      })
      .Operands([](const std::string& A) { throw plat::EUsage("unknown option \"" + A + "\""); });
  try {
    // argv[0] is skipped; std::min(argc, 1) keeps the range empty rather than out of bounds when
    // argc is 0.
    Line.Parse(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
  } catch (const plat::EUsage& Problem) {
    Error = Problem.Message();
    return false;
  }
  return true;
}

// The run's exit code, with its meaning in the log.
int Finish(int Code) { return LogResult(Code, ExitStatusMeaning(Code)); }

// Prints the problem in the shared usage-error style and ends with the bad-arguments status.
int Usage(const std::string& Error) {
  SayUsageError(Error);
  return Finish(kExitUsage);
}

// A word for the shell: bare when it holds only characters the shell takes
// literally, else in single quotes (a quote inside as '\'').
std::string ShellWord(const std::string& Text) {
  // Characters the shell never treats specially; any other character forces quoting.
  const auto Plain = [](char C) {
    return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') ||
           std::strchr("_./,:+@%=-", C) != nullptr;
  };
  // Empty text is not bare, so it becomes '' and stays one shell word; a NUL byte also forces
  // quoting.
  bool Bare = !Text.empty();
  for (const char C : Text) Bare = Bare && C != '\0' && Plain(C);
  if (Bare) return Text;
  std::string Quoted = "'";
  // Example: "it's" becomes 'it'\''s', and C:\Quillet becomes 'C:\Quillet' because the backslash
  // is not plain.
  for (const char C : Text) Quoted += C == '\'' ? std::string("'\\''") : std::string(1, C);
  return Quoted + "'";
}

// The message as the application's error handler shows it: ending in a full stop.
std::string WithFullStop(std::string Message) {
  // Example: "Disk full" becomes "Disk full.", "Done." stays as it is, and empty text becomes ".".
  if (Message.empty() || Message.back() != '.') Message += '.';
  return Message;
}

// Prints nothing for an IDE that was not chosen; Found and Root come from FindDelphi's results.
void Report(const char* Ide, bool Chosen, bool Found, const std::string& Root) {
  if (!Chosen) return;
  if (Found)
    std::printf("%s: found in %s, registered\n", Ide, plat::AnsiToUtf8(Root).c_str());
  else
    std::printf("%s: not found in this prefix, skipped\n", Ide);
}

}  // namespace

// --help and -h count too, so help is printed on the console rather than opening the wizard; each
// of the three other modes also means a headless run.
bool WantsUnattended(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--unattended") == 0 || std::strcmp(argv[i], "--help") == 0 ||
        std::strcmp(argv[i], "-h") == 0)
      return true;
  return WantsUninstall(argc, argv) || WantsVerify(argc, argv) || WantsRepair(argc, argv);
}

void SayLine(const std::string& Text) {
  std::printf("Quillet Setup: %s\n", Text.c_str());
  // Flushed before logging so progress shows at once and stays in order with later lines on
  // standard error.
  std::fflush(stdout);
  LogLine(Text);
}

void SayRecovered(const TUninstallReport& Report) {
  SayLine(plat::AnsiToUtf8(RecoveryText(Report)));
  LogReport(Report);
}

void SayError(const std::string& Text) {
  // Standard output is flushed first so an error never appears ahead of progress lines printed
  // before it.
  std::fflush(stdout);
  std::fprintf(stderr, "setup: %s\n", Text.c_str());
  LogLine("error: " + Text);
}

// Line must already hold the mode's own options. This adds handlers that refuse every other
// argument, turning the first refusal into the returned text.
std::string ModeArgumentProblem(plat::TCommandLine& Line, const char* Mode, int argc, char** argv) {
  // Declared to return std::size_t so it can serve as the Foreign handler's result, although it
  // always throws.
  const auto Refuse = [Mode](const std::string& Argument) -> std::size_t {
    throw plat::EUsage("option \"" + Argument + "\" does not go with " + Mode);
  };
  Line.Foreign([Refuse](const std::vector<std::string>& Rest) { return Refuse(Rest.front()); })
      .Operands([Refuse](const std::string& Argument) { Refuse(Argument); });
  try {
    Line.Parse(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
  } catch (const plat::EUsage& Problem) {
    return Problem.Message();
  }
  return {};
}

void SayUsageError(const std::string& Problem) { SayError(plat::UsageErrorText("setup", Problem)); }

void TakeDirOption(const std::string& Folder, const char* Needs, std::string& DestDir) {
  if (const std::string Problem = DirOptionProblem(Folder, Needs, DestDir); !Problem.empty())
    throw plat::EUsage(Problem);
}

std::string DirOptionProblem(const std::string& Folder, const char* Needs, std::string& DestDir) {
  // Needs completes the message, e.g. "--dir needs a destination folder".
  if (Folder.empty()) return std::string("--dir needs ") + Needs;
  // Arguments come in UTF-8; a folder without an exact ANSI form would name another one.
  if (!plat::Utf8ToAnsiExact(Folder, DestDir))
    return "--dir: the folder \"" + Folder +
           "\" has characters that Windows programs cannot use here (outside code page 1252)";
  // On success DestDir already holds the folder's ANSI form.
  return {};
}

std::string UninstallCommandLine(const std::string& PrefixRoot, const std::string& Program,
                                 const std::string& DestDir) {
  // Example: prefix /home/u/.wine, program /opt/setup and C:\Quillet give WINEPREFIX=/home/u/.wine
  // /opt/setup --uninstall --dir='C:\Quillet'.
  return "WINEPREFIX=" + ShellWord(PrefixRoot) + " " + ShellWord(Program) + " --uninstall --dir=" +
         ShellWord(DestDir);
}

int RunUnattended(int argc, char** argv) {
  // The other modes are tested first; each is handed the full usage text for its own --help.
  if (WantsUninstall(argc, argv)) return RunUninstallCommand(argc, argv, Usage());
  if (WantsVerify(argc, argv)) return RunVerifyCommand(argc, argv, Usage());
  if (WantsRepair(argc, argv)) return RunRepairCommand(argc, argv, Usage());
  Options Opts;
  std::string Error;
  if (!ParseArguments(argc, argv, Opts, Error)) return Usage(Error);
  if (Opts.ShowHelp) {
    std::fputs(Usage(), stdout);
    return 0;
  }
  // A missing prefix ends with the same status as bad arguments.
  if (!plat::CurrentPrefix()) {
    SayError(plat::PrefixError());
    return Finish(kExitUsage);
  }
  // DestDir and the problem text are ANSI, so both are converted before being shown as a usage
  // error.
  if (const std::string Problem = DestinationProblem(Opts.DestDir); !Problem.empty())
    return Usage("--dir: " + plat::AnsiToUtf8(Opts.DestDir) + ": " + plat::AnsiToUtf8(Problem));
  if (const std::string Problem = plat::ProgramPathProblem(); !Problem.empty()) {
    SayError(Problem);
    return Finish(kExitUsage);
  }
  // The setup files are taken from the program's own folder.
  st_SourceDir = plat::ProgramFolder();
  TAvailableParts Parts = PayloadParts();
  // An uncarried part named in --components is reported as a usage error.
  if (!ChosePayloadParts(Parts, Opts, Error)) return Usage(Error);

  TInstallChoices Choices;
  Choices.DestDir = Opts.DestDir;
  Choices.Delphi3 = Opts.Delphi3;
  Choices.Delphi4 = Opts.Delphi4;
  Choices.Help = Opts.HelpFiles;
  Choices.Utility = Opts.Utility;
  Choices.Demo = Opts.Demo;
  // A Delphi version is required only when named explicitly; a defaulted one that is not found is
  // reported as skipped.
  Choices.RequireDelphi3 = Opts.ComponentsNamed && Opts.Delphi3;
  Choices.RequireDelphi4 = Opts.ComponentsNamed && Opts.Delphi4;
  // Used only by the general failure handlers, which report a run that was rolled back.
  const std::string TakenBack = "every change of the run was taken back; the prefix is as it was.";
  try {
    // The lock before anything is read; then what an interrupted run left.
    const TRunLock Lock;
    // Recovery runs under the lock and before anything else is read, so the prefix is whole before
    // Delphi is searched for.
    if (const auto Recovered = RecoverInterruptedRun()) SayRecovered(*Recovered);
    FindDelphi(Parts);
    SayLine(plat::AnsiToUtf8(DelphiFoundText(Parts)));
    SayLine("installing into " + plat::AnsiToUtf8(Opts.DestDir) + " (Wine prefix " + plat::CurrentPrefix()->Root + ")");
    // A false result means the folder tree could not be made; that message has already been shown.
    if (!RunInstall(Choices)) return Finish(kEndProgramExitCode);  // the folder-failure message was shown
  } catch (const ERunRefused& Refusal) {
    SayError(plat::AnsiToUtf8(WithFullStop(Refusal.what())));
    return Finish(kExitRefused);
  } catch (const ERunNotTakenBack& Failure) {
    SayError(plat::AnsiToUtf8(WithFullStop(Failure.what())));
    return Finish(kExitNotTakenBack);
  } catch (const ERegistryError& Failure) {
    SayError(plat::AnsiToUtf8(WithFullStop(Failure.what())) + "\nKey: " + plat::AnsiToUtf8(Failure.KeyName));
    // A busy registry means the prefix's wineserver is running, so the advice is printed on
    // standard error.
    if (Failure.ErrorCode == plat::kErrBusy) std::fprintf(stderr, "%s\n", kServerRunningAdvice);
    SayError(TakenBack);
    return Finish(kExitFailed);
  } catch (const std::exception& Failure) {
    SayError(plat::AnsiToUtf8(WithFullStop(Failure.what())));
    SayError(TakenBack);
    return Finish(kExitFailed);
  }
  // b_Delphi3 and st_Delphi3Root hold FindDelphi's results; only chosen versions are reported.
  Report("Delphi 3", Opts.Delphi3, b_Delphi3, st_Delphi3Root);
  Report("Delphi 4", Opts.Delphi4, b_Delphi4, st_Delphi4Root);
  std::printf("Shared database folder: %s\n", plat::AnsiToUtf8(st_ProgramFilesDir + st_DatabaseSubPath).c_str());
  std::printf("Quillet Setup: done\n");
  // Where the files are and how to take them back, ready to be pasted.
  const std::string Destination = plat::AnsiToUtf8(Opts.DestDir);
  // The destination is resolved to its host path so the user can find the files outside Wine.
  std::printf("The files are in %s\n", plat::ResolveWindowsPath(Opts.DestDir).Host.c_str());
  std::printf("To take the installation back: %s\n",
              UninstallCommandLine(plat::CurrentPrefix()->Root, plat::ProgramHostPath(), Destination).c_str());
  return Finish(kExitDone);
}

}  // namespace install
