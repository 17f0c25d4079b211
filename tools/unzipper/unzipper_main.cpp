// unzipper: the archive engine on the command line, on host paths.
//   unzipper list|-l ARCHIVE
//   unzipper test|-t ARCHIVE [-P PASSWORD]
//   unzipper extract ARCHIVE [-d FOLDER] [-j] [-o | -n] [-P PASSWORD] [--threads N] [MASK...] [-x NAME...]
// Extraction keeps the habits of unzip tools: the archive's folders are
// restored and made as needed (-j flattens), -d's folder is made when
// missing, an existing file is kept unless -o says otherwise (-n skips it
// silently, without either the entry fails), and no file is written twice in
// one run. Nothing is ever asked. One line per failed entry (its message,
// then the error class and code); exit status 1 when any entry failed, 2 when
// the archive could not be read or the command is wrong, 11 when a mask
// matched no entry. A split set is taken by its last part. Messages name the
// archive and the folder as the user gave them.
// test decodes and checks every entry and writes nothing; extract writes an
// entry over an existing file to a temporary file beside it, renamed over it
// once checked, and a new file under its own name, removed when it fails.
// extract shares the entries among --threads workers (default: one per core),
// each over its own archive object; the failures are said in archive order.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <latch>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "engine/constants.h"
#include "engine/disk_change.h"
#include "engine/errors.h"
#include "engine/string_resource.h"
#include "engine/unzipper.h"
#include "platform/codepage.h"
#include "platform/command_line.h"
#include "platform/dos_time.h"
#include "platform/paths.h"
#include "platform/win_errors.h"
#include "tools/unzipper/extract_plan.h"

#ifndef QUILLET_VERSION
#define QUILLET_VERSION "unknown"
#endif

namespace {

constexpr const char* kUsage =
    "usage: unzipper list ARCHIVE              (or: unzipper -l ARCHIVE)\n"
    "       unzipper test ARCHIVE [-P PASSWORD]  (or: unzipper -t ARCHIVE ...)\n"
    "       unzipper extract ARCHIVE [-d FOLDER] [-j] [-o | -n] [-P PASSWORD]\n"
    "                [--threads N] [MASK...] [-x NAME...]\n"
    "       unzipper --help | --version\n"
    "\n"
    "extract restores the archive's folders below FOLDER (default: the current\n"
    "folder) and makes the folders it needs, FOLDER included.\n"
    "  -d FOLDER          extract into FOLDER\n"
    "  -j, --junk-paths   put every file straight into FOLDER, without its folders\n"
    "  -o                 overwrite existing files\n"
    "  -n                 never overwrite: skip existing files silently\n"
    "  -P PASSWORD        the password of encrypted entries\n"
    "  --threads N        extract with N threads (default: one per core; 1: one\n"
    "                     thread); the entries are shared by their compressed size,\n"
    "                     and the files and messages are those of one thread\n"
    "  MASK               extract only entries matching MASK (default *.*)\n"
    "  -x NAME...         leave out the entries matching any NAME (masks too),\n"
    "                     the names running up to the next option or the end\n"
    "Without -o or -n an entry whose file exists fails and the others go on;\n"
    "nothing is asked. An entry that would write a file another entry wrote in\n"
    "the same run (names differing in case only, or the same name once flattened)\n"
    "fails too.\n"
    "\n"
    "test decodes and checks every entry and writes nothing; extract writes an\n"
    "entry over an existing file beside it first and replaces that file only once\n"
    "the entry is whole; a new file is written under its own name and removed when\n"
    "its entry fails, so a killed unzipper can leave a partly written new file.\n"
    "A split set (NAME.z01, NAME.z02, ... and NAME.zip, as zip -s writes them) is\n"
    "given by its last part, NAME.zip; the other parts are read from beside it;\n"
    "it is extracted with one thread, as are archives whose entries share folders\n"
    "spelt in two letter cases or need a folder where another entry puts a file.\n"
    "Exit status: 0 all went well, 1 an entry failed, 2 the archive could not be\n"
    "read or the command is wrong, 11 a MASK matched no entry (the others were\n"
    "extracted).\n";

// The name the program was started by: the usage and the version say it.
std::string ProgramName = "unzipper";

std::string UsageText() { return plat::UsageNaming(kUsage, "unzipper", ProgramName); }

int Usage(const std::string& Problem) {
  plat::ReportUsageError(ProgramName, Problem);
  return 2;
}

// Host paths are taken literally: the Windows form of "nul.zip" names that
// file, never the null device.
std::string WindowsPath(const std::string& HostPath) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(HostPath, ec);
  return plat::WindowsFormOfHostPath(ec ? HostPath : p.lexically_normal().string());
}

