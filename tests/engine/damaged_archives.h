#pragma once
// Damaged files that only look like disks of a spanned set.
#include <cstddef>
#include <cstdint>

#include "support/bytes.h"
#include "support/zip_builder.h"

namespace testsupport {

// A central directory header at the start of the file whose comment swallows
// the end record: the file is taken for the last disk of a set, and reading
// its one entry runs past the end record to the end of the file.
inline Bytes DirectorySwallowingItsEnd() {
  Bytes end;
  ziprec::TEndFields Fields;
  Fields.FEntriesHere = Fields.FEntriesTotal = 1;
  Fields.FDirectorySize = 47;
  Fields.FDirectoryOffset = 0;
  ziprec::PutEndRecord(end, Fields);
  const Bytes tail(12, 'z');
  Bytes z;
  Put32(z, ziprec::kCentralSignature);
  z.resize(46, 0);                                               // stored, sizes 0, offset 0
  z[28] = 1;                                                     // name length
  z[32] = static_cast<std::uint8_t>(end.size() + tail.size());  // comment length
  z.push_back('a');
  z.insert(z.end(), end.begin(), end.end());
  z.insert(z.end(), tail.begin(), tail.end());
  return z;
}

// Data in front that is neither ZIP nor an executable (so the file is taken
// for a disk of a set) and an entry that declares far more data than the file
// holds.
inline Bytes EntryLongerThanTheFile() {
  ZipEntry e = Stored("big.txt", Bytes(100, 'b'));
  Bytes z = BuildZip({e}, ToBytes("data"));
  const std::size_t endRecord = z.size() - 22;
  const std::size_t cd = z[endRecord + 16] | (z[endRecord + 17] << 8);
  for (std::size_t field : {cd + 20, cd + 24}) {  // compressed and uncompressed size: 1 MB
    z[field] = 0;
    z[field + 1] = 0;
    z[field + 2] = 0x10;
    z[field + 3] = 0;
  }
  return z;
}

}  // namespace testsupport
