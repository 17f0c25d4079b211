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
using bench::ZipWriter;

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
struct Interrupted : std::runtime_error {
  Interrupted() : std::runtime_error("interrupted") {}
};

void CheckInterrupted() {
  if (gInterrupted) throw Interrupted();
}

void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // A second signal ends the program at once.
  action.sa_flags = SA_RESETHAND;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

struct Options {
  std::uint32_t SizeMiB = 64;
  int Runs = 3;
  bool Keep = false;
};

bool ParseNumber(const char* Text, long Min, long Max, long& Value) {
  const char* end = Text + std::strlen(Text);
  auto [ptr, ec] = std::from_chars(Text, end, Value);
  return ec == std::errc() && ptr == end && Value >= Min && Value <= Max;
}

// The folder the benchmark works in; it goes with everything in it unless
// the user asked to keep it.
class WorkFolder {
 public:
  explicit WorkFolder(bool Keep) : FKeep(Keep) {
    const fs::path base = fs::absolute(fs::temp_directory_path());
    std::string pattern = (base / "bench-extract-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("cannot make a temporary folder in " + base.string() + ": " + std::strerror(errno));
    FPath = pattern;
  }
  ~WorkFolder() {
    if (FKeep) {
      std::cerr << "bench-extract: kept " << FPath << "\n";
      return;
    }
    std::error_code error;
    fs::remove_all(FPath, error);
    if (error) std::cerr << "bench-extract: cannot remove " << FPath << ": " << error.message() << "\n";
  }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;

  std::string Path(const std::string& Name) const { return (fs::path(FPath) / Name).string(); }

 private:
  std::string FPath;
  bool FKeep;
};

double PeakRssMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

double CurrentRssMiB() {
  long pages = 0, resident = 0;
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  const int got = std::fscanf(f, "%ld %ld", &pages, &resident);
  std::fclose(f);
  return got == 2 ? static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / kMiB : 0;
}

// Starts a new peak for the next phase: the heap left from the last one goes
// back to the system and Linux restarts the resident high-water mark (which
// getrusage reports) at the current size. False when the kernel refuses.
bool RestartPeakRss() {
  malloc_trim(0);
  std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (f == nullptr) return false;
  const bool written = std::fputs("5", f) >= 0;
  return std::fclose(f) == 0 && written;
}

double Seconds(std::chrono::steady_clock::duration D) { return std::chrono::duration<double>(D).count(); }

struct Archive {
  std::string Label;
  std::string Path;
  ZipWriter::Method Method;
  std::vector<ZipWriter::Entry> Entries;
  std::uint64_t PackedBytes = 0;
  double EngineSeconds = 0;
  double ZlibSeconds = 0;
};

// Makes the sample files and writes both archives; returns the bytes per kind.
std::vector<std::uint64_t> MakeArchives(std::uint64_t TotalBytes, Archive& Deflated, Archive& Stored) {
  const std::vector<bench::SampleFile> files = bench::PlanSampleFiles(TotalBytes);
  ZipWriter deflated(Deflated.Path, ZipWriter::Method::Deflated, 6);
  ZipWriter stored(Stored.Path, ZipWriter::Method::Stored);
  std::vector<std::uint64_t> perKind(3, 0);
  std::vector<std::uint8_t> content;
  for (const bench::SampleFile& f : files) {
    CheckInterrupted();
    bench::MakeSampleContent(f, content);
    const std::uint32_t crc = ziprec::Crc32(content);
    deflated.Add(f.Name, content, crc);
    stored.Add(f.Name, content, crc);
    perKind[static_cast<std::size_t>(f.Kind)] += f.Size;
  }
  deflated.Finish();
  stored.Finish();
  Deflated.Entries = deflated.Entries();
  Deflated.PackedBytes = deflated.ArchiveSize();
  Stored.Entries = stored.Entries();
  Stored.PackedBytes = stored.ArchiveSize();
  return perKind;
}

void EmptyFolder(const std::string& Path) {
  std::error_code error;
  fs::remove_all(Path, error);
  if (!error) fs::create_directory(Path, error);
  if (error) throw std::runtime_error("cannot empty " + Path + ": " + error.message());
}

// Checks every extracted file's size and CRC-32; returns how many are wrong
// and says which on stderr.
int VerifyExtracted(const Archive& A, const std::string& Folder) {
  int wrong = 0;
  std::vector<std::uint8_t> buffer(1u << 20);
  for (const ZipWriter::Entry& e : A.Entries) {
    CheckInterrupted();
    const std::string path = (fs::path(Folder) / e.Name).string();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
      std::cerr << "bench-extract: " << A.Label << ": " << e.Name << " was not extracted (" << std::strerror(errno)
                << ")\n";
      ++wrong;
      continue;
    }
    uLong crc = crc32(0L, Z_NULL, 0);
    std::uint64_t size = 0;
    std::size_t got;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) {
      crc = crc32(crc, buffer.data(), static_cast<uInt>(got));
      size += got;
    }
    const bool readError = std::ferror(f) != 0;
    std::fclose(f);
    if (readError || size != e.Size || crc != e.Crc) {
      char line[160];
      std::snprintf(line, sizeof line, "%s size %llu crc %08lx, expected size %u crc %08x%s", e.Name.c_str(),
                    static_cast<unsigned long long>(size), crc, e.Size, e.Crc, readError ? " (read error)" : "");
      std::cerr << "bench-extract: " << A.Label << ": extracted " << line << "\n";
      ++wrong;
    }
  }
  return wrong;
}

