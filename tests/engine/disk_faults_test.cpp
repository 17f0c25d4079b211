// Faults on disk while entries are written: a write that fails in the middle
// of a file (a full disk, simulated with a file size limit), a destination
// that may not be written, an output file or folder that vanishes during the
// extraction. The entry concerned fails and is reported, its temporary file
// is gone, what was at its target stays, and the other entries still extract.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/errors.h"
#include "engine/extract.h"
#include "engine/unzipper.h"
#include "platform/files.h"
#include "support/deflate.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

using namespace ar;
using testsupport::Bytes;
using testsupport::ToBytes;

namespace {

namespace fs = std::filesystem;

struct Failure {
  TArErrorClass Class;
  std::int32_t Code;
};

// An archive in a temporary folder (below Parent when given) and the folder
// "out" to extract it into.
struct Extraction {
  explicit Extraction(const std::vector<testsupport::ZipEntry>& Entries, const std::string& Parent = "")
      : Dir("disk-faults", Parent) {
    Dir.Write("a.zip", testsupport::BuildZip(Entries));
    fs::create_directory(Dir.Path("out"));
  }
  // Extracts everything with Options; Setup may add handlers first, and
  // BeforeExtract runs once the archive is open, just before its entries.
  std::map<std::string, Failure> Run(TArExtractOptions Options = 0,
                                     const std::function<void(TArUnZipper&)>& Setup = {},
                                     const std::function<void()>& BeforeExtract = {}) {
    std::map<std::string, Failure> Failures;
    TArUnZipper Zip;
    Zip.SetExtractOptions(Options);
    Zip.OnProcessItemFailure = [&](TObject*, TArArchiveItem* Item, TArProcessType, TArErrorClass C, std::int32_t Code) {
      EXPECT_TRUE(Failures.emplace(Item->GetStoredName(), Failure{C, Code}).second) << Item->GetStoredName();
    };
    if (Setup) Setup(Zip);
    Zip.SetBaseDirectory(Dir.Win("out"));
    Zip.SetFileName(Dir.Win("a.zip"));
    if (BeforeExtract) BeforeExtract();
    Zip.ExtractByMask("*.*");
    return Failures;
  }
  // The names of the files below "out", relative to it.
  std::set<std::string> Files() const {
    std::set<std::string> Names;
    for (auto& E : fs::recursive_directory_iterator(Dir.Path("out")))
      if (!E.is_directory()) Names.insert(fs::relative(E.path(), Dir.Path("out")).string());
    return Names;
  }
  testsupport::TempDir Dir;
};

testsupport::ZipEntry Text(const std::string& Name, const std::string& Content) {
  return testsupport::Stored(Name, ToBytes(Content));
}

// Runs Body in a child process and hands back what it wrote to its pipe;
// Status receives the child's wait status.
std::string InChild(const std::function<std::string()>& Body, int& Status) {
  int Pipe[2];
  if (::pipe(Pipe) != 0) return "pipe failed";
  const pid_t Child = ::fork();
  if (Child == 0) {
    ::close(Pipe[0]);
    const std::string Out = Body();
    const ssize_t Written = ::write(Pipe[1], Out.data(), Out.size());
    ::_exit(Written == static_cast<ssize_t>(Out.size()) ? 0 : 1);
  }
  ::close(Pipe[1]);
  std::string Out;
  char Buffer[4096];
  ssize_t Got;
  while ((Got = ::read(Pipe[0], Buffer, sizeof Buffer)) > 0) Out.append(Buffer, static_cast<std::size_t>(Got));
  ::close(Pipe[0]);
  ::waitpid(Child, &Status, 0);
  return Out;
}

std::string Describe(const std::map<std::string, Failure>& Failures) {
  std::ostringstream Out;
  for (const auto& [Name, F] : Failures) Out << Name << " " << static_cast<int>(F.Class) << " " << F.Code << "\n";
  return Out.str();
}

}  // namespace

// A full disk in the middle of the second entry, stored and deflated: that
// entry fails, its temporary file is removed, the others are whole.
TEST(DiskFaults, WriteFailingMidFileFailsOnlyThatEntry) {
  const Bytes Big(300000, 'b');
  for (const bool Deflated : {false, true}) {
    SCOPED_TRACE(Deflated ? "deflated" : "stored");
    const testsupport::ZipEntry Large = Deflated ? testsupport::Deflated("large.bin", testsupport::DeflatedRun('b', Big.size()), Big)
                                                 : testsupport::Stored("large.bin", Big);
    Extraction E({Text("first.txt", "first"), Large, Text("after.txt", "after")});
    int Status = 0;
    const std::string Report = InChild(
        [&] {
          std::signal(SIGXFSZ, SIG_IGN);
          const rlimit Limit{64 * 1024, 64 * 1024};
          ::setrlimit(RLIMIT_FSIZE, &Limit);
          return Describe(E.Run());
        },
        Status);
    ASSERT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << Status;
    // An input/output error with the system's code for a file over the limit.
    EXPECT_EQ(Report, "large.bin 1 223\n");
    EXPECT_EQ(E.Files(), (std::set<std::string>{"first.txt", "after.txt"}));
    EXPECT_EQ(E.Dir.Read("out/after.txt"), ToBytes("after"));
    // Without the limit the same archive extracts whole.
    EXPECT_EQ(Describe(E.Run()), "");
    EXPECT_EQ(E.Dir.Read("out/large.bin"), Big);
  }
}

