#pragma once
// The deflate decoder (RFC 1951) of one entry: its outcomes, the reason each
// rejection names, and the decoder itself with its private state (bit reader,
// history and output area, code tables). Input comes from the entry's
// compressed bytes through the decompression context; output goes back to it
// in whole blocks, decoded straight into the area they are handed on from.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/errors.h"

namespace ar {

class TArUnzipHelper;

// What building a Huffman code table found about the code lengths.
enum class TArCodeTableResult {
  Complete,        // every code of the code space is used (or a lone one-bit code)
  Incomplete,      // some codes are left over
  OverSubscribed,  // more codes than the code space holds
};

// The check that rejected a deflate stream. The user sees the one "inflate
// block" error whatever the reason; the reason tells the checks apart.
enum class TArInflateRejection {
  BlockType,              // block type 3
  StoredLength,           // LEN of a stored block is not the complement of NLEN
  LiteralCodeCount,       // more than 286 literal/length codes
  DistanceCodeCount,      // more than 30 distance codes
  CodeLengthCode,         // the code-length code is incomplete or over-subscribed
  CodeLengthSymbol,       // a code-length symbol with no code
  CodeLengthRepeat,       // a repeat runs past the last code length
  LiteralLengthCode,      // the literal/length code is incomplete or over-subscribed
  DistanceCode,           // the distance code is incomplete or over-subscribed
  LiteralLengthSymbol,    // an unused literal/length code, or length symbol 286/287
  DistanceSymbol,         // an unused distance code, or distance symbol 30/31
};

const char* ArInflateRejectionName(TArInflateRejection Reason);

// The inflate-block error with the reason the decoder rejected the stream.
class EArInflateRejected : public EArZipInflateBlock {
 public:
  explicit EArInflateRejected(TArInflateRejection R) : Reason(R) { SetDetail(ArInflateRejectionName(R)); }
  TArInflateRejection Reason;
};

class TArInflater {
 public:
  explicit TArInflater(TArUnzipHelper& Context);
  ~TArInflater();
  TArInflater(const TArInflater&) = delete;
  TArInflater& operator=(const TArInflater&) = delete;

  // Decodes blocks until the final one ends or the compressed bytes run out
  // (then quietly: the CRC check judges what came out), handing every byte
  // on to the context; raises EArInflateRejected on a stream it rejects.
  void Run();
  // Hands on to the context every byte decoded and not handed on yet (Run
  // does so at its end; after a failure the extraction does).
  void HandOnDecoded();

  // One code table: its entries (packed as described in inflate.cpp, in the
  // workspace or, for the fixed code, in a table of their own), the width of
  // the first-level lookup, and the lookahead the careful path takes before
  // a lookup near the end of the input (see LookUp there).
  struct TCodeTable {
    const std::uint32_t* Entries = nullptr;
    unsigned Width = 0;
    unsigned LookWidth = 0;
  };
  // The input chunk, the output area and the dynamic code tables: large,
  // allocated once per thread and lent to each decoder in turn.
  struct TWorkspace;

 private:
  // How one block (or one symbol of the careful path) ended.
  enum class TStep { Done, InputEnded, Rejected };

  TStep Block(bool& Final);
  TStep StoredBlock();
  TStep FixedBlock();
  TStep DynamicBlock();
  TStep Codes(const TCodeTable& LitTable, const TCodeTable& DistTable);
  TStep Reject(TArInflateRejection Reason);

  // Bit reader while a word of the chunk is left: tops the pending bits up
  // to at least 56 from the chunk alone (nothing when less is left).
  void TopUp();
  // Bit reader near the end of the input: makes Count bits pending, reading
  // more input when the buffer is used up; false once the compressed bytes
  // end first (the bits held are then all there is, zeros above them).
  bool Need(unsigned Count);
  bool RefillInput();
  void Drop(unsigned Count) {
    FBits >>= Count;
    FBitCount -= Count;
  }
  TStep LookUp(const TCodeTable& Table, std::uint32_t& Entry, TArInflateRejection Unused);

  // Output area.
  void HandOn(std::uint8_t* Until);
  void MakeRoom();
  void SetFlushPoint();

  TArUnzipHelper& FContext;

  std::unique_ptr<TWorkspace> FWork;

  // Input: the cursor in the current chunk of compressed bytes.
  const std::uint8_t* FIn = nullptr;
  const std::uint8_t* FInEnd = nullptr;
  std::uint64_t FBits = 0;      // pending bits, lowest first
  unsigned FBitCount = 0;       // how many of them are input (above them: zeros or the next input bytes)

  // History and output, in the workspace's area: bytes before FOut are
  // decoded; [FHandedOn, FOut) is not yet handed on; FFlushAt is where the
  // current output block ends.
  std::uint8_t* FOut = nullptr;
  std::uint8_t* FHandedOn = nullptr;
  std::uint8_t* FFlushAt = nullptr;
  std::int64_t FOutputStart = 0;    // offset in the area of the entry's first byte (negative once slid past)
  std::int64_t FHandedTotal = 0;    // bytes handed on so far

  TCodeTable FLit;
  TCodeTable FDist;
  TCodeTable FCodeLengths;
  TArInflateRejection FRejection = TArInflateRejection::BlockType;
};

}  // namespace ar
