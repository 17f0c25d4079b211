// bench-decoders: the engine's decoders in memory, in MB (2^20 bytes) of
// output per second.
//
//   Inflate   every deflated entry of the given archives, engine (decoding,
//             CRC-32, output blocks handed to a stream that drops them)
//             against zlib's raw inflate and crc32 into one buffer
//   CRC-32    the engine's against zlib's crc32 over the inflated bytes
//   legacy    unshrink, expand, explode and the decryption on entries the
//             tests' builders make from sample text, looped in memory,
//             against Info-ZIP unzip -t on an archive of the same entries
//
// usage: bench-decoders [--runs N] [--legacy-mb MB] [--only TEXT] [ARCHIVE...]
// --only TEXT keeps the legacy rows whose name holds TEXT (to profile one).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <zlib.h>

#include "engine/extract.h"
#include "engine/utils.h"
#include "engine/zip_crypt.h"
#include "legacy_entries.h"
#include "platform/command_line.h"
#include "platform/streams.h"
#include "support/bytes.h"

namespace fs = std::filesystem;

namespace {

// 2^20, so every MB figure printed is a mebibyte.
constexpr double kMiB = 1024.0 * 1024.0;

using TClock = std::chrono::steady_clock;
double Seconds(TClock::duration D) { return std::chrono::duration<double>(D).count(); }

// A read-only stream over bytes held elsewhere.
class TViewStream : public plat::TStream {
 public:
  TViewStream(const std::uint8_t* Data, std::size_t Size) : FData(Data), FSize(Size) {}
  std::size_t Read(void* Buffer, std::size_t Count) override {
    // Seek clamps FPos to [0, FSize], so this subtraction cannot wrap, and a read at the end
    // returns 0.
    const std::size_t N = std::min(Count, FSize - FPos);
    std::memcpy(Buffer, FData + FPos, N);
    FPos += N;
    return N;
  }
  // The stream is read-only, so a write reports 0 bytes taken.
  std::size_t Write(const void*, std::size_t) override { return 0; }
  std::int64_t Seek(std::int64_t Offset, plat::SeekOrigin Origin) override {
    const std::int64_t Base = Origin == plat::soBeginning ? 0
                              : Origin == plat::soCurrent ? static_cast<std::int64_t>(FPos)
                                                          : static_cast<std::int64_t>(FSize);
    // Out-of-range targets clamp. Seek(-5, soBeginning) lands on 0, and a target past the end
    // lands on FSize.
    FPos = static_cast<std::size_t>(std::clamp<std::int64_t>(Base + Offset, 0, static_cast<std::int64_t>(FSize)));
    return static_cast<std::int64_t>(FPos);
  }
  std::int64_t Size() override { return static_cast<std::int64_t>(FSize); }

 private:
  const std::uint8_t* FData;
  std::size_t FSize;
  std::size_t FPos = 0;
};

// Takes output and drops it; a memory stream, so the context writes to it
// without a buffer of its own in between.
class TDropStream : public plat::TMemoryStream {
 public:
  // Reporting the full Count makes every write look complete to the decoder.
  std::size_t Write(const void*, std::size_t Count) override { return Count; }
};

struct TEntry {
  std::string FName;
  // Points into the archive buffer that DeflatedEntries read, so it is valid only while that
  // vector lives.
  const std::uint8_t* FData = nullptr;
  std::uint32_t FPacked = 0;
  std::uint32_t FSize = 0;
  std::uint32_t FCrc = 0;
};

// Little-endian reads, as the archive format stores its fields.
std::uint16_t Get16(const std::uint8_t* P) { return static_cast<std::uint16_t>(P[0] | P[1] << 8); }
std::uint32_t Get32(const std::uint8_t* P) { return Get16(P) | static_cast<std::uint32_t>(Get16(P + 2)) << 16; }

std::vector<std::uint8_t> ReadFile(const std::string& Path) {
  std::ifstream F(Path, std::ios::binary);
  if (!F) throw std::runtime_error("cannot open " + Path);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(F), {});
}

