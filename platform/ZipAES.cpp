#include "platform/ZipAES.h"

// The single-block SHA-1 calls are deprecated in OpenSSL 3 but remain the
// fastest way to its SHA instructions for PBKDF2's short messages.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstring>

namespace ZipAES {

namespace {

void Check(int ok, const char* what) {
    if (ok != 1) throw EZipAesError(std::string("AES: ") + what + " failed");
}

const EVP_CIPHER* EcbCipher(int Strength) {
    switch (Strength) {
        case 1: return EVP_aes_128_ecb();
        case 2: return EVP_aes_192_ecb();
        default: return EVP_aes_256_ecb();
    }
}

void PutLE64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The five state words as the big-endian bytes of a digest.
inline void PutDigest(uint8_t* p, const SHA_CTX& c) {
    const uint32_t h[5] = {__builtin_bswap32(c.h0), __builtin_bswap32(c.h1), __builtin_bswap32(c.h2),
                           __builtin_bswap32(c.h3), __builtin_bswap32(c.h4)};
    std::memcpy(p, h, sizeof h);
}

inline void SetState(SHA_CTX& c, const SHA_CTX& from) {
    c.h0 = from.h0;
    c.h1 = from.h1;
    c.h2 = from.h2;
    c.h3 = from.h3;
    c.h4 = from.h4;
}

// PBKDF2 with HMAC-SHA1. OpenSSL's own PBKDF2 goes through the EVP layer for
// each of its thousands of HMACs and costs about four times as much; here
// the inner and outer HMAC states are taken once, and every later iteration
// is exactly two SHA-1 block operations on a pre-padded 20-byte message.
void Pbkdf2HmacSha1(const uint8_t* password, size_t passwordLength, const uint8_t* salt, size_t saltLength,
                    int iterations, uint8_t* out, size_t outLength) {
    constexpr size_t kBlock = 64, kDigest = SHA_DIGEST_LENGTH;
    uint8_t key[kBlock] = {};
    if (passwordLength > kBlock)
        SHA1(password, passwordLength, key);
    else if (passwordLength > 0)
        std::memcpy(key, password, passwordLength);
    SHA_CTX inner, outer;
    uint8_t pad[kBlock];
    for (size_t i = 0; i < kBlock; ++i) pad[i] = key[i] ^ 0x36;
    SHA1_Init(&inner);
    SHA1_Update(&inner, pad, kBlock);
    for (size_t i = 0; i < kBlock; ++i) pad[i] = key[i] ^ 0x5c;
    SHA1_Init(&outer);
    SHA1_Update(&outer, pad, kBlock);

    // One block holding a 20-byte message behind a 64-byte key block: the
    // padding byte and the length of 84 bytes in bits stay put.
    uint8_t message[kBlock] = {};
    message[kDigest] = 0x80;
    message[kBlock - 2] = (84 * 8) >> 8;
    message[kBlock - 1] = (84 * 8) & 0xFF;

    for (uint32_t blockIndex = 1; outLength > 0; ++blockIndex) {
        const uint8_t index[4] = {static_cast<uint8_t>(blockIndex >> 24), static_cast<uint8_t>(blockIndex >> 16),
                                  static_cast<uint8_t>(blockIndex >> 8), static_cast<uint8_t>(blockIndex)};
        SHA_CTX c = inner;
        SHA1_Update(&c, salt, saltLength);
        SHA1_Update(&c, index, 4);
        uint8_t u[kDigest];
        SHA1_Final(u, &c);
        c = outer;
        SHA1_Update(&c, u, kDigest);
        SHA1_Final(u, &c);
        uint8_t t[kDigest];
        std::memcpy(t, u, kDigest);
        // SHA1_Transform reads and writes only the five state words.
        std::memcpy(message, u, kDigest);
        for (int j = 1; j < iterations; ++j) {
            SetState(c, inner);
            SHA1_Transform(&c, message);
            PutDigest(message, c);
            SetState(c, outer);
            SHA1_Transform(&c, message);
            PutDigest(message, c);
            for (size_t k = 0; k < kDigest; ++k) t[k] ^= message[k];
        }
        const size_t n = std::min(outLength, kDigest);
        std::memcpy(out, t, n);
        out += n;
        outLength -= n;
    }
    OPENSSL_cleanse(key, sizeof key);
    OPENSSL_cleanse(pad, sizeof pad);
    OPENSSL_cleanse(&inner, sizeof inner);
    OPENSSL_cleanse(&outer, sizeof outer);
}

}  // namespace

int KeyLength(int Strength) { return Strength >= 1 && Strength <= 3 ? 8 * Strength + 8 : 0; }

void TAesContext::TCipherDeleter::operator()(void* p) const { EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX*>(p)); }
void TAesContext::TMacDeleter::operator()(void* p) const { EVP_MAC_CTX_free(static_cast<EVP_MAC_CTX*>(p)); }

