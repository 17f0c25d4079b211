#pragma once
// The mark of the setup stub (the setup program without a payload): a
// section of its own in the program file that holds the version the stub was
// built at. The packer appends a payload only to a file that carries it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The section's name; the stub defines its contents with
// QUILLET_DEFINE_STUB_MARK, once.
#define QUILLET_STUB_MARK_SECTION ".quillet-setup-stub"
#define QUILLET_DEFINE_STUB_MARK(Version)                                                         \
  extern "C" {                                                                                   \
  __attribute__((section(QUILLET_STUB_MARK_SECTION), used)) const char kQuilletSetupStubMark[] = \
      Version;                                                                                   \
  }

namespace install {

// Where the mark lies in an ELF program file: its offset and its size, the
// terminating zero included.
struct TStubMarkPlace {
  std::size_t Offset = 0;
  std::size_t Size = 0;
};

// The place of the mark's section in Program (the bytes of a 64-bit
// little-endian ELF file), or nothing when Program is no such file or has no
// such section. Only the section table is read: a file that merely contains
// the section's name somewhere in its data carries no mark.
std::optional<TStubMarkPlace> FindStubMark(const std::vector<std::uint8_t>& Program);

// The version the mark holds, or nothing without a mark.
std::optional<std::string> StubMarkVersion(const std::vector<std::uint8_t>& Program);

}  // namespace install