std::string MethodName(std::uint8_t Method) {
  std::string name = Method <= 10 ? ar::ArEngineMessages().MessageText(ar::kArMsgMethodStored + Method) : "Unknown";
  return name + "(" + std::to_string(Method) + ")";
}

std::string DosDateText(std::uint16_t Date, std::uint16_t Time) {
  const plat::DosDateTimeFields F = plat::SplitDosDateTime(Date, Time);
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", F.Year, F.Month, F.Day, F.Hour, F.Minute,
                F.Second);
  return text;
}

// Names and messages are ANSI text inside the engine; the terminal wants UTF-8.
std::string Shown(const std::string& Ansi) { return plat::AnsiToUtf8(Ansi); }

struct Options {
  std::string Command, Archive, Folder = ".", Password;
  bool HasPassword = false, JunkPaths = false, Overwrite = false, NeverOverwrite = false;
  unsigned Threads = 0;  // 0: one per core
  std::vector<std::string> Masks, Exclusions;
};

// Text of the engine with the archive's and the folder's Windows forms (the
// engine's own paths, "\\?\unix\..." outside the drives) put back as the user
// gave them; a path below the folder is shown below it with slashes, up to
// the end of the path (the end of the text, a quote, ": " or " (").
std::string AsGiven(std::string Text, const Options& O) {
  const auto Replace = [&Text](const std::string& From, std::string To, bool Below) {
    if (From.empty()) return;
    for (std::size_t At = Text.find(From); At != std::string::npos; At = Text.find(From, At + To.size())) {
      std::size_t End = At + From.size();
      if (Below && End < Text.size() && Text[End] == '\\') {
        std::size_t PathEnd = Text.size();
        for (const char* Stop : {"\"", "'", ": ", " ("}) PathEnd = std::min(PathEnd, Text.find(Stop, End));
        std::string Rest = Text.substr(End, PathEnd - End);
        std::replace(Rest.begin(), Rest.end(), '\\', '/');
        if (!To.empty() && To.back() == '/') Rest.erase(0, 1);
        Text.replace(At, PathEnd - At, To + Rest);
        To += Rest;
      } else {
        Text.replace(At, From.size(), To);
      }
    }
  };
  Replace(Shown(WindowsPath(O.Archive)), O.Archive, false);
  Replace(Shown(WindowsPath(O.Folder)), O.Folder, true);
  return Text;
}

// Whether the entry is one that -x leaves out.
bool Excluded(const ar::TArArchiveItem& Item, const Options& O) {
  for (const std::string& Name : O.Exclusions)
    if (Item.MatchesFileMask(Name)) return true;
  return false;
}

// The host file behind a Windows path, spelt as on disk where it exists:
// two names that differ in letter case only lead to the same file.
std::string HostFileOf(const std::string& WindowsPath) {
  // The run's paths are host paths: most need no look at the disk.
  if (const std::string literal = plat::LiteralHostPath(WindowsPath); !literal.empty())
    return std::filesystem::path(literal).lexically_normal().string();
  const plat::ResolvedPath resolved = plat::ResolveWindowsPath(WindowsPath);
  return resolved.Error == plat::kErrSuccess ? std::filesystem::path(resolved.Host).lexically_normal().string()
                                             : std::string();
}

// The message of the error being handled (the engine reports a failed entry
// from inside its handler of the error).
std::string CurrentMessage() {
  if (!std::current_exception()) return {};
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return {};
  }
}

// Nobody can be asked for a disk here: a request is refused, and what it
// asked for is kept in Refused to be said once the engine has stopped.
void RefuseDisks(ar::TArUnZipper& Zip, const Options& O, std::string& Refused) {
  Zip.SetOnRequestLastDisk([&Refused](ar::TObject*, bool& Abort) {
    Refused = "its last disk";
    Abort = true;
  });
  Zip.SetOnRequestNthDisk([&Refused, &O](ar::TObject*, std::uint8_t Disk, bool& Abort) {
    Refused = ar::ArIsSplitSet(WindowsPath(O.Archive))
                  ? "its part " + ar::ArSplitPartName(O.Archive, Disk) + ", which is not there"
                  : "its disk " + std::to_string(Disk);
    Abort = true;
  });
}