// The deflated, unencrypted entries of a single-disk archive.
std::vector<TEntry> DeflatedEntries(const std::vector<std::uint8_t>& A) {
  // 22 bytes is the fixed size of the end of central directory record.
  if (A.size() < 22) throw std::runtime_error("not an archive");
  std::size_t End = A.size() - 22;
  // The scan goes backwards from the last place a record fits. It gives up at offset 0 or once the
  // gap exceeds the 65535-byte maximum archive comment.
  while (Get32(&A[End]) != 0x06054B50u) {
    if (End == 0 || A.size() - End > 22 + 65535) throw std::runtime_error("no end of central directory record");
    --End;
  }
  // The central directory's offset is at +16 and the total entry count at +10.
  std::size_t At = Get32(&A[End + 16]);
  const unsigned Count = Get16(&A[End + 10]);
  std::vector<TEntry> Out;
  for (unsigned I = 0; I < Count; ++I) {
    // Each central header has 46 fixed bytes, followed by the name, extra field and comment.
    if (At + 46 > A.size() || Get32(&A[At]) != 0x02014B50u) throw std::runtime_error("bad central directory");
    const std::uint8_t* C = &A[At];
    const unsigned NameLen = Get16(C + 28), ExtraLen = Get16(C + 30), CommentLen = Get16(C + 32);
    TEntry E;
    E.FName.assign(reinterpret_cast<const char*>(C + 46), NameLen);
    E.FCrc = Get32(C + 16);
    E.FPacked = Get32(C + 20);
    E.FSize = Get32(C + 24);
    const std::size_t Local = Get32(C + 42);
    // Only method 8 entries whose flag bit 0 (encryption) is clear are kept. The others are
    // skipped but still stepped over below.
    if (Get16(C + 10) == 8 && (Get16(C + 8) & 1) == 0 && Local + 30 <= A.size()) {
      // The local header's own name and extra lengths are used, because its extra field may differ
      // from the central one.
      const std::size_t Data = Local + 30 + Get16(&A[Local + 26]) + Get16(&A[Local + 28]);
      if (Data + E.FPacked > A.size()) throw std::runtime_error("entry past the end: " + E.FName);
      E.FData = &A[Data];
      Out.push_back(E);
    }
    // The step happens for skipped entries too, so the next central header is found.
    At += 46 + NameLen + ExtraLen + CommentLen;
  }
  return Out;
}

template <typename F>
double Best(int Runs, F&& Work) {
  // Keeps the fastest run. main allows Runs only from 1 to 1000, so the infinity start value is
  // always replaced.
  double Best = std::numeric_limits<double>::infinity();
  for (int R = 0; R < Runs; ++R) {
    const auto Start = TClock::now();
    Work();
    Best = std::min(Best, Seconds(TClock::now() - Start));
  }
  return Best;
}

// One entry through the engine's decompression context, output dropped.
std::uint32_t EngineDecode(const std::uint8_t* Data, std::size_t Packed, std::uint32_t Size, std::uint8_t Method,
                           std::uint8_t Dictionary, std::uint8_t Trees, const std::string* Password,
                           std::uint32_t CheckValue, plat::TMemoryStream& Out) {
  ar::TArCurrentPart Part(std::make_unique<TViewStream>(Data, Packed));
  std::unique_ptr<ar::TArZDecoder> Decoder;
  // A decryption layer exists only when there is a password. CheckValue is what the decoder checks
  // the header against.
  if (Password != nullptr) Decoder = std::make_unique<ar::TArZDecoder>(*Password, Part, CheckValue);
  ar::TArUnzipHelper Helper(Part, Decoder.get(), &Out);
  Helper.FMethod = Method;
  Helper.FDictionaryCode = Dictionary;
  Helper.FTreeCount = Trees;
  Helper.FCompressedSize = static_cast<std::int32_t>(Packed);
  Helper.FUncompressedSize = static_cast<std::int32_t>(Size);
  // Returns the CRC-32 of the decoded output, which callers compare with the expected one.
  return Helper.Execute();
}

// The speeds are OutMiB divided by seconds, and the ratio is engine speed over peer speed. For
// example, 100 MB in 0.5 s against 1 s prints 200.0, 100.0 and 2.00.
void Row(const char* What, double OutMiB, double Engine, const char* PeerName, double Peer) {
  std::printf("%-28s %9.1f %12.1f %14.1f %9.2f   (%s)\n", What, OutMiB, OutMiB / Engine, OutMiB / Peer, Peer / Engine,
              PeerName);
}

