// The command-line unzipper on host paths: its arguments are taken
// literally, a spanned set it cannot ask disks for is said so, and more
// threads extract what one thread extracts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "damaged_archives.h"
#include "split_sets.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"
#include "engine/unzipper.h"
#include "tools/unzipper/extract_plan.h"

// Declared here so that RunUnzipper can copy the test's own environment into the tool's, line by
// line.
extern char** environ;

namespace {

// What one run of the tool left behind: Status stays -1 unless the process exited normally (a
// spawn that failed, a kill or a signal leave it so), and Out and Err hold the files that stdout
// and stderr were sent to.
struct ToolRun {
  int Status = -1;
  std::string Out, Err;
};

// Runs the unzipper with Args, its output kept in files of Dir, and the
// environment's TMPDIR set to TempFolder when given. A run still going after
// 20 seconds is killed and fails the test: the tool must never block.
ToolRun RunUnzipper(const testsupport::TempDir& Dir, std::vector<std::string> Args,
                    const std::string& TempFolder = "") {
  const std::string tool = std::string(QUILLET_BIN_DIR) + "/unzipper";
  // The tool's own path goes first, as argv[0]; Args is taken by value, so the caller's vector is
  // not changed.
  Args.insert(Args.begin(), tool);
  std::vector<char*> argv;
  // posix_spawn wants char* rather than const char*, so the pointers come from the strings in
  // Args, which stay alive until the spawn is done.
  for (std::string& a : Args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string out = Dir.Path("tool.out"), err = Dir.Path("tool.err");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptors 1 and 2 of the child are reopened on files in Dir, truncated each time, so a run
  // never sees what an earlier run in the same folder wrote.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (TempFolder.empty() || std::string(*e).rfind("TMPDIR=", 0) != 0) env.push_back(*e);
  if (!TempFolder.empty()) env.push_back("TMPDIR=" + TempFolder);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  ToolRun run;
  pid_t pid = 0;
  if (posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    pid_t done = 0;
    // Polls every 10 ms for at most 2000 rounds, 2000 × 10 ms = 20 s, so a tool blocked on input
    // (a FIFO, a disk request) cannot hang the whole suite.
    for (int waited = 0; (done = waitpid(pid, &status, WNOHANG)) == 0 && waited < 2000; ++waited) ::usleep(10000);
    // Still running: it is killed and then reaped with a blocking wait, so no zombie is left
    // behind, and Status stays -1.
    if (done == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ADD_FAILURE() << tool << " still ran after 20 seconds";
    } else if (done == pid && WIFEXITED(status)) {
      // Only a normal exit gives a status; the tests compare it with 0, 1, 2 or 11.
      run.Status = WEXITSTATUS(status);
    }
  } else {
    ADD_FAILURE() << "cannot run " << tool;
  }
  posix_spawn_file_actions_destroy(&actions);
  // Both files are read even after a failure, so a test's message can show whatever the tool
  // managed to print.
  run.Out = testsupport::ReadHostFile(out);
  run.Err = testsupport::ReadHostFile(err);
  return run;
}

}  // namespace

// nul.zip and a folder named con are ordinary host names here, and the tool must open them as
// those files rather than treat the names specially.
TEST(UnzipperTool, ArgumentsNamedAfterDevicesAreThoseFiles) {
  testsupport::TempDir dir;
  dir.Write("nul.zip", testsupport::BuildZip({testsupport::Stored("a.txt", testsupport::ToBytes("text"))}));
  std::filesystem::create_directory(dir.Path("con"));
  ToolRun list = RunUnzipper(dir, {"list", dir.Path("nul.zip")});
  EXPECT_EQ(list.Status, 0) << list.Err;
  // rfind at position 0 is a starts-with test. Both numbers are 4, the length of "text", because
  // the entry is stored.
  EXPECT_EQ(list.Out.rfind("a.txt\t4\t4\t", 0), 0u) << list.Out;
  ToolRun extract = RunUnzipper(dir, {"extract", dir.Path("nul.zip"), "-d", dir.Path("con")});
  EXPECT_EQ(extract.Status, 0) << extract.Err;
  EXPECT_EQ(dir.Read("con/a.txt"), testsupport::ToBytes("text"));
}

// The damaged archive looks like a disk of a spanned set, and the tool has no way to ask for
// another disk. Both list and test must say so and exit 2.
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
  // Skips the test when the split set could not be made.
  SKIP_WITHOUT_SPLIT_SET(set);
  ToolRun help = RunUnzipper(set.Dir, {"--help"});
  EXPECT_EQ(help.Status, 0);
  // The help text wraps its line between "is" and "given", so the newline is part of the searched
  // text.
  EXPECT_NE(help.Out.find("is\ngiven by its last part, NAME.zip"), std::string::npos) << help.Out;

