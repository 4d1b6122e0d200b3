// WinZip AES encryption of ZIP entries, over OpenSSL's libcrypto.
//
// An entry's data is: salt (8, 12 or 16 bytes for strength 1, 2 or 3),
// a 2-byte password verifier, the ciphertext, a 10-byte authentication code.
// PBKDF2-HMAC-SHA1 with 1,000 iterations turns password and salt into the
// AES key, the HMAC key (both of the strength's key length) and the verifier.
// The cipher is AES in counter mode with a 16-byte little-endian counter
// that starts at 1; OpenSSL's own CTR mode counts big-endian, so the counter
// blocks are made here and encrypted with ECB, many at a time. The code is
// the first 10 bytes of HMAC-SHA1 over the ciphertext.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/core/Exceptions.h"
#include "zip/ZipFormat.h"

// An OpenSSL call failed, or a context was used before it was set up.
OMBREL_DECLARE_EXCEPTION(EZipAesError, Exception);

namespace ZipAES {

constexpr int kVerifierLength = kAesVerifierLength;
constexpr int kCodeLength = kAesCodeLength;
constexpr int kMaxSaltLength = kAesMaxSaltLength;
constexpr size_t kMaxPasswordLength = 128;  // longer passwords are refused
constexpr int kIterations = 1000;

// 8, 12 or 16 for strength 1, 2 or 3 (4 times (strength and 3), plus 4).
inline int SaltLength(int Strength) { return 4 * (Strength & 3) + 4; }
// Key derivation runs on the CPU's SHA instructions where it has them.
// UseShaInstructions(false) makes it use the portable path (tests compare
// the two); returns the setting before the call.
bool UseShaInstructions(bool Use);

// 16, 24 or 32 bytes for strength 1, 2 or 3; 0 for any other strength.
int KeyLength(int Strength);

// The state of one entry's decryption: the keys derived for it, the counter
// position and the running HMAC. Owns its OpenSSL objects; made once and set
// up again for every entry by Initialise.
class TAesContext {
public:
    TAesContext();
    ~TAesContext();
    TAesContext(const TAesContext&) = delete;
    TAesContext& operator=(const TAesContext&) = delete;

    // Derives the keys from Password and Salt (SaltLength(Strength) bytes)
    // and puts the computed verifier into Verifier. Returns 0, or -1 for a
    // strength outside 1..3 or a password longer than kMaxPasswordLength
    // (Verifier is then left as it was and the context is not Ready).
    int Initialise(int Strength, const uint8_t* Password, size_t PasswordLength, const uint8_t* Salt,
                   uint8_t Verifier[kVerifierLength]);
    // True once Initialise has succeeded for the current entry.
    bool Ready() const { return FReady; }
    // Forgets the entry: not Ready until the next Initialise.
    void Reset() { FReady = false; }
    // Decrypts in place: the ciphertext goes into the HMAC first, then is
    // XORed with the key stream. Successive calls continue the stream.
    // Raises EZipAesError when the context is not Ready.
    void Decrypt(uint8_t* Buffer, size_t Length);
    // The authentication code over all ciphertext passed to Decrypt; ends
    // the entry (not Ready afterwards). Raises EZipAesError when the context
    // is not Ready.
    void FinalCode(uint8_t Code[kCodeLength]);

private:
    void RefillKeyStream();

    struct TCipherDeleter {
        void operator()(void* p) const;
    };
    struct TMacDeleter {
        void operator()(void* p) const;
    };
    std::unique_ptr<void, TCipherDeleter> FCipher;  // EVP_CIPHER_CTX, AES-ECB
    std::unique_ptr<void, TMacDeleter> FMac;        // EVP_MAC_CTX, HMAC-SHA1
    bool FReady = false;
    uint64_t FCounterLow = 0, FCounterHigh = 0;  // the next counter block, little-endian
    size_t FStreamPos = 0;                       // used bytes of FKeyStream
    size_t FStreamLength = 0;                    // valid bytes of FKeyStream
    static constexpr size_t kBatch = 8192;       // key stream made per ECB call
    std::unique_ptr<uint8_t[]> FCounters;        // counter blocks of one batch
    std::unique_ptr<uint8_t[]> FKeyStream;
};

}  // namespace ZipAES