int InflateAndCrc(const std::string& Path, int Runs) {
  const std::vector<std::uint8_t> Archive = ReadFile(Path);
  const std::vector<TEntry> Entries = DeflatedEntries(Archive);
  std::uint64_t Total = 0;
  // Starting at 1 keeps the zlib output buffer non-empty when no entry has a size.
  std::uint32_t Largest = 1;
  for (const TEntry& E : Entries) {
    Total += E.FSize;
    Largest = std::max(Largest, E.FSize);
  }
  int Wrong = 0;
  TDropStream Drop;
  const double Engine = Best(Runs, [&] {
    for (const TEntry& E : Entries) {
      // A mismatch is counted in every run, so one bad entry over 3 runs adds 3.
      if (EngineDecode(E.FData, E.FPacked, E.FSize, 8, 0, 0, nullptr, 0, Drop) != E.FCrc) ++Wrong;
    }
  });
  std::vector<std::uint8_t> Out(Largest);
  std::vector<std::uint8_t> All;
  // All gathers inflated output for the CRC-32 row, capped at 512 MiB. That also keeps the later
  // uInt cast in range.
  All.reserve(std::min<std::uint64_t>(Total, 512u << 20));
  const double Zlib = Best(Runs, [&] {
    for (const TEntry& E : Entries) {
      z_stream Z{};
      // A window of -15 means raw deflate data with no zlib header.
      if (inflateInit2(&Z, -15) != Z_OK) throw std::runtime_error("inflateInit2 failed");
      Z.next_in = const_cast<Bytef*>(E.FData);
      Z.avail_in = E.FPacked;
      Z.next_out = Out.data();
      Z.avail_out = static_cast<uInt>(Out.size());
      // A single Z_FINISH call suffices, because Out holds the largest entry whole.
      const int Rc = inflate(&Z, Z_FINISH);
      inflateEnd(&Z);
      if (Rc != Z_STREAM_END || crc32(0, Out.data(), E.FSize) != E.FCrc) ++Wrong;
      // The copy is timed as part of zlib's work. It stops once the reserved capacity is used, so
      // after the first run it mostly adds nothing.
      if (All.size() + E.FSize <= All.capacity()) All.insert(All.end(), Out.begin(), Out.begin() + E.FSize);
    }
  });
  const double Mib = static_cast<double>(Total) / kMiB;
  std::printf("%s: %zu deflated entries, %.1f MB out\n", fs::path(Path).filename().c_str(), Entries.size(), Mib);
  Row("inflate + CRC-32", Mib, Engine, "zlib inflate + crc32", Zlib);

  const double AllMiB = static_cast<double>(All.size()) / kMiB;
  // The engine's CRC starts from all ones and is inverted at the end, while zlib's crc32 does both
  // steps itself. Hence the ~Ours on the comparison line.
  std::uint32_t Ours = 0xFFFFFFFFu;
  const double EngineCrc = Best(Runs, [&] {
    Ours = 0xFFFFFFFFu;
    ar::ArCrc32UpdateLong(Ours, All.data(), All.size());
  });
  uLong Theirs = 0;
  const double ZlibCrc = Best(Runs, [&] { Theirs = crc32(0, All.data(), static_cast<uInt>(All.size())); });
  if (~Ours != Theirs) ++Wrong;
  Row("CRC-32", AllMiB, EngineCrc, "zlib crc32", ZlibCrc);
  if (Wrong != 0) std::printf("FAILED: %d wrong results\n", Wrong);
  return Wrong;
}

// Wall time of Info-ZIP unzip -t on the archive (best of Runs).
double UnzipTest(const std::string& Archive, int Runs) {
  return Best(Runs, [&] {
    // freopen in the child flushes stdout, so any pending output is flushed here first to keep it
    // from being written twice.
    std::fflush(stdout);
    const pid_t Pid = fork();
    if (Pid == 0) {
      std::freopen("/dev/null", "w", stdout);
      // -t tests, -qq silences it, and -P supplies the password the encrypted entry was made with.
      // The time includes fork and exec.
      execlp("unzip", "unzip", "-tqq", "-P", "bench", Archive.c_str(), static_cast<char*>(nullptr));
      // Reached only if exec fails. The parent then sees status 127 and throws.
      _exit(127);
    }
    int Status = 0;
    waitpid(Pid, &Status, 0);
    // Any failure throws, and Legacy reports it instead of a time.
    if (!WIFEXITED(Status) || WEXITSTATUS(Status) != 0) throw std::runtime_error("unzip -t failed on " + Archive);
  });
}

