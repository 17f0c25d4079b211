// The command lines of the tools: each answers --help and --version, refuses
// an option it does not know with status 2, and does nothing else then (no
// folder named after an option, no file written).
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "install_support.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct ToolCase {
  const char* Tool;
  const char* Usage;  // how its --help begins
};

const ToolCase kTools[] = {
    {"unzipper", "usage: unzipper list ARCHIVE"},
    {"make-setup", "usage: make-setup PAYLOAD -o OUT"},
    {"make-demo-prefix", "usage: make-demo-prefix PATH"},
    {"bench-extract", "usage: bench-extract"},
    {"bench-decoders", "usage: bench-decoders"},
};

// Runs Tool with Args in the empty folder Dir; Output gets both streams.
int RunIn(const testsupport::TempDir& Dir, const std::string& Tool, std::vector<std::string> Args,
          std::string& Output) {
  Args.insert(Args.begin(), {"-c", "cd \"$0\" && exec \"$@\"", Dir.Path(""), Tool});
  return itest::RunProgram("sh", Args, Dir.Path(""), Output);
}

// A wrong command line as every tool says it: "NAME: PROBLEM; see NAME --help".
std::string InOneStyle(const std::string& Tool, const std::string& Problem) {
  return Tool + ": " + Problem + "; see " + Tool + " --help\n";
}

TEST(CommandLine, EveryToolAnswersHelpAndVersionAndRefusesAnUnknownOption) {
  for (const ToolCase& C : kTools) {
    SCOPED_TRACE(C.Tool);
    const std::string Tool = std::string(QUILLET_BIN_DIR) + "/" + C.Tool;
    if (::access(Tool.c_str(), X_OK) != 0) {
      // The benchmarks are built with the whole tree, not with this suite.
      if (std::string(C.Tool).rfind("bench-", 0) == 0) continue;
      FAIL() << Tool << " is not built";
    }
    const struct {
      std::vector<std::string> Args;
      int Status;
      std::string Said;
    } Runs[] = {
        {{"--help"}, 0, C.Usage},
        {{"--version"}, 0, std::string(C.Tool) + " " QUILLET_VERSION "\n"},
        {{"--bogus"}, 2, InOneStyle(C.Tool, "unknown option \"--bogus\"")},
        {{"-Z"}, 2, InOneStyle(C.Tool, "unknown option \"-Z\"")},
    };
    for (const auto& R : Runs) {
      SCOPED_TRACE(R.Args.front());
      testsupport::TempDir Dir("command-line");
      std::string Output;
      EXPECT_EQ(RunIn(Dir, Tool, R.Args, Output), R.Status) << Output;
      EXPECT_NE(Output.find(R.Said), std::string::npos) << Output;
      EXPECT_TRUE(fs::is_empty(Dir.Path(""))) << C.Tool << " " << R.Args.front() << " left something behind";
    }
  }
}

// The usage and the version name the program as it was started: installed
// under the product's names, the tools say those.
TEST(CommandLine, ToolsSayTheNameTheyWereStartedBy) {
  const std::pair<const char*, const char*> Installed[] = {
      {"unzipper", "quillet-unzip"}, {"make-setup", "quillet-make-setup"}, {"make-demo-prefix", "quillet-demo-prefix"}};
  testsupport::TempDir Links("command-line-links");
  for (const auto& [Built, Name] : Installed) {
    SCOPED_TRACE(Name);
    fs::create_symlink(std::string(QUILLET_BIN_DIR) + "/" + Built, Links.Path(Name));
    testsupport::TempDir Dir("command-line");
    std::string Output;
    EXPECT_EQ(RunIn(Dir, Links.Path(Name), {"--version"}, Output), 0) << Output;
    EXPECT_EQ(Output, std::string(Name) + " " QUILLET_VERSION "\n");
    EXPECT_EQ(RunIn(Dir, Links.Path(Name), {"--help"}, Output), 0) << Output;
    EXPECT_EQ(Output.rfind(std::string("usage: ") + Name + " ", 0), 0u) << Output;
  }
}

}  // namespace