  std::filesystem::create_directory(set.Dir.Path("out"));
  ToolRun extract = RunUnzipper(set.Dir, {"extract", set.Dir.Path("set.zip"), "-d", set.Dir.Path("out"),
                                          "--restore-paths", "--create-dirs"});
  EXPECT_EQ(extract.Status, 0) << extract.Out << extract.Err;
  EXPECT_TRUE(set.Extracted("out", true));

  // With a middle part gone, the message must name that part by the full path as given, "cannot
  // ask for its part …/set.z02, which is not there".
  std::filesystem::remove(set.Dir.Path("set.z02"));
  ToolRun missing = RunUnzipper(set.Dir, {"test", set.Dir.Path("set.zip")});
  EXPECT_EQ(missing.Status, 2);
  EXPECT_NE(missing.Err.find("cannot ask for its part " + set.Dir.Path("set.z02") + ", which is not there"),
            std::string::npos)
      << missing.Err;
  // The missing part must be reported in the tool's own words, not as an internal complaint about
  // an empty file name.
  EXPECT_EQ(missing.Err.find("FileName is blank"), std::string::npos) << missing.Err;
}

namespace {

using testsupport::Stored;
using testsupport::ToBytes;

// One extraction run of the tool: the archive, the files there before, the
// arguments after the archive (FOLDER is the folder "out" of the test), and
// what must hold after it.
struct ExtractCase {
  // Name of the case, given to SCOPED_TRACE.
  const char* Case;
  std::vector<testsupport::ZipEntry> Entries;
  std::vector<std::pair<std::string, std::string>> Before;  // relative name, content
  // A FOLDER prefix is replaced with the out folder's host path when the command line is built.
  std::vector<std::string> Args;
  // The exit status expected. In these cases 0 is success, 1 means an entry failed, 2 means the
  // run could not start (a bad option or a folder that cannot be made), and 11 means a mask
  // matched nothing. 1 wins over 11.
  int Status;
  std::vector<std::pair<std::string, std::string>> After;  // relative name, content
  // Relative paths that must not exist after the run.
  std::vector<std::string> Absent;
  std::vector<std::string> Said;     // in the output or the error
  // Texts that must appear nowhere in stdout or stderr.
  std::vector<std::string> NotSaid;
};

// Four entries: two files at different depths below dir, a file at the top, and an explicit folder
// entry "dir/" with no data.
std::vector<testsupport::ZipEntry> Tree() {
  return {Stored("top.txt", ToBytes("top")), Stored("dir/", {}), Stored("dir/a.txt", ToBytes("a")),
          Stored("dir/sub/b.txt", ToBytes("b"))};
}

TEST(UnzipperTool, ExtractionFollowsTheHabitsOfUnzipTools) {
  // Each case runs in a fresh TempDir, with tree.zip built from its entries and an empty out
  // folder.
  const ExtractCase cases[] = {
      {"folders restored by default",
       Tree(), {}, {"-d", "FOLDER"}, 0,
       {{"out/top.txt", "top"}, {"out/dir/a.txt", "a"}, {"out/dir/sub/b.txt", "b"}}, {}, {}, {"FAILED"}},
      {"-d names a folder that is made with its parents",
       Tree(), {}, {"-d", "FOLDER/new/deeper"}, 0,
       {{"out/new/deeper/top.txt", "top"}, {"out/new/deeper/dir/sub/b.txt", "b"}}, {}, {}, {}},
      {"-j flattens",
       Tree(), {}, {"--junk-paths", "-d", "FOLDER"}, 0,
       {{"out/top.txt", "top"}, {"out/a.txt", "a"}, {"out/b.txt", "b"}}, {"out/dir"}, {}, {}},
      {"an existing file without -o or -n fails, named, and the others go on",
       Tree(), {{"out/dir/a.txt", "old"}}, {"-d", "FOLDER"}, 1,
       {{"out/dir/a.txt", "old"}, {"out/top.txt", "top"}, {"out/dir/sub/b.txt", "b"}}, {},
       {"FAILED dir/a.txt", "exists (-o overwrites it, -n skips it)"}, {"FAILED top.txt"}},
      {"-o overwrites",
       Tree(), {{"out/dir/a.txt", "old"}}, {"-o", "-d", "FOLDER"}, 0,
       {{"out/dir/a.txt", "a"}, {"out/top.txt", "top"}}, {}, {}, {"FAILED"}},
      {"-n skips silently",
       Tree(), {{"out/dir/a.txt", "old"}}, {"-n", "-d", "FOLDER"}, 0,
       {{"out/dir/a.txt", "old"}, {"out/top.txt", "top"}}, {}, {}, {"FAILED", "exists"}},
      {"names differing in case lead to one file: the second fails, even with -o",
       {Stored("Same.txt", ToBytes("first")), Stored("same.TXT", ToBytes("second"))}, {}, {"-o", "-d", "FOLDER"}, 1,
       {{"out/Same.txt", "first"}}, {"out/same.TXT"},
       {"FAILED same.TXT", "another entry of this archive, Same.txt, was extracted to"}, {"FAILED Same.txt"}},
      {"flattened names colliding: the second fails",
       {Stored("x/same.txt", ToBytes("x")), Stored("y/same.txt", ToBytes("y"))}, {}, {"-j", "-d", "FOLDER"}, 1,
       {{"out/same.txt", "x"}}, {"out/x", "out/y"}, {"FAILED y/same.txt", "x/same.txt, was extracted to"}, {}},
      {"an unknown option is named",
       Tree(), {}, {"-d", "FOLDER", "-q"}, 2, {}, {"out/top.txt"}, {"unzipper: unknown option \"-q\"; see unzipper --help\n"}, {}},
      {"a failed entry's line says the text first and the engine's code after it",
       Tree(), {{"out/top.txt", "old"}}, {"-d", "FOLDER"}, 1, {{"out/top.txt", "old"}}, {},
       {"FAILED top.txt: " + std::string(), "top.txt exists (-o overwrites it, -n skips it) (ecInOut 80)\n"},
       {"\\\\?\\"}},
      {"-x leaves out the names up to the next option",
       Tree(), {}, {"-x", "dir/a.txt", "dir/sub/*.*", "-d", "FOLDER"}, 0,
       {{"out/top.txt", "top"}}, {"out/dir/a.txt", "out/dir/sub/b.txt"}, {}, {"FAILED"}},
      {"-x up to the end, after the masks",
       Tree(), {}, {"-d", "FOLDER", "*.txt", "-x", "top.txt"}, 0,
       {{"out/dir/a.txt", "a"}, {"out/dir/sub/b.txt", "b"}}, {"out/top.txt"}, {}, {}},
      {"-x without a name is wrong",
       Tree(), {}, {"-d", "FOLDER", "-x", "-o"}, 2, {}, {"out/top.txt"}, {"the option \"-x\" needs a name"}, {}},
      {"a mask that matches nothing exits 11 and the others are extracted",
       Tree(), {}, {"-d", "FOLDER", "top.txt", "none.txt"}, 11,
       {{"out/top.txt", "top"}}, {"out/dir"}, {"no entry matches none.txt"}, {"no entry matches top.txt"}},
      {"a mask whose every entry is left out matches nothing",
       Tree(), {}, {"-d", "FOLDER", "dir/a.txt", "-x", "dir/*.*"}, 11,
       {}, {"out/dir/a.txt"}, {"no entry matches dir/a.txt"}, {}},
      {"a failed entry outweighs a mask that matches nothing",
       Tree(), {{"out/top.txt", "old"}}, {"-d", "FOLDER", "top.txt", "none.txt"}, 1,
       {{"out/top.txt", "old"}}, {}, {"FAILED top.txt", "no entry matches none.txt"}, {}},
      {"a folder that cannot be made is named, not the archive",
       Tree(), {{"out/blocker", "a file"}}, {"-d", "FOLDER/blocker/sub"}, 2, {}, {"out/blocker/sub"},
       {"cannot create the folder", "blocker/sub"}, {"tree.zip"}},
  };
  // A fresh TempDir per case keeps one case's files from leaking into the next.
  for (const ExtractCase& c : cases) {
    SCOPED_TRACE(c.Case);
    testsupport::TempDir dir;
    dir.Write("tree.zip", testsupport::BuildZip(c.Entries));
    std::filesystem::create_directory(dir.Path("out"));
    // Files named in Before are written after out exists, so they can stand where an entry would
    // be extracted.
    for (const auto& [name, content] : c.Before) dir.Write(name, ToBytes(content));
    std::vector<std::string> args{"extract", dir.Path("tree.zip")};
    for (std::string a : c.Args) {
      // "FOLDER" is six characters, so "FOLDER/new/deeper" becomes the out path followed by
      // "/new/deeper".
      if (a.rfind("FOLDER", 0) == 0) a = dir.Path("out") + a.substr(6);
      args.push_back(a);
    }
    ToolRun run = RunUnzipper(dir, args);
    // A case's texts may be in either stream, so both are searched together.
    const std::string said = run.Out + run.Err;
    EXPECT_EQ(run.Status, c.Status) << said;
    for (const auto& [name, content] : c.After) EXPECT_EQ(dir.Read(name), ToBytes(content)) << name;
    for (const std::string& name : c.Absent) EXPECT_FALSE(dir.Exists(name)) << name;
    for (const std::string& text : c.Said) EXPECT_NE(said.find(text), std::string::npos) << text << "\n" << said;
    for (const std::string& text : c.NotSaid) EXPECT_EQ(said.find(text), std::string::npos) << text << "\n" << said;
  }
}

}  // namespace

