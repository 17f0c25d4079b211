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
class Random {
 public:
  explicit Random(std::uint64_t Seed) : FState(Seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (FState += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A value in [0, Bound).
  std::uint32_t Below(std::uint32_t Bound) { return static_cast<std::uint32_t>((Next() >> 32) * Bound >> 32); }
  double Unit() { return static_cast<double>(Next() >> 11) / 9007199254740992.0; }

 private:
  std::uint64_t FState;
};

constexpr std::uint32_t kMinFileSize = 4u << 10;
constexpr std::uint32_t kMaxFileSize = 4u << 20;

// A vocabulary of made-up words, frequent ones first, as in real prose.
const std::vector<std::string>& Vocabulary() {
  static const std::vector<std::string> words = [] {
    static const char* const syllables[] = {"qu", "il", "let", "ver", "in", "ka", "to", "re", "an", "de",
                                            "so", "mi", "pro", "cess", "ta", "ble", "on", "er", "al", "ex",
                                            "ten", "sion", "or", "co", "un", "it", "fi", "le", "da", "ma"};
    constexpr std::uint32_t count = sizeof syllables / sizeof syllables[0];
    std::vector<std::string> list;
    Random r(0x51ull);
    for (int i = 0; i < 400; ++i) {
      std::string w;
      const std::uint32_t parts = 1 + r.Below(i < 50 ? 2 : 4);
      for (std::uint32_t p = 0; p < parts; ++p) w += syllables[r.Below(count)];
      list.push_back(w);
    }
    return list;
  }();
  return words;
}

void MakeText(Random& R, std::vector<std::uint8_t>& Out, std::size_t Size) {
  const auto& words = Vocabulary();
  const auto wordCount = static_cast<std::uint32_t>(words.size());
  std::size_t column = 0;
  int indent = 0;
  while (Out.size() < Size) {
    // Zipf-like choice: squaring a uniform value favours the first words.
    const double u = R.Unit();
    const std::string& w = words[static_cast<std::uint32_t>(u * u * wordCount) % wordCount];
    if (column == 0)
      for (int i = 0; i < indent; ++i) Out.push_back(' ');
    Out.insert(Out.end(), w.begin(), w.end());
    column += w.size() + 1;
    const std::uint32_t p = R.Below(100);
    if (p < 6) {
      Out.push_back(';');
    } else if (p < 9) {
      Out.push_back(',');
    }
    if (column > 60 || p >= 97) {
      Out.push_back('\r');
      Out.push_back('\n');
      column = 0;
      indent = static_cast<int>(R.Below(4)) * 2;
    } else {
      Out.push_back(' ');
    }
  }
  Out.resize(Size);
}

void MakeBinary(Random& R, std::vector<std::uint8_t>& Out, std::size_t Size) {
  // 16-byte records: a growing id, a small tag, a few small counts with a
  // skewed spread, a value whose high bytes rarely change, and padding.
  std::uint32_t id = R.Below(1000);
  while (Out.size() < Size) {
    id += 1 + R.Below(3);
    const std::uint32_t value = 0x40000000u + R.Below(1u << 18);
    const std::uint8_t record[16] = {static_cast<std::uint8_t>(id),
                                     static_cast<std::uint8_t>(id >> 8),
                                     static_cast<std::uint8_t>(id >> 16),
                                     static_cast<std::uint8_t>(R.Below(8)),
                                     static_cast<std::uint8_t>(R.Below(4) * R.Below(64)),
                                     static_cast<std::uint8_t>(R.Below(3) == 0 ? R.Below(256) : 0),
                                     static_cast<std::uint8_t>(R.Below(16)),
                                     0,
                                     static_cast<std::uint8_t>(value),
                                     static_cast<std::uint8_t>(value >> 8),
                                     static_cast<std::uint8_t>(value >> 16),
                                     static_cast<std::uint8_t>(value >> 24),
                                     static_cast<std::uint8_t>(R.Below(2) ? 0xFF : 0),
                                     0,
                                     0,
                                     0};
    Out.insert(Out.end(), record, record + sizeof record);
  }
  Out.resize(Size);
}

void MakeCompressed(Random& R, std::vector<std::uint8_t>& Out, std::size_t Size) {
  while (Out.size() < Size) {
    const std::uint64_t v = R.Next();
    for (int i = 0; i < 8; ++i) Out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  Out.resize(Size);
}

}  // namespace

const char* ContentKindName(ContentKind Kind) {
  switch (Kind) {
    case ContentKind::Text:
      return "text";
    case ContentKind::Binary:
      return "binary";
    case ContentKind::Compressed:
      return "compressed";
  }
  return "?";
}

std::vector<SampleFile> PlanSampleFiles(std::uint64_t TotalBytes) {
  static const char* const extensions[] = {"TXT", "BIN", "DAT"};
  static const char prefixes[] = {'T', 'B', 'C'};
  std::vector<SampleFile> files;
  Random r(0xB0E5ull);
  const double logMin = std::log(static_cast<double>(kMinFileSize));
  const double logMax = std::log(static_cast<double>(kMaxFileSize));
  std::uint64_t planned = 0;
  while (planned < TotalBytes) {
    const auto index = static_cast<std::uint32_t>(files.size());
    // Entry names are DOS names: one letter, four digits.
    if (index >= 9999) throw std::runtime_error("the sample payload needs more than 9999 files");
    SampleFile f;
    f.Kind = static_cast<ContentKind>(index % 3);
    const auto size = static_cast<std::uint64_t>(std::exp(logMin + r.Unit() * (logMax - logMin)));
    f.Size = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, TotalBytes - planned));
    f.Seed = r.Next();
    char name[32];
    std::snprintf(name, sizeof name, "%c%04u.%s", prefixes[index % 3], index + 1, extensions[index % 3]);
    f.Name = name;
    planned += f.Size;
    files.push_back(f);
  }
  return files;
}

void MakeSampleContent(const SampleFile& File, std::vector<std::uint8_t>& Out) {
  Out.clear();
  Out.reserve(File.Size + 16);
  Random r(File.Seed);
  switch (File.Kind) {
    case ContentKind::Text:
      MakeText(r, Out, File.Size);
      break;
    case ContentKind::Binary:
      MakeBinary(r, Out, File.Size);
      break;
    case ContentKind::Compressed:
      MakeCompressed(r, Out, File.Size);
      break;
  }
}

}  // namespace bench
