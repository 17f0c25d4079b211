#pragma once
// Whole host files read and written in one call, as text or as bytes. A file
// that cannot be written fails the running test, naming the file.
#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <ios>
#include <iterator>
#include <string>

#include "support/bytes.h"

namespace testsupport {

inline std::string ReadHostFile(const std::string& Host) {
  std::ifstream In(Host, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

inline Bytes ReadHostBytes(const std::string& Host) {
  std::ifstream In(Host, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

// Replaces the file's content; the folder must exist.
inline void WriteHostFile(const std::string& Host, const char* Data, std::size_t Size) {
  std::ofstream Out(Host, std::ios::binary | std::ios::trunc);
  Out.write(Data, static_cast<std::streamsize>(Size));
  Out.close();
  if (!Out) ADD_FAILURE() << "cannot write the test file " << Host;
}

inline void WriteHostFile(const std::string& Host, const std::string& Content) {
  WriteHostFile(Host, Content.data(), Content.size());
}

inline void WriteHostFile(const std::string& Host, const Bytes& Content) {
  WriteHostFile(Host, reinterpret_cast<const char*>(Content.data()), Content.size());
}

}  // namespace testsupport