// Opens the archive in the component and wires the failure report: each
// failed entry is one line given to Say. Returns the number of failed entries
// after running Body.
template <typename Body>
int RunOn(ar::TArUnZipper& Zip, const Options& O, Body&& Run,
          const std::function<void(const std::string&)>& Say = [](const std::string& Line) { std::cout << Line; }) {
  int failures = 0;
  Zip.OnProcessItemFailure = [&](ar::TObject*, ar::TArArchiveItem* Item, ar::TArProcessType, ar::TArErrorClass Class,
                                 std::int32_t Code) {
    ++failures;
    Say("FAILED " + Shown(Item->GetStoredName()) + ": " + AsGiven(Shown(CurrentMessage()), O) + " (" +
        ar::ArErrorClassName(Class) + " " + std::to_string(Code) + ")\n");
  };
  if (O.HasPassword) Zip.SetPassword(O.Password);
  Zip.SetFileName(WindowsPath(O.Archive));
  if (Zip.Archive() == nullptr) throw plat::Exception("Cannot open archive " + O.Archive);
  Run(*Zip.Archive());
  return failures;
}

// One extraction over its own archive object: the component set up for the
// run's options, the files it wrote, and, in a threaded run, its share of the
// jobs and the lines it has to say, kept with their jobs' places in the run.
class Extraction {
 public:
  // A disk that a request asked for is kept in Refused.
  Extraction(const Options& O, std::string& Refused) : FOptions(O) {
    RefuseDisks(FZip, O, Refused);
    FZip.SetExtractOptions(static_cast<ar::TArExtractOptions>(ar::eoCreateDirs |
                                                              (O.JunkPaths ? 0 : ar::eoRestorePath)));
    FZip.SetBaseDirectory(WindowsPath(O.Folder));
    FBase = FZip.BaseDirectory();
    FZip.OnConfirmOverwrite = [this](std::string& Path, bool& Confirm) {
      if (FOptions.Overwrite) return;
      if (FOptions.NeverOverwrite) {
        Confirm = false;
        FSkipped = true;
        return;
      }
      const std::string host = HostFileOf(Path);
      const std::string shown = host.empty() ? Path : plat::Utf8ToAnsi(host);
      throw plat::EInOutError(shown + " exists (-o overwrites it, -n skips it)", plat::kErrFileExists);
    };
  }

  // Opens the archive and runs Extract on it (see RunOn); returns the number
  // of failed entries.
  template <typename Body>
  int Run(Body&& Extract) {
    return RunOn(
        FZip, FOptions,
        [&](ar::TArZipArchive& A) {
          WireWrites(A);
          Extract(A);
        },
        [this](const std::string& Line) {
          if (Buffered) {
            Said.emplace_back(Current, Line);
          } else {
            std::cout << Line;
          }
        });
  }

  // Extracts the jobs in their order on the open archive A, unless Stop is
  // set meanwhile; an error that escapes an entry is kept in Error, at Current.
  void ExtractJobs(ar::TArZipArchive& A, const std::atomic<bool>& Stop) {
    try {
      // The base folder is checked first, as extraction by mask does.
      A.SetBaseDirectory(A.BaseDirectory());
      for (const unzipper::Job& job : Jobs) {
        if (Stop) return;
        Current = job.Sequence;
        A.ExtractEntry(job.Entry, "");
      }
    } catch (...) {
      Error = std::current_exception();
    }
  }

  bool Buffered = false;
  std::vector<unzipper::Job> Jobs;
  std::size_t Current = 0;                                // the place of the job under way
  std::vector<std::pair<std::size_t, std::string>> Said;  // (place, line)
  std::exception_ptr Error;

