// make-fuzz-seeds OUT_DIR: writes the seed corpus of every fuzz target into
// OUT_DIR/<target>/, made with the tests' builders and, when they are found
// (QUILLET_ZIP_CORPUS, QUILLET_WINE_HIVES, QUILLET_WINE10_HIVES), from real archives made by other
// tools and real Wine hives. Seeds are made at build or run time and never
// kept in the repository.
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <ios>
#include <iterator>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "demo_prefix.h"
#include "engine/constants.h"
#include "install/extract_payload.h"
#include "install/globalstrings.h"
#include "install/install_run.h"
#include "install/install_view.h"
#include "install/run_journal.h"
#include "install/uninstall_record.h"
#include "install/uninstaller_copy.h"
#include "platform/prefix.h"
#include "support/host_files.h"
#include "support/temp_dir.h"
#include "engine/string_resource.h"
#include "fuzz_input.h"
#include "legacy/legacy_fixtures.h"
#include "support/fixtures.h"
#include "support/wine_prefix.h"
#include "support/zip_builder.h"
#include "tools/zip-writer/zip_compress.h"

namespace {

namespace fs = std::filesystem;
using fuzzing::FuzzInputWriter;
using legacy_test::Token;
using testsupport::Bytes;
using testsupport::ToBytes;

// Seeds larger than this are left out: they slow every run down.
constexpr std::size_t kMaxSeed = 64 * 1024;

// Each instance owns one target's folder, OUT_DIR/Target, and writes seeds into it one file per
// call; the count it reports covers only seeds actually written, not the oversized ones it drops.
class SeedFolder {
 public:
  // create_directories accepts a folder that already exists, so running the tool twice reuses the
  // folder. Because files are opened with trunc, a seed of the same name is overwritten.
  SeedFolder(const fs::path& Out, const std::string& Target) : FDir(Out / Target) { fs::create_directories(FDir); }
  void Add(const std::string& Name, const Bytes& Data) {
    // Oversized seeds are skipped silently: no file, no error, and FCount stays unchanged.
    if (Data.size() > kMaxSeed) return;
    std::ofstream File(FDir / Name, std::ios::binary | std::ios::trunc);
    File.write(reinterpret_cast<const char*>(Data.data()), static_cast<std::streamsize>(Data.size()));
    // A failed open or write throws; main catches it and exits with status 1.
    if (!File) throw std::runtime_error("cannot write the seed " + (FDir / Name).string());
    ++FCount;
  }
  // Text seeds go through ToBytes, so string literals with embedded NULs keep them only when built
  // with an explicit length.
  void Add(const std::string& Name, const std::string& Text) { Add(Name, ToBytes(Text)); }
  int Count() const { return FCount; }

