// Decryption of entries: the traditional cipher, the AES glue over
// ZipAES, and the reader's side: the password test at the
// entry's data, the size of the encryption header, the decryption of entry
// data that the engine asks for (TZipReader::DecryptInput and
// DecryptStoredWindow call DecryptInputBlock), and the authentication after
// decoding.
#include "zip/ZipCrypt.h"

#include <algorithm>
#include <cstring>

#include "zip/ZipAES.h"
#include "zip/ZipReader.h"
#include "zip/engine/Crc32.h"

void InitKeys(uint32_t Keys[3], const std::string& Password) {
    Keys[0] = 0x12345678;
    Keys[1] = 0x23456789;
    Keys[2] = 0x34567890;
    for (const char c : Password) UpdateKeys(Keys, static_cast<uint8_t>(c));
}

void UpdateKeys(uint32_t Keys[3], uint8_t Plain) {
    Keys[0] = Crc32Step(Plain, Keys[0]);
    Keys[1] = (Keys[1] + (Keys[0] & 0xFF)) * 134775813u + 1;
    Keys[2] = Crc32Step(static_cast<uint8_t>(Keys[1] >> 24), Keys[2]);
}

uint8_t DecryptByte(const uint32_t Keys[3]) {
    const uint16_t t = static_cast<uint16_t>((Keys[2] & 0xFFFF) | 2);
    return static_cast<uint8_t>((static_cast<uint32_t>(t) * (t ^ 1)) >> 8);
}

uint8_t DecryptHeader(uint32_t Keys[3], const std::string& Password, const uint8_t Header[kTraditionalHeaderSize]) {
    InitKeys(Keys, Password);
    uint8_t plain[kTraditionalHeaderSize];
    std::memcpy(plain, Header, sizeof plain);
    DecryptTraditional(Keys, plain, sizeof plain);
    return plain[kTraditionalHeaderSize - 1];
}

// The keys live in registers for the whole buffer. Each byte waits on the
// one before it through all three keys, so the loop is shaped to keep that
// chain short: what depends only on earlier values is worked out beside it.
// The key stream byte is bits 8 to 15 of the 16-bit product (k2 | 2) times
// ((k2 | 2) xor 1), that is of t times (t - 1) with t = k2 | 3, and those
// bits depend only on the low 16 bits of the factors. Key 1's step
// (k1 + b) * C + 1 is k1 * C + 1 + b * C, whose first half is ready early;
// key 2's table index (k2 xor (k1 >> 24)) and 0xFF is (k1 xor (k2 << 24)) >> 24.
void DecryptTraditional(uint32_t Keys[3], uint8_t* Buffer, int64_t Count) {
    constexpr uint32_t kMultiplier = 134775813u;
    uint32_t k0 = Keys[0], k2 = Keys[2];
    uint32_t k1Next = Keys[1] * kMultiplier + 1;
    uint32_t k1 = Keys[1];
    for (int64_t i = 0; i < Count; ++i) {
        const uint32_t t = k2 | 3;
        const uint32_t stream = (t * (t - 1)) >> 8;
        const uint32_t k0c = k0 ^ Buffer[i];
        Buffer[i] = static_cast<uint8_t>(Buffer[i] ^ stream);
        k0 = kCrc32Table[(k0c ^ stream) & 0xFF] ^ (k0 >> 8);
        k1 = k1Next + (k0 & 0xFF) * kMultiplier;
        k1Next = k1 * kMultiplier + 1;
        k2 = kCrc32Table[(k1 ^ (k2 << 24)) >> 24] ^ (k2 >> 8);
    }
    Keys[0] = k0;
    Keys[1] = k1;
    Keys[2] = k2;
}

bool IsStrongEncrypted(const TZipHeaderInfo& Entry) {
    return Entry.IsEncrypted() && (Entry.FGeneralFlags & kFlagStrongEncryption) != 0 && Entry.FAesStrength == 0;
}

// --- The reader's side ---

namespace {

// The longest encryption header: the AES salt of strength 3 and the verifier.
constexpr int kMaxEncryptionHeaderSize =
    std::max(kTraditionalHeaderSize, ZipAES::kMaxSaltLength + ZipAES::kVerifierLength);

}  // namespace

int64_t TZipReader::EncryptionHeaderSize() const {
    const uint8_t strength = FScratchHeader->FAesStrength;
    return strength == 0 ? kTraditionalHeaderSize : ZipAES::SaltLength(strength) + ZipAES::kVerifierLength;
}