 private:
  // No file is written twice in one run: an entry whose target another
  // entry wrote fails, whatever -o says.
  void WireWrites(ar::TArZipArchive& A) {
    // Each entry writes at most one file: a table half as large again as
    // the archive never fills.
    FWritten.assign(std::bit_ceil(std::size_t{16} + static_cast<std::size_t>(A.Count()) * 3 / 2), {0, nullptr});
    auto inner = A.FExtractHandler;
    A.FExtractHandler = [this, inner](ar::TObject* Sender, ar::TArZipItem* Item, const std::string& Name) {
      const bool folder = !Name.empty() && (Name.back() == '/' || Name.back() == '\\');
      if (folder && FOptions.JunkPaths) return;  // flattened, a folder entry leaves nothing to make
      if (!folder) {
        const std::string host = HostFileOf(TargetOf(Name));
        if (const ar::TArZipItem* first = WriterOf(plat::AnsiUpper(plat::Utf8ToAnsi(host))))
          throw plat::EInOutError("another entry of this archive, " + first->GetStoredName() +
                                      ", was extracted to " + plat::Utf8ToAnsi(host) + " in this run",
                                  plat::kErrFileExists);
      }
      FSkipped = false;
      inner(Sender, Item, Name);
      if (!FSkipped && !folder) Record(std::hash<std::string>{}(UpperHostFileOf(Name)), Item);
    };
  }

  std::string TargetOf(const std::string& Name) const { return unzipper::TargetOf(FBase, Name, FOptions.JunkPaths); }
  // The host file an entry's name leads to, in upper case (names that differ
  // in case only are one file to Windows programs).
  std::string UpperHostFileOf(const std::string& Name) const {
    return plat::AnsiUpper(plat::Utf8ToAnsi(HostFileOf(TargetOf(Name))));
  }
  // The entry that wrote the file Upper names (see UpperHostFileOf) in this
  // extraction, or nullptr.
  const ar::TArZipItem* WriterOf(const std::string& Upper) const {
    const std::size_t hash = std::hash<std::string>{}(Upper), mask = FWritten.size() - 1;
    for (std::size_t i = hash & mask; FWritten[i].second != nullptr; i = (i + 1) & mask)
      if (FWritten[i].first == hash && UpperHostFileOf(FWritten[i].second->GetStoredName()) == Upper)
        return FWritten[i].second;
    return nullptr;
  }
  void Record(std::size_t Hash, const ar::TArZipItem* Item) {
    const std::size_t mask = FWritten.size() - 1;
    std::size_t i = Hash & mask;
    while (FWritten[i].second != nullptr) i = (i + 1) & mask;
    FWritten[i] = {Hash, Item};
  }

  const Options& FOptions;
  ar::TArUnZipper FZip;
  std::string FBase;
  // Every entry that wrote a file in this extraction, with a hash of the
  // file's host path in upper case, in an open-addressed table: the paths
  // themselves, or a node per entry, would take more memory than the
  // archive's directory.
  std::vector<std::pair<std::size_t, const ar::TArZipItem*>> FWritten;
  bool FSkipped = false;
};

