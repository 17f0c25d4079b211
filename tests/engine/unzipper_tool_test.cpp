// The command-line unzipper on host paths: its arguments are taken
// literally, and a spanned set it cannot ask disks for is said so.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>

#include "damaged_archives.h"
#include "split_sets.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

extern char** environ;

namespace {

struct ToolRun {
  int Status = -1;
  std::string Out, Err;
};

// Runs the unzipper with Args, its output kept in files of Dir.
ToolRun RunUnzipper(const testsupport::TempDir& Dir, std::vector<std::string> Args) {
  const std::string tool = std::string(QUILLET_BIN_DIR) + "/unzipper";
  Args.insert(Args.begin(), tool);
  std::vector<char*> argv;
  for (std::string& a : Args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string out = Dir.Path("tool.out"), err = Dir.Path("tool.err");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ToolRun run;
  pid_t pid = 0;
  if (posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.Status = WEXITSTATUS(status);
  } else {
    ADD_FAILURE() << "cannot run " << tool;
  }
  posix_spawn_file_actions_destroy(&actions);
  run.Out = testsupport::ReadHostFile(out);
  run.Err = testsupport::ReadHostFile(err);
  return run;
}

}  // namespace

TEST(UnzipperTool, ArgumentsNamedAfterDevicesAreThoseFiles) {
  testsupport::TempDir dir;
  dir.Write("nul.zip", testsupport::BuildZip({testsupport::Stored("a.txt", testsupport::ToBytes("text"))}));
  std::filesystem::create_directory(dir.Path("con"));
  ToolRun list = RunUnzipper(dir, {"list", dir.Path("nul.zip")});
  EXPECT_EQ(list.Status, 0) << list.Err;
  EXPECT_EQ(list.Out.rfind("a.txt\t4\t4\t", 0), 0u) << list.Out;
  ToolRun extract = RunUnzipper(dir, {"extract", dir.Path("nul.zip"), "-d", dir.Path("con")});
  EXPECT_EQ(extract.Status, 0) << extract.Err;
  EXPECT_EQ(dir.Read("con/a.txt"), testsupport::ToBytes("text"));
}

TEST(UnzipperTool, ASpannedSetItCannotAskForIsSaid) {
  testsupport::TempDir dir;
  dir.Write("damaged.zip", testsupport::DirectorySwallowingItsEnd());
  for (const char* command : {"list", "test"}) {
    ToolRun run = RunUnzipper(dir, {command, dir.Path("damaged.zip")});
    EXPECT_EQ(run.Status, 2);
    EXPECT_NE(run.Err.find("part of a spanned set, and this tool cannot ask for its last disk"), std::string::npos)
        << run.Err;
  }
}

TEST(UnzipperTool, TakesASplitSetByItsLastPart) {
  testsupport::SplitSet set("-6");
  SKIP_WITHOUT_SPLIT_SET(set);
  ToolRun help = RunUnzipper(set.Dir, {"--help"});
  EXPECT_EQ(help.Status, 0);
  EXPECT_NE(help.Out.find("is\ngiven by its last part, NAME.zip"), std::string::npos) << help.Out;

  std::filesystem::create_directory(set.Dir.Path("out"));
  ToolRun extract = RunUnzipper(set.Dir, {"extract", set.Dir.Path("set.zip"), "-d", set.Dir.Path("out"),
                                          "--restore-paths", "--create-dirs"});
  EXPECT_EQ(extract.Status, 0) << extract.Out << extract.Err;
  EXPECT_TRUE(set.Extracted("out", true));

  std::filesystem::remove(set.Dir.Path("set.z02"));
  ToolRun missing = RunUnzipper(set.Dir, {"test", set.Dir.Path("set.zip")});
  EXPECT_EQ(missing.Status, 2);
  EXPECT_NE(missing.Err.find("cannot ask for its part " + set.Dir.Path("set.z02") + ", which is not there"),
            std::string::npos)
      << missing.Err;
  EXPECT_EQ(missing.Err.find("FileName is blank"), std::string::npos) << missing.Err;
}