namespace {

// Every path below Folder with its size.
std::map<std::string, std::uintmax_t> Tree(const std::string& Folder) {
  std::map<std::string, std::uintmax_t> tree;
  for (auto It = std::filesystem::recursive_directory_iterator(Folder); It != std::filesystem::end(It); ++It)
    tree[It->path().string()] = It->is_regular_file() ? It->file_size() : 0;
  return tree;
}

}  // namespace

// "test" decodes and checks every entry and writes nothing anywhere: not in
// the temporary folder, not beside the archive.
TEST(UnzipperTool, TestChecksEveryEntryAndWritesNothing) {
  testsupport::TempDir dir;
  testsupport::ZipEntry bad = testsupport::Stored("sub/bad.txt", testsupport::ToBytes("damaged"));
  // Flipping the lowest bit of the recorded CRC makes this one entry fail its check while its data
  // stays readable.
  bad.Crc ^= 1;
  dir.Write("good.zip", testsupport::BuildZip({testsupport::Stored("a.txt", testsupport::ToBytes("a")),
                                               testsupport::Stored("sub/b.txt", testsupport::ToBytes("b"))}));
  dir.Write("bad.zip", testsupport::BuildZip({testsupport::Stored("a.txt", testsupport::ToBytes("a")), bad,
                                              testsupport::Stored("c.txt", testsupport::ToBytes("c"))}));
  // The archives are moved into a folder of their own, so anything the tool writes beside them
  // changes the tree compared at the end. The tmp folder is passed as TMPDIR and must stay empty.
  std::filesystem::create_directory(dir.Path("tmp"));
  std::filesystem::create_directory(dir.Path("archives"));
  std::filesystem::rename(dir.Path("good.zip"), dir.Path("archives/good.zip"));
  std::filesystem::rename(dir.Path("bad.zip"), dir.Path("archives/bad.zip"));
  const auto before = Tree(dir.Path("archives"));

  ToolRun good = RunUnzipper(dir, {"test", dir.Path("archives/good.zip")}, dir.Path("tmp"));
  EXPECT_EQ(good.Status, 0) << good.Err;
  // Two entries: good.zip holds two files and no folder entry.
  EXPECT_EQ(good.Out, "OK: 2 entries, 0 failed\n");

  ToolRun damaged = RunUnzipper(dir, {"test", dir.Path("archives/bad.zip")}, dir.Path("tmp"));
  EXPECT_EQ(damaged.Status, 1) << damaged.Err;
  // Only the entry with the wrong CRC is named; a.txt and c.txt around it pass, and the summary
  // counts all 3.
  EXPECT_EQ(damaged.Out, "FAILED sub/bad.txt: Failed CRC Check (ecEngine 23)\nFAILED: 3 entries, 1 failed\n");

  EXPECT_TRUE(std::filesystem::is_empty(dir.Path("tmp")));
  EXPECT_EQ(Tree(dir.Path("archives")), before);
}