 private:
  fs::path FDir;
  // Number of seeds written by Add, including ones that overwrote an earlier file of the same
  // name.
  int FCount = 0;
};

// Reads the whole file byte for byte; binary mode keeps CR LF pairs and NULs intact.
Bytes ReadFile(const fs::path& Path) {
  std::ifstream In(Path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

// -------------------------------------------------------------- sample data

Bytes SampleText(std::size_t Size) {
  // The fixed engine seed (7) makes the output depend only on Size, so two calls with the same
  // Size give equal bytes. The stored entries below rely on this, passing SampleText(200) as both
  // data and plain text. The last word is cut off so the result is exactly Size bytes long.
  const std::string Words[] = {"archive ", "entry ", "Delphi ", "package ", "\r\n", "folder ", "help ", "Quillet "};
  std::mt19937 Rng(7);
  std::string Out;
  while (Out.size() < Size) Out += Words[Rng() % 8];
  Out.resize(Size);
  return ToBytes(Out);
}

// Seeding with 11 keeps the output reproducible from run to run.
Bytes SampleBinary(std::size_t Size) {
  std::mt19937 Rng(11);
  Bytes Out(Size);
  // In each 97-byte cycle the first 40 bytes are random and the rest follow I / 7. For example, I
  // = 3 takes a random byte, while I = 50 gives 50 / 7 = 7. Positions 40..96 repeat each value
  // seven times, so deflate finds runs next to incompressible noise.
  for (std::size_t I = 0; I < Size; ++I) Out[I] = static_cast<std::uint8_t>(I % 97 < 40 ? Rng() : I / 7);
  return Out;
}

// Builds Literals literal tokens from a seeded engine and adds a Match after every ninth one. With
// 200 literals, I = 8, 17, …, 197 gives 22 matches.
std::vector<Token> SampleTokens(unsigned Seed, int Literals) {
  std::mt19937 Rng(Seed);
  std::vector<Token> Tokens;
  for (int I = 0; I < Literals; ++I) {
    // The literal is one of the 7 bytes of that string literal, picked by Rng() % 7. The
    // terminating NUL is never chosen.
    Tokens.push_back(legacy_test::Lit(static_cast<std::uint8_t>("abc\x90xyz"[Rng() % 7])));
    // The Match arguments fall in 1..40 and 4..33.
    if (I % 9 == 8) Tokens.push_back(legacy_test::Match(static_cast<int>(Rng() % 40) + 1, static_cast<int>(Rng() % 30) + 4));
  }
  return Tokens;
}

// A raw deflate stream of Data (zlib, the test oracle, makes it).
Bytes Deflate(const Bytes& Data, int Level, int Strategy = Z_DEFAULT_STRATEGY) {
  return ziprec::DeflateRaw(Data, Level, 8, Strategy);
}

// --------------------------------------------------------- legacy streams

struct LegacyStream {
  // Used as the seed file name and, under archive seeds, as part of the entry name.
  std::string Name;
  std::uint8_t Method;  // 1 shrink, 2..5 reduce, 6 implode
  bool Dict8K = false, ThreeTrees = false;
  // Data is the encoded stream. Plain is the text it decodes to, and it is left empty for the
  // shrink sample.
  Bytes Data, Plain;
};

// Returns nine streams: one shrink, four reduce and four implode.
std::vector<LegacyStream> LegacyStreams() {
  std::vector<LegacyStream> Out;
  {
    // Shrink: a growing run of codes with a code-size step and a partial clear.
    legacy_test::BitWriter W;
    const std::pair<int, int> Codes[] = {{'a', 9}, {'b', 9}, {257, 9}, {259, 9}, {'c', 9}, {260, 9}, {256, 9}, {2, 9},
                                         {'d', 9}, {258, 9}, {256, 9}, {1, 9},   {'e', 10}, {257, 10}, {'f', 10}};
    for (const auto& [Code, Width] : Codes) W.Bits(static_cast<std::uint32_t>(Code), Width);
    // Plain stays empty, so MakeArchiveSeeds leaves this stream out and MakeStreamSeeds declares
    // 1000 bytes for it.
    Out.push_back({"shrink", 1, false, false, W.Data(), {}});
  }
  // Reduce factors 1..4 become methods 2..5 through 1 + Factor.
  for (int Factor = 1; Factor <= 4; ++Factor) {
    // Only 'a' and 'x' get follower sets; every other byte's set stays empty.
    std::array<Bytes, 256> Followers;
    Followers['a'] = ToBytes("bcx");
    Followers['x'] = ToBytes("yz");
    legacy_test::ReduceWriter W(Factor, Followers);
    // Seeding with Factor gives each reduce stream its own token sequence.
    const auto Tokens = SampleTokens(static_cast<unsigned>(Factor), 200);
    for (const Token& T : Tokens) W.Add(T);
    Out.push_back({"reduce" + std::to_string(Factor), static_cast<std::uint8_t>(1 + Factor), false, false, W.Data(),
                   legacy_test::ApplyTokens(Tokens)});
  }
  // Covers all four combinations of tree count and dictionary size. Token seeds are 10 + 2 * Three
  // + Dict8K, which gives 10, 11, 12 and 13. Names come out like "implode8K3T".
  for (int Three = 0; Three < 2; ++Three) {
    for (int Dict8K = 0; Dict8K < 2; ++Dict8K) {
      std::optional<legacy_test::SfTree> Literals;
      // A literal tree is supplied only in the three-tree case; with two trees Literals stays
      // empty.
      if (Three) Literals = legacy_test::Mixed256();
      legacy_test::ImplodeWriter W(Dict8K == 1, Literals, legacy_test::Mixed64(), legacy_test::Mixed64());
      const auto Tokens = SampleTokens(static_cast<unsigned>(10 + 2 * Three + Dict8K), 200);
      for (const Token& T : Tokens) W.Add(T);
      Out.push_back({std::string("implode") + (Dict8K ? "8K" : "4K") + (Three ? "3T" : "2T"), 6, Dict8K == 1, Three == 1,
                     W.Data(), legacy_test::ApplyTokens(Tokens)});
    }
  }
  return Out;
}

// ------------------------------------------------ entries of real archives

struct RawEntry {
  std::uint16_t Flags = 0, Method = 0, Time = 0;
  std::uint32_t Crc = 0, Size = 0;
  Bytes Data;
};

// Reads Width bytes at At, little-endian, without bounds checks, so every caller must first make
// sure At + Width lies inside B. For example, bytes 50 4B read as 0x4B50.
std::uint32_t Get(const Bytes& B, std::size_t At, int Width) {
  std::uint32_t V = 0;
  for (int I = Width - 1; I >= 0; --I) V = (V << 8) | B[At + static_cast<std::size_t>(I)];
  return V;
}

// The stored data of each entry of a single-disk archive, found through its
// central directory; entries whose records do not lie inside the file are
// left out.
std::vector<RawEntry> RawEntries(const Bytes& Zip) {
  std::vector<RawEntry> Out;
  // 22 bytes is the fixed size of the ZIP end record, the smallest archive there can be.
  if (Zip.size() < 22) return Out;
  std::size_t End = Zip.size() - 22;
  // Scans backwards for the end record's signature, starting where an end record without a comment
  // would begin.
  while (Get(Zip, End, 4) != 0x06054B50) {
    // The archive comment is at most 65535 bytes long (its length is a 16-bit field), so the
    // search stops after 22 + 65535 bytes, or at the start of the file.
    if (End == 0 || Zip.size() - End > 22 + 65535) return Out;
    --End;
  }
  // Reads two fields of the end record: the directory offset at End + 16 and the total entry count
  // at End + 10.
  std::size_t At = Get(Zip, End + 16, 4);
  for (std::uint32_t N = Get(Zip, End + 10, 2); N > 0; --N) {
    // The walk ends at the first record that runs past the file or lacks the directory signature.
    if (At + 46 > Zip.size() || Get(Zip, At, 4) != 0x02014B50) break;
    RawEntry E;
    E.Flags = static_cast<std::uint16_t>(Get(Zip, At + 8, 2));
    E.Method = static_cast<std::uint16_t>(Get(Zip, At + 10, 2));
    E.Time = static_cast<std::uint16_t>(Get(Zip, At + 12, 2));
    E.Crc = Get(Zip, At + 16, 4);
    const std::uint32_t Packed = Get(Zip, At + 20, 4);
    E.Size = Get(Zip, At + 24, 4);
    const std::size_t Local = Get(Zip, At + 42, 4);
    // The cursor moves on past the 46 fixed bytes plus the name, extra and comment lengths before
    // the local header is checked. That way a skipped entry does not stop the walk.
    At += 46 + Get(Zip, At + 28, 2) + Get(Zip, At + 30, 2) + Get(Zip, At + 32, 2);
    if (Local + 30 > Zip.size() || Get(Zip, Local, 4) != 0x04034B50) continue;
    // Data begins after the 30-byte local header and its own name and extra lengths, which may
    // differ from those in the directory record.
    const std::size_t Data = Local + 30 + Get(Zip, Local + 26, 2) + Get(Zip, Local + 28, 2);
    // The check is written as Packed > size - Data rather than Data + Packed > size, so the sum
    // cannot overflow.
    if (Data > Zip.size() || Packed > Zip.size() - Data) continue;
    E.Data.assign(Zip.begin() + static_cast<std::ptrdiff_t>(Data), Zip.begin() + static_cast<std::ptrdiff_t>(Data + Packed));
    Out.push_back(std::move(E));
  }
  return Out;
}

// --------------------------------------------------------------- targets

Bytes InflateSeed(std::uint32_t Declared, const Bytes& Stream) { return FuzzInputWriter().U32(Declared).Rest(Stream).Data(); }

// The method goes in as Method - 1 because legacy_fuzzer reads it as 1 + byte % 6. For example,
// implode (6) is written as 5 and read back as 6. Bits 0 and 1 of the variant byte are the ones
// legacy_fuzzer turns into the dictionary and the tree count. A declared size above 1 MiB arrives
// reduced modulo 1 MiB + 1.
Bytes LegacySeed(std::uint8_t Method, bool Dict8K, bool ThreeTrees, std::uint32_t Declared, const Bytes& Data) {
  return FuzzInputWriter()
      .Byte(static_cast<std::uint8_t>(Method - 1))
      .Byte(static_cast<std::uint8_t>((Dict8K ? 1 : 0) | (ThreeTrees ? 2 : 0)))
      .U32(Declared)
      .Rest(Data)
      .Data();
}

Bytes DecryptSeed(const std::string& Password, std::uint32_t Crc, std::uint16_t Time, std::uint16_t Flags, const Bytes& Sealed) {
  // Layout: a leading 0 (the round-trip seeds below use 1), then the password, CRC, time and
  // flags, then the encrypted bytes.
  return FuzzInputWriter().Byte(0).Text(Password).U32(Crc).U16(Time).U16(Flags).Rest(Sealed).Data();
}

void MakeArchiveSeeds(const fs::path& Out, const std::vector<LegacyStream>& Legacy, const std::string& Corpus) {
  SeedFolder Seeds(Out, "archive");
  using testsupport::ZipEntry;
  // Text and Binary are each made once and shared by several entries, so their compressed forms
  // are seeds of the same plain bytes.
  const Bytes Text = SampleText(3000), Binary = SampleBinary(2000);

  std::vector<legacy_test::EntrySpec> Mixed;
  // Method 0 stores the data as is; both SampleText(200) calls give the same bytes.
  Mixed.push_back({"readme.txt", 0, 0, SampleText(200), SampleText(200), {}});
  Mixed.push_back({"d3/qub102d3.dcp", 8, 0, Deflate(Text, 9), Text, {}});
  Mixed.push_back({"d4/bin/data.bin", 8, 0, Deflate(Binary, 1), Binary, {}});
  // A name ending in '/' with no data is a folder entry.
  Mixed.push_back({"help/", 0, 0, {}, {}, {}});
  for (const LegacyStream& L : Legacy)
    if (!L.Plain.empty()) {
      // Flag values 2 and 4 carry the 8 KB dictionary and the three trees. RawEntries' callers
      // read the same bits back in MakeStreamSeeds.
      const std::uint16_t Flags = static_cast<std::uint16_t>((L.Dict8K ? 2 : 0) | (L.ThreeTrees ? 4 : 0));
      Mixed.push_back({"legacy/" + L.Name + ".txt", L.Method, Flags, L.Data, L.Plain, {}});
    }
  Seeds.Add("mixed.zip", legacy_test::BuildZip(Mixed));

  legacy_test::EntrySpec Sealed{"secret/deflated.txt", 8, 0, Deflate(Text, 6), Text, fuzzing::kFuzzPassword};
  // This copy differs only in its name and a data descriptor, so the archive has the same sealed
  // data once with sizes ahead and once streamed.
  legacy_test::EntrySpec SealedStream = Sealed;
  SealedStream.Name = "secret/streamed.txt";
  SealedStream.DataDescriptor = true;
  legacy_test::EntrySpec SealedStored{"secret/stored.txt", 0, 0, SampleText(100), SampleText(100), fuzzing::kFuzzPassword};
  Seeds.Add("encrypted.zip", legacy_test::BuildZip({Sealed, SealedStream, SealedStored}));

  // Names that try to leave the destination, or name devices and drives.
  std::vector<ZipEntry> Hostile;
  for (const std::string& Name : std::vector<std::string>{"../escape.txt", "a/../../b.txt", "/absolute.txt", "C:/drive.txt", "C:relative.txt", "//server/share/unc.txt",
        "a\\..\\..\\back.txt", "NUL", "sub/con.txt", "sub/AUX.dat", "dots/.../x.txt", "trail. /x.txt",
        std::string(300, 'n') + ".txt", std::string("nul\0byte.txt", 12), "\\\\?\\unix\\tmp\\x.txt", "D:/other.txt"})
    Hostile.push_back(testsupport::Stored(Name, ToBytes("x")));
  Seeds.Add("hostile-names.zip", testsupport::BuildZip(Hostile));

  // The same data named by two entries, the second larger than declared.
  ZipEntry Small = testsupport::Deflated("one.txt", Deflate(Text, 9), Text);
  // Liar keeps Small's stream and CRC but declares 10 bytes, while the stream decodes to all 3000.
  ZipEntry Liar = Small;
  Liar.Name = "two.txt";
  Liar.Size = 10;
  Seeds.Add("declared-too-small.zip", testsupport::BuildZip({Small, Liar}));

  ZipEntry Described = testsupport::Deflated("descriptor.txt", Deflate(Binary, 9), Binary);
  Described.DataDescriptor = true;
  // Passes 64 bytes (4 + 60) and a comment to BuildZip along with an entry that uses a data
  // descriptor.
  Seeds.Add("stub-and-comment.zip",
            testsupport::BuildZip({Described}, ToBytes(std::string("MZ\x90\0", 4) + std::string(60, 'S')), "a comment"));
  Seeds.Add("empty.zip", testsupport::BuildZip({}));

  // Corpus files are named after their parent folder and file name. Two files that share both
  // names in different places collide, and the later one overwrites the earlier.
  if (!Corpus.empty())
    for (const auto& File : fs::recursive_directory_iterator(Corpus))
      if (File.is_regular_file() && File.file_size() <= kMaxSeed)
        Seeds.Add("corpus-" + File.path().parent_path().filename().string() + "-" + File.path().filename().string(),
                  ReadFile(File.path()));
  std::printf("archive: %d seeds\n", Seeds.Count());
}

// --------------------------------------------------------------- split sets

std::uint32_t Le(const Bytes& B, std::size_t At, int Width) {
  std::uint32_t V = 0;
  for (int I = Width - 1; I >= 0; --I) V = (V << 8) | B[At + static_cast<std::size_t>(I)];
  return V;
}
// Writes the low byte first. For example, V = 0x0102 with Width 2 gives B[At] = 0x02 and B[At + 1]
// = 0x01.
void SetLe(Bytes& B, std::size_t At, int Width, std::uint32_t V) {
  for (int I = 0; I < Width; ++I) B[At + static_cast<std::size_t>(I)] = static_cast<std::uint8_t>(V >> (8 * I));
}

// The split target's input for Archive (as BuildZip writes it: entries, then
// the directory, then an end record without comment) made into a split set:
// the spanning marker first, every record's disk and offset counted in its
// part, cut where Cuts say (offsets in the archive, ascending, none inside a
// record's fixed fields).
Bytes SplitSetInput(const Bytes& Archive, const std::vector<std::size_t>& Cuts) {
  // Every offset from the archive moves 4 bytes further into Set, hence the + 4 on cuts, the
  // directory offset and local offsets below.
  Bytes Set = {0x50, 0x4B, 0x07, 0x08};
  Set.insert(Set.end(), Archive.begin(), Archive.end());
  // Part 0 starts at 0, so the marker belongs to the first part.
  std::vector<std::size_t> Starts = {0};  // each part's first byte in Set
  for (std::size_t Cut : Cuts) Starts.push_back(Cut + 4);
  // Returns the last part whose start is at or before At. For example, Cuts {100, 500} give Starts
  // {0, 104, 504}, and At = 300 falls in part 1.
  const auto PartOf = [&](std::size_t At) {
    std::size_t Part = 0;
    while (Part + 1 < Starts.size() && Starts[Part + 1] <= At) ++Part;
    return Part;
  };
  // With no archive comment the end record is exactly the last 22 bytes, and it always lies in the
  // last part.
  const std::size_t End = Set.size() - 22;
  const std::size_t Entries = Le(Set, End + 10, 2);
  const std::size_t Directory = Le(Set, End + 16, 4) + 4;
  std::size_t Record = Directory;
  std::size_t OnLast = 0;
  for (std::size_t I = 0; I < Entries; ++I) {
    const std::size_t Local = Le(Set, Record + 42, 4) + 4;
    // Sets the disk field at +34 to the part holding the local header, then turns the offset at
    // +42 into one counted from that part's start.
    SetLe(Set, Record + 34, 2, static_cast<std::uint32_t>(PartOf(Local)));
    SetLe(Set, Record + 42, 4, static_cast<std::uint32_t>(Local - Starts[PartOf(Local)]));
    // A record counts for the last disk when its first byte lies in the last part.
    if (PartOf(Record) == Starts.size() - 1) ++OnLast;
    Record += 46 + Le(Set, Record + 28, 2) + Le(Set, Record + 30, 2) + Le(Set, Record + 32, 2);
  }
  // These end-record fields give the last disk's number, the disk where the directory starts, how
  // many records lie on the last disk, and the directory offset within its part. The total count
  // at End + 10 is left unchanged.
  SetLe(Set, End + 4, 2, static_cast<std::uint32_t>(Starts.size() - 1));
  SetLe(Set, End + 6, 2, static_cast<std::uint32_t>(PartOf(Directory)));
  SetLe(Set, End + 8, 2, static_cast<std::uint32_t>(OnLast));
  SetLe(Set, End + 16, 4, static_cast<std::uint32_t>(Directory - Starts[PartOf(Directory)]));

  FuzzInputWriter Input;
  // Cuts must not be empty, since the count byte is Cuts.size() - 1. Three cuts write 2 here and
  // then three part lengths; the last part's length is left to whatever remains of Set.
  Input.Byte(0).Byte(static_cast<std::uint8_t>(Cuts.size() - 1));
  for (std::size_t I = 0; I < Cuts.size(); ++I) Input.U32(static_cast<std::uint32_t>(Starts[I + 1] - Starts[I]));
  return Input.Rest(Set).Data();
}

void MakeSplitSeeds(const fs::path& Out) {
  SeedFolder Seeds(Out, "split");
  const Bytes Text = SampleText(6000), Binary = SampleBinary(5000);
  std::vector<legacy_test::EntrySpec> Entries;
  Entries.push_back({"text.txt", 8, 0, Deflate(Text, 9), Text, {}});
  Entries.push_back({"bin/data.bin", 0, 0, Binary, Binary, {}});
  Entries.push_back({"bin/sealed.txt", 8, 0, Deflate(Text, 1), Text, fuzzing::kFuzzPassword});
  const Bytes Archive = legacy_test::BuildZip(Entries);
  // Where each entry begins, from the directory, to cut inside the data.
  const std::size_t Directory = Le(Archive, Archive.size() - 6, 4);
  std::vector<std::size_t> Locals;
  // Walks the directory records one by one, collecting each entry's local header offset, until
  // there is one per entry.
  for (std::size_t Record = Directory; Locals.size() < Entries.size();
       Record += 46 + Le(Archive, Record + 28, 2) + Le(Archive, Record + 30, 2) + Le(Archive, Record + 32, 2))
    Locals.push_back(Le(Archive, Record + 42, 4));
  // Parts that end inside an entry's data, and one that ends between two
  // directory records, so that the directory runs on into the last part.
  Seeds.Add("data-cut.bin", SplitSetInput(Archive, {Locals[0] + 100, Locals[1] + 2000, Locals[2] + 300}));
  // One cut 60 bytes into the second entry, giving a set of two parts.
  Seeds.Add("one-cut.bin", SplitSetInput(Archive, {Locals[1] + 60}));
  // The start of the second directory record, computed as 46 fixed bytes plus the first record's
  // name length.
  const std::size_t SecondRecord = Directory + 46 + Le(Archive, Directory + 28, 2);
  Seeds.Add("directory-cut.bin", SplitSetInput(Archive, {Locals[1] + 1000, SecondRecord}));
  std::printf("split: %d seeds\n", Seeds.Count());
}

void MakeStreamSeeds(const fs::path& Out, const std::vector<LegacyStream>& Legacy, const std::string& Corpus) {
  SeedFolder Inflate(Out, "inflate"), LegacyOut(Out, "legacy"), Decrypt(Out, "decrypt");
  const Bytes Text = SampleText(5000), Binary = SampleBinary(3000);
  const struct {
    const char* Name;
    int Level, Strategy;
  } Kinds[] = {{"stored", 0, Z_DEFAULT_STRATEGY}, {"fast", 1, Z_DEFAULT_STRATEGY}, {"best", 9, Z_DEFAULT_STRATEGY},
               {"fixed", 6, Z_FIXED},             {"huffman", 6, Z_HUFFMAN_ONLY},   {"rle", 6, Z_RLE}};
  for (const auto& K : Kinds) {
    // Declaring exactly the plain size lets inflate_fuzzer's zlib comparison accept the stream,
    // since its output is then at most the limit.
    Inflate.Add(std::string("text-") + K.Name, InflateSeed(static_cast<std::uint32_t>(Text.size()), Deflate(Text, K.Level, K.Strategy)));
    Inflate.Add(std::string("binary-") + K.Name,
                InflateSeed(static_cast<std::uint32_t>(Binary.size()), Deflate(Binary, K.Level, K.Strategy)));
  }
  Inflate.Add("empty", InflateSeed(0, Deflate({}, 6)));
  // 40000 bytes stay within inflate_fuzzer's 4 MiB cap, so the declared size arrives unchanged.
  Inflate.Add("long-run", InflateSeed(40000, Deflate(Bytes(40000, 'z'), 9)));

  for (const LegacyStream& L : Legacy) {
    // The shrink sample's size is what it decodes to; 1000 bytes is more than enough.
    const std::uint32_t Declared = L.Plain.empty() ? 1000 : static_cast<std::uint32_t>(L.Plain.size());
    LegacyOut.Add(L.Name, LegacySeed(L.Method, L.Dict8K, L.ThreeTrees, Declared, L.Data));
  }

  const Bytes Plain = SampleText(300);
  const std::uint32_t Crc = testsupport::Crc32(Plain);
  // Following ZIP's traditional encryption, the check byte is the CRC's top byte when flag 8 is
  // clear. With flag 8 set it is the time's top byte instead: 0x6A5B >> 8 = 0x6A, as the streamed
  // seed passes.
  Decrypt.Add("stored", DecryptSeed(fuzzing::kFuzzPassword, Crc, 0x6000, 0,
                                    legacy_test::EncryptEntry(fuzzing::kFuzzPassword, Plain, static_cast<std::uint8_t>(Crc >> 24))));
  Decrypt.Add("streamed", DecryptSeed("pw", Crc, 0x6A5B, 8, legacy_test::EncryptEntry("pw", Plain, 0x6A)));
  // A leading 1 selects the round-trip layout: a password and then plain text, with no CRC, time
  // or flags.
  Decrypt.Add("round-trip", FuzzInputWriter().Byte(1).Text("password").Rest(Plain).Data());
  Decrypt.Add("round-trip-empty", FuzzInputWriter().Byte(1).Text("").Data());

  // Without a corpus the function returns here, so the seed counts below are not printed.
  if (Corpus.empty()) return;
  int N = 0;
  for (const auto& File : fs::recursive_directory_iterator(Corpus)) {
    if (!File.is_regular_file() || File.path().extension() != ".zip") continue;
    for (const RawEntry& E : RawEntries(ReadFile(File.path()))) {
      // One counter spans all files, so names never collide across archives.
      const std::string Name = "corpus-" + std::to_string(++N);
      // Flag bit 0 marks an encrypted entry. It is checked first, so encrypted entries of any
      // method go to the decrypt seeds.
      if (E.Flags & 1) {
        // Most encrypted samples of the corpus use this password.
        Decrypt.Add(Name, DecryptSeed("test", E.Crc, E.Time, E.Flags, E.Data));
      } else if (E.Method == 8) {
        // The entry's recorded size becomes the declared size. Stored entries and methods above 8
        // give no seed.
        Inflate.Add(Name, InflateSeed(E.Size, E.Data));
      } else if (E.Method >= 1 && E.Method <= 6) {
        LegacyOut.Add(Name, LegacySeed(static_cast<std::uint8_t>(E.Method), (E.Flags & 2) != 0, (E.Flags & 4) != 0, E.Size, E.Data));
      }
    }
  }
  std::printf("inflate: %d seeds, legacy: %d seeds, decrypt: %d seeds\n", Inflate.Count(), LegacyOut.Count(), Decrypt.Count());
}

// A message table in the STR0 layout.
Bytes MessageTable(const std::vector<std::pair<std::int32_t, std::u16string>>& Entries) {
  // Layout: "STR0", an entry count, then 12 bytes per entry (id, byte offset, length in 16-bit
  // units), then all texts as 16-bit units. For example, four entries put the first text at 8 + 48
  // = 56.
  Bytes Out = ToBytes("STR0");
  testsupport::Put32(Out, static_cast<std::uint32_t>(Entries.size()));
  std::uint32_t Offset = static_cast<std::uint32_t>(8 + 12 * Entries.size());
  for (const auto& [Id, Text] : Entries) {
    testsupport::Put32(Out, static_cast<std::uint32_t>(Id));
    testsupport::Put32(Out, Offset);
    testsupport::Put32(Out, static_cast<std::uint32_t>(Text.size()));
    // The offset advances by twice the unit count, because each unit takes two bytes.
    Offset += static_cast<std::uint32_t>(2 * Text.size());
  }
  for (const auto& Entry : Entries)
    for (const char16_t C : Entry.second) testsupport::Put16(Out, C);
  return Out;
}

void MakeMessageSeeds(const fs::path& Out) {
  SeedFolder Seeds(Out, "messages");
  // The program module's own resources go in unchanged as seeds.
  for (const ar::TArResource& R : ar::ArProgramModule().Resources) Seeds.Add(R.Name, Bytes(R.Data, R.Data + R.Size));
  // Covers a negative id, an empty text, non-ASCII units and an id above 16 bits.
  Seeds.Add("small", MessageTable({{-5, u"minus five"}, {0, u""}, {7, u"seven \u00e9\u20ac\u4e2d"}, {65536, u"%s of %d"}}));
  Bytes Cut = MessageTable({{1, u"a text that runs past the end of its table"}});
  // Removing 9 bytes cuts four whole units and half of a fifth from the text, so the table claims
  // more text than it holds and ends on an odd byte.
  Cut.resize(Cut.size() - 9);
  Seeds.Add("text-cut", Cut);
  // 2000 units make a 4000-byte text.
  Seeds.Add("long-text", MessageTable({{3, std::u16string(2000, u'\u00fc')}}));
}

// Up to about Limit bytes of a hive: its preamble and whole sections.
std::string HiveHead(const std::string& Text, std::size_t Limit) {
  // The last "\n\n[" starting at or before Limit marks where a section begins. The text is kept up
  // to and including that first newline, so the result can be Limit + 1 bytes long. If no section
  // starts early enough the result is empty, and the caller drops it.
  if (Text.size() <= Limit) return Text;
  const std::size_t Cut = Text.rfind("\n\n[", Limit);
  return Cut == std::string::npos ? std::string() : Text.substr(0, Cut + 1);
}

void MakeHiveSeeds(const fs::path& Out) {
  SeedFolder Seeds(Out, "hive");
  using testsupport::HiveText;
  Seeds.Add("empty-machine", HiveText(testsupport::kMachineHive, false));
  Seeds.Add("values", HiveText(testsupport::kUserHive, true,
                               "\n[Software\\\\Borland\\\\Delphi\\\\3.0\\\\Known Packages] 1700000000\n"
                               "#time=1d9f1e2a3b4c5d6\n"
                               "\"C:\\\\Quillet\\\\D3\\\\qub102d3.dpl\"=\"Quillet Components\"\n"
                               "@=\"default\"\n"
                               "\"Number\"=dword:0000002a\n"
                               "\"Expand\"=str(2):\"%SystemRoot%\\\\x\"\n"
                               "\"Multi\"=str(7):\"a\\0b\\0\"\n"
                               "\"Bin\"=hex:01,02,03,ff\n"
                               "\"Odd\"=hex(100):de,ad,be,\\\n  ef\n"
                               "\"Esc\"=\"tab\\there \\x00e9\\\"quoted\\\"\"\n"
                               "\n[Software\\\\Borland\\\\Delphi\\\\3.0\\\\Library] 1700000001\n"
                               "#time=1d9f1e2a3b4c5d7\n#class=\"Shell\"\n"
                               "\"Search Path\"=\"$(DELPHI)\\\\Lib\"\n"
                               "\n[Software\\\\Classes\\\\Link] 1700000002\n#link\n"
                               "\"SymbolicLinkValue\"=hex(6):5c,00,52,00\n"
                               "; a comment the reader keeps\n"));
  // A section named by empty brackets puts a value on the root key.
  Seeds.Add("root-section", HiveText(testsupport::kMachineHive, false, "\n[] 1700000000\n\"RootValue\"=\"x\"\n"));
  // CR LF line endings throughout.
  Seeds.Add("crlf", "WINE REGISTRY Version 2\r\n;; All keys relative to REGISTRY\\\\Machine\r\n\r\n[A] 1\r\n\"v\"=\"w\"\r\n");
  // Covers an arch option, an unknown option, a line that is neither option nor value, brackets
  // escaped inside a key name, and a hex value with no bytes.
  Seeds.Add("options", "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n#arch=win64\n\n"
                       "[Key\\\\With\\\\[Brackets\\]] 1\n#time=0\n#unknown=option\ngarbage line\n\"v\"=hex(0):\n");
  for (const testsupport::THiveSet& Set : testsupport::kWineHiveSets) {
    const std::string Hives = testsupport::HiveSetFolder(Set);
    // A missing hive set is reported and skipped; the seeds above are still written.
    if (Hives.empty()) {
      std::printf("make-fuzz-seeds: %s\n", testsupport::HiveSetAbsent(Set).c_str());
      continue;
    }
    for (const auto& File : fs::directory_iterator(Hives))
      if (File.path().extension() == ".reg") {
        const Bytes Whole = ReadFile(File.path());
        // Only the first 16 KiB (whole sections) of each real hive is kept, which also keeps it
        // under the 64 KiB seed limit.
        const std::string Head = HiveHead(std::string(Whole.begin(), Whole.end()), 16 * 1024);
        if (!Head.empty()) Seeds.Add(std::string("real-") + Set.FWine + "-" + File.path().filename().string(), Head);
      }
  }
}

void MakeHelpSeeds(const fs::path& Out) {
  SeedFolder Seeds(Out, "help-contents");
  Seeds.Add("delphi3", ":Base delphi3.hlp>main\r\n:Title Delphi 3 Help\r\n:Index Delphi=delphi3.hlp\r\n"
                       "1 Getting started\r\n2 Overview=overview_topic\r\n:Include delphi3.toc\r\n");
  Seeds.Add("linked", ":Base delphi4.hlp\r\n:Link quilletb.hlp\r\n:Include QUILLETB.CNT\r\n:Include delphi4.toc\r\n");
  // Line-ending variants: LF with no final newline, CR alone with an empty line, and a single line
  // with no ending at all.
  Seeds.Add("lf-no-last-ending", ":Base d.hlp\n1 Topics\n:Include d.toc");
  Seeds.Add("cr-only", ":Base d.hlp\r1 Topics\r\r:Include d.toc\r");
  Seeds.Add("one-line", ":Include only.toc");
  Seeds.Add("empty", "");
  // NUL and bytes above 127 mixed with CR and LF.
  Seeds.Add("binary", Bytes{0, 0xFF, '\r', 0x80, '\n', 'Q', 0});
}

void MakePathSeeds(const fs::path& Out) {
  SeedFolder Seeds(Out, "paths");
  int N = 0;
  // The seeds are numbered path-1 to path-23 in list order.
  for (const std::string& Path : std::vector<std::string>{"C:\\Quillet\\D3\\qub102d3.dpl", "c:/windows/system32/x.dll", "C:\\..\\..\\..\\etc\\passwd", "C:x\\y",
        "D:\\a\\..\\..\\b", "E:\\shared\\..\\..\\..\\cwd", "relative\\name.txt", "..\\..\\up", "\\rooted\\path",
        "\\\\?\\C:\\verbatim\\..\\x", "\\??\\D:\\x", "\\\\?\\unix\\tmp\\file", "\\\\server\\share\\x", "C:\\dir\\NUL",
        "C:\\COM1.txt", "C:\\trailing. . \\dots...", "C:\\caf\xe9\\na\xefve", "Z:\\no\\such\\drive", "C:", "C:\\",
        "C:\\a\\.\\b\\\\c", "C:\\bad|name", "C:\\out\\x"})
    Seeds.Add("path-" + std::to_string(++N), Path);
}

// ------------------------------------------- records and journals of runs

// A view that shows nothing: the seeds' installation runs quietly.
class QuietView : public install::InstallView {
 public:
  void BeginProgress(const std::string&) override {}
  void SetProgressStatus(const std::string&) override {}
  void SetProgressEntry(const std::string&) override {}
  void SetProgressPercent(int) override {}
  void EndProgress() override {}
  void ProcessMessages() override {}
  void EndProgram() override {}
};

// Kept at namespace scope because the hook is a plain function taking only the point name and
// cannot carry state.
std::vector<std::string> JournalsSeen;
void KeepJournal(const char* Point) {
  // At every "change" point the journal's current text is copied, which gives one snapshot per
  // change the run records.
  if (std::string(Point) == "change") JournalsSeen.push_back(testsupport::ReadHostFile(install::JournalHostPath()));
}

// A real installation on a demo prefix with a small payload: its journal at
// each change and its record, as the records target reads them (the first
// byte 0 for a record, 1 for a journal), and a few damaged and forged ones.
void MakeRecordSeeds(const fs::path& Out) {
  SeedFolder Seeds(Out, "records");
  // The scratch folder holds the prefix and the uninstaller stub for the duration of the function.
  const testsupport::TempDir Scratch("quillet-seeds-records");
  const std::string Prefix = Scratch.Path("prefix");
  demo::MakeDemoPrefix(Prefix);
  // The prefix is process-wide state, and it is reset to empty at the end of the function.
  plat::UsePrefix(Prefix);
  std::vector<testsupport::ZipEntry> Entries;
  // Names ending in '/' are stored as empty folder entries; the rest get a short text naming
  // themselves.
  for (const std::string Name :
       {"d3/", "d3/qub102d3.dpl", "d3/qub102d3.dcp", "d3/qub102r3.dpl", "d4/", "d4/qub102d4.bpl", "d4/qub102r4.bpl",
        "windows/", "windows/system/", "windows/system/d3/", "windows/system/d3/qub102r3.dpl", "windows/system/d4/",
        "windows/system/d4/qub102r4.bpl", "help/", "help/QUILLETB.HLP", "help/QUILLETB.CNT", "demo/", "demo/BDE/",
        "demo/BDE/ZipDemo.dpr", "redist/", "redist/utility/", "redist/utility/ZipCheck.exe", "redist/ziptable/",
        "redist/ziptable/ZIPCODES.DBF", "redist/ziptable/ZIPCODES.NDX"})
    Entries.push_back(testsupport::Stored(Name, Name.back() == '/' ? Bytes{} : ToBytes("content of " + Name)));
  // The installer looks for its source at C:\source\, which on the prefix is drive_c/source, so
  // the payload goes there.
  fs::create_directories(Prefix + "/drive_c/source");
  testsupport::WriteHostFile(Prefix + "/drive_c/source/bdeinstall.zip", testsupport::BuildZip(Entries));
  testsupport::WriteHostFile(Scratch.Path("uninstaller"), "#!/bin/sh\n");
  install::SetUninstallerSource(Scratch.Path("uninstaller"));
  QuietView View;
  install::SetInstallView(&View);
  install::st_SourceDir = "C:\\source\\";
  // The hook is active only for the first, full run, so the snapshots come from that run alone.
  install::SetRunPointHook(KeepJournal);
  install::RunInstall({.DestDir = "C:\\Quillet", .Delphi3 = true, .Delphi4 = true, .Help = true, .Utility = true,
                       .Demo = true});
  install::SetRunPointHook(nullptr);
  // A replaced file and its kept copy: the same run again over an edited file.
  testsupport::WriteHostFile(Prefix + "/drive_c/Quillet/Redist/ZipTable/ZIPCODES.DBF", "edited");
  // The payload unzipper is reset before the second run.
  install::ResetPayloadUnzipper();
  install::RunInstall({.DestDir = "C:\\Quillet", .Delphi3 = true});
  install::SetInstallView(nullptr);
  const std::string Record = testsupport::ReadHostFile(Prefix + "/drive_c/Quillet/Uninstall.txt");
  // Prefixing the record with byte 0 marks it as a record rather than a journal.
  Seeds.Add("record", std::string(1, '\0') + Record);
  Seeds.Add("record-forged", std::string(1, '\0') + Record + "wrote file \"C:\\Quillet\\out\\x\" size 1 crc 00000000 new\n");
  // The stride is size / 6 (at least 1), which keeps about six snapshots. For example, 20
  // snapshots give a stride of 3, which writes indices 0, 3, …, 18: seven seeds.
  for (std::size_t I = 0; I < JournalsSeen.size(); I += std::max<std::size_t>(1, JournalsSeen.size() / 6))
    Seeds.Add("journal-" + std::to_string(I), std::string(1, '\1') + JournalsSeen[I]);
  if (!JournalsSeen.empty()) {
    const std::string& Last = JournalsSeen.back();
    // Dropping the last 7 characters leaves the final line unfinished.
    Seeds.Add("journal-torn", std::string(1, '\1') + Last.substr(0, Last.size() - 7));
    Seeds.Add("journal-nul", std::string(1, '\1') + Last + std::string(120, '\0'));
  }
  // A journal for an uninstall, written by hand: a header plus one folder change line.
  install::TJournalContent Uninstall;
  Uninstall.Kind = install::TJournalKind::Uninstall;
  Uninstall.DestDir = "C:\\Quillet";
  Uninstall.Token = "0123456789abcdef";
  Seeds.Add("journal-uninstall", std::string(1, '\1') + install::JournalHeaderText(Uninstall) +
                                     install::JournalLine(install::FormatChange(install::TChange::Folder("C:\\Quillet"))));
  plat::UsePrefix("");
  std::printf("records: %d seeds\n", Seeds.Count());
}

}  // namespace

// Exits with 2 on wrong usage, 1 when any step throws, and 0 otherwise.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-fuzz-seeds OUT_DIR\n");
    return 2;
  }
  try {
    const fs::path Out = argv[1];
    const std::string Corpus = testsupport::ZipCorpusFolder();
    // A missing zip corpus is reported, and archive and stream seeds are then made from the
    // builders alone.
    if (Corpus.empty()) std::printf("make-fuzz-seeds: %s\n", testsupport::ZipCorpusAbsent().c_str());
    // Built once here and shared, so the archive and stream seeds carry the same legacy streams.
    const std::vector<LegacyStream> Legacy = LegacyStreams();
    MakeArchiveSeeds(Out, Legacy, Corpus);
    MakeSplitSeeds(Out);
    MakeStreamSeeds(Out, Legacy, Corpus);
    MakeMessageSeeds(Out);
    MakeHiveSeeds(Out);
    MakeHelpSeeds(Out);
    MakePathSeeds(Out);
    // Runs last, because it changes the global prefix and installer settings.
    MakeRecordSeeds(Out);
  } catch (const std::exception& E) {
    std::fprintf(stderr, "make-fuzz-seeds: %s\n", E.what());
    return 1;
  }
  return 0;
}
