// The numbers of the ZIP format, each written once: the record signatures,
// the fixed lengths of the records and the places of their fields, the
// extra-field ids, the flag bits and method numbers that the reader acts
// on, and the rule of the classic fields whose all-ones value defers to a
// Zip64 value.
#pragma once

#include <cstddef>
#include <cstdint>

// Record signatures, as the little-endian value read from the file: the
// local header's 0x04034b50 is the byte sequence 50 4B 03 04. The readers
// compare with the variables below, which SetSignatures (ZipObj) sets once
// at start-up; this system always gives them these defaults.
constexpr uint32_t kDefaultCentralSignature = 0x02014b50;
constexpr uint32_t kDefaultLocalSignature = 0x04034b50;
constexpr uint32_t kDefaultEndSignature = 0x06054b50;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr uint32_t kDescriptorSignature = 0x08074b50;  // optional in front of a data descriptor
extern uint32_t CentralSignature;
extern uint32_t LocalSignature;
extern uint32_t EndSignature;
extern uint32_t Zip64LocatorSignature;  // always kZip64LocatorSignature
// The local signature in file order, for the byte-wise search of a damaged
// archive, and the end signature's first byte, for the backward search of
// the end record.
extern uint8_t LocalSignatureBytes[4];
extern uint8_t EndSignatureFirstByte;

// Fixed lengths of the records, without their variable parts.
constexpr int kLocalHeaderSize = 30;
constexpr int kCentralHeaderSize = 46;
constexpr int kEndRecordSize = 22;
constexpr int kZip64EndRecordSize = 56;  // as far as the offset of the directory
constexpr int kZip64LocatorSize = 20;
constexpr int kDataDescriptorSize = 16;       // signature, CRC-32, two 32-bit sizes
constexpr int kZip64DataDescriptorSize = 24;  // signature, CRC-32, two 64-bit sizes
constexpr int64_t kMaxCommentLength = 65535;  // its length field has 16 bits
// The end record stands within this many bytes of the end of the archive.
constexpr int64_t kEndSearchSpan = kEndRecordSize + kMaxCommentLength;

// Fields of the Zip64 end record: their offsets, and the values of one made
// new (the size of the rest of the record, the versions).
constexpr size_t kZ64RestSize = 4;
constexpr size_t kZ64MadeBy = 12;
constexpr size_t kZ64Needed = 14;
constexpr size_t kZ64ThisDisk = 16;
constexpr size_t kZ64StartDisk = 20;
constexpr size_t kZ64TotalEntries = 32;
constexpr size_t kZ64CentralOffset = 48;
constexpr uint64_t kZ64NewRestSize = kZip64EndRecordSize - 12;  // 44
constexpr uint16_t kZ64NewVersion = 45;
// Fields of the Zip64 locator: the disk that holds the Zip64 end record and
// its offset; the number of disks (1 in one made new).
constexpr size_t kLocatorRecordDisk = 4;
constexpr size_t kLocatorRecordOffset = 8;
constexpr size_t kLocatorDiskCount = 16;

// Extra-field record ids, and the data size of an AES record.
constexpr uint16_t kZip64ExtraID = 0x0001;
constexpr uint16_t kUnicodePathExtraID = 0x7075;
constexpr uint16_t kAesExtraID = 0x9901;
constexpr uint16_t kAesExtraDataSize = 7;

// General-purpose flag bits.
constexpr uint16_t kFlagEncrypted = 0x0001;
constexpr uint16_t kFlagDataDescriptor = 0x0008;  // CRC-32 and sizes follow the data
constexpr uint16_t kFlagUtf8 = 0x0800;            // name and comment in UTF-8
// Bit 6: the strong encryption of the ZIP application note, which this
// reader does not decrypt.
constexpr uint16_t kFlagStrongEncryption = 0x0040;

// The ciphers' records around an entry's data: the traditional cipher's
// encryption header in front of it; for AES the salt (8, 12 or 16 bytes by
// strength) and the password verifier in front, the authentication code
// behind.
constexpr int kTraditionalHeaderSize = 12;
constexpr int kAesVerifierLength = 2;
constexpr int kAesCodeLength = 10;
constexpr int kAesMaxSaltLength = 16;

// Compression methods the reader treats on their own.
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;
constexpr uint16_t kMethodAes = 99;  // the real method is in the AES record

// A 16- or 32-bit classic field whose all-ones value says that the value is
// the Zip64 one (sizes, offsets, disk numbers, entry counts). One rule for
// each width: reading, the field defers when it holds all ones; writing, a
// value from all ones up goes to the Zip64 value and leaves all ones in the
// field, a smaller one stays in the field (a negative one as its low bits).
template <typename Classic>
struct TZip64Deferring {
    static constexpr Classic kAllOnes = static_cast<Classic>(~Classic(0));
    static constexpr bool Defers(Classic field) { return field == kAllOnes; }
    // True when the value goes to the Zip64 value.
    static bool Store(Classic& field, int64_t value) {
        if (value >= static_cast<int64_t>(kAllOnes)) {
            field = kAllOnes;
            return true;
        }
        field = static_cast<Classic>(value);
        return false;
    }
};
using TZip64Field16 = TZip64Deferring<uint16_t>;
using TZip64Field32 = TZip64Deferring<uint32_t>;
