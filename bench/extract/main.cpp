// bench-extract: how fast the archive engine extracts, and how much memory it
// takes, on a payload made at run time.
//
// It writes deterministic sample files of three kinds (text, binary, already
// compressed) into two archives in a temporary folder, one deflated at level
// 6 and one stored, then times the unzipper component extracting every entry
// to files (best of N runs) and, as the yardstick, zlib inflating (or, for
// stored entries, copying) the same streams in memory with the same CRC-32.
// Every extracted file is checked against the size and CRC-32 it was written
// with; a wrong one makes the exit status 1.
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <zlib.h>

#include "engine/errors.h"
#include "engine/unzipper.h"
#include "platform/codepage.h"
#include "platform/command_line.h"
#include "platform/paths.h"
#include "sample_data.h"
#include "tools/zip-writer/zip_compress.h"
#include "zip_writer.h"

namespace fs = std::filesystem;
using bench::TZipWriter;

namespace {

constexpr const char* kUsage =
    "usage: bench-extract [--size MB] [--runs N] [--keep]  (MB = 2^20 bytes of sample files, default 64, "
    "1..2048; N runs per measurement, best kept, default 3; --keep leaves the temporary folder)\n"
    "       bench-extract --help | --version\n";

constexpr double kMiB = 1024.0 * 1024.0;

volatile std::sig_atomic_t gInterrupted = 0;

extern "C" void OnStopSignal(int) { gInterrupted = 1; }

// Thrown between steps once a stop signal arrived, so that the temporary
// folder is removed on the way out.
struct TInterrupted : std::runtime_error {
  TInterrupted() : std::runtime_error("interrupted") {}
};

void CheckInterrupted() {
  if (gInterrupted) throw TInterrupted();
}

void CatchStopSignals() {
  struct sigaction Action{};
  Action.sa_handler = OnStopSignal;
  sigemptyset(&Action.sa_mask);
  // A second signal ends the program at once.
  Action.sa_flags = SA_RESETHAND;
  for (int Signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(Signal, &Action, nullptr);
}

struct TOptions {
  std::uint32_t FSizeMiB = 64;
  int FRuns = 3;
  bool FKeep = false;
};

bool ParseNumber(const char* Text, long Min, long Max, long& Value) {
  const char* End = Text + std::strlen(Text);
  auto [ptr, ec] = std::from_chars(Text, End, Value);
  return ec == std::errc() && ptr == End && Value >= Min && Value <= Max;
}

// The folder the benchmark works in; it goes with everything in it unless
// the user asked to keep it.
class TWorkFolder {
 public:
  explicit TWorkFolder(bool Keep) : FKeep(Keep) {
    const fs::path Base = fs::absolute(fs::temp_directory_path());
    std::string Pattern = (Base / "bench-extract-XXXXXX").string();
    if (::mkdtemp(Pattern.data()) == nullptr)
      throw std::runtime_error("cannot make a temporary folder in " + Base.string() + ": " + std::strerror(errno));
    FPath = Pattern;
  }
  ~TWorkFolder() {
    if (FKeep) {
      std::cerr << "bench-extract: kept " << FPath << "\n";
      return;
    }
    std::error_code Error;
    fs::remove_all(FPath, Error);
    if (Error) std::cerr << "bench-extract: cannot remove " << FPath << ": " << Error.message() << "\n";
  }
  TWorkFolder(const TWorkFolder&) = delete;
  TWorkFolder& operator=(const TWorkFolder&) = delete;

  std::string Path(const std::string& Name) const { return (fs::path(FPath) / Name).string(); }

 private:
  std::string FPath;
  bool FKeep;
};

double PeakRssMiB() {
  rusage Usage{};
  getrusage(RUSAGE_SELF, &Usage);
  return static_cast<double>(Usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

double CurrentRssMiB() {
  long Pages = 0, Resident = 0;
  std::FILE* F = std::fopen("/proc/self/statm", "r");
  if (F == nullptr) return 0;
  const int Got = std::fscanf(F, "%ld %ld", &Pages, &Resident);
  std::fclose(F);
  return Got == 2 ? static_cast<double>(Resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / kMiB : 0;
}

// Starts a new peak for the next phase: the heap left from the last one goes
// back to the system and Linux restarts the resident high-water mark (which
// getrusage reports) at the current size. False when the kernel refuses.
bool RestartPeakRss() {
  malloc_trim(0);
  std::FILE* F = std::fopen("/proc/self/clear_refs", "w");
  if (F == nullptr) return false;
  const bool Written = std::fputs("5", F) >= 0;
  return std::fclose(F) == 0 && Written;
}

double Seconds(std::chrono::steady_clock::duration D) { return std::chrono::duration<double>(D).count(); }

struct TArchive {
  std::string FLabel;
  std::string FPath;
  TZipWriter::TMethod FMethod;
  std::vector<TZipWriter::TEntry> FEntries;
  std::uint64_t FPackedBytes = 0;
  double FEngineSeconds = 0;
  double FZlibSeconds = 0;
};

// Makes the sample files and writes both archives; returns the bytes per kind.
std::vector<std::uint64_t> MakeArchives(std::uint64_t TotalBytes, TArchive& Deflated, TArchive& Stored) {
  const std::vector<bench::TSampleFile> Files = bench::PlanSampleFiles(TotalBytes);
  TZipWriter DeflatedZip(Deflated.FPath, TZipWriter::TMethod::Deflated, 6);
  TZipWriter StoredZip(Stored.FPath, TZipWriter::TMethod::Stored);
  std::vector<std::uint64_t> PerKind(3, 0);
  std::vector<std::uint8_t> Content;
  for (const bench::TSampleFile& F : Files) {
    CheckInterrupted();
    bench::MakeSampleContent(F, Content);
    const std::uint32_t Crc = ziprec::Crc32(Content);
    DeflatedZip.Add(F.FName, Content, Crc);
    StoredZip.Add(F.FName, Content, Crc);
    PerKind[static_cast<std::size_t>(F.FKind)] += F.FSize;
  }
  DeflatedZip.Finish();
  StoredZip.Finish();
  Deflated.FEntries = DeflatedZip.Entries();
  Deflated.FPackedBytes = DeflatedZip.ArchiveSize();
  Stored.FEntries = StoredZip.Entries();
  Stored.FPackedBytes = StoredZip.ArchiveSize();
  return PerKind;
}

void EmptyFolder(const std::string& Path) {
  std::error_code Error;
  fs::remove_all(Path, Error);
  if (!Error) fs::create_directory(Path, Error);
  if (Error) throw std::runtime_error("cannot empty " + Path + ": " + Error.message());
}

// Checks every extracted file's size and CRC-32; returns how many are wrong
// and says which on stderr.
int VerifyExtracted(const TArchive& A, const std::string& Folder) {
  int Wrong = 0;
  std::vector<std::uint8_t> Buffer(1u << 20);
  for (const TZipWriter::TEntry& E : A.FEntries) {
    CheckInterrupted();
    const std::string Path = (fs::path(Folder) / E.FName).string();
    std::FILE* F = std::fopen(Path.c_str(), "rb");
    if (F == nullptr) {
      std::cerr << "bench-extract: " << A.FLabel << ": " << E.FName << " was not extracted (" << std::strerror(errno)
                << ")\n";
      ++Wrong;
      continue;
    }
    uLong Crc = crc32(0L, Z_NULL, 0);
    std::uint64_t Size = 0;
    std::size_t Got;
    while ((Got = std::fread(Buffer.data(), 1, Buffer.size(), F)) > 0) {
      Crc = crc32(Crc, Buffer.data(), static_cast<uInt>(Got));
      Size += Got;
    }
    const bool ReadError = std::ferror(F) != 0;
    std::fclose(F);
    if (ReadError || Size != E.FSize || Crc != E.FCrc) {
      char Line[160];
      std::snprintf(Line, sizeof Line, "%s size %llu crc %08lx, expected size %u crc %08x%s", E.FName.c_str(),
                    static_cast<unsigned long long>(Size), Crc, E.FSize, E.FCrc, ReadError ? " (read error)" : "");
      std::cerr << "bench-extract: " << A.FLabel << ": extracted " << Line << "\n";
      ++Wrong;
    }
  }
  return Wrong;
}

// Best wall time of the engine opening the archive and extracting every
// entry into an empty folder; the files are checked after each run.
double TimeEngine(const TArchive& A, const std::string& Folder, int Runs, int& Wrong) {
  double Best = std::numeric_limits<double>::infinity();
  const std::string WinArchive = plat::WindowsFormOfHostPath(A.FPath);
  const std::string WinFolder = plat::WindowsFormOfHostPath(Folder);
  for (int Run = 0; Run < Runs; ++Run) {
    EmptyFolder(Folder);
    int Failed = 0;
    ar::TArUnZipper Zip;
    Zip.SetExtractOptions(0);
    Zip.OnProcessItemFailure = [&](ar::TObject*, ar::TArArchiveItem* Item, ar::TArProcessType, ar::TArErrorClass Class,
                                   std::int32_t Code) {
      ++Failed;
      std::cerr << "bench-extract: " << A.FLabel << ": the engine failed on " << plat::AnsiToUtf8(Item->GetStoredName())
                << ": " << ar::ArErrorClassName(Class) << " " << Code << "\n";
    };
    // Stops between entries once a stop signal arrived.
    Zip.OnArchiveProgress = [](ar::TObject*, std::uint8_t, bool& Abort) { Abort = gInterrupted != 0; };

    const auto Start = std::chrono::steady_clock::now();
    Zip.SetBaseDirectory(WinFolder);
    Zip.SetFileName(WinArchive);
    if (Zip.Archive() == nullptr) throw std::runtime_error("the engine did not open " + A.FPath);
    Zip.ExtractByMask("*.*");
    Zip.SetFileName("");
    Best = std::min(Best, Seconds(std::chrono::steady_clock::now() - Start));

    CheckInterrupted();
    const int WrongThisRun = VerifyExtracted(A, Folder);
    // An entry the engine reported as failed is either missing or wrong on disk.
    Wrong += std::max(WrongThisRun, Failed);
  }
  return Best;
}

std::vector<std::uint8_t> ReadWholeFile(const std::string& Path) {
  std::error_code Error;
  const std::uintmax_t Size = fs::file_size(Path, Error);
  if (Error) throw std::runtime_error("cannot read " + Path + ": " + Error.message());
  std::vector<std::uint8_t> Bytes(static_cast<std::size_t>(Size));
  std::FILE* F = std::fopen(Path.c_str(), "rb");
  if (F == nullptr) throw std::runtime_error("cannot open " + Path + ": " + std::strerror(errno));
  const std::size_t Got = std::fread(Bytes.data(), 1, Bytes.size(), F);
  std::fclose(F);
  if (Got != Bytes.size()) throw std::runtime_error("cannot read " + Path + ": short read");
  return Bytes;
}

// Best wall time of zlib decoding every entry of the archive held in memory:
// raw inflate (or a copy, for stored entries) and CRC-32 of the output.
double TimeZlib(const TArchive& A, int Runs, int& Wrong) {
  const std::vector<std::uint8_t> Archive = ReadWholeFile(A.FPath);
  std::uint32_t Largest = 0;
  for (const TZipWriter::TEntry& E : A.FEntries) Largest = std::max(Largest, E.FSize);
  std::vector<std::uint8_t> Out(std::max<std::uint32_t>(Largest, 1));
  double Best = std::numeric_limits<double>::infinity();
  for (int Run = 0; Run < Runs; ++Run) {
    int WrongThisRun = 0;
    const auto Start = std::chrono::steady_clock::now();
    for (const TZipWriter::TEntry& E : A.FEntries) {
      CheckInterrupted();
      if (E.FDataOffset + E.FPackedSize > Archive.size()) throw std::logic_error("entry past the archive's end");
      const std::uint8_t* Packed = Archive.data() + E.FDataOffset;
      std::uint64_t Produced = 0;
      if (A.FMethod == TZipWriter::TMethod::Stored) {
        std::memcpy(Out.data(), Packed, E.FPackedSize);
        Produced = E.FPackedSize;
      } else {
        z_stream Z{};
        if (inflateInit2(&Z, -15) != Z_OK) throw std::runtime_error("zlib: inflateInit2 failed");
        Z.next_in = const_cast<Bytef*>(Packed);
        Z.avail_in = E.FPackedSize;
        Z.next_out = Out.data();
        Z.avail_out = static_cast<uInt>(Out.size());
        const int Rc = inflate(&Z, Z_FINISH);
        Produced = Z.total_out;
        inflateEnd(&Z);
        if (Rc != Z_STREAM_END) Produced = std::numeric_limits<std::uint64_t>::max();
      }
      if (Produced != E.FSize || ziprec::Crc32(Out.data(), E.FSize) != E.FCrc) ++WrongThisRun;
    }
    Best = std::min(Best, Seconds(std::chrono::steady_clock::now() - Start));
    if (WrongThisRun != 0)
      std::cerr << "bench-extract: " << A.FLabel << ": zlib decoded " << WrongThisRun << " entries wrongly\n";
    Wrong += WrongThisRun;
  }
  return Best;
}

int Run(const TOptions& O) {
  TWorkFolder Work(O.FKeep);
  TArchive Deflated{"deflated", Work.Path("deflated.zip"), TZipWriter::TMethod::Deflated, {}, 0, 0, 0};
  TArchive Stored{"stored", Work.Path("stored.zip"), TZipWriter::TMethod::Stored, {}, 0, 0, 0};
  const std::string Folder = Work.Path("out");
  const std::uint64_t Total = static_cast<std::uint64_t>(O.FSizeMiB) << 20;

  const std::vector<std::uint64_t> PerKind = MakeArchives(Total, Deflated, Stored);
  const double RssMade = PeakRssMiB();

  // Each phase gets its own peak where the kernel allows it; the engine goes
  // before the zlib runs, which hold whole archives in memory.
  bool OwnPeaks = RestartPeakRss();
  const double RssBeforeEngine = CurrentRssMiB();
  int EngineWrong = 0;
  for (TArchive* A : {&Deflated, &Stored}) A->FEngineSeconds = TimeEngine(*A, Folder, O.FRuns, EngineWrong);
  const double RssEngine = PeakRssMiB();
  EmptyFolder(Folder);

  OwnPeaks = RestartPeakRss() && OwnPeaks;
  int ZlibWrong = 0;
  for (TArchive* A : {&Deflated, &Stored}) A->FZlibSeconds = TimeZlib(*A, O.FRuns, ZlibWrong);
  const double RssZlib = PeakRssMiB();

  const double OutMiB = static_cast<double>(Total) / kMiB;
  std::printf(
      "bench-extract: %.1f MB of sample files in %zu entries (text %.1f, binary %.1f, compressed %.1f MB), "
      "best of %d run%s\n",
      OutMiB, Deflated.FEntries.size(), static_cast<double>(PerKind[0]) / kMiB, static_cast<double>(PerKind[1]) / kMiB,
      static_cast<double>(PerKind[2]) / kMiB, O.FRuns, O.FRuns == 1 ? "" : "s");
  std::printf("speeds in MB (2^20 bytes) of extracted output per second of wall time\n\n");
  std::printf("%-20s %10s %12s %12s %12s\n", "archive", "size MB", "engine MB/s", "zlib MB/s", "engine/zlib");
  for (const TArchive* A : {&Deflated, &Stored}) {
    const double Engine = OutMiB / A->FEngineSeconds;
    const double Zlib = OutMiB / A->FZlibSeconds;
    std::printf("%-20s %10.1f %12.1f %12.1f %12.2f\n", A == &Deflated ? "deflated, level 6" : "stored",
                static_cast<double>(A->FPackedBytes) / kMiB, Engine, Zlib, Engine / Zlib);
  }
  std::printf("\nengine: open the archive, read its directory, extract every entry to a file (page cache, no sync)\n");
  std::printf("zlib:   raw inflate (stored: copy) and CRC-32 of the same streams, in memory\n");
  std::printf(
      "peak resident memory (getrusage), %s: making the archives %.1f MB, the engine's runs %.1f MB "
      "(%.1f MB resident before them), the zlib runs %.1f MB (an archive held in memory)\n",
      OwnPeaks ? "per phase" : "cumulative, the kernel keeps one peak", RssMade, RssEngine, RssBeforeEngine, RssZlib);

  if (EngineWrong != 0 || ZlibWrong != 0) {
    std::printf("FAILED: %d extracted file%s wrong, %d zlib decodes wrong\n", EngineWrong, EngineWrong == 1 ? "" : "s",
                ZlibWrong);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  TOptions O;
  bool Help = false, Version = false;
  // A whole number from 1 to Max, for Option.
  const auto Number = [](const char* Option, long Max, const std::string& Text) {
    long Value = 0;
    if (!ParseNumber(Text.c_str(), 1, Max, Value))
      throw plat::EUsage(std::string(Option) + " wants a whole number from 1 to " + std::to_string(Max));
    return Value;
  };
  plat::TCommandLine Line;
  Line.Final({"--help", "-h"}, [&] { Help = true; })
      .Final({"--version"}, [&] { Version = true; })
      .Flag({"--keep"}, [&] { O.FKeep = true; })
      .Value({"--size"},
             [&](const std::string& V) { O.FSizeMiB = static_cast<std::uint32_t>(Number("--size", 2048, V)); })
      .Value({"--runs"}, [&](const std::string& V) { O.FRuns = static_cast<int>(Number("--runs", 1000, V)); });
  try {
    Line.Parse(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
  } catch (const plat::EUsage& Problem) {
    plat::ReportUsageError("bench-extract", Problem.Message());
    return 2;
  }
  if (Help) {
    std::cout << kUsage;
    return 0;
  }
  if (Version) {
    std::cout << "bench-extract " << QUILLET_VERSION << "\n";
    return 0;
  }
  CatchStopSignals();
  try {
    return Run(O);
  } catch (const std::exception& E) {
    if (gInterrupted) {
      std::cerr << "bench-extract: interrupted\n";
      return 130;
    }
    const auto* EngineError = dynamic_cast<const ar::EArException*>(&E);
    std::cerr << "bench-extract: " << plat::AnsiToUtf8(E.what());
    if (EngineError != nullptr) std::cerr << " (engine error " << EngineError->ErrorCode << ")";
    std::cerr << "\n";
    return 2;
  }
}
