#pragma once
// A stand-in for a running wineserver of a test prefix.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/host_files.h"

namespace itest {

// Holds the lock a running wineserver holds on its server folder's "lock"
// file, from a child process, for as long as it lives.
class FakeWineserver {
 public:
  explicit FakeWineserver(const std::string& PrefixRoot, const std::string& ServerBase) {
    struct stat St {};
    ::stat(PrefixRoot.c_str(), &St);
    char Server[64];
    std::snprintf(Server, sizeof Server, "/server-%llx-%llx", static_cast<unsigned long long>(St.st_dev),
                  static_cast<unsigned long long>(St.st_ino));
    const std::string Folder = ServerBase + Server;
    std::filesystem::create_directories(Folder);
    testsupport::WriteHostFile(Folder + "/lock", "");
    // Where the distribution's build records its server folder.
    testsupport::WriteHostFile(PrefixRoot + "/wineserver", ServerBase + "\n");
    int Ready[2], Release[2];
    // Close-on-exec: a program the test starts meanwhile must not keep the
    // release pipe open.
    if (::pipe2(Ready, O_CLOEXEC) != 0 || ::pipe2(Release, O_CLOEXEC) != 0) return;
    FChild = ::fork();
    if (FChild == 0) {
      ::close(Ready[0]);
      ::close(Release[1]);
      const int Fd = ::open((Folder + "/lock").c_str(), O_RDWR);
      struct flock Lock {};
      Lock.l_type = F_WRLCK;
      Lock.l_whence = SEEK_SET;
      Lock.l_len = 1;
      char Byte = ::fcntl(Fd, F_SETLK, &Lock) == 0 ? 'y' : 'n';
      (void)!::write(Ready[1], &Byte, 1);
      (void)!::read(Release[0], &Byte, 1);  // until the parent closes its end
      ::_exit(0);
    }
    ::close(Ready[1]);
    ::close(Release[0]);
    FRelease = Release[1];
    char Byte = 'n';
    FLocked = ::read(Ready[0], &Byte, 1) == 1 && Byte == 'y';
    ::close(Ready[0]);
  }
  ~FakeWineserver() {
    if (FRelease >= 0) ::close(FRelease);
    if (FChild > 0) ::waitpid(FChild, nullptr, 0);
  }
  bool Locked() const { return FLocked; }

 private:
  pid_t FChild = -1;
  int FRelease = -1;
  bool FLocked = false;
};

}  // namespace itest