// Best wall time of the engine opening the archive and extracting every
// entry into an empty folder; the files are checked after each run.
double TimeEngine(const Archive& A, const std::string& Folder, int Runs, int& Wrong) {
  double best = std::numeric_limits<double>::infinity();
  const std::string winArchive = plat::WindowsFormOfHostPath(A.Path);
  const std::string winFolder = plat::WindowsFormOfHostPath(Folder);
  for (int run = 0; run < Runs; ++run) {
    EmptyFolder(Folder);
    int failed = 0;
    ar::TArUnZipper zip;
    zip.SetExtractOptions(0);
    zip.OnProcessItemFailure = [&](ar::TObject*, ar::TArArchiveItem* Item, ar::TArProcessType,
                                   ar::TArErrorClass Class, std::int32_t Code) {
      ++failed;
      std::cerr << "bench-extract: " << A.Label << ": the engine failed on " << plat::AnsiToUtf8(Item->GetStoredName())
                << ": " << ar::ArErrorClassName(Class) << " " << Code << "\n";
    };
    // Stops between entries once a stop signal arrived.
    zip.OnArchiveProgress = [](ar::TObject*, std::uint8_t, bool& Abort) { Abort = gInterrupted != 0; };

    const auto start = std::chrono::steady_clock::now();
    zip.SetBaseDirectory(winFolder);
    zip.SetFileName(winArchive);
    if (zip.Archive() == nullptr) throw std::runtime_error("the engine did not open " + A.Path);
    zip.ExtractByMask("*.*");
    zip.SetFileName("");
    best = std::min(best, Seconds(std::chrono::steady_clock::now() - start));

    CheckInterrupted();
    const int wrong = VerifyExtracted(A, Folder);
    // An entry the engine reported as failed is either missing or wrong on disk.
    Wrong += std::max(wrong, failed);
  }
  return best;
}

std::vector<std::uint8_t> ReadWholeFile(const std::string& Path) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(Path, error);
  if (error) throw std::runtime_error("cannot read " + Path + ": " + error.message());
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  std::FILE* f = std::fopen(Path.c_str(), "rb");
  if (f == nullptr) throw std::runtime_error("cannot open " + Path + ": " + std::strerror(errno));
  const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  if (got != bytes.size()) throw std::runtime_error("cannot read " + Path + ": short read");
  return bytes;
}

// Best wall time of zlib decoding every entry of the archive held in memory:
// raw inflate (or a copy, for stored entries) and CRC-32 of the output.
double TimeZlib(const Archive& A, int Runs, int& Wrong) {
  const std::vector<std::uint8_t> archive = ReadWholeFile(A.Path);
  std::uint32_t largest = 0;
  for (const ZipWriter::Entry& e : A.Entries) largest = std::max(largest, e.Size);
  std::vector<std::uint8_t> out(std::max<std::uint32_t>(largest, 1));
  double best = std::numeric_limits<double>::infinity();
  for (int run = 0; run < Runs; ++run) {
    int wrong = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const ZipWriter::Entry& e : A.Entries) {
      CheckInterrupted();
      if (e.DataOffset + e.PackedSize > archive.size()) throw std::logic_error("entry past the archive's end");
      const std::uint8_t* packed = archive.data() + e.DataOffset;
      std::uint64_t produced = 0;
      if (A.Method == ZipWriter::Method::Stored) {
        std::memcpy(out.data(), packed, e.PackedSize);
        produced = e.PackedSize;
      } else {
        z_stream z{};
        if (inflateInit2(&z, -15) != Z_OK) throw std::runtime_error("zlib: inflateInit2 failed");
        z.next_in = const_cast<Bytef*>(packed);
        z.avail_in = e.PackedSize;
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        const int rc = inflate(&z, Z_FINISH);
        produced = z.total_out;
        inflateEnd(&z);
        if (rc != Z_STREAM_END) produced = std::numeric_limits<std::uint64_t>::max();
      }
      if (produced != e.Size || ziprec::Crc32(out.data(), e.Size) != e.Crc) ++wrong;
    }
    best = std::min(best, Seconds(std::chrono::steady_clock::now() - start));
    if (wrong != 0) std::cerr << "bench-extract: " << A.Label << ": zlib decoded " << wrong << " entries wrongly\n";
    Wrong += wrong;
  }
  return best;
}

