/*
 * Generates the benchmark's sample payload without storing it. PlanSampleFiles draws every file's
 * kind, size, name and seed from one fixed-seed generator, so a plan depends only on TotalBytes.
 * MakeSampleContent later rebuilds one file's bytes from its seed alone, through one of three
 * fillers. Each filler appends until Out reaches Size and then cuts back to exactly Size. The
 * shared Vocabulary is built once and reused by every text file.
 */
#include "sample_data.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

namespace {

// A small, fast generator with a good spread; the benchmark needs
// repeatable bytes, not cryptographic ones.
class TRandom {
 public:
  // The whole output sequence follows from Seed, which is what makes sample content repeatable.
  explicit TRandom(std::uint64_t Seed) : FState(Seed) {}
  // Each call advances the state by a fixed odd step and mixes it with two xor-shift multiply
  // rounds, so consecutive states give unrelated outputs.
  std::uint64_t Next() {
    std::uint64_t Z = (FState += 0x9E3779B97F4A7C15ull);
    Z = (Z ^ (Z >> 30)) * 0xBF58476D1CE4E5B9ull;
    Z = (Z ^ (Z >> 27)) * 0x94D049BB133111EBull;
    return Z ^ (Z >> 31);
  }
  // A value in [0, Bound).
  std::uint32_t Below(std::uint32_t Bound) { return static_cast<std::uint32_t>((Next() >> 32) * Bound >> 32); }
  // Next() >> 11 keeps 53 bits, and dividing by 2^53 gives a double in [0, 1) that is never
  // exactly 1.
  double Unit() { return static_cast<double>(Next() >> 11) / 9007199254740992.0; }

 private:
  std::uint64_t FState;
};

// 4 KiB and 4 MiB, the bounds of the log-scale size draw in PlanSampleFiles.
constexpr std::uint32_t kMinFileSize = 4u << 10;
constexpr std::uint32_t kMaxFileSize = 4u << 20;

// A vocabulary of made-up words, frequent ones first, as in real prose.
const std::vector<std::string>& Vocabulary() {
  // Built on first use from its own fixed seed, so every text file draws from the same 400 words.
  static const std::vector<std::string> kWords = [] {
    static const char* const kSyllables[] = {"qu",  "il",   "let", "ver",  "in", "ka",  "to", "re", "an", "de",
                                             "so",  "mi",   "pro", "cess", "ta", "ble", "on", "er", "al", "ex",
                                             "ten", "sion", "or",  "co",   "un", "it",  "fi", "le", "da", "ma"};
    constexpr std::uint32_t kCount = sizeof kSyllables / sizeof kSyllables[0];
    std::vector<std::string> List;
    TRandom R(0x51ull);
    for (int I = 0; I < 400; ++I) {
      std::string W;
      // The first 50 words get one or two syllables and the rest one to four, so the frequently
      // chosen words are also the short ones.
      const std::uint32_t Parts = 1 + R.Below(I < 50 ? 2 : 4);
      for (std::uint32_t P = 0; P < Parts; ++P) W += kSyllables[R.Below(kCount)];
      List.push_back(W);
    }
    return List;
  }();
  return kWords;
}

// Appends to Out, so it relies on the caller having cleared it. Indent spaces are not counted in
// Column, which tracks only words and their following spaces.
void MakeText(TRandom& R, std::vector<std::uint8_t>& Out, std::size_t Size) {
  const auto& Words = Vocabulary();
  const auto WordCount = static_cast<std::uint32_t>(Words.size());
  std::size_t Column = 0;
  int Indent = 0;
  while (Out.size() < Size) {
    // Zipf-like choice: squaring a uniform value favours the first words.
    const double U = R.Unit();
    // U = 0.5 gives 0.25 * 400 = word 100, so three quarters of draws land in the first quarter of
    // the list.
    const std::string& W = Words[static_cast<std::uint32_t>(U * U * WordCount) % WordCount];
    if (Column == 0)
      for (int I = 0; I < Indent; ++I) Out.push_back(' ');
    Out.insert(Out.end(), W.begin(), W.end());
    Column += W.size() + 1;
    // One draw sets the punctuation and the early break: 0–5 adds ';', 6–8 adds ',', and 97–99
    // ends the line even when it is short.
    const std::uint32_t P = R.Below(100);
    if (P < 6) {
      Out.push_back(';');
    } else if (P < 9) {
      Out.push_back(',');
    }
    if (Column > 60 || P >= 97) {
      Out.push_back('\r');
      Out.push_back('\n');
      Column = 0;
      // The next line is indented by 0, 2, 4 or 6 spaces.
      Indent = static_cast<int>(R.Below(4)) * 2;
    } else {
      Out.push_back(' ');
    }
  }
  // Drops whatever the last word or line end wrote past Size.
  Out.resize(Size);
}

void MakeBinary(TRandom& R, std::vector<std::uint8_t>& Out, std::size_t Size) {
  // 16-byte records: a growing id, a small tag, a few small counts with a
  // skewed spread, a value whose high bytes rarely change, and padding.
  std::uint32_t Id = R.Below(1000);
  // The record below stays below 1000 at the start, then Id grows by 1 to 3 per record. Only its
  // low three bytes are stored, and Value's top byte is always 0x40 because the added part is
  // below 2^18.
  while (Out.size() < Size) {
    Id += 1 + R.Below(3);
    const std::uint32_t Value = 0x40000000u + R.Below(1u << 18);
    const std::uint8_t Record[16] = {static_cast<std::uint8_t>(Id),
                                     static_cast<std::uint8_t>(Id >> 8),
                                     static_cast<std::uint8_t>(Id >> 16),
                                     static_cast<std::uint8_t>(R.Below(8)),
                                     static_cast<std::uint8_t>(R.Below(4) * R.Below(64)),
                                     static_cast<std::uint8_t>(R.Below(3) == 0 ? R.Below(256) : 0),
                                     static_cast<std::uint8_t>(R.Below(16)),
                                     0,
                                     static_cast<std::uint8_t>(Value),
                                     static_cast<std::uint8_t>(Value >> 8),
                                     static_cast<std::uint8_t>(Value >> 16),
                                     static_cast<std::uint8_t>(Value >> 24),
                                     static_cast<std::uint8_t>(R.Below(2) ? 0xFF : 0),
                                     0,
                                     0,
                                     0};
    Out.insert(Out.end(), Record, Record + sizeof Record);
  }
  Out.resize(Size);
}

// Each 64-bit draw is written low byte first. The loop can overshoot by up to 7 bytes, which the
// resize removes.
void MakeCompressed(TRandom& R, std::vector<std::uint8_t>& Out, std::size_t Size) {
  while (Out.size() < Size) {
    const std::uint64_t V = R.Next();
    for (int I = 0; I < 8; ++I) Out.push_back(static_cast<std::uint8_t>(V >> (8 * I)));
  }
  Out.resize(Size);
}

}  // namespace

