// Archives and parts of split sets that are not regular files (a FIFO, a
// link to one): they are refused with an error naming them and saying they
// are not regular files, never waited on. Each case runs under a guard, so
// that a regression fails instead of hanging.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/errors.h"
#include "engine/unzipper.h"
#include "support/hang_guard.h"
#include "platform/streams.h"
#include "split_sets.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

using namespace ar;
using testsupport::ToBytes;
namespace fs = std::filesystem;

namespace {

constexpr const char* kNotRegular = "it is not a regular file";

// Replaces the file at HostPath with a FIFO.
void MakeFifo(const std::string& HostPath) {
  fs::remove(HostPath);
  ASSERT_EQ(::mkfifo(HostPath.c_str(), 0644), 0) << HostPath;
}

// Whether some message names File and says it is not a regular file.
::testing::AssertionResult SaysNotRegular(const std::vector<std::string>& Messages, const std::string& File) {
  for (const std::string& m : Messages)
    if (m.find(File) != std::string::npos && m.find(kNotRegular) != std::string::npos)
      return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure() << "no message names " << File << " as not a regular file:";
  for (const std::string& m : Messages) failure << "\n  " << m;
  return failure;
}

}  // namespace

// Every way a file stream opens refuses a FIFO, found as named or through a
// link, without waiting for the other end.
TEST(NonRegularFiles, AFileStreamRefusesAFifoInEveryMode) {
  testsupport::TempDir dir;
  MakeFifo(dir.Path("fifo"));
  fs::create_symlink(dir.Path("fifo"), dir.Path("link"));
  const struct {
    const char* Name;
    std::uint16_t Mode;
  } cases[] = {
      {"fifo", plat::fmOpenRead},      {"fifo", plat::fmOpenWrite},      {"fifo", plat::fmOpenReadWrite},
      {"fifo", plat::fmCreate},        {"link", plat::fmOpenRead},       {"link", plat::fmOpenWrite},
      {"link", plat::fmOpenReadWrite}, {"link", plat::fmCreate},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Name) + " mode " + std::to_string(c.Mode));
    testsupport::HangGuard guard("opening a FIFO");
    try {
      plat::TFileStream stream(dir.Win(c.Name), c.Mode);
      ADD_FAILURE() << "opened";
    } catch (const plat::EStreamError& e) {
      EXPECT_TRUE(SaysNotRegular({e.what()}, dir.Win(c.Name)));
    }
  }
  // Created new, it exists already.
  try {
    plat::TFileStream stream(dir.Win("fifo"), plat::fmCreateNew);
    ADD_FAILURE() << "created";
  } catch (const plat::EFCreateError& e) {
    EXPECT_EQ(e.OSErrorCode, plat::kErrFileExists);
  }
  EXPECT_TRUE(fs::is_fifo(dir.Path("fifo")));
}

// The archive itself, the first part of a split set and a middle one, each
// a FIFO: opening, loading or extracting ends with the error naming it, and
// no file is left in the base folder.
TEST(NonRegularFiles, AFifoAsArchiveOrPartIsRefusedNamingIt) {
  const struct {
    const char* Why;
    const char* Fifo;  // the file made a FIFO
    bool Split;
    bool ThroughLink;  // the archive named is a link to the FIFO
  } cases[] = {
      {"the archive itself", "a.zip", false, false},
      {"the archive itself, through a link", "a.zip", false, true},
      {"the first part of a split set", "set.z01", true, false},
      {"a middle part of a split set", "set.z02", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Why);
    std::unique_ptr<testsupport::SplitSet> set;
    testsupport::TempDir own;
    if (c.Split) {
      set = std::make_unique<testsupport::SplitSet>("-6");
      SKIP_WITHOUT_SPLIT_SET(*set);
      ASSERT_GE(set->PartsBeforeLast(), 3);
    }
    const testsupport::TempDir& dir = c.Split ? set->Dir : own;
    std::string archive = c.Split ? "set.zip" : "a.zip";
    if (!c.Split) dir.Write("a.zip", testsupport::BuildZip({testsupport::Stored("x.txt", ToBytes("x"))}));
    MakeFifo(dir.Path(c.Fifo));
    if (c.ThroughLink) {
      fs::create_symlink(dir.Path(c.Fifo), dir.Path("link.zip"));
      archive = "link.zip";
    }
    fs::create_directory(dir.Path("out"));

    // Tested, then extracted, each in a component of its own; every error
    // met is kept.
    for (const bool extract : {false, true}) {
      SCOPED_TRACE(extract ? "extracted" : "tested");
      std::vector<std::string> messages;
      auto keep = [&] {
        try {
          throw;
        } catch (const std::exception& e) {
          messages.push_back(e.what());
        }
      };
      {
        testsupport::HangGuard guard(c.Why);
        TArUnZipper zip;
        zip.SetExtractOptions(eoRestorePath | eoCreateDirs);
        zip.OnProcessItemFailure = [&](TObject*, TArArchiveItem*, TArProcessType, TArErrorClass, std::int32_t) {
          keep();
        };
        zip.SetOnRequestNthDisk([](TObject*, std::uint8_t, bool& Abort) { Abort = true; });
        zip.SetOnRequestLastDisk([](TObject*, bool& Abort) { Abort = true; });
        try {
          zip.SetBaseDirectory(dir.Win("out"));
          zip.SetFileName(dir.Win(archive));
          if (zip.Archive() == nullptr) throw std::runtime_error("no archive opened");
          if (extract) {
            zip.ExtractByMask("*.*");
          } else {
            zip.TestByMask("*.*");
          }
        } catch (const std::exception&) {
          keep();
        }
      }
      EXPECT_TRUE(SaysNotRegular(messages, dir.Win(c.ThroughLink ? archive : c.Fifo)));
      EXPECT_TRUE(fs::is_fifo(dir.Path(c.Fifo)));
      for (auto& e : fs::recursive_directory_iterator(dir.Path("out")))
        EXPECT_EQ(e.path().filename().string().find(".partial"), std::string::npos) << e.path();
    }
  }
}