int Run(const Options& O) {
  WorkFolder work(O.Keep);
  Archive deflated{"deflated", work.Path("deflated.zip"), ZipWriter::Method::Deflated, {}, 0, 0, 0};
  Archive stored{"stored", work.Path("stored.zip"), ZipWriter::Method::Stored, {}, 0, 0, 0};
  const std::string folder = work.Path("out");
  const std::uint64_t total = static_cast<std::uint64_t>(O.SizeMiB) << 20;

  const std::vector<std::uint64_t> perKind = MakeArchives(total, deflated, stored);
  const double rssMade = PeakRssMiB();

  // Each phase gets its own peak where the kernel allows it; the engine goes
  // before the zlib runs, which hold whole archives in memory.
  bool ownPeaks = RestartPeakRss();
  const double rssBeforeEngine = CurrentRssMiB();
  int engineWrong = 0;
  for (Archive* a : {&deflated, &stored}) a->EngineSeconds = TimeEngine(*a, folder, O.Runs, engineWrong);
  const double rssEngine = PeakRssMiB();
  EmptyFolder(folder);

  ownPeaks = RestartPeakRss() && ownPeaks;
  int zlibWrong = 0;
  for (Archive* a : {&deflated, &stored}) a->ZlibSeconds = TimeZlib(*a, O.Runs, zlibWrong);
  const double rssZlib = PeakRssMiB();

  const double outMiB = static_cast<double>(total) / kMiB;
  std::printf("bench-extract: %.1f MB of sample files in %zu entries (text %.1f, binary %.1f, compressed %.1f MB), "
              "best of %d run%s\n",
              outMiB, deflated.Entries.size(), static_cast<double>(perKind[0]) / kMiB,
              static_cast<double>(perKind[1]) / kMiB, static_cast<double>(perKind[2]) / kMiB, O.Runs,
              O.Runs == 1 ? "" : "s");
  std::printf("speeds in MB (2^20 bytes) of extracted output per second of wall time\n\n");
  std::printf("%-20s %10s %12s %12s %12s\n", "archive", "size MB", "engine MB/s", "zlib MB/s", "engine/zlib");
  for (const Archive* a : {&deflated, &stored}) {
    const double engine = outMiB / a->EngineSeconds;
    const double zlib = outMiB / a->ZlibSeconds;
    std::printf("%-20s %10.1f %12.1f %12.1f %12.2f\n",
                a == &deflated ? "deflated, level 6" : "stored", static_cast<double>(a->PackedBytes) / kMiB,
                engine, zlib, engine / zlib);
  }
  std::printf("\nengine: open the archive, read its directory, extract every entry to a file (page cache, no sync)\n");
  std::printf("zlib:   raw inflate (stored: copy) and CRC-32 of the same streams, in memory\n");
  std::printf("peak resident memory (getrusage), %s: making the archives %.1f MB, the engine's runs %.1f MB "
              "(%.1f MB resident before them), the zlib runs %.1f MB (an archive held in memory)\n",
              ownPeaks ? "per phase" : "cumulative, the kernel keeps one peak", rssMade, rssEngine,
              rssBeforeEngine, rssZlib);

  if (engineWrong != 0 || zlibWrong != 0) {
    std::printf("FAILED: %d extracted file%s wrong, %d zlib decodes wrong\n", engineWrong,
                engineWrong == 1 ? "" : "s", zlibWrong);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  bool help = false, version = false;
  // A whole number from 1 to Max, for Option.
  const auto number = [](const char* option, long max, const std::string& text) {
    long value = 0;
    if (!ParseNumber(text.c_str(), 1, max, value))
      throw plat::EUsage(std::string(option) + " wants a whole number from 1 to " + std::to_string(max));
    return value;
  };
  plat::TCommandLine line;
  line.Final({"--help", "-h"}, [&] { help = true; })
      .Final({"--version"}, [&] { version = true; })
      .Flag({"--keep"}, [&] { o.Keep = true; })
      .Value({"--size"}, [&](const std::string& v) { o.SizeMiB = static_cast<std::uint32_t>(number("--size", 2048, v)); })
      .Value({"--runs"}, [&](const std::string& v) { o.Runs = static_cast<int>(number("--runs", 1000, v)); });
  try {
    line.Parse(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
  } catch (const plat::EUsage& problem) {
    plat::ReportUsageError("bench-extract", problem.Message());
    return 2;
  }
  if (help) {
    std::cout << kUsage;
    return 0;
  }
  if (version) {
    std::cout << "bench-extract " << QUILLET_VERSION << "\n";
    return 0;
  }
  CatchStopSignals();
  try {
    return Run(o);
  } catch (const std::exception& e) {
    if (gInterrupted) {
      std::cerr << "bench-extract: interrupted\n";
      return 130;
    }
    const auto* engineError = dynamic_cast<const ar::EArException*>(&e);
    std::cerr << "bench-extract: " << plat::AnsiToUtf8(e.what());
    if (engineError != nullptr) std::cerr << " (engine error " << engineError->ErrorCode << ")";
    std::cerr << "\n";
    return 2;
  }
}
