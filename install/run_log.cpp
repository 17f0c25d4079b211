#include "install/run_log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace install {

namespace {

struct TRunLog {
  std::FILE* File = nullptr;
  std::string Path;
};

TRunLog& Log() {
  static TRunLog L;
  return L;
}

void Warn(const char* What, const std::string& Path, int Error) {
  std::fflush(stdout);
  std::fprintf(stderr, "setup: warning: cannot %s the log %s: %s; the run goes on without it\n", What,
               Path.c_str(), std::strerror(Error));
  std::fflush(stderr);
}

std::string TimeStamp() {
  const std::time_t Now = std::time(nullptr);
  std::tm Local{};
  char Text[32] = "";
  if (::localtime_r(&Now, &Local)) std::strftime(Text, sizeof Text, "%Y-%m-%d %H:%M:%S", &Local);
  return Text;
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

void OpenRunLog(const std::string& HostPath) {
  CloseRunLog();
  // Appending, so that the runs of one support case share a file; not
  // inherited by the programs the run starts.
  std::FILE* File = std::fopen(HostPath.c_str(), "ae");
  if (!File) {
    Warn("open", HostPath, errno);
    return;
  }
  Log().File = File;
  Log().Path = HostPath;
}

void CloseRunLog() {
  TRunLog& L = Log();
  if (!L.File) return;
  if (std::fclose(L.File) != 0) Warn("write", L.Path, errno);
  L.File = nullptr;
}

void LogLine(const std::string& Text) {
  TRunLog& L = Log();
  if (!L.File) return;
  // A text of several lines gets a time stamp on each, so that every line
  // of the log starts with one.
  const std::string Stamp = TimeStamp();
  std::string Lines;
  std::size_t Start = 0;
  do {
    std::size_t End = Text.find('\n', Start);
    if (End == std::string::npos) End = Text.size();
    Lines += Stamp + " " + Text.substr(Start, End - Start) + "\n";
    Start = End + 1;
  } while (Start < Text.size());
  if (std::fputs(Lines.c_str(), L.File) < 0 || std::fflush(L.File) != 0) {
    const int Error = errno;
    std::fclose(L.File);
    L.File = nullptr;
    Warn("write", L.Path, Error);
  }
}

std::string WithDetail(const std::string& Text, const std::string& Detail) {
  return Detail.empty() ? Text : Text + " [" + Detail + "]";
}

void LogResult(int ExitCode, const std::string& Meaning) {
  LogLine("result: exit status " + std::to_string(ExitCode) + " (" + Meaning + ")");
}

}  // namespace install
