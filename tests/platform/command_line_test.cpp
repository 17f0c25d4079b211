// The programs' one reading of their arguments: values after a blank or an
// '=', flags, lists up to the next option, operands, "--", options of another
// toolkit, and the one way a wrong command line is said.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/command_line.h"

namespace {

using TWords = std::vector<std::string>;

// What a parse saw, one word each, in order: "flag", "final", "value=V",
// "x=NAME", "operand=A", "qt=ARG".
struct TSeenLine {
  // Filled by the callbacks registered in the constructor, one word per callback run, so a case
  // compares the whole order of what Parse dispatched against one list.
  TWords FSeen;
  // Every callback it holds captures this object's this pointer, so a TSeenLine must stay where it
  // was built while FLine parses; a copy's parser would still write into the original FSeen.
  plat::TCommandLine FLine;

  TSeenLine() {
    // Registers one option of each kind through chained calls: Flag and Final take no value, and
    // Final ends the reading; Value takes one word; List takes every following word up to the next
    // option; Operands gets the words that are not options; Foreign is offered words the parser
    // does not know.
    FLine.Flag({"-j", "--junk"}, [this] { FSeen.push_back("flag"); })
        .Final({"--help"}, [this] { FSeen.push_back("final"); })
        .Value({"-o", "--out"}, [this](const std::string& V) { FSeen.push_back("value=" + V); })
        .List({"-x"}, [this](const std::string& V) { FSeen.push_back("x=" + V); })
        .Operands([this](const std::string& A) { FSeen.push_back("operand=" + A); })
        .Foreign([this](const TWords& Rest) -> std::size_t {
          // "-style NAME", as the toolkit takes it.
          if (Rest[0] != "-style" || Rest.size() < 2) return 0;
          // Reached only when the unknown word is "-style" and a name follows it; any other
          // unknown word gets 0 from the line above, and the parser then refuses it as an unknown
          // option.
          FSeen.push_back("qt=" + Rest[1]);
          // The return is the number of words taken, the option and its name, so in the toolkit
          // case the parser goes on at "-j".
          return 2;
        });
  }
};

// Each case gets a fresh TSeenLine, so nothing recorded by one case reaches the next.
TEST(CommandLine, ReadsEverySpellingOfTheOptions) {
  const struct {
    const char* Name;
    TWords Arguments;
    TWords Seen;
  } Cases[] = {
      {"value after a blank", {"-o", "a b"}, {"value=a b"}},
      {"long value after a blank", {"--out", "x"}, {"value=x"}},
      {"long value after '='", {"--out=x=y"}, {"value=x=y"}},
      {"empty value after '='", {"--out="}, {"value="}},
      {"a value that looks like an option", {"-o", "-j"}, {"value=-j"}},
      {"flags in either spelling", {"-j", "--junk"}, {"flag", "flag"}},
      {"operands around options", {"a", "-j", "b"}, {"operand=a", "flag", "operand=b"}},
      {"'-' alone is an operand", {"-"}, {"operand=-"}},
      {"'--' ends the options", {"--", "-j", "--"}, {"operand=-j", "operand=--"}},
      {"a list up to the next option", {"-x", "a", "b", "-j", "c"}, {"x=a", "x=b", "flag", "operand=c"}},
      {"a list to the end", {"m", "-x", "a", "b"}, {"operand=m", "x=a", "x=b"}},
      {"a final option stops the reading", {"-j", "--help", "--bogus", "-o"}, {"flag", "final"}},
      {"another toolkit's option", {"-style", "fusion", "-j"}, {"qt=fusion", "flag"}},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TSeenLine Line;
    // These lines are all valid, so Parse must not throw; an EUsage escaping here fails the test
    // through gtest's handling of uncaught exceptions.
    Line.FLine.Parse(Case.Arguments);
    EXPECT_EQ(Line.FSeen, Case.Seen);
  }
}

// Every case must throw EUsage. An unknown option is quoted as written, "=1" included, but a known
// flag given a value is named without it; a short option never takes '='.
TEST(CommandLine, RefusesAWrongCommandLineSayingWhy) {
  const struct {
    const char* Name;
    TWords Arguments;
    std::string Problem;
  } Cases[] = {
      {"unknown long option", {"--bogus"}, "unknown option \"--bogus\""},
      {"unknown long option with a value", {"--bogus=1"}, "unknown option \"--bogus=1\""},
      {"unknown short option", {"-Z"}, "unknown option \"-Z\""},
      {"short option with '='", {"-o=x"}, "unknown option \"-o=x\""},
      {"value missing", {"-j", "-o"}, "the option \"-o\" needs a value"},
      {"long value missing", {"--out"}, "the option \"--out\" needs a value"},
      {"flag given a value", {"--junk=1"}, "the option \"--junk\" takes no value"},
      {"final option given a value", {"--help=1"}, "the option \"--help\" takes no value"},
      {"list without a name", {"-x", "-j"}, "the option \"-x\" needs a name"},
      {"list at the end", {"-x"}, "the option \"-x\" needs a name"},
      {"toolkit option without its value", {"-style"}, "unknown option \"-style\""},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TSeenLine Line;
    try {
      Line.FLine.Parse(Case.Arguments);
      // Reached only when Parse returned normally, which for these inputs means a wrong line was
      // accepted.
      ADD_FAILURE() << "taken";
    } catch (const plat::EUsage& Error) {
      // The message is compared whole, so any change of wording in the parser must be matched
      // here.
      EXPECT_EQ(Error.Message(), Case.Problem);
    }
  }
}

// With no Operands callback registered, a word that is not an option is an error rather than being
// dropped.
TEST(CommandLine, WithoutOperandsAnArgumentIsRefused) {
  plat::TCommandLine Line;
  Line.Flag({"-j"}, [] {});
  try {
    Line.Parse({"-j", "file"});
    ADD_FAILURE() << "taken";
  } catch (const plat::EUsage& Error) {
    EXPECT_EQ(Error.Message(), "unexpected argument \"file\"");
  }
}

TEST(CommandLine, SaysAProblemInTheOneStyle) {
  // The capture has to start before the report is written; GetCapturedStderr then returns
  // everything written since.
  testing::internal::CaptureStderr();
  plat::ReportUsageError("quillet-unzip", "unknown option \"-q\"");
  // One line: program name, a colon, the problem, then a pointer to that program's --help, ending
  // in a newline.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "quillet-unzip: unknown option \"-q\"; see quillet-unzip --help\n");
}

// ProgramName gives the last component of argv[0], and the default when argc is 0 or argv[0] is
// empty.
TEST(CommandLine, NamesTheProgramAsItWasStarted) {
  char Path[] = "/usr/bin/quillet-unzip";
  char Empty[] = "";
  char* WithPath[] = {Path, nullptr};
  char* WithEmpty[] = {Empty, nullptr};
  EXPECT_EQ(plat::ProgramName(1, WithPath, "unzipper"), "quillet-unzip");
  EXPECT_EQ(plat::ProgramName(1, WithEmpty, "unzipper"), "unzipper");
  EXPECT_EQ(plat::ProgramName(0, WithPath, "unzipper"), "unzipper");
  // Each "unzipper" followed by a blank is replaced by the started name, while the possessive
  // "unzipper's" is left as written.
  EXPECT_EQ(plat::UsageNaming("usage: unzipper list\n  unzipper test, unzipper's\n", "unzipper", "quillet-unzip"),
            "usage: quillet-unzip list\n  quillet-unzip test, unzipper's\n");
}

}  // namespace