// A FIFO given as the archive, or as a part of a split set, is refused
// naming it, never waited on.
TEST(UnzipperTool, AFifoIsRefusedAsNotARegularFile) {
  testsupport::TempDir dir;
  // Opening a FIFO for reading blocks until a writer appears, so a tool that simply opened it
  // would hang until RunUnzipper's 20-second kill.
  ASSERT_EQ(::mkfifo(dir.Path("fifo.zip").c_str(), 0644), 0);
  for (const char* command : {"list", "test"}) {
    SCOPED_TRACE(command);
    ToolRun run = RunUnzipper(dir, {command, dir.Path("fifo.zip")});
    EXPECT_EQ(run.Status, 2);
    EXPECT_NE(run.Err.find("fifo.zip: it is not a regular file"), std::string::npos) << run.Err;
    EXPECT_EQ(run.Out, "");
  }
  std::filesystem::create_directory(dir.Path("out"));
  ToolRun extract = RunUnzipper(dir, {"extract", dir.Path("fifo.zip"), "-d", dir.Path("out")});
  EXPECT_EQ(extract.Status, 2);
  EXPECT_NE(extract.Err.find("fifo.zip: it is not a regular file"), std::string::npos) << extract.Err;
  // The refusal comes before any output file is created.
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path("out")));

  testsupport::SplitSet set("-6");
  SKIP_WITHOUT_SPLIT_SET(set);
  // A middle part of the split set is replaced by a FIFO of the same name.
  std::filesystem::remove(set.Dir.Path("set.z02"));
  ASSERT_EQ(::mkfifo(set.Dir.Path("set.z02").c_str(), 0644), 0);
  ToolRun part = RunUnzipper(set.Dir, {"test", set.Dir.Path("set.zip")});
  // Only a non-zero status is required here, and the FIFO may be named on either stream.
  EXPECT_NE(part.Status, 0);
  EXPECT_NE((part.Out + part.Err).find("set.z02: it is not a regular file"), std::string::npos) << part.Out << part.Err;
}