bool TZipReader::StartTraditionalDecryption(const std::string& Password, TStream& Stream, uint8_t& CheckByte) {
    TZipHeaderInfo& entry = *FScratchHeader;
    if (entry.CompressedSize() < kTraditionalHeaderSize) return false;
    uint8_t header[kTraditionalHeaderSize];
    // A header cut short decides nothing: the test fails.
    if (Stream.Read(header, sizeof header) != kTraditionalHeaderSize) return false;
    entry.SetCompressedSize(entry.CompressedSize() - kTraditionalHeaderSize);
    CheckByte = DecryptHeader(FDecryptKeys, Password, header);
    return true;
}

bool TZipReader::StartAesDecryption(const std::string& Password, TStream& Stream) {
    TZipHeaderInfo& entry = *FScratchHeader;
    const int saltLength = ZipAES::SaltLength(entry.FAesStrength);
    if (!FAesContext) FAesContext = std::make_unique<ZipAES::TAesContext>();
    FAesContext->Reset();
    if (entry.CompressedSize() < saltLength + ZipAES::kVerifierLength + ZipAES::kCodeLength) return false;
    const int64_t start = Stream.Position();
    uint8_t salt[ZipAES::kMaxSaltLength] = {};
    uint8_t stored[ZipAES::kVerifierLength] = {};
    uint8_t computed[ZipAES::kVerifierLength] = {};
    const bool readWhole = Stream.Read(salt, saltLength) == saltLength &&
                           Stream.Read(stored, sizeof stored) == static_cast<int64_t>(sizeof stored);
    // A password or strength that ZipAES refuses never passes, whatever
    // the stored verifier says.
    const bool set = readWhole && FAesContext->Initialise(entry.FAesStrength,
                                                          reinterpret_cast<const uint8_t*>(Password.data()),
                                                          Password.size(), salt, computed) == 0;
    if (!set || std::memcmp(stored, computed, sizeof stored) != 0) {
        FAesContext->Reset();
        Stream.SetPosition(start);
        return false;
    }
    entry.SetCompressedSize(entry.CompressedSize() - saltLength - ZipAES::kVerifierLength - ZipAES::kCodeLength);
    return true;
}

// The encryption header is read once, through the engine's read that goes on
// to the next disk (a header may cross the end of a split part), and only as
// far as the entry's data holds it; every password is tested on that copy.
// The archive then stands at the first byte of the encrypted data.
bool TZipReader::TestEntryPassword(TUnzipEngine& Engine, int Index) {
    TZipHeaderInfo& entry = *FScratchHeader;
    const int64_t storedSize = entry.CompressedSize();
    uint8_t bytes[kMaxEncryptionHeaderSize];
    const int64_t length = std::clamp<int64_t>(storedSize, 0, EncryptionHeaderSize());
    TMemoryStream header;
    header.Write(bytes, Engine.ReadAcrossDisks(bytes, length));
    for (;;) {
        header.SetPosition(0);
        bool passed;
        if (entry.FAesStrength != 0) {
            passed = StartAesDecryption(FArchivePassword, header);
        } else {
            uint8_t check = 0;
            passed = StartTraditionalDecryption(FArchivePassword, header, check);
            const uint8_t expected = entry.HasDataDescriptor() ? static_cast<uint8_t>(entry.FDosDateTime >> 8)
                                                               : static_cast<uint8_t>(entry.FCrc >> 24);
            // The component's Tag other than 0 turns the check byte test off:
            // every password passes, and the data's own check decides.
            passed = passed && (check == expected || Tag != 0);
        }
        if (passed) return true;
        // Back to the stored size: the next try takes off the header again.
        entry.SetCompressedSize(storedSize);
        if (!OnBadPassword) return false;
        std::string password = FArchivePassword;
        OnBadPassword(this, Index, password);
        if (password == FArchivePassword) return false;
        FArchivePassword = password;
    }
}

void TZipReader::DecryptInputBlock(uint8_t* buffer, int length) {
    if (length <= 0) return;
    if (FScratchHeader->FAesStrength != 0)
        FAesContext->Decrypt(buffer, static_cast<size_t>(length));
    else
        DecryptTraditional(FDecryptKeys, buffer, length);
}

// The code stands right behind the encrypted data, where the decoder has
// left the archive once it has read all of it (at the end of a split part it
// begins the next).
bool TZipReader::EntryAuthenticated(TUnzipEngine& Engine) {
    if (FScratchHeader->FAesStrength == 0) return true;
    // An entry is never taken from a context that was not set up for it.
    if (!FAesContext || !FAesContext->Ready()) return false;
    uint8_t computed[ZipAES::kCodeLength];
    FAesContext->FinalCode(computed);
    uint8_t stored[ZipAES::kCodeLength];
    if (Engine.ReadAcrossDisks(stored, sizeof stored) != static_cast<int64_t>(sizeof stored)) return false;
    return std::memcmp(computed, stored, sizeof stored) == 0;
}
