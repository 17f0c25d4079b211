#include "install/run_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/codepage.h"
#include "platform/host_file.h"

namespace install {

namespace {

struct TRunLog {
  plat::TUniqueFd Fd;
  std::string Path;
  bool LinesDropped = false;  // warned once
};

TRunLog& Log() {
  static TRunLog L;
  return L;
}

void WarnText(const std::string& Path, const std::string& Why) {
  std::fflush(stdout);
  std::fprintf(stderr, "setup: warning: %s %s; the run goes on without it\n", Path.c_str(), Why.c_str());
  std::fflush(stderr);
}

void Warn(const char* What, const std::string& Path, int Error) {
  WarnText(std::string("cannot ") + What + " the log " + Path + ":", std::strerror(Error));
}

std::string TimeStamp() {
  const std::time_t Now = std::time(nullptr);
  std::tm Local{};
  char Text[32] = "";
  if (::localtime_r(&Now, &Local)) std::strftime(Text, sizeof Text, "%Y-%m-%d %H:%M:%S", &Local);
  return Text;
}

std::string Absolute(const std::string& Path) {
  if (!Path.empty() && Path[0] == '/') return Path;
  char Folder[PATH_MAX];
  return ::getcwd(Folder, sizeof Folder) ? std::string(Folder) + "/" + Path : Path;
}

bool Within(const std::string& Path, const std::string& Folder) {
  return !Path.empty() && !Folder.empty() &&
         (Path == Folder || (Path.compare(0, Folder.size(), Folder) == 0 && Path.size() > Folder.size() &&
                             (Folder == "/" || Path[Folder.size()] == '/')));
}

// The file the descriptor has open, as the kernel names it.
std::string OpenedPath(int Fd) {
  char Target[PATH_MAX];
  const ssize_t N = ::readlink(("/proc/self/fd/" + std::to_string(Fd)).c_str(), Target, sizeof Target - 1);
  return N > 0 ? std::string(Target, static_cast<std::size_t>(N)) : std::string();
}

// Why the log may not be used: the run changes the files of the prefix
// folder (its hives, its journal and lock, the record in a destination on
// drive_c), and a log line in one of them would damage it.
std::string InsidePrefix(const std::string& LogReal, const std::string& Given, const std::string& PrefixReal) {
  if (!Within(LogReal, PrefixReal)) return {};
  return "lies in the Wine prefix folder " + PrefixReal + (LogReal == Absolute(Given) ? "" : " (as " + LogReal + ")") +
         ", whose files the run changes";
}

}  // namespace

bool TakeLogOption(int& argc, char** argv, std::string& Path, std::string& Error) {
  Path.clear();
  bool Given = false;
  int Kept = 1;
  for (int I = 1; I < argc; ++I) {
    const char* Arg = argv[I];
    std::string Value;
    if (std::strcmp(Arg, "--log") == 0) {
      if (I + 1 >= argc) {
        Error = "--log needs the file to write the log to";
        return false;
      }
      Value = argv[++I];
    } else if (std::strncmp(Arg, "--log=", 6) == 0) {
      Value = Arg + 6;
    } else {
      argv[Kept++] = argv[I];
      continue;
    }
    if (Value.empty()) {
      Error = "--log needs the file to write the log to";
      return false;
    }
    if (Given) {
      Error = "--log is given twice";
      return false;
    }
    Given = true;
    Path = Value;
  }
  argv[Kept] = nullptr;
  argc = Kept;
  return true;
}

void OpenRunLog(const std::string& HostPath, const std::string& PrefixFolder) {
  CloseRunLog();
  const std::string PrefixReal = PrefixFolder.empty() ? std::string() : plat::RealPath(PrefixFolder);
  // Checked before it is opened, so that no file is made in the prefix.
  if (const std::string Why = InsidePrefix(plat::RealPathOfAnyPath(Absolute(HostPath)), HostPath, PrefixReal);
      !Why.empty())
    return WarnText("the log " + HostPath, Why);
  // Appending, so that the runs of one support case share a file; not
  // inherited by the programs the run starts; never waiting (a FIFO without
  // a reader is refused at once, and a full one never holds the run up). A
  // new file is made only where no link stands.
  constexpr int kFlags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  plat::TUniqueFd Fd(::open(HostPath.c_str(), kFlags));
  if (!Fd.Valid() && errno == ENOENT) {
    Fd.Reset(::open(HostPath.c_str(), kFlags | O_CREAT | O_EXCL, 0666));
    if (!Fd.Valid() && errno == EEXIST) return WarnText("the log " + HostPath, "is a link that leads nowhere");
  }
  if (!Fd.Valid()) return Warn("open", HostPath, errno);
  struct stat St {};
  if (::fstat(Fd.Get(), &St) != 0) return Warn("open", HostPath, errno);
  if (const std::string Why = InsidePrefix(OpenedPath(Fd.Get()), HostPath, PrefixReal); !Why.empty())
    return WarnText("the log " + HostPath, Why);
  // Another name of the same file may be one of the prefix's.
  if (S_ISREG(St.st_mode) && St.st_nlink > 1)
    return WarnText("the log " + HostPath, "has other links, and a file with other names is not written to");
  TRunLog& L = Log();
  L.Fd = std::move(Fd);
  L.Path = HostPath;
  L.LinesDropped = false;
}

void CloseRunLog() {
  TRunLog& L = Log();
  if (!L.Fd.Valid()) return;
  if (const int Error = L.Fd.Close()) Warn("write", L.Path, Error);
}

void LogLine(const std::string& Text) {
  TRunLog& L = Log();
  if (!L.Fd.Valid()) return;
  // A text of several lines gets a time stamp on each, so that every line
  // of the log starts with one.
  const std::string Stamp = TimeStamp();
  std::vector<std::string_view> Parts = plat::SplitLines(Text);
  if (Parts.empty()) Parts.emplace_back();  // an empty text is an empty line
  std::string Lines;
  for (const std::string_view Part : Parts) Lines += Stamp + " " + std::string(Part) + "\n";
  std::size_t Done = 0;
  while (Done < Lines.size()) {
    const ssize_t N = ::write(L.Fd.Get(), Lines.data() + Done, Lines.size() - Done);
    if (N > 0) {
      Done += static_cast<std::size_t>(N);
    } else if (N < 0 && errno == EINTR) {
      continue;
    } else if (N < 0 && errno == EAGAIN) {
      // A pipe or FIFO whose reader is behind: the run does not wait for it.
      if (!L.LinesDropped) {
        std::fflush(stdout);
        std::fprintf(stderr,
                     "setup: warning: the log %s cannot take a line at once; lines that cannot be written at once "
                     "are left out of it\n",
                     L.Path.c_str());
        std::fflush(stderr);
      }
      L.LinesDropped = true;
      return;
    } else {
      const int Error = N < 0 ? errno : EIO;
      L.Fd.Reset();
      Warn("write", L.Path, Error);
      return;
    }
  }
}

std::string WithDetail(const std::string& Text, const std::string& Detail) {
  return Detail.empty() ? Text : Text + " [" + Detail + "]";
}

int LogResult(int ExitCode, const std::string& Meaning) {
  LogLine("result: exit status " + std::to_string(ExitCode) + " (" + Meaning + ")");
  return ExitCode;
}

}  // namespace install