namespace {

// Every file below Folder with its modification time and bytes, and every
// folder, by relative path.
std::map<std::string, std::string> FilesAndDates(const std::string& Folder) {
  // Keys are paths relative to Folder, so trees under different roots or made in different runs
  // can be compared. Each value is "folder", or the modification time in seconds, a space and the
  // file's bytes.
  std::map<std::string, std::string> tree;
  for (const auto& e : std::filesystem::recursive_directory_iterator(Folder)) {
    const std::string rel = std::filesystem::relative(e.path(), Folder).string();
    // st_mtime is used because it is whole seconds since the epoch, which compares across runs the
    // same way every time.
    struct stat st{};
    ::stat(e.path().c_str(), &st);
    tree[rel] = e.is_directory() ? "folder" : std::to_string(st.st_mtime) + " " + testsupport::ReadHostFile(e.path().string());
  }
  return tree;
}

// Entries spread over folders, with a date each, a few much larger than the
// others, two of them damaged (a wrong CRC) far apart.
std::vector<testsupport::ZipEntry> Spread() {
  // Builds 60 files, then one folder entry.
  std::vector<testsupport::ZipEntry> entries;
  for (int i = 0; i < 60; ++i) {
    // The name spreads the entries over four top folders and three subfolders. For example i = 7
    // gives 7 % 4 = 3, 7 % 3 = 1 and 7 % 5 = 2, hence "d3/sub1/f7.txt", and i = 41 gives
    // "d1/sub2/f41.txt".
    const std::string name = "d" + std::to_string(i % 4) + "/sub" + std::to_string(i % 3) + "/f" + std::to_string(i) +
                             (i % 5 == 0 ? ".bin" : ".txt");
    // Entries 0, 20 and 40 have 30000 bytes, and the others 100 + i bytes. Each entry repeats one
    // letter, 'a' + i % 26.
    testsupport::ZipEntry e = Stored(name, testsupport::Bytes(i % 20 == 0 ? 30000 : 100 + i, static_cast<std::uint8_t>('a' + i % 26)));
    e.Date = static_cast<std::uint16_t>(0x5A21 + i % 28);
    e.Time = static_cast<std::uint16_t>(0x6000 + (i << 5));
    // Entries 7 and 41 get a wrong CRC. These are the two FAILED lines the thread test expects, in
    // this order.
    if (i == 7 || i == 41) e.Crc ^= 1;
    entries.push_back(e);
  }
  // The folder entry for d1 comes after the files inside it.
  entries.push_back(Stored("d1/", {}));
  return entries;
}

}  // namespace

