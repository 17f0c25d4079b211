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

constexpr double kMiB = 1024.0 * 1024.0;

using Clock = std::chrono::steady_clock;
double Seconds(Clock::duration D) { return std::chrono::duration<double>(D).count(); }

// A read-only stream over bytes held elsewhere.
class ViewStream : public plat::TStream {
 public:
  ViewStream(const std::uint8_t* Data, std::size_t Size) : FData(Data), FSize(Size) {}
  std::size_t Read(void* Buffer, std::size_t Count) override {
    const std::size_t n = std::min(Count, FSize - FPos);
    std::memcpy(Buffer, FData + FPos, n);
    FPos += n;
    return n;
  }
  std::size_t Write(const void*, std::size_t) override { return 0; }
  std::int64_t Seek(std::int64_t Offset, plat::SeekOrigin Origin) override {
    const std::int64_t base = Origin == plat::soBeginning ? 0 : Origin == plat::soCurrent ? static_cast<std::int64_t>(FPos)
                                                                                           : static_cast<std::int64_t>(FSize);
    FPos = static_cast<std::size_t>(std::clamp<std::int64_t>(base + Offset, 0, static_cast<std::int64_t>(FSize)));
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
class DropStream : public plat::TMemoryStream {
 public:
  std::size_t Write(const void*, std::size_t Count) override { return Count; }
};

struct Entry {
  std::string Name;
  const std::uint8_t* Data = nullptr;
  std::uint32_t Packed = 0;
  std::uint32_t Size = 0;
  std::uint32_t Crc = 0;
};

std::uint16_t Get16(const std::uint8_t* P) { return static_cast<std::uint16_t>(P[0] | P[1] << 8); }
std::uint32_t Get32(const std::uint8_t* P) { return Get16(P) | static_cast<std::uint32_t>(Get16(P + 2)) << 16; }

std::vector<std::uint8_t> ReadFile(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot open " + Path);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// The deflated, unencrypted entries of a single-disk archive.
std::vector<Entry> DeflatedEntries(const std::vector<std::uint8_t>& A) {
  if (A.size() < 22) throw std::runtime_error("not an archive");
  std::size_t end = A.size() - 22;
  while (Get32(&A[end]) != 0x06054B50u) {
    if (end == 0 || A.size() - end > 22 + 65535) throw std::runtime_error("no end of central directory record");
    --end;
  }
  std::size_t at = Get32(&A[end + 16]);
  const unsigned count = Get16(&A[end + 10]);
  std::vector<Entry> out;
  for (unsigned i = 0; i < count; ++i) {
    if (at + 46 > A.size() || Get32(&A[at]) != 0x02014B50u) throw std::runtime_error("bad central directory");
    const std::uint8_t* c = &A[at];
    const unsigned nameLen = Get16(c + 28), extraLen = Get16(c + 30), commentLen = Get16(c + 32);
    Entry e;
    e.Name.assign(reinterpret_cast<const char*>(c + 46), nameLen);
    e.Crc = Get32(c + 16);
    e.Packed = Get32(c + 20);
    e.Size = Get32(c + 24);
    const std::size_t local = Get32(c + 42);
    if (Get16(c + 10) == 8 && (Get16(c + 8) & 1) == 0 && local + 30 <= A.size()) {
      const std::size_t data = local + 30 + Get16(&A[local + 26]) + Get16(&A[local + 28]);
      if (data + e.Packed > A.size()) throw std::runtime_error("entry past the end: " + e.Name);
      e.Data = &A[data];
      out.push_back(e);
    }
    at += 46 + nameLen + extraLen + commentLen;
  }
  return out;
}

template <typename F>
double Best(int Runs, F&& Work) {
  double best = std::numeric_limits<double>::infinity();
  for (int r = 0; r < Runs; ++r) {
    const auto start = Clock::now();
    Work();
    best = std::min(best, Seconds(Clock::now() - start));
  }
  return best;
}

// One entry through the engine's decompression context, output dropped.
std::uint32_t EngineDecode(const std::uint8_t* Data, std::size_t Packed, std::uint32_t Size, std::uint8_t Method,
                           std::uint8_t Dictionary, std::uint8_t Trees, const std::string* Password,
                           std::uint32_t CheckValue, plat::TMemoryStream& Out) {
  ar::TArCurrentPart part(std::make_unique<ViewStream>(Data, Packed));
  std::unique_ptr<ar::TArZDecoder> decoder;
  if (Password != nullptr) decoder = std::make_unique<ar::TArZDecoder>(*Password, part, CheckValue);
  ar::TArUnzipHelper helper(part, decoder.get(), &Out);
  helper.FMethod = Method;
  helper.FDictionaryCode = Dictionary;
  helper.FTreeCount = Trees;
  helper.FCompressedSize = static_cast<std::int32_t>(Packed);
  helper.FUncompressedSize = static_cast<std::int32_t>(Size);
  return helper.Execute();
}

void Row(const char* What, double OutMiB, double Engine, const char* PeerName, double Peer) {
  std::printf("%-28s %9.1f %12.1f %14.1f %9.2f   (%s)\n", What, OutMiB, OutMiB / Engine, OutMiB / Peer, Peer / Engine,
              PeerName);
}

int InflateAndCrc(const std::string& Path, int Runs) {
  const std::vector<std::uint8_t> archive = ReadFile(Path);
  const std::vector<Entry> entries = DeflatedEntries(archive);
  std::uint64_t total = 0;
  std::uint32_t largest = 1;
  for (const Entry& e : entries) {
    total += e.Size;
    largest = std::max(largest, e.Size);
  }
  int wrong = 0;
  DropStream drop;
  const double engine = Best(Runs, [&] {
    for (const Entry& e : entries) {
      if (EngineDecode(e.Data, e.Packed, e.Size, 8, 0, 0, nullptr, 0, drop) != e.Crc) ++wrong;
    }
  });
  std::vector<std::uint8_t> out(largest);
  std::vector<std::uint8_t> all;
  all.reserve(std::min<std::uint64_t>(total, 512u << 20));
  const double zlib = Best(Runs, [&] {
    for (const Entry& e : entries) {
      z_stream z{};
      if (inflateInit2(&z, -15) != Z_OK) throw std::runtime_error("inflateInit2 failed");
      z.next_in = const_cast<Bytef*>(e.Data);
      z.avail_in = e.Packed;
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      const int rc = inflate(&z, Z_FINISH);
      inflateEnd(&z);
      if (rc != Z_STREAM_END || crc32(0, out.data(), e.Size) != e.Crc) ++wrong;
      if (all.size() + e.Size <= all.capacity()) all.insert(all.end(), out.begin(), out.begin() + e.Size);
    }
  });
  const double mib = static_cast<double>(total) / kMiB;
  std::printf("%s: %zu deflated entries, %.1f MB out\n", fs::path(Path).filename().c_str(), entries.size(), mib);
  Row("inflate + CRC-32", mib, engine, "zlib inflate + crc32", zlib);

  const double allMiB = static_cast<double>(all.size()) / kMiB;
  std::uint32_t ours = 0xFFFFFFFFu;
  const double engineCrc = Best(Runs, [&] {
    ours = 0xFFFFFFFFu;
    ar::ArCrc32UpdateLong(ours, all.data(), all.size());
  });
  uLong theirs = 0;
  const double zlibCrc = Best(Runs, [&] { theirs = crc32(0, all.data(), static_cast<uInt>(all.size())); });
  if (~ours != theirs) ++wrong;
  Row("CRC-32", allMiB, engineCrc, "zlib crc32", zlibCrc);
  if (wrong != 0) std::printf("FAILED: %d wrong results\n", wrong);
  return wrong;
}

// Wall time of Info-ZIP unzip -t on the archive (best of Runs).
double UnzipTest(const std::string& Archive, int Runs) {
  return Best(Runs, [&] {
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
      std::freopen("/dev/null", "w", stdout);
      execlp("unzip", "unzip", "-tqq", "-P", "bench", Archive.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("unzip -t failed on " + Archive);
  });
}

int Legacy(std::uint32_t Size, int Runs, const std::string& Only) {
  std::vector<bench::LegacyEntry> entries = bench::MakeLegacyEntries(Size);
  std::erase_if(entries, [&](const bench::LegacyEntry& e) { return e.Label.find(Only) == std::string::npos; });
  const fs::path folder = fs::temp_directory_path();
  int wrong = 0;
  std::printf("legacy entries of %.1f MB of sample text each (unzip -t: one archive per entry)\n",
              static_cast<double>(Size) / kMiB);
  for (const bench::LegacyEntry& e : entries) {
    const std::uint32_t crc = testsupport::Crc32(e.Plain);
    DropStream out;
    const double engine = Best(Runs, [&] {
      const std::string* password = e.Password ? &*e.Password : nullptr;
      for (std::uint32_t k = 0; k < e.Repeat; ++k) {
        if (EngineDecode(e.Data.data(), e.Data.size(), static_cast<std::uint32_t>(e.Plain.size()), e.Method,
                         e.Dictionary, e.Trees, password, crc, out) != crc) {
          ++wrong;
        }
      }
    });
    const fs::path zip = folder / ("bench-decoders-" + std::to_string(getpid()) + ".zip");
    {
      const std::vector<std::uint8_t> bytes = bench::LegacyArchive({e});
      std::ofstream f(zip, std::ios::binary);
      f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    double unzip = std::numeric_limits<double>::infinity();
    try {
      unzip = UnzipTest(zip.string(), Runs);
    } catch (const std::exception& x) {
      std::printf("%s\n", x.what());
    }
    fs::remove(zip);
    Row(e.Label.c_str(), static_cast<double>(e.Plain.size()) * e.Repeat / kMiB, engine,
        std::isinf(unzip) ? "unzip -t cannot" : "unzip -t", unzip);
  }
  if (wrong != 0) std::printf("FAILED: %d wrong results\n", wrong);
  return wrong;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  std::uint32_t legacyMiB = 8;
  std::vector<std::string> archives;
  std::string only;
  bool help = false, version = false;
  // A number from 1 to 1000, for Option.
  const auto number = [](const char* option, const std::string& text) {
    const long v = std::strtol(text.c_str(), nullptr, 10);
    if (v < 1 || v > 1000) throw plat::EUsage(std::string(option) + " wants a number from 1 to 1000");
    return v;
  };
  plat::TCommandLine line;
  line.Final({"--help", "-h"}, [&] { help = true; })
      .Final({"--version"}, [&] { version = true; })
      .Value({"--only"}, [&](const std::string& v) { only = v; })
      .Value({"--runs"}, [&](const std::string& v) { runs = static_cast<int>(number("--runs", v)); })
      .Value({"--legacy-mb"}, [&](const std::string& v) { legacyMiB = static_cast<std::uint32_t>(number("--legacy-mb", v)); })
      .Operands([&](const std::string& a) { archives.push_back(a); });
  try {
    line.Parse(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
  } catch (const plat::EUsage& problem) {
    plat::ReportUsageError("bench-decoders", problem.Message());
    return 2;
  }
  if (version) {
    std::cout << "bench-decoders " << QUILLET_VERSION << "\n";
    return 0;
  }
  if (help) {
    std::cout << "usage: bench-decoders [--runs N] [--legacy-mb MB] [--only TEXT] [ARCHIVE...]\n"
                 "       bench-decoders --help | --version\n";
    return 0;
  }
  try {
    std::printf("%-28s %9s %12s %14s %9s\n", "decoder", "out MB", "engine MB/s", "reference MB/s", "ratio");
    int wrong = 0;
    for (const std::string& a : archives) wrong += InflateAndCrc(a, runs);
    wrong += Legacy(legacyMiB << 20, runs, only);
    return wrong == 0 ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << "bench-decoders: " << e.what() << "\n";
    return 2;
  }
}
