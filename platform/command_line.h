#pragma once
// The one reading of a program's arguments: each program lists its options
// (one line each) and gets their values, its operands, and a wrong command
// line as an EUsage whose text ReportUsageError says in the one style of all
// the programs: "NAME: PROBLEM; see NAME --help".
//
//   bool Junk = false;
//   std::string Folder;
//   plat::TCommandLine Line;
//   Line.Flag({"-j", "--junk-paths"}, [&] { Junk = true; });
//   Line.Value({"-d"}, [&](const std::string& V) { Folder = V; });
//   Line.Operands([&](const std::string& A) { ... });
//   Line.Parse(Arguments);  // throws plat::EUsage
//
// A value follows its option as the next argument ("--stub FILE", "-o OUT")
// or, for a long option, after '=' ("--stub=FILE"). "--" ends the options.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/exceptions.h"

namespace plat {

// A command line the program does not take; the message says what is wrong
// with it, without the program's name.
class EUsage : public Exception {
 public:
  using Exception::Exception;
};

// Problem in the programs' one style, without the program's name in front:
// "PROBLEM; see PROGRAM --help".
std::string UsageErrorText(const std::string& Program, const std::string& Problem);
// Says Problem on standard error in that style, after "PROGRAM: ".
void ReportUsageError(const std::string& Program, const std::string& Problem);

// The name a program was started by, for its usage, its version and its
// errors: argv[0] without its folder, or Fallback without one.
std::string ProgramName(int argc, char** argv, const char* Fallback);

// Usage Text written for the program named Written, naming Program instead
// wherever it names Written followed by a blank.
std::string UsageNaming(std::string Text, const std::string& Written, const std::string& Program);

class TCommandLine {
 public:
  using TSeen = std::function<void()>;
  using TGiven = std::function<void(const std::string&)>;
  // Takes what no option claims and starts with '-' (another toolkit's
  // options): the arguments from there on, and how many of them it takes; 0
  // leaves the first refused as an unknown option.
  using TForeign = std::function<std::size_t(const std::vector<std::string>& Rest)>;

  // An option without a value.
  TCommandLine& Flag(std::vector<std::string> Names, TSeen Seen);
  // An option without a value after which nothing more is read (--help,
  // --version: what follows it is neither used nor refused).
  TCommandLine& Final(std::vector<std::string> Names, TSeen Seen);
  // An option with one value.
  TCommandLine& Value(std::vector<std::string> Names, TGiven Given);
  // An option followed by one or more names, up to the next option ("-x A B").
  TCommandLine& List(std::vector<std::string> Names, TGiven Given);
  // The arguments that are no options, in order. Without it, one is refused.
  TCommandLine& Operands(TGiven Given);
  TCommandLine& Foreign(TForeign Take);

  // Reads Arguments (without the program's name), calling the options'
  // functions in their order; throws EUsage at the first wrong one.
  void Parse(const std::vector<std::string>& Arguments) const;

 private:
  enum class TKind { Flag, Final, Value, List };
  struct TOption {
    std::vector<std::string> FNames;
    TKind FKind;
    TSeen FSeen;
    TGiven FGiven;
  };
  const TOption* Find(const std::string& Name) const;

  std::vector<TOption> FOptions;
  TGiven FOperands;
  TForeign FForeign;
};

}  // namespace plat