// Extraction with more threads leaves the same files with the same bytes and
// dates, says the same lines in the same (archive) order and ends with the
// same status as with one.
TEST(UnzipperTool, ThreadsExtractWhatOneThreadExtracts) {
  struct ThreadCase {
    const char* Case;
    std::vector<std::string> Args;
    std::vector<std::string> Before;  // files there before, relative to the output folder
  };
  // None of the cases leaves out entry 7 or 41, so every case is expected to end with status 1.
  const ThreadCase cases[] = {
      {"every entry", {}, {}},
      {"flattened", {"-j"}, {}},
      {"masks, entries matching two of them", {"*.txt", "d1/*.*"}, {}},
      {"existing files kept by -n", {"-n"}, {"d0/sub0/f0.bin", "d2/sub2/f2.txt"}},
      {"existing files failing", {}, {"d0/sub0/f0.bin", "d2/sub2/f2.txt"}},
  };
  testsupport::TempDir dir;
  dir.Write("spread.zip", testsupport::BuildZip(Spread()));
  for (const ThreadCase& c : cases) {
    SCOPED_TRACE(c.Case);
    std::vector<std::pair<ToolRun, std::map<std::string, std::string>>> runs;
    for (const char* threads : {"1", "2", "3"}) {
      // Each thread count starts from an empty out folder, apart from the Before files.
      std::filesystem::remove_all(dir.Path("out"));
      for (const std::string& name : c.Before) {
        dir.Write("out/" + name, ToBytes("old"));
        // Setting the old files to a fixed time (the clock's epoch) makes a file kept by -n carry
        // the same date in every run. Without this, the seconds between runs would make
        // FilesAndDates differ.
        std::filesystem::last_write_time(dir.Path("out/" + name), std::filesystem::file_time_type{});
      }
      std::vector<std::string> args{"extract", dir.Path("spread.zip"), "-d", dir.Path("out"), "--threads", threads};
      args.insert(args.end(), c.Args.begin(), c.Args.end());
      ToolRun run = RunUnzipper(dir, args);
      // Runs are kept in thread order, so runs[0] is the one-thread run that the others are
      // compared with.
      runs.emplace_back(run, FilesAndDates(dir.Path("out")));
    }
    const ToolRun& one = runs[0].first;
    EXPECT_EQ(one.Status, 1) << one.Out << one.Err;
    const std::size_t first = one.Out.find("FAILED d3/sub1/f7.txt"), second = one.Out.find("FAILED d1/sub2/f41.txt");
    // The first failure must come before the second in stdout, which is the entries' order in the
    // archive, not the order in which workers finished.
    EXPECT_TRUE(first != std::string::npos && second != std::string::npos && first < second) << one.Out;
    for (std::size_t k = 1; k < runs.size(); ++k) {
      // runs[k] was made with k + 1 threads, so the trace shows the thread count.
      SCOPED_TRACE(k + 1);
      EXPECT_EQ(runs[k].first.Status, one.Status);
      EXPECT_EQ(runs[k].first.Out, one.Out);
      EXPECT_EQ(runs[k].first.Err, one.Err);
      EXPECT_EQ(runs[k].second, runs[0].second);
    }
  }
}

// The entries are shared among the workers by compressed size; entries that
// lead to one file share a worker; a set that changes disks, and entries that
// depend on each other through their folders, get one worker.
TEST(UnzipperTool, ThreadsShareTheEntriesByCompressedSize) {
  using Shares = std::vector<std::vector<int>>;
  struct PlanCase {
    const char* Case;
    std::vector<testsupport::ZipEntry> Entries;
    bool Junk;
    Shares Expected;  // the entries of each worker
  };
  // Stored entries of Size bytes of 'x', so the compressed size equals Size.
  auto sized = [](const std::string& Name, std::size_t Size) { return Stored(Name, testsupport::Bytes(Size, 'x')); };
  // In each case, entry indexes are listed per worker for two workers. For example, with sizes
  // 100, 300000, 100 and 100, the large entry 1 has a worker of its own and 0, 2 and 3 share the
  // other.
  const PlanCase cases[] = {
      {"the large entry alone, the small ones together",
       {sized("a", 100), sized("big", 300000), sized("b", 100), sized("c", 100)}, false, {{1}, {0, 2, 3}}},
      {"two large entries apart, whatever their places",
       {sized("big1", 300000), sized("big2", 300000), sized("a", 10)}, false, {{0, 2}, {1}}},
      {"names leading to one file on one worker",
       {sized("Same.txt", 300000), sized("other", 300000), sized("same.TXT.", 10)}, false, {{0, 2}, {1}}},
      {"flattened names leading to one file on one worker",
       {sized("x/same", 300000), sized("other", 300000), sized("y/SAME", 10)}, true, {{0, 2}, {1}}},
      {"one folder spelt in two cases: one worker",
       {sized("Docs/a", 300000), sized("DOCS/b", 300000)}, false, {{0, 1}}},
      {"a file where another entry needs a folder: one worker",
       {sized("a", 300000), sized("A/b", 300000)}, false, {{0, 1}}},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.Case);
    testsupport::TempDir dir;
    dir.Write("a.zip", testsupport::BuildZip(c.Entries));
    ar::TArUnZipper zip;
    zip.SetFileName(dir.Win("a.zip"));
    ASSERT_NE(zip.Archive(), nullptr);
    Shares shares;
    // PlanExtraction is asked to share every entry ("*.*") among at most 2 workers. Only the entry
    // indexes of each share's jobs are compared.
    for (const auto& share : unzipper::PlanExtraction(*zip.Archive(), {"*.*"}, c.Junk, 2)) {
      shares.emplace_back();
      for (const unzipper::Job& job : share) shares.back().push_back(job.Entry);
    }
    EXPECT_EQ(shares, c.Expected);
  }

  testsupport::SplitSet set("-6");
  SKIP_WITHOUT_SPLIT_SET(set);
  ar::TArUnZipper zip;
  // The handler aborts any request for another disk, so opening the set cannot wait for user
  // input.
  zip.SetOnRequestNthDisk([](ar::TObject*, std::uint8_t, bool& Abort) { Abort = true; });
  zip.SetFileName(set.Dir.Win("set.zip"));
  ASSERT_NE(zip.Archive(), nullptr);
  // Asking for 4 workers still gives a single share, because reading the set changes disks.
  EXPECT_EQ(unzipper::PlanExtraction(*zip.Archive(), {"*.*"}, false, 4).size(), 1u);
  // The tool with four threads must still extract the whole set correctly through that single
  // share.
  ToolRun extract = RunUnzipper(set.Dir, {"extract", set.Dir.Path("set.zip"), "-d", set.Dir.Path("out"), "--threads", "4"});
  EXPECT_EQ(extract.Status, 0) << extract.Out << extract.Err;
  EXPECT_TRUE(set.Extracted("out", true));
}

