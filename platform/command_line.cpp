/*
 * Holds the option descriptions that Flag, Final, Value and List add, along with the operand and
 * foreign handlers, then Parse walks the arguments once. For each argument it calls the matching
 * option's function in the order the arguments are given. Options are found by exact name, and the
 * first one registered under a name wins. A wrong command line stops Parse with an EUsage.
 * UsageErrorText and ReportUsageError turn that into the shared "NAME: PROBLEM; see NAME --help"
 * form.
 */
#include "platform/command_line.h"

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace plat {

namespace {

// An argument that is an option rather than a value or an operand: '-' alone
// names standard input or a file, as in most tools.
bool IsOption(const std::string& Argument) { return Argument.size() > 1 && Argument[0] == '-'; }

std::string Quoted(const std::string& Text) { return "\"" + Text + "\""; }

}  // namespace

std::string UsageErrorText(const std::string& Program, const std::string& Problem) {
  // For example, Program "zip" and Problem "unknown option \"-q\"" give "unknown option \"-q\";
  // see zip --help".
  return Problem + "; see " + Program + " --help";
}

void ReportUsageError(const std::string& Program, const std::string& Problem) {
  // Standard output is flushed first, so text the program already wrote there comes out before the
  // error when both streams share a terminal.
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n", Program.c_str(), UsageErrorText(Program, Problem).c_str());
}

std::string ProgramName(int argc, char** argv, const char* Fallback) {
  // With no argv[0], or an empty one, there is no name to take a folder from.
  if (argc < 1 || argv[0] == nullptr || argv[0][0] == '\0') return Fallback;
  return std::filesystem::path(argv[0]).filename().string();
}

std::string UsageNaming(std::string Text, const std::string& Written, const std::string& Program) {
  const std::string Word = Written + " ";
  // The next search starts past the inserted Program and its blank. If Written is "zip" and
  // Program is "qzip", "zip -h" becomes "qzip -h" and the new "zip" inside "qzip" is not replaced
  // again.
  for (std::size_t At = Text.find(Word); At != std::string::npos; At = Text.find(Word, At + Program.size() + 1))
    Text.replace(At, Written.size(), Program);
  return Text;
}

TCommandLine& TCommandLine::Flag(std::vector<std::string> Names, TSeen Seen) {
  FOptions.push_back({std::move(Names), TKind::Flag, std::move(Seen), {}});
  return *this;
}

TCommandLine& TCommandLine::Final(std::vector<std::string> Names, TSeen Seen) {
  FOptions.push_back({std::move(Names), TKind::Final, std::move(Seen), {}});
  return *this;
}

TCommandLine& TCommandLine::Value(std::vector<std::string> Names, TGiven Given) {
  FOptions.push_back({std::move(Names), TKind::Value, {}, std::move(Given)});
  return *this;
}

TCommandLine& TCommandLine::List(std::vector<std::string> Names, TGiven Given) {
  FOptions.push_back({std::move(Names), TKind::List, {}, std::move(Given)});
  return *this;
}

TCommandLine& TCommandLine::Operands(TGiven Given) {
  FOperands = std::move(Given);
  return *this;
}

TCommandLine& TCommandLine::Foreign(TForeign Take) {
  FForeign = std::move(Take);
  return *this;
}

const TCommandLine::TOption* TCommandLine::Find(const std::string& Name) const {
  for (const TOption& Option : FOptions)
    for (const std::string& Known : Option.FNames)
      if (Known == Name) return &Option;
  return nullptr;
}

void TCommandLine::Parse(const std::vector<std::string>& Arguments) const {
  bool OptionsEnded = false;
  for (std::size_t I = 0; I < Arguments.size(); ++I) {
    const std::string& Argument = Arguments[I];
    // After "--", and for "-" alone, an argument counts as an operand even when it starts with
    // '-'.
    if (OptionsEnded || !IsOption(Argument)) {
      if (!FOperands) throw EUsage("unexpected argument " + Quoted(Argument));
      FOperands(Argument);
      continue;
    }
    if (Argument == "--") {
      OptionsEnded = true;
      continue;
    }
    // A long option may carry its value after '='.
    const std::size_t Equals = Argument.rfind("--", 0) == 0 ? Argument.find('=') : std::string::npos;
    const std::string Name = Argument.substr(0, Equals);
    const TOption* Option = Find(Name);
    if (Option == nullptr) {
      const std::size_t Taken =
          FForeign ? FForeign(std::vector<std::string>(Arguments.begin() + static_cast<std::ptrdiff_t>(I),
                                                       Arguments.end()))
                   : 0;
      if (Taken == 0) throw EUsage("unknown option " + Quoted(Argument));
      I += Taken - 1;
      continue;
    }
    switch (Option->FKind) {
      case TKind::Flag:
        if (Equals != std::string::npos) throw EUsage("the option " + Quoted(Name) + " takes no value");
        Option->FSeen();
        break;
      case TKind::Final:
        if (Equals != std::string::npos) throw EUsage("the option " + Quoted(Name) + " takes no value");
        Option->FSeen();
        // Nothing after a Final option is read.
        return;
      case TKind::Value:
        if (Equals != std::string::npos) {
          Option->FGiven(Argument.substr(Equals + 1));
        } else {
          if (I + 1 == Arguments.size()) throw EUsage("the option " + Quoted(Name) + " needs a value");
          // The next argument is taken as the value even when it starts with '-'.
          Option->FGiven(Arguments[++I]);
        }
        break;
      case TKind::List:
        if (Equals != std::string::npos) throw EUsage("unknown option " + Quoted(Argument));
        if (I + 1 == Arguments.size() || IsOption(Arguments[I + 1]))
          throw EUsage("the option " + Quoted(Name) + " needs a name");
        while (I + 1 < Arguments.size() && !IsOption(Arguments[I + 1])) Option->FGiven(Arguments[++I]);
        break;
    }
  }
}

}  // namespace plat