const char* ContentKindName(TContentKind Kind) {
  switch (Kind) {
    case TContentKind::Text: return "text";
    case TContentKind::Binary: return "binary";
    case TContentKind::Compressed: return "compressed";
  }
  // Reached only for a value outside the three enumerators.
  return "?";
}

// The generator sequence does not depend on TotalBytes, so a larger total keeps the same leading
// files and only the last is cut. A total of 0 gives an empty plan.
std::vector<TSampleFile> PlanSampleFiles(std::uint64_t TotalBytes) {
  static const char* const kExtensions[] = {"TXT", "BIN", "DAT"};
  static const char kPrefixes[] = {'T', 'B', 'C'};
  std::vector<TSampleFile> Files;
  TRandom R(0xB0E5ull);
  const double LogMin = std::log(static_cast<double>(kMinFileSize));
  const double LogMax = std::log(static_cast<double>(kMaxFileSize));
  std::uint64_t Planned = 0;
  while (Planned < TotalBytes) {
    const auto Index = static_cast<std::uint32_t>(Files.size());
    // Entry names are DOS names: one letter, four digits.
    if (Index >= 9999) throw std::runtime_error("the sample payload needs more than 9999 files");
    TSampleFile F;
    F.FKind = static_cast<TContentKind>(Index % 3);
    // Log-uniform between the bounds: U = 0.5 gives exp of the mean of the logs, sqrt(4096 *
    // 4194304) = 131072 bytes.
    const auto Size = static_cast<std::uint64_t>(std::exp(LogMin + R.Unit() * (LogMax - LogMin)));
    F.FSize = static_cast<std::uint32_t>(std::min<std::uint64_t>(Size, TotalBytes - Planned));
    F.FSeed = R.Next();
    char Name[32];
    // Index 0 gives "T0001.TXT", and index 4 gives "B0005.BIN".
    std::snprintf(Name, sizeof Name, "%c%04u.%s", kPrefixes[Index % 3], Index + 1, kExtensions[Index % 3]);
    F.FName = Name;
    Planned += F.FSize;
    Files.push_back(F);
  }
  return Files;
}

void MakeSampleContent(const TSampleFile& File, std::vector<std::uint8_t>& Out) {
  Out.clear();
  // The extra room is a margin for the last record or word written past FSize before the filler's
  // final resize.
  Out.reserve(File.FSize + 16);
  TRandom R(File.FSeed);
  switch (File.FKind) {
    case TContentKind::Text: MakeText(R, Out, File.FSize); break;
    case TContentKind::Binary: MakeBinary(R, Out, File.FSize); break;
    case TContentKind::Compressed: MakeCompressed(R, Out, File.FSize); break;
  }
}

}  // namespace bench
