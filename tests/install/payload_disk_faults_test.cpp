// A disk that fills up in the middle of a payload file: the installation
// extracts the other files, names the one that failed and why, leaves no
// partial file, and ends the run before anything is registered.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "install/extract_payload.h"
#include "install/install_run.h"
#include "install_support.h"

namespace {

using namespace install;

class PayloadDiskFaults : public itest::PrefixTest {};

TEST_F(PayloadDiskFaults, FullDiskMidFileIsNamedAndEndsTheRunBeforeRegistration) {
  UseDemoPrefix();
  std::vector<testsupport::ZipEntry> Entries = itest::SmallPayloadEntries();
  const testsupport::Bytes Large(300000, 'r');
  Entries.push_back(testsupport::Stored("d4/Quillet.res", Large));
  UsePayloadArchive(testsupport::BuildZip(Entries));

  // The run in a child whose files may not grow past 128 KB; it hands back
  // the run's error message.
  int Pipe[2];
  ASSERT_EQ(::pipe(Pipe), 0);
  const pid_t Child = ::fork();
  if (Child == 0) {
    ::close(Pipe[0]);
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit Limit{128 * 1024, 128 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &Limit);
    std::string Message = "the run reported success";
    try {
      RunInstall(itest::Everything());
    } catch (const EPayloadIncomplete& E) {
      Message = E.what();
    } catch (const std::exception& E) {
      Message = std::string("another error: ") + E.what();
    }
    const bool Sent = ::write(Pipe[1], Message.data(), Message.size()) == static_cast<ssize_t>(Message.size());
    ::_exit(Sent ? 0 : 1);
  }
  ::close(Pipe[1]);
  std::string Message;
  char Buffer[1024];
  for (ssize_t Got; (Got = ::read(Pipe[0], Buffer, sizeof Buffer)) > 0;) Message.append(Buffer, static_cast<std::size_t>(Got));
  ::close(Pipe[0]);
  int Status = 0;
  ::waitpid(Child, &Status, 0);
  ASSERT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << Status;

  EXPECT_EQ(Message.rfind("1 file of the payload could not be extracted: d4/Quillet.res (Cannot write to file ", 0), 0u)
      << Message;
  EXPECT_NE(Message.find("Quillet.res. The file size exceeds the limit allowed and cannot be saved."), std::string::npos)
      << Message;
  // The run took back what it had made: no folder, no file, no key.
  EXPECT_FALSE(std::filesystem::exists(itest::HostPath("C:\\Quillet")));
  EXPECT_FALSE(std::filesystem::exists(itest::HostPath("C:\\windows\\system32\\qub102r3.dpl")));
  EXPECT_FALSE(itest::KeyExists(plat::RootKey::LocalMachine, "Software\\Kelverin"));
}

}  // namespace
