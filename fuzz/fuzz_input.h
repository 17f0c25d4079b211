#pragma once
// The framing of a fuzz input: a few parameter fields at the front, then the
// data the target reads. The targets read it with FuzzInput; the seed maker
// writes the same layout with FuzzInputWriter, so the two never disagree.
// Past the end of the input every field reads as zero.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzzing {

class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* Data, std::size_t Size) : FData(Data), FSize(Size) {}

  std::uint8_t Byte() { return FPos < FSize ? FData[FPos++] : 0; }
  std::uint16_t U16() {
    const std::uint16_t Low = Byte();
    return static_cast<std::uint16_t>(Low | (Byte() << 8));
  }
  std::uint32_t U32() {
    const std::uint32_t Low = U16();
    return Low | (static_cast<std::uint32_t>(U16()) << 16);
  }
  // A length byte, then that many bytes (fewer when the input ends).
  std::string Text() {
    std::size_t Length = Byte();
    if (Length > FSize - FPos) Length = FSize - FPos;
    std::string Out(reinterpret_cast<const char*>(FData + FPos), Length);
    FPos += Length;
    return Out;
  }
  // Everything after the fields read so far.
  const std::uint8_t* Rest() const { return FData + FPos; }
  std::size_t RestSize() const { return FSize - FPos; }

 private:
  const std::uint8_t* FData;
  std::size_t FSize;
  std::size_t FPos = 0;
};

class FuzzInputWriter {
 public:
  FuzzInputWriter& Byte(std::uint8_t B) {
    FOut.push_back(B);
    return *this;
  }
  FuzzInputWriter& U16(std::uint16_t V) { return Byte(static_cast<std::uint8_t>(V)).Byte(static_cast<std::uint8_t>(V >> 8)); }
  FuzzInputWriter& U32(std::uint32_t V) {
    return U16(static_cast<std::uint16_t>(V)).U16(static_cast<std::uint16_t>(V >> 16));
  }
  FuzzInputWriter& Text(const std::string& T) {  // at most 255 bytes
    Byte(static_cast<std::uint8_t>(T.size()));
    FOut.insert(FOut.end(), T.begin(), T.begin() + static_cast<std::ptrdiff_t>(T.size() & 0xFF));
    return *this;
  }
  FuzzInputWriter& Rest(const std::vector<std::uint8_t>& Data) {
    FOut.insert(FOut.end(), Data.begin(), Data.end());
    return *this;
  }
  const std::vector<std::uint8_t>& Data() const { return FOut; }

 private:
  std::vector<std::uint8_t> FOut;
};

// The password the archive target extracts with; seed archives that carry
// encrypted entries use it.
inline constexpr const char* kFuzzPassword = "fuzz";

}  // namespace fuzzing
