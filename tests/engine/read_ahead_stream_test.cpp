// The read-ahead view over a stream: the same bytes and positions as reading
// the stream itself, across block boundaries, after seeks in any direction,
// at the end, and with the stream's own error for a position before the start.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <numeric>
#include <vector>

#include "engine/read_ahead_stream.h"
#include "platform/exceptions.h"

namespace {

plat::TMemoryStream Numbers(std::size_t Count) {
  std::vector<std::uint8_t> bytes(Count);
  std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
  plat::TMemoryStream s;
  s.Write(bytes.data(), bytes.size());
  s.SetPosition(0);
  return s;
}

}  // namespace

TEST(ReadAheadStream, ReadsWhatTheStreamHoldsWhereverItIsMoved) {
  plat::TMemoryStream source = Numbers(20);
  source.SetPosition(2);
  ar::TArReadAheadStream view(source, 3);  // blocks of 3 bytes: every read crosses one
  struct Step {
    std::int64_t Offset;
    plat::SeekOrigin Origin;
    std::size_t Count;
    std::size_t Got;
  };
  const Step steps[] = {
      {0, plat::soCurrent, 5, 5},       // from where the stream stood
      {-4, plat::soCurrent, 2, 2},      // back into the block read before
      {15, plat::soBeginning, 10, 5},   // up to the end: fewer bytes
      {-1, plat::soEnd, 1, 1},
      {25, plat::soBeginning, 1, 0},    // past the end: nothing
      {0, plat::soBeginning, 20, 20},
  };
  for (const Step& s : steps) {
    const std::int64_t at = view.Seek(s.Offset, s.Origin);
    std::vector<std::uint8_t> got(s.Count, 0xEE);
    ASSERT_EQ(view.Read(got.data(), s.Count), s.Got) << "at " << at;
    for (std::size_t i = 0; i < s.Got; ++i) EXPECT_EQ(got[i], static_cast<std::uint8_t>(at + static_cast<std::int64_t>(i)));
    EXPECT_EQ(view.Position(), at + static_cast<std::int64_t>(s.Got));
  }
  EXPECT_EQ(view.Size(), 20);
  EXPECT_EQ(view.Write("x", 1), 0u);
}

TEST(ReadAheadStream, APositionBeforeTheStartIsTheStreamsError) {
  // Where a seek before the start leaves a stream, or -1 when it is refused.
  const auto SeekBeforeStart = [](plat::TStream& S) -> std::int64_t {
    try {
      return S.Seek(-1, plat::soBeginning);
    } catch (const plat::Exception&) {
      return -1;
    }
  };
  plat::TMemoryStream source = Numbers(4), plain = Numbers(4);
  ar::TArReadAheadStream view(source);
  EXPECT_EQ(SeekBeforeStart(view), SeekBeforeStart(plain));
}
