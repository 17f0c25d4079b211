/*
 * Feeds one entry's compressed bytes through the unzip helper over in-memory streams and returns
 * the bytes written with the CRC that Execute returns. DecodeParams holds the method, the implode
 * dictionary and tree codes, the uncompressed size and an optional password with its check value;
 * Shrunk, Reduced and Imploded fill it for methods 1, 2 to 5 and 6. With a password, a decoder is
 * built over the same part and handed to the helper; without one the helper gets null. OpenArchive
 * loads an archive from a host path and sets its base directory for extraction.
 */
#pragma once
// Runs one entry's data through the decompression context over memory
// streams, the way the extraction does, and reports what came out.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "engine/extract.h"
#include "engine/zip_types.h"
#include "platform/paths.h"
#include "engine/zip_crypt.h"
#include "legacy/legacy_fixtures.h"
#include "platform/streams.h"

namespace legacy_test {

struct DecodeResult {
  Bytes Output;
  std::uint32_t Crc = 0;
};

struct DecodeParams {
  std::uint8_t Method = 0;
  std::uint8_t Dictionary = 0;  // implode: 1 = 4 KB, 2 = 8 KB
  std::uint8_t Trees = 0;       // implode: 2 or 3
  std::int32_t UncompressedSize = 0;
  std::optional<std::string> Password;
  std::uint32_t CheckValue = 0;
};

inline DecodeResult Decode(const DecodeParams& params, const Bytes& data) {
  auto in = std::make_unique<plat::TMemoryStream>();
  if (!data.empty()) in->Write(data.data(), data.size());
  // Rewinds after the write so the helper reads from the first byte.
  in->SetPosition(0);
  ar::TArCurrentPart part(std::move(in));
  plat::TMemoryStream out;
  // Declared before the helper so it is destroyed after the helper that points to it.
  std::unique_ptr<ar::TArZDecoder> decoder;
  if (params.Password) decoder = std::make_unique<ar::TArZDecoder>(*params.Password, part, params.CheckValue);
  ar::TArUnzipHelper helper(part, decoder.get(), &out);
  helper.FMethod = params.Method;
  helper.FDictionaryCode = params.Dictionary;
  helper.FTreeCount = params.Trees;
  // The whole buffer counts as compressed, including any 12-byte encryption header.
  helper.FCompressedSize = static_cast<std::int32_t>(data.size());
  helper.FUncompressedSize = params.UncompressedSize;
  DecodeResult r;
  r.Crc = helper.Execute();
  r.Output = out.Data();
  return r;
}

inline DecodeParams Shrunk(std::int32_t size) { return DecodeParams{1, 0, 0, size, {}, 0}; }
inline DecodeParams Reduced(int factor, std::int32_t size) {
  // Factor 1 gives method 2, factor 4 method 5.
  return DecodeParams{static_cast<std::uint8_t>(1 + factor), 0, 0, size, {}, 0};
}
inline DecodeParams Imploded(bool dict8k, bool threeTrees, std::int32_t size) {
  return DecodeParams{6, static_cast<std::uint8_t>(dict8k ? 2 : 1), static_cast<std::uint8_t>(threeTrees ? 3 : 2), size,
                    {}, 0};
}


// Opens an archive file (host path) the way the unzipper does, read-only and shared.
inline std::unique_ptr<ar::TArZipArchive> OpenArchive(const std::string& hostPath, const std::string& baseHost) {
  auto a = std::make_unique<ar::TArZipArchive>(plat::WindowsFormOfHostPath(hostPath), ar::kArOpenModeShared);
  a->Load();
  a->FBaseDirectory = plat::WindowsFormOfHostPath(baseHost);
  a->FExtractOptions = 0;
  return a;
}

}  // namespace legacy_test