// A destination that may not be written: a read-only base folder, a
// read-only folder below it, a folder standing where the file should go.
// Run in a child that, under root, becomes an ordinary user, so that the
// permissions hold. That user must reach the folders wherever the checkout
// and $TMPDIR lie (a home folder of mode 0750, a clone inside mktemp -d), so
// the test works in a folder of its own directly in the system's temporary
// folder, with the child's working folder there too. The child drops root
// only once the archive is open: opening it starts from the program's own
// folder, the checkout's build folder, which that user may not reach.
TEST(DiskFaults, UnwritableDestinationsFailTheirEntriesOnly) {
  Extraction E({Text("locked/a.txt", "a"), Text("free/b.txt", "b"), Text("locked/sub/c.txt", "c"),
                Text("taken.txt", "t"), Text("after.txt", "after")},
               P_tmpdir);
  fs::create_directories(E.Dir.Path("out/locked"));
  fs::create_directories(E.Dir.Path("out/taken.txt"));
  // The ordinary user may write "out" but not "locked" (whoever owns it).
  fs::permissions(E.Dir.Path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  fs::permissions(E.Dir.Path("out"), fs::perms::all, fs::perm_options::add);
  fs::permissions(E.Dir.Path("out/locked"), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  const std::string Folder = E.Dir.Path();
  const std::string Unreachable = "unreachable: ";
  const auto BecomeOrdinaryUser = [&] {
    if (::chdir(Folder.c_str()) != 0)
      throw std::runtime_error(Unreachable + "cannot enter " + Folder + ": " + std::strerror(errno));
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
      throw std::runtime_error("cannot drop root");
    if (::access(".", R_OK | X_OK) != 0 || ::access("out", R_OK | X_OK) != 0)
      throw std::runtime_error(Unreachable + "the ordinary user cannot reach " + Folder + ": " + std::strerror(errno));
  };
  // The failures the child reports, or what ended it.
  const auto AsOrdinaryUser = [&](TArExtractOptions Options, int& Status) {
    return InChild(
        [&] {
          try {
            return Describe(E.Run(Options, {}, BecomeOrdinaryUser));
          } catch (const std::exception& Error) {
            return std::string(Error.what());
          }
        },
        Status);
  };
  int Status = 0;
  std::string Report = AsOrdinaryUser(eoRestorePath | eoCreateDirs, Status);
  ASSERT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << Status;
  if (Report.starts_with(Unreachable)) GTEST_SKIP() << "no folder the ordinary user can reach: " << Report;
  // The file in the locked folder and the folder in the way cannot be
  // created; the folder inside the locked one is refused with access denied.
  EXPECT_EQ(Report, "locked/a.txt 3 0\nlocked/sub/c.txt 1 5\ntaken.txt 3 0\n");
  EXPECT_EQ(E.Files(), (std::set<std::string>{"free/b.txt", "after.txt"}));
  EXPECT_TRUE(fs::is_directory(E.Dir.Path("out/taken.txt")));

  // A read-only base folder: every entry fails, each reported once. What the
  // first run wrote goes first, while the folder can still be written.
  fs::remove_all(E.Dir.Path("out/free"));
  fs::remove(E.Dir.Path("out/after.txt"));
  fs::permissions(E.Dir.Path("out"), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  Report = AsOrdinaryUser(0, Status);
  ASSERT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << Status;
  EXPECT_EQ(std::count(Report.begin(), Report.end(), '\n'), 5) << Report;
  EXPECT_EQ(E.Files(), std::set<std::string>{});
}

// Files and folders that vanish while the archive is extracted.
TEST(DiskFaults, VanishingFilesAndFolders) {
  const Bytes Big(100000, 'v');
  {
    SCOPED_TRACE("the output file removed while it is written");
    Extraction E({testsupport::Stored("big.bin", Big), Text("after.txt", "after")});
    // The file written is the temporary one beside the target; a file that
    // was at the target stays as it was.
    E.Dir.Write("out/big.bin", ToBytes("before"));
    const auto Failures = E.Run(0, [&](TArUnZipper& Zip) {
      Zip.OnArchiveItemProgress = [&](TObject*, TArArchiveItem* Item, std::uint8_t, bool&) {
        if (Item->GetStoredName() != "big.bin") return;
        for (const std::string& Partial : ArPartialFilesOf(E.Dir.Win("out\\big.bin"))) plat::DeleteFile(Partial);
      };
    });
    // An input/output error: the file was not found when it was done.
    EXPECT_EQ(Describe(Failures), "big.bin 1 2\n");
    EXPECT_EQ(E.Files(), (std::set<std::string>{"big.bin", "after.txt"}));
    EXPECT_EQ(E.Dir.Read("out/big.bin"), ToBytes("before"));
  }
  {
    SCOPED_TRACE("the base folder removed after the first entry");
    Extraction E({Text("first.txt", "first"), Text("second.txt", "second"), Text("third.txt", "third")});
    const auto Failures = E.Run(0, [&](TArUnZipper& Zip) {
      Zip.OnConfirmProcessItem = [&](TObject*, TArArchiveItem* Item, TArProcessType, bool&) {
        if (Item->GetStoredName() == "second.txt") fs::remove_all(E.Dir.Path("out"));
      };
    });
    EXPECT_EQ(Failures.size(), 2u) << Describe(Failures);
    EXPECT_FALSE(fs::exists(E.Dir.Path("out")));
  }
  {
    SCOPED_TRACE("the archive file removed during the extraction");
    Extraction E({testsupport::Stored("big.bin", Big), Text("after.txt", "after")});
    const auto Failures = E.Run(0, [&](TArUnZipper& Zip) {
      Zip.OnArchiveItemProgress = [&](TObject*, TArArchiveItem*, std::uint8_t, bool&) {
        fs::remove(E.Dir.Path("a.zip"));
      };
    });
    EXPECT_EQ(Describe(Failures), "");
    EXPECT_EQ(E.Dir.Read("out/big.bin"), Big);
    EXPECT_EQ(E.Dir.Read("out/after.txt"), ToBytes("after"));
  }
}