int Legacy(std::uint32_t Size, int Runs, const std::string& Only) {
  std::vector<bench::TLegacyEntry> Entries = bench::MakeLegacyEntries(Size);
  // An empty Only keeps every entry, since find of an empty string returns 0.
  std::erase_if(Entries, [&](const bench::TLegacyEntry& E) { return E.FLabel.find(Only) == std::string::npos; });
  const fs::path Folder = fs::temp_directory_path();
  int Wrong = 0;
  std::printf("legacy entries of %.1f MB of sample text each (unzip -t: one archive per entry)\n",
              static_cast<double>(Size) / kMiB);
  for (const bench::TLegacyEntry& E : Entries) {
    // The plain CRC-32 serves both as the expected result and as the decryption check value.
    const std::uint32_t Crc = testsupport::Crc32(E.FPlain);
    TDropStream Out;
    const double Engine = Best(Runs, [&] {
      const std::string* Password = E.FPassword ? &*E.FPassword : nullptr;
      for (std::uint32_t K = 0; K < E.FRepeat; ++K) {
        if (EngineDecode(E.FData.data(), E.FData.size(), static_cast<std::uint32_t>(E.FPlain.size()), E.FMethod,
                         E.FDictionary, E.FTrees, Password, Crc, Out) != Crc) {
          ++Wrong;
        }
      }
    });
    // The process id keeps concurrent runs from sharing the file.
    const fs::path Zip = Folder / ("bench-decoders-" + std::to_string(getpid()) + ".zip");
    {
      // The archive holds only this entry, with its FRepeat copies, so unzip decodes the same
      // output the engine did.
      const std::vector<std::uint8_t> Bytes = bench::LegacyArchive({E});
      std::ofstream F(Zip, std::ios::binary);
      F.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
    }
    double Unzip = std::numeric_limits<double>::infinity();
    try {
      Unzip = UnzipTest(Zip.string(), Runs);
    } catch (const std::exception& X) {
      std::printf("%s\n", X.what());
    }
    fs::remove(Zip);
    // When unzip fails, its time stays infinite, the reference speed prints 0.0 and the ratio
    // prints inf.
    Row(E.FLabel.c_str(), static_cast<double>(E.FPlain.size()) * E.FRepeat / kMiB, Engine,
        std::isinf(Unzip) ? "unzip -t cannot" : "unzip -t", Unzip);
  }
  if (Wrong != 0) std::printf("FAILED: %d wrong results\n", Wrong);
  return Wrong;
}

}  // namespace

int main(int argc, char** argv) {
  int Runs = 3;
  std::uint32_t LegacyMiB = 8;
  std::vector<std::string> Archives;
  std::string Only;
  bool Help = false, Version = false;
  // A number from 1 to 1000, for Option.
  const auto Number = [](const char* Option, const std::string& Text) {
    // Text that is not a number parses as 0 and is rejected. Trailing characters are ignored, so
    // "5x" gives 5.
    const long V = std::strtol(Text.c_str(), nullptr, 10);
    if (V < 1 || V > 1000) throw plat::EUsage(std::string(Option) + " wants a number from 1 to 1000");
    return V;
  };
  plat::TCommandLine Line;
  Line.Final({"--help", "-h"}, [&] { Help = true; })
      .Final({"--version"}, [&] { Version = true; })
      .Value({"--only"}, [&](const std::string& V) { Only = V; })
      .Value({"--runs"}, [&](const std::string& V) { Runs = static_cast<int>(Number("--runs", V)); })
      .Value({"--legacy-mb"},
             [&](const std::string& V) { LegacyMiB = static_cast<std::uint32_t>(Number("--legacy-mb", V)); })
      .Operands([&](const std::string& A) { Archives.push_back(A); });
  try {
    // Skips the program name. min(argc, 1) keeps this working when argc is 0.
    Line.Parse(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
  } catch (const plat::EUsage& Problem) {
    plat::ReportUsageError("bench-decoders", Problem.Message());
    return 2;
  }
  // Checked before help, so giving both prints only the version.
  if (Version) {
    std::cout << "bench-decoders " << QUILLET_VERSION << "\n";
    return 0;
  }
  if (Help) {
    std::cout << "usage: bench-decoders [--runs N] [--legacy-mb MB] [--only TEXT] [ARCHIVE...]\n"
                 "       bench-decoders --help | --version\n";
    return 0;
  }
  try {
    std::printf("%-28s %9s %12s %14s %9s\n", "decoder", "out MB", "engine MB/s", "reference MB/s", "ratio");
    int Wrong = 0;
    for (const std::string& A : Archives) Wrong += InflateAndCrc(A, Runs);
    // The legacy rows always run after any archives. At most 1000 << 20 bytes, so the value fits
    // in 32 bits.
    Wrong += Legacy(LegacyMiB << 20, Runs, Only);
    // Exit status 1 means some wrong result, 2 means a usage error or an exception.
    return Wrong == 0 ? 0 : 1;
  } catch (const std::exception& E) {
    std::cerr << "bench-decoders: " << E.what() << "\n";
    return 2;
  }
}
