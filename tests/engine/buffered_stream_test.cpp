/*
 * Checks how TArBufferedStream sits between callers and a wrapped platform stream, using a
 * 32768-byte buffer throughout. Writes must reach the stream in order, starting at the wrapped
 * stream's position. Recent output must read back from memory without being sent. Reads outside
 * the buffer must first send what is held. A short stream must copy what exists before raising
 * EReadError. A memory stream must be written directly. File cases go through FileFixture, which
 * closes the file before its bytes are compared.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <numeric>
#include <vector>

#include "engine/buffered_stream.h"
#include "support/temp_dir.h"
#include "platform/exceptions.h"

using namespace ar;
using testsupport::Bytes;

namespace {

// Each byte depends on its position and Seed; xoring in i >> 8 changes the pattern from one
// 256-byte block to the next, so a misplaced block is caught.
Bytes Pattern(std::size_t N, int Seed = 0) {
  Bytes b(N);
  for (std::size_t i = 0; i < N; ++i) b[i] = static_cast<std::uint8_t>((i * 7 + static_cast<std::size_t>(Seed)) ^ (i >> 8));
  return b;
}

// A file stream over a fresh temporary file.
struct FileFixture {
  testsupport::TempDir Dir;
  // Left open for the test to write through; Content closes it.
  std::unique_ptr<plat::TFileStream> Stream{new plat::TFileStream(Dir.Win("out.bin"), plat::fmCreate)};
  Bytes Content() {
    // Destroying the stream closes the file, so every byte written is on disk before Dir reads it.
    Stream.reset();
    Bytes b = Dir.Read("out.bin");
    return b;
  }
};

}  // namespace

TEST(TArBufferedStream, WritesReachTheStreamInOrder) {
  struct Case { std::vector<std::size_t> Writes; };
  // Write sizes around the 32768-byte buffer: one smaller, one larger, 32760 + 20 crossing its end
  // by 12 bytes, and 1 + 32767 filling it exactly before a write of exactly its size.
  const Case cases[] = {{{100}}, {{40000}}, {{32760, 20}}, {{1, 32767, 32768, 5}}};
  for (const Case& c : cases) {
    FileFixture f;
    f.Stream->WriteBuffer("ab", 2);  // the wrapped stream's position at creation is kept
    Bytes expected{'a', 'b'};
    {
      TArBufferedStream b(*f.Stream, 32768);
      EXPECT_EQ(b.CurrentPosition(), 2);
      int seed = 0;
      for (std::size_t n : c.Writes) {
        Bytes chunk = Pattern(n, seed++);
        b.WriteBytes(chunk.data(), static_cast<std::uint32_t>(n));
        expected.insert(expected.end(), chunk.begin(), chunk.end());
      }
      b.Finish();
      // Finish must have sent every byte, leaving the file stream at 2 plus the sum of the writes.
      EXPECT_EQ(f.Stream->Position(), static_cast<std::int64_t>(expected.size()));
    }
    // Compared after b is destroyed, so destruction must not write or move anything more.
    EXPECT_EQ(f.Content(), expected);
  }
}

TEST(TArBufferedStream, ReadsBackRecentOutputFromMemory) {
  FileFixture f;
  Bytes data = Pattern(1000);
  TArBufferedStream b(*f.Stream, 32768);
  b.WriteBytes(data.data(), 1000);
  b.MoveTo(10);
  std::uint8_t byte = 0;
  b.ReadBytes(&byte, 1);
  // Returning to the end makes the next write append rather than overwrite.
  b.MoveTo(1000);
  EXPECT_EQ(byte, data[10]);
  EXPECT_EQ(f.Stream->Size(), 0);  // nothing sent yet
  b.WriteBytes("z", 1);
  b.Finish();
  data.push_back('z');
  EXPECT_EQ(f.Content(), data);
}

TEST(TArBufferedStream, ReadsBeyondTheBufferFlushFirst) {
  FileFixture f;
  Bytes data = Pattern(50000);
  TArBufferedStream b(*f.Stream, 32768);
  b.WriteBytes(data.data(), 50000);
  b.MoveTo(100);  // outside the buffer now holding the tail
  std::uint8_t byte = 0;
  b.ReadBytes(&byte, 1);
  EXPECT_EQ(byte, data[100]);
  // Back to the end so the appended byte follows all 50000.
  b.MoveTo(50000);
  b.WriteBytes("q", 1);
  b.Finish();
  data.push_back('q');
  EXPECT_EQ(f.Content(), data);
}

TEST(TArBufferedStream, ShortStreamRaisesReadErrorAfterCopying) {
  FileFixture f;
  f.Stream->WriteBuffer("0123456789", 10);
  // Four bytes remain after position 6, so a 10-byte read comes up short.
  f.Stream->SetPosition(6);
  TArBufferedStream b(*f.Stream, 32768);
  char out[10] = {};
  EXPECT_THROW(b.ReadBytes(out, 10), plat::EReadError);
  // The four available bytes must be copied before the exception.
  EXPECT_EQ(std::string(out, 4), "6789");
}

TEST(TArBufferedStream, MemoryStreamIsUsedDirectly) {
  plat::TMemoryStream m;
  m.WriteBuffer("abc", 3);
  {
    TArBufferedStream b(m, 32768);
    EXPECT_TRUE(b.FPassThrough);
    b.WriteBytes("de", 2);
    // The write lands in m at once: 3 bytes plus 2 gives size 5.
    EXPECT_EQ(m.Size(), 5);
    b.MoveTo(1);
  }
  // Destroying b leaves the memory stream where MoveTo put it.
  EXPECT_EQ(m.Position(), 1);
}