// unzip's spellings: -l and -t for list and test; unknown options and
// commands are refused with status 2.
TEST(UnzipperTool, TakesUnzipsSpellingsOfListAndTest) {
  testsupport::TempDir dir;
  dir.Write("tree.zip", testsupport::BuildZip(Tree()));
  // Out must be a prefix of stdout and Err a substring of stderr. An empty Err is found in any
  // text.
  const struct {
    std::vector<std::string> Args;
    int Status;
    const char* Out;
    const char* Err;
  } cases[] = {
      {{"-l", "ARCHIVE"}, 0, "top.txt\t3\t3\t", ""},
      {{"list", "ARCHIVE"}, 0, "top.txt\t3\t3\t", ""},
      {{"-t", "ARCHIVE"}, 0, "OK: 4 entries, 0 failed\n", ""},
      {{"test", "ARCHIVE"}, 0, "OK: 4 entries, 0 failed\n", ""},
      {{"-q", "ARCHIVE"}, 2, "", "unknown option \"-q\""},
      {{"--bogus"}, 2, "", "unknown option \"--bogus\""},
      {{"show", "ARCHIVE"}, 2, "", "unknown command \"show\""},
      {{"-l", "ARCHIVE", "--threads=2"}, 2, "", "--threads goes with extract only"},
      {{"-l", "ARCHIVE", "--threads=0"}, 2, "", "--threads needs a whole number from 1 to 9999, not 0"},
      {{"-l"}, 2, "", "no archive given"},
      {{"-l", "ARCHIVE", "-x", "top.txt"}, 2, "", "go with extract only"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args;
    // ARCHIVE is replaced with the host path of tree.zip. Other arguments pass unchanged.
    for (const std::string& a : c.Args) args.push_back(a == "ARCHIVE" ? dir.Path("tree.zip") : a);
    // The first argument, the command or option, is enough to tell the cases apart.
    SCOPED_TRACE(args.front());
    ToolRun run = RunUnzipper(dir, args);
    EXPECT_EQ(run.Status, c.Status) << run.Out << run.Err;
    EXPECT_EQ(run.Out.rfind(c.Out, 0), 0u) << run.Out;
    EXPECT_NE(run.Err.find(c.Err), std::string::npos) << run.Err;
  }
}

// Messages name the archive as it was given, never by the engine's own form
// of the path ("\\?\unix\..." outside a prefix's drives).
TEST(UnzipperTool, MessagesNameTheArchiveAsGiven) {
  testsupport::TempDir dir;
  testsupport::Bytes truncated = testsupport::BuildZip(Tree());
  truncated.resize(truncated.size() - 30);  // the end record's signature is cut in half
  // The folder name contains a space, so the archive path reaches the tool as a single argument
  // and must come back whole in the message.
  dir.Write("damaged dir/cut.zip", truncated);
  dir.Write("damaged dir/swallowing.zip", testsupport::DirectorySwallowingItsEnd());
  for (const char* name : {"damaged dir/cut.zip", "damaged dir/swallowing.zip"}) {
    for (const char* command : {"list", "test", "extract"}) {
      SCOPED_TRACE(std::string(command) + " " + name);
      std::vector<std::string> args{command, dir.Path(name)};
      // Only extract takes -d. The other two commands get only the archive.
      if (std::string(command) == "extract") args.insert(args.end(), {"-d", dir.Path("out")});
      ToolRun run = RunUnzipper(dir, args);
      EXPECT_EQ(run.Status, 2);
      // The path exactly as it was passed must appear in the error.
      EXPECT_NE(run.Err.find(dir.Path(name)), std::string::npos) << run.Err;
      EXPECT_EQ((run.Out + run.Err).find("\\\\?\\"), std::string::npos) << run.Out << run.Err;
      EXPECT_EQ((run.Out + run.Err).find("unix\\"), std::string::npos) << run.Out << run.Err;
    }
  }
}

namespace {

// A split set that fits in one part, as zip -s writes it: one file named
// set.zip that begins with the split mark, made at test time.
struct OnePartSet {
  // Made records whether zip produced the expected single-part set. The test skips when it did
  // not.
  testsupport::TempDir Dir;
  bool Made = false;
  OnePartSet() {
    Dir.Write("src/tree/a.txt", ToBytes("first file\n"));
    std::string lines;
    // 2000 lines "line N\n": 10 × 7 + 90 × 8 + 900 × 9 + 1000 × 10 = 18890 bytes, well under the
    // 100k part size.
    for (int i = 0; i < 2000; ++i) lines += "line " + std::to_string(i) + "\n";
    Dir.Write("src/tree/sub/b.txt", ToBytes(lines));
    // Runs Info-ZIP's zip through the shell from the src folder, so the entries are named tree/…
    // and the set lands in the TempDir as set.zip.
    const std::string command = "cd '" + Dir.Path("src") + "' && zip -q -r -s 100k ../set.zip tree";
    // Made is true only if zip exited 0, set.zip exists and no set.z01 was written, so the data
    // fit in one part.
    Made = std::system(command.c_str()) == 0 && Dir.Exists("set.zip") && !Dir.Exists("set.z01");
  }
};

}  // namespace

// A set of one part is read as an archive: listed, tested and extracted
// without asking for a last disk. Damaged so that its local headers are not
// all in the file, or reduced to a bare end record, it is a disk of a set
// again, whose last disk is asked for.
TEST(UnzipperTool, ASplitSetOfOnePartIsAnArchive) {
  OnePartSet set;
  if (!set.Made) GTEST_SKIP() << "zip -s did not make a one-part split set (is Info-ZIP zip installed?)";
  const testsupport::Bytes bytes = set.Dir.Read("set.zip");
  // At least 8 bytes are needed for the checks below and for the byte changed at broken[7].
  ASSERT_GE(bytes.size(), 8u);
  ASSERT_EQ(bytes[0], 'P');
  ASSERT_EQ(bytes[2], 7) << "the set does not begin with the split mark";
  ASSERT_EQ(bytes[3], 8) << "the set does not begin with the split mark";

  ToolRun list = RunUnzipper(set.Dir, {"list", set.Dir.Path("set.zip")});
  EXPECT_EQ(list.Status, 0) << list.Err;
  EXPECT_NE(list.Out.find("tree/sub/b.txt\t"), std::string::npos) << list.Out;
  ToolRun test = RunUnzipper(set.Dir, {"-t", set.Dir.Path("set.zip")});
  EXPECT_EQ(test.Status, 0) << test.Out << test.Err;
  // The summary counts every entry stored under tree, folders included when zip -r stored them.
  EXPECT_EQ(test.Out, "OK: 4 entries, 0 failed\n");
  for (const char* threads : {"1", "2"}) {
    SCOPED_TRACE(threads);
    // Each thread count extracts into its own folder, out1 or out2.
    const std::string out = std::string("out") + threads;
    ToolRun extract = RunUnzipper(set.Dir, {"extract", set.Dir.Path("set.zip"), "-d", set.Dir.Path(out), "--threads",
                                            threads});
    EXPECT_EQ(extract.Status, 0) << extract.Out << extract.Err;
    EXPECT_EQ(set.Dir.Read(out + "/tree/a.txt"), set.Dir.Read("src/tree/a.txt"));
    EXPECT_EQ(set.Dir.Read(out + "/tree/sub/b.txt"), set.Dir.Read("src/tree/sub/b.txt"));
  }

  // The first local header's signature broken: the file no longer holds
  // every header its directory names.
  testsupport::Bytes broken = bytes;
  // Only the copy written to broken.zip is changed. set.zip keeps its bytes.
  broken[7] = 0;
  set.Dir.Write("broken.zip", broken);
  // Nothing but an end record (an empty set's last disk).
  testsupport::Bytes bare;
  ziprec::PutEndRecord(bare, {});
  set.Dir.Write("bare.zip", bare);
  for (const char* name : {"broken.zip", "bare.zip"}) {
    SCOPED_TRACE(name);
    ToolRun run = RunUnzipper(set.Dir, {"list", set.Dir.Path(name)});
    // Both damaged forms must be read as a disk of a set, and the tool must refuse with status 2.
    EXPECT_EQ(run.Status, 2) << run.Out;
    EXPECT_NE(run.Err.find("this tool cannot ask for its last disk"), std::string::npos) << run.Err;
    // The refusal must be in the tool's words, not reported as if a user had cancelled a disk
    // request.
    EXPECT_EQ(run.Err.find("aborted by user"), std::string::npos) << run.Err;
  }
}