TAesContext::TAesContext()
    : FCounters(new uint8_t[kBatch]), FKeyStream(new uint8_t[kBatch]) {
    FCipher.reset(EVP_CIPHER_CTX_new());
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (mac) {
        FMac.reset(EVP_MAC_CTX_new(mac));
        EVP_MAC_free(mac);  // the context keeps its own reference
    }
    if (!FCipher || !FMac) throw EZipAesError("AES: OpenSSL objects could not be made");
}

TAesContext::~TAesContext() = default;

int TAesContext::Initialise(int Strength, const uint8_t* Password, size_t PasswordLength, const uint8_t* Salt,
                            uint8_t Verifier[kVerifierLength]) {
    FReady = false;
    const int keyLength = KeyLength(Strength);
    if (keyLength == 0 || PasswordLength > kMaxPasswordLength) return -1;

    // AES key, HMAC key, verifier: one derivation of 2 keys plus 2 bytes.
    uint8_t derived[2 * 32 + kVerifierLength];
    const int derivedLength = 2 * keyLength + kVerifierLength;
    Pbkdf2HmacSha1(Password, PasswordLength, Salt, static_cast<size_t>(SaltLength(Strength)), kIterations, derived,
                   static_cast<size_t>(derivedLength));

    auto* cipher = static_cast<EVP_CIPHER_CTX*>(FCipher.get());
    Check(EVP_EncryptInit_ex2(cipher, EcbCipher(Strength), derived, nullptr, nullptr), "cipher set-up");
    EVP_CIPHER_CTX_set_padding(cipher, 0);

    char digest[] = "SHA1";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    Check(EVP_MAC_init(static_cast<EVP_MAC_CTX*>(FMac.get()), derived + keyLength, keyLength, params), "HMAC set-up");

    std::memcpy(Verifier, derived + 2 * keyLength, kVerifierLength);
    OPENSSL_cleanse(derived, sizeof derived);
    FCounterLow = 1;
    FCounterHigh = 0;
    FStreamPos = FStreamLength = 0;
    FReady = true;
    return 0;
}

// One batch of key stream: consecutive counter blocks, encrypted by a single
// ECB call.
void TAesContext::RefillKeyStream() {
    uint8_t* c = FCounters.get();
    for (size_t i = 0; i < kBatch; i += 16) {
        PutLE64(c + i, FCounterLow);
        PutLE64(c + i + 8, FCounterHigh);
        if (++FCounterLow == 0) ++FCounterHigh;
    }
    int outLength = 0;
    Check(EVP_EncryptUpdate(static_cast<EVP_CIPHER_CTX*>(FCipher.get()), FKeyStream.get(), &outLength, c,
                            static_cast<int>(kBatch)),
          "encryption");
    FStreamLength = static_cast<size_t>(outLength);
    FStreamPos = 0;
}

void TAesContext::Decrypt(uint8_t* Buffer, size_t Length) {
    if (!FReady) throw EZipAesError("AES: context not set up");
    if (Length == 0) return;
    Check(EVP_MAC_update(static_cast<EVP_MAC_CTX*>(FMac.get()), Buffer, Length), "HMAC");
    while (Length > 0) {
        if (FStreamPos == FStreamLength) RefillKeyStream();
        size_t n = std::min(Length, FStreamLength - FStreamPos);
        const uint8_t* k = FKeyStream.get() + FStreamPos;
        FStreamPos += n;
        Length -= n;
        // Eight bytes at a time; memcpy keeps it free of alignment demands.
        for (; n >= 8; n -= 8, Buffer += 8, k += 8) {
            uint64_t a, b;
            std::memcpy(&a, Buffer, 8);
            std::memcpy(&b, k, 8);
            a ^= b;
            std::memcpy(Buffer, &a, 8);
        }
        for (; n > 0; --n) *Buffer++ ^= *k++;
    }
}

void TAesContext::FinalCode(uint8_t Code[kCodeLength]) {
    if (!FReady) throw EZipAesError("AES: context not set up");
    uint8_t mac[EVP_MAX_MD_SIZE];
    size_t macLength = 0;
    Check(EVP_MAC_final(static_cast<EVP_MAC_CTX*>(FMac.get()), mac, &macLength, sizeof mac), "HMAC");
    std::memcpy(Code, mac, kCodeLength);
    // The HMAC is spent: the entry is over.
    FReady = false;
}

}  // namespace ZipAES
