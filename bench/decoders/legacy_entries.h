#pragma once
// Entries of the legacy methods and of the traditional encryption for the
// decoder benchmark, written with the tests' builders from deterministic
// sample text.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bench {

struct TLegacyEntry {
  std::string FLabel;
  std::uint8_t FMethod = 0;      // the archive format's method byte
  std::uint8_t FDictionary = 0;  // implode: 2 = 8 KB
  std::uint8_t FTrees = 0;       // implode: 3 with a literal tree
  std::optional<std::string> FPassword;
  std::vector<std::uint8_t> FData;   // compressed (and encrypted) bytes
  std::vector<std::uint8_t> FPlain;  // what they decode to
  std::uint32_t FRepeat = 1;         // times the entry is decoded (and stored in the archive)
};

// Shrunk, reduced (factor 4), imploded (8 KB, three trees) and an encrypted
// stored entry, each decoding to about Size bytes of sample text. The shrunk
// one is a small entry repeated: the writer here never clears its code
// table, so an entry stays below the size that would fill it.
std::vector<TLegacyEntry> MakeLegacyEntries(std::uint32_t Size);

// A single-disk archive of the entries (each Repeat times), for Info-ZIP unzip -t.
std::vector<std::uint8_t> LegacyArchive(const std::vector<TLegacyEntry>& Entries);

}  // namespace bench
