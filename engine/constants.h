#pragma once
// Constants of the archive engine: message ids of the engine's table, record
// signatures, buffer sizes and the values fixed by the archive format.
#include <cstdint>

namespace ar {

// Names of the two message tables among the program's resources.
inline constexpr const char* kArEngineTableName = "AR_STRINGS_ENGLISH";
inline constexpr const char* kArReaderTableName = "ARSRMGR_STRINGS";

// Ids of the engine's message table.
inline constexpr std::int32_t kArMsgZipVersion = 1;
inline constexpr std::int32_t kArMsgZipInvalidMethod = 2;
inline constexpr std::int32_t kArMsgZipNoExtraction = 3;
inline constexpr std::int32_t kArMsgZipInvalidPassword = 4;
inline constexpr std::int32_t kArMsgZipNoInsertion = 5;
inline constexpr std::int32_t kArMsgZipInvalidFactor = 6;
inline constexpr std::int32_t kArMsgZipDuplicateName = 7;
inline constexpr std::int32_t kArMsgZipInsertMethod = 8;
inline constexpr std::int32_t kArMsgUserAbort = 9;
inline constexpr std::int32_t kArMsgArchiveBusy = 10;
inline constexpr std::int32_t kArMsgInsertFloppy = 11;      // disk prompt caption
inline constexpr std::int32_t kArMsgInsertLastDisk = 12;
inline constexpr std::int32_t kArMsgBadSpanStream = 13;
inline constexpr std::int32_t kArMsgInsertDiskN = 14;       // formatted with the disk number
inline constexpr std::int32_t kArMsgSpanOverwrite = 15;
inline constexpr std::int32_t kArMsgSpanSelfExtract = 16;
inline constexpr std::int32_t kArMsgInsertBlankDisk = 17;
inline constexpr std::int32_t kArMsgStreamWriteError = 18;
inline constexpr std::int32_t kArMsgNoSuchDirectory = 19;
inline constexpr std::int32_t kArMsgInflateBlock = 20;
inline constexpr std::int32_t kArMsgBadStream = 21;
inline constexpr std::int32_t kArMsgTruncateError = 22;
inline constexpr std::int32_t kArMsgBadCRC = 23;
inline constexpr std::int32_t kArMsgStubNotExecutable = 24;
inline constexpr std::int32_t kArMsgFileNotFound = 25;
inline constexpr std::int32_t kArMsgInvalidLocalHeader = 26;
inline constexpr std::int32_t kArMsgNoArchive = 27;
inline constexpr std::int32_t kArMsgZipInvalid = 28;
inline constexpr std::int32_t kArMsgReadError = 29;
inline constexpr std::int32_t kArMsgMethodStored = 101;     // 101 + method byte up to 112
inline constexpr std::int32_t kArMsgVMSReadTooMany = 200;
inline constexpr std::int32_t kArMsgVMSInvalidOrigin = 201;
inline constexpr std::int32_t kArMsgVMSErrorOpenSwap = 202;
inline constexpr std::int32_t kArMsgVMSSeekFail = 203;
inline constexpr std::int32_t kArMsgVMSReadFail = 204;
inline constexpr std::int32_t kArMsgVMSWriteFail = 205;
inline constexpr std::int32_t kArMsgVMSWriteTooMany = 206;

// Ids of the reader's own table.
inline constexpr std::int32_t kArSrMsgStringNotFound = 1;
inline constexpr std::int32_t kArSrMsgCannotLock = 2;
inline constexpr std::int32_t kArSrMsgResourceNotFound = 3;
inline constexpr std::int32_t kArSrMsgCannotOpen = 4;
inline constexpr std::int32_t kArSrMsgInvalid = 5;

// Record signatures.
inline constexpr std::uint32_t kArSigLocalHeader = 0x04034B50;
inline constexpr std::uint32_t kArSigCentralHeader = 0x02014B50;
inline constexpr std::uint32_t kArSigEndRecord = 0x06054B50;
inline constexpr std::uint32_t kArSigSpanMarker = 0x08074B50;
inline constexpr std::uint32_t kArSigNewSpanMarker = 0x30304B50;

// Fixed sizes of the records.
inline constexpr std::uint32_t kArLocalHeaderSize = 30;
inline constexpr std::uint32_t kArCentralHeaderSize = 46;
inline constexpr std::uint32_t kArEndRecordSize = 22;
inline constexpr std::uint32_t kArDataDescriptorSize = 12;

// Buffers.
inline constexpr std::uint32_t kArRecordBufferSize = 4096;   // record read-ahead
inline constexpr std::uint32_t kArInBufferSize = 4096;       // compressed input chunk
inline constexpr std::uint32_t kArStoredChunkSize = 131072;  // stored data read and written at a time
inline constexpr std::uint32_t kArOutBufferSize = 32768;     // pending output block
inline constexpr std::uint32_t kArWindowSize = 32768;        // deflate history
inline constexpr std::uint32_t kArLegacyHistorySize = 8192;  // farthest implode or reduce match
inline constexpr std::uint32_t kArCryptHeaderSize = 12;

// The newest "version needed to extract" the engine handles (2.0).
inline constexpr std::uint8_t kArMaxVersionNeeded = 20;

// Compression methods (low byte of the method field).
inline constexpr std::uint8_t kArMethodStored = 0;
inline constexpr std::uint8_t kArMethodShrunk = 1;
inline constexpr std::uint8_t kArMethodReduced1 = 2;
inline constexpr std::uint8_t kArMethodReduced4 = 5;
inline constexpr std::uint8_t kArMethodImploded = 6;
inline constexpr std::uint8_t kArMethodTokenized = 7;
inline constexpr std::uint8_t kArMethodDeflated = 8;
inline constexpr std::uint8_t kArMethodEnhancedDeflated = 9;

// General purpose flag bits.
inline constexpr std::uint16_t kArFlagEncrypted = 0x0001;
inline constexpr std::uint16_t kArFlagImplode8K = 0x0002;
inline constexpr std::uint16_t kArFlagImplode3Trees = 0x0004;
inline constexpr std::uint16_t kArFlagDataDescriptor = 0x0008;
inline constexpr std::uint16_t kArFlagUtf8Name = 0x0800;

// Search limits of the end record.
inline constexpr std::int64_t kArEndSearchFirstWindow = 28;
inline constexpr std::int64_t kArEndSearchWindow = 32;
inline constexpr std::int64_t kArEndSearchMaxBack = 2048;

// The archive's file mode when the component opens it: read-only, shared.
inline constexpr std::uint16_t kArOpenModeShared = 64;

// Name index of the entry list.
inline constexpr std::uint32_t kArNameBucketCount = 1021;

// The component's version text.
inline constexpr const char* kArComponentVersion = "1.08";

}  // namespace ar