// Extracts the shares, one worker each: the first share on this thread over
// First, whose archive A is open, the others on threads of their own, each
// over an archive object it opens before any worker writes a file. What the
// workers say comes out in the run's order; an error that stopped one of
// them is rethrown after what came before it. Returns the number of failed
// entries of the other workers (First counts its own).
int ExtractShares(Extraction& First, ar::TArZipArchive& A, std::vector<std::vector<unzipper::Job>> Shares,
                  const Options& O, std::string& Refused) {
  // The archive asks for no disk (a set is extracted on one thread); a
  // request would still be refused, and said as on one thread.
  std::vector<std::string> refused(Shares.size() - 1);
  std::vector<std::unique_ptr<Extraction>> others;
  for (std::size_t w = 1; w < Shares.size(); ++w) {
    others.push_back(std::make_unique<Extraction>(O, refused[w - 1]));
    others.back()->Jobs = std::move(Shares[w]);
    others.back()->Buffered = true;
  }
  First.Jobs = std::move(Shares[0]);
  First.Buffered = true;

  std::latch opened(static_cast<std::ptrdiff_t>(Shares.size()));
  std::atomic<bool> stop{false};
  std::vector<int> failures(others.size(), 0);
  std::vector<std::thread> threads;
  for (std::size_t w = 0; w < others.size(); ++w) {
    threads.emplace_back([&, w] {
      Extraction& e = *others[w];
      bool waited = false;
      try {
        failures[w] = e.Run([&](ar::TArZipArchive& Own) {
          waited = true;
          opened.arrive_and_wait();
          e.ExtractJobs(Own, stop);
        });
      } catch (...) {
        e.Error = std::current_exception();
      }
      if (!waited) opened.count_down();
      if (e.Error) stop = true;
    });
  }
  opened.arrive_and_wait();
  First.ExtractJobs(A, stop);
  if (First.Error) stop = true;
  for (std::thread& t : threads) t.join();

  // The lines in the run's order, up to the job that stopped a worker.
  std::vector<Extraction*> all{&First};
  for (auto& e : others) all.push_back(e.get());
  std::exception_ptr error;
  std::size_t errorAt = 0;
  std::vector<std::pair<std::size_t, std::string>> said;
  for (Extraction* e : all) {
    said.insert(said.end(), e->Said.begin(), e->Said.end());
    if (e->Error && (!error || e->Current < errorAt)) {
      error = e->Error;
      errorAt = e->Current;
    }
  }
  for (const std::string& r : refused)
    if (Refused.empty()) Refused = r;
  std::stable_sort(said.begin(), said.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [place, line] : said)
    if (!error || place < errorAt) std::cout << line;
  if (error) std::rethrow_exception(error);
  int total = 0;
  for (int f : failures) total += f;
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  ProgramName = plat::ProgramName(argc, argv, "unzipper");
  const std::string first = argc > 1 ? argv[1] : "";
  if (first == "--help" || first == "-h") {
    std::cout << UsageText();
    return 0;
  }
  if (first == "--version") {
    std::cout << ProgramName << " " << QUILLET_VERSION << "\n";
    return 0;
  }
  if (argc < 2) return Usage("no command given");
  if (first.size() > 1 && first[0] == '-' && first != "-l" && first != "-t")
    return Usage("unknown option \"" + first + "\"");
  if (argc < 3) return Usage("no archive given");
  Options o;
  o.Command = argv[1];
  // unzip's spellings of the two commands.
  if (o.Command == "-l") o.Command = "list";
  if (o.Command == "-t") o.Command = "test";
  if (o.Command != "list" && o.Command != "test" && o.Command != "extract")
    return Usage("unknown command \"" + o.Command + "\"");
  plat::TCommandLine line;
  line.Value({"-P"},
             [&](const std::string& v) {
               o.Password = v;
               o.HasPassword = true;
             })
      .Value({"-d"}, [&](const std::string& v) { o.Folder = v; })
      .Value({"--threads"},
             [&](const std::string& n) {
               if (n.empty() || n.size() > 4 || n.find_first_not_of("0123456789") != std::string::npos ||
                   std::stoi(n) < 1)
                 throw plat::EUsage("--threads needs a whole number from 1 to 9999, not " + n);
               o.Threads = static_cast<unsigned>(std::stoi(n));
             })
      .Flag({"-j", "--junk-paths"}, [&] { o.JunkPaths = true; })
      .Flag({"-o"}, [&] { o.Overwrite = true; })
      .Flag({"-n", "--no-overwrite"}, [&] { o.NeverOverwrite = true; })
      // Older spellings of what extraction now does by default.
      .Flag({"--restore-paths", "--create-dirs"}, [] {})
      .List({"-x"}, [&](const std::string& name) { o.Exclusions.push_back(name); })
      .Operands([&](const std::string& a) {
        if (o.Archive.empty())
          o.Archive = a;
        else
          o.Masks.push_back(a);
      });
  try {
    line.Parse(std::vector<std::string>(argv + 2, argv + argc));
  } catch (const plat::EUsage& problem) {
    return Usage(problem.Message());
  }
  if (o.Archive.empty()) return Usage("no archive given");
  if (o.Overwrite && o.NeverOverwrite) return Usage("-o and -n contradict each other");
  if (o.Command != "extract" &&
      (!o.Masks.empty() || !o.Exclusions.empty() || o.JunkPaths || o.Overwrite || o.NeverOverwrite))
    return Usage("masks, -x, -j, -o and -n go with extract only");
  if (o.Command != "extract" && o.Threads != 0) return Usage("--threads goes with extract only");
  if (o.Threads == 0) o.Threads = std::max(1u, std::thread::hardware_concurrency());

  // Nobody can be asked for a disk here: a request is refused, and what it
  // asked for is said once the engine has stopped.
  std::string refusedDisk;
  auto refused = [&]() {
    std::cerr << "unzipper: " << o.Archive << ": the archive is part of a spanned set, and this tool cannot ask for "
              << refusedDisk << "\n";
    return 2;
  };
  try {
    ar::TArUnZipper zip;
    RefuseDisks(zip, o, refusedDisk);
    if (o.Command == "list") {
      RunOn(zip, o, [](ar::TArZipArchive& A) {
        for (int i = 0; i < A.Count(); ++i) {
          ar::TArZipItem* item = A.ZipItems(i);
          std::cout << Shown(item->GetStoredName()) << "\t" << item->GetUncompressedSize() << "\t"
                    << item->GetCompressedSize() << "\t" << MethodName(item->MethodByte()) << "\t" << plat::Hex32(item->Crc32()) << "\t"
                    << DosDateText(item->LastModDate(), item->LastModTime())
                    << (item->IsEncrypted() ? "\tencrypted" : "") << "\n";
        }
      });
      return 0;
    }
    if (o.Command == "test") {
      // Every entry decoded and checked; nothing is written anywhere.
      const int failures = RunOn(zip, o, [](ar::TArZipArchive& A) { A.TestByMask("*.*"); });
      std::cout << (failures == 0 ? "OK" : "FAILED") << ": " << zip.Archive()->Count() << " entries, " << failures
                << " failed\n";
      if (!refusedDisk.empty()) return refused();
      return failures == 0 ? 0 : 1;
    }
    if (o.Command == "extract") {
      // The folder to extract into, made when missing; a folder that cannot
      // be made is named, not the archive.
      std::error_code ec;
      if (!std::filesystem::is_directory(o.Folder, ec)) {
        std::filesystem::create_directories(o.Folder, ec);
        if (ec || !std::filesystem::is_directory(o.Folder)) {
          std::cerr << "unzipper: cannot create the folder " << o.Folder << ": "
                    << (ec ? ec.message() : "a file of that name is in the way") << "\n";
          return 2;
        }
      }
      const bool everything = o.Masks.empty();
      if (everything) o.Masks.push_back("*.*");
      Extraction first(o, refusedDisk);
      int others = 0;
      std::vector<std::string> unmatched;
      int failures = first.Run([&](ar::TArZipArchive& A) {
        const auto excluded = [&A, &o](int Entry) { return Excluded(*A.Items(Entry), o); };
        std::vector<std::vector<unzipper::Job>> shares =
            unzipper::PlanExtraction(A, o.Masks, o.JunkPaths, o.Threads, excluded);
        for (const std::string& mask : o.Masks) {
          bool matched = false;
          for (int i = 0; i < A.Count() && !matched; ++i) matched = A.Items(i)->MatchesFileMask(mask) && !excluded(i);
          if (!matched && !everything) unmatched.push_back(mask);
        }
        if (shares.size() < 2) {
          // The base folder is checked first, as extraction by mask does.
          A.SetBaseDirectory(A.BaseDirectory());
          for (const std::vector<unzipper::Job>& share : shares)
            for (const unzipper::Job& job : share) A.ExtractEntry(job.Entry, "");
        } else {
          others = ExtractShares(first, A, std::move(shares), o, refusedDisk);
        }
      });
      failures += others;
      if (!refusedDisk.empty()) return refused();
      for (const std::string& mask : unmatched) std::cerr << "unzipper: no entry matches " << mask << "\n";
      return failures != 0 ? 1 : unmatched.empty() ? 0 : 11;
    }
    return Usage("unknown command " + o.Command);
  } catch (const ar::EArException& e) {
    // A refused disk aborts the loading or closes the archive: the abort, and
    // the next entry's "no archive", are said better by the refusal.
    const bool afterRefusal =
        !refusedDisk.empty() && (e.ErrorCode == ar::kArMsgNoArchive || e.ErrorCode == ar::kArMsgUserAbort);
    if (!afterRefusal)
      std::cerr << "unzipper: " << o.Archive << ": " << AsGiven(Shown(e.what()), o) << " (ecEngine " << e.ErrorCode
                << ")\n";
  } catch (const std::exception& e) {
    std::cerr << "unzipper: " << o.Archive << ": " << AsGiven(Shown(e.what()), o) << "\n";
  }
  if (!refusedDisk.empty()) return refused();
  return 2;
}
