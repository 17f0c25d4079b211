#pragma once
// Deterministic sample files for the extraction benchmark: the same size and
// seed always give the same bytes, so runs on different machines and builds
// measure the same work.
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// The three kinds of content an installer's payload is made of.
enum class TContentKind : std::uint8_t {
  Text,        // source, documentation: words and lines, compresses about 3:1
  Binary,      // compiled units and tables: records of small numbers, about 2:1
  Compressed,  // images, nested archives: uniform bytes, does not compress
};

const char* ContentKindName(TContentKind Kind);

struct TSampleFile {
  std::string FName;  // flat 8.3 name, e.g. "T0001.TXT"
  TContentKind FKind = TContentKind::Text;
  std::uint32_t FSize = 0;
  std::uint64_t FSeed = 0;
};

// The files of a sample payload of about TotalBytes: kinds in turn, sizes
// spread evenly on a log scale between 4 KiB and 4 MiB, the last one cut to
// make the total exact.
std::vector<TSampleFile> PlanSampleFiles(std::uint64_t TotalBytes);

// Fills Out with File.Size bytes of File's content.
void MakeSampleContent(const TSampleFile& File, std::vector<std::uint8_t>& Out);

}  // namespace bench
