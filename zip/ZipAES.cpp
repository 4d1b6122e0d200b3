#include "zip/ZipAES.h"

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

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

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

// One store of the eight little-endian bytes.
inline void PutLE64(uint8_t* p, uint64_t v) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    std::memcpy(p, &v, sizeof v);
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

constexpr size_t kShaBlock = 64, kDigest = SHA_DIGEST_LENGTH;

#if defined(__x86_64__)
bool HasAvx() {
    unsigned a, b, c, d;
    return __get_cpuid(1, &a, &b, &c, &d) && (c & (1u << 27)) != 0 && (c & (1u << 28)) != 0;
}
const bool kHasAvx = HasAvx();

__attribute__((target("avx"))) void ZeroUpperHalves() { _mm256_zeroupper(); }
#endif

// Code that used the wide vector registers (the C library's copies, the
// inflate and CRC back-end) may leave their upper halves in use; the SHA
// and AES instructions here and in OpenSSL are the older 128-bit encodings,
// which then run at half speed or worse on some CPUs. Clearing them before
// such a run costs a few cycles.
inline void ClearVectorUpperHalves() {
#if defined(__x86_64__)
    if (kHasAvx) ZeroUpperHalves();
#endif
}
constexpr int kMaxChains = 4;  // PBKDF2 output blocks iterated side by side

// The iterations 2 to n of PBKDF2 for Count output blocks through OpenSSL's
// single-block SHA-1: U is each block's first value on entry and its
// result on return.
void IteratePortable(const SHA_CTX& inner, const SHA_CTX& outer, uint8_t (*u)[kDigest], int count, int iterations) {
    // One block holding a 20-byte message behind a 64-byte key block: the
    // padding byte and the length of 84 bytes in bits stay put.
    uint8_t message[kShaBlock] = {};
    message[kDigest] = 0x80;
    message[kShaBlock - 2] = (84 * 8) >> 8;
    message[kShaBlock - 1] = (84 * 8) & 0xFF;
    SHA_CTX c = inner;
    for (int b = 0; b < count; ++b) {
        uint8_t t[kDigest];
        std::memcpy(t, u[b], kDigest);
        // SHA1_Transform reads and writes only the five state words.
        std::memcpy(message, u[b], kDigest);
        for (int j = 1; j < iterations; ++j) {
            SetState(c, inner);
            SHA1_Transform(&c, message);
            PutDigest(message, c);
            SetState(c, outer);
            SHA1_Transform(&c, message);
            PutDigest(message, c);
            for (size_t k = 0; k < kDigest; ++k) t[k] ^= message[k];
        }
        std::memcpy(u[b], t, kDigest);
    }
    OPENSSL_cleanse(message, sizeof message);
    OPENSSL_cleanse(&c, sizeof c);
}

#if defined(__x86_64__)
#define OMBREL_SHA_TARGET __attribute__((target("sha,ssse3,sse4.1")))
#define OMBREL_SHA_INLINE OMBREL_SHA_TARGET inline __attribute__((always_inline))

// The SHA instructions of x86-64 (SHA-NI). A SHA-1 state is held as they
// want it: A, B, C, D in lanes 3 to 0 of one register, E in lane 3 of
// another with lanes 0 to 2 zero. In PBKDF2 a digest is the next message
// as it stands, so no byte is swapped inside the iterations. One chain of
// SHA-1 rounds waits on the latency of each instruction; N independent
// chains (the output blocks) run interleaved, which fills that wait.
bool HasShaInstructions() {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    const bool ssse3 = (c & (1u << 9)) != 0, sse41 = (c & (1u << 19)) != 0;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    return ssse3 && sse41 && (b & (1u << 29)) != 0;
}

// Rounds 4G to 4G+3 of N chains, then the following groups. W holds the
// message schedule's last four quadruples, W[G % 4] the current one.
template <int G, int N>
OMBREL_SHA_INLINE void RoundGroups(__m128i (&abcd)[N], __m128i (&prev)[N], __m128i (&e)[N],
                                          __m128i (&w)[4][N]) {
    if constexpr (G < 20) {
        _Pragma("GCC unroll 4")
        for (int k = 0; k < N; ++k) {
            if constexpr (G >= 4)
                w[G % 4][k] = _mm_sha1msg2_epu32(
                    _mm_xor_si128(_mm_sha1msg1_epu32(w[G % 4][k], w[(G + 1) % 4][k]), w[(G + 2) % 4][k]),
                    w[(G + 3) % 4][k]);
            if constexpr (G > 0) e[k] = _mm_sha1nexte_epu32(prev[k], w[G % 4][k]);
            prev[k] = abcd[k];
            abcd[k] = _mm_sha1rnds4_epu32(abcd[k], e[k], G / 5);
        }
        RoundGroups<G + 1, N>(abcd, prev, e, w);
    }
}

// One SHA-1 block from the state (SA, SE) over the padded 20-byte message
// (MA, ME) of each of N chains; the digests replace the messages.
template <int N>
OMBREL_SHA_INLINE void CompressDigests(__m128i sa, __m128i se, __m128i (&ma)[N], __m128i (&me)[N]) {
    const __m128i padding = _mm_set_epi32(0, static_cast<int>(0x80000000u), 0, 0);
    const __m128i length = _mm_set_epi32(0, 0, 0, 84 * 8);
    __m128i abcd[N], prev[N], e[N], w[4][N];
    _Pragma("GCC unroll 4")
    for (int k = 0; k < N; ++k) {
        w[0][k] = ma[k];
        w[1][k] = _mm_or_si128(me[k], padding);
        w[2][k] = _mm_setzero_si128();
        w[3][k] = length;
        abcd[k] = sa;
        e[k] = _mm_add_epi32(se, w[0][k]);
    }
    RoundGroups<0, N>(abcd, prev, e, w);
    _Pragma("GCC unroll 4")
    for (int k = 0; k < N; ++k) {
        me[k] = _mm_sha1nexte_epu32(prev[k], se);
        ma[k] = _mm_add_epi32(abcd[k], sa);
    }
}

template <int N>
OMBREL_SHA_TARGET void IterateSha(const SHA_CTX& inner, const SHA_CTX& outer, uint8_t (*u)[kDigest], int iterations) {
    const __m128i reverse = _mm_set_epi64x(0x0001020304050607, 0x08090a0b0c0d0e0f);
    auto words = [](const SHA_CTX& c, __m128i& a, __m128i& e) {
        a = _mm_set_epi32(static_cast<int>(c.h0), static_cast<int>(c.h1), static_cast<int>(c.h2),
                          static_cast<int>(c.h3));
        e = _mm_set_epi32(static_cast<int>(c.h4), 0, 0, 0);
    };
    __m128i ia, ie, oa, oe;
    words(inner, ia, ie);
    words(outer, oa, oe);
    __m128i ua[N], ue[N], ta[N], te[N];
    _Pragma("GCC unroll 4")
    for (int k = 0; k < N; ++k) {
        uint32_t last;
        std::memcpy(&last, u[k] + 16, 4);
        ua[k] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(u[k])), reverse);
        ue[k] = _mm_set_epi32(static_cast<int>(__builtin_bswap32(last)), 0, 0, 0);
        ta[k] = ua[k];
        te[k] = ue[k];
    }
    for (int j = 1; j < iterations; ++j) {
        CompressDigests<N>(ia, ie, ua, ue);
        CompressDigests<N>(oa, oe, ua, ue);
        _Pragma("GCC unroll 4")
        for (int k = 0; k < N; ++k) {
            ta[k] = _mm_xor_si128(ta[k], ua[k]);
            te[k] = _mm_xor_si128(te[k], ue[k]);
        }
    }
    _Pragma("GCC unroll 4")
    for (int k = 0; k < N; ++k) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(u[k]), _mm_shuffle_epi8(ta[k], reverse));
        const uint32_t last = __builtin_bswap32(static_cast<uint32_t>(_mm_extract_epi32(te[k], 3)));
        std::memcpy(u[k] + 16, &last, 4);
    }
}

const bool kHasShaInstructions = HasShaInstructions();
#else
constexpr bool kHasShaInstructions = false;
#endif

bool gUseShaInstructions = kHasShaInstructions;

// PBKDF2 with HMAC-SHA1. OpenSSL's own PBKDF2 goes through the EVP layer for
// each of its thousands of HMACs and costs about four times as much; here
// the inner and outer HMAC states are taken once, and every later iteration
// is exactly two SHA-1 block operations on a pre-padded 20-byte message,
// for all output blocks side by side.
void Pbkdf2HmacSha1(const uint8_t* password, size_t passwordLength, const uint8_t* salt, size_t saltLength,
                    int iterations, uint8_t* out, size_t outLength) {
    ClearVectorUpperHalves();
    uint8_t key[kShaBlock] = {};
    if (passwordLength > kShaBlock)
        SHA1(password, passwordLength, key);
    else if (passwordLength > 0)
        std::memcpy(key, password, passwordLength);
    SHA_CTX inner, outer;
    uint8_t pad[kShaBlock];
    for (size_t i = 0; i < kShaBlock; ++i) pad[i] = key[i] ^ 0x36;
    SHA1_Init(&inner);
    SHA1_Update(&inner, pad, kShaBlock);
    for (size_t i = 0; i < kShaBlock; ++i) pad[i] = key[i] ^ 0x5c;
    SHA1_Init(&outer);
    SHA1_Update(&outer, pad, kShaBlock);

    uint32_t blockIndex = 1;
    while (outLength > 0) {
        // The first value of up to kMaxChains output blocks: HMAC(salt, index).
        uint8_t u[kMaxChains][kDigest];
        int count = 0;
        for (; count < kMaxChains && static_cast<size_t>(count) * kDigest < outLength; ++count, ++blockIndex) {
            const uint8_t index[4] = {static_cast<uint8_t>(blockIndex >> 24), static_cast<uint8_t>(blockIndex >> 16),
                                      static_cast<uint8_t>(blockIndex >> 8), static_cast<uint8_t>(blockIndex)};
            SHA_CTX c = inner;
            SHA1_Update(&c, salt, saltLength);
            SHA1_Update(&c, index, 4);
            SHA1_Final(u[count], &c);
            c = outer;
            SHA1_Update(&c, u[count], kDigest);
            SHA1_Final(u[count], &c);
            OPENSSL_cleanse(&c, sizeof c);
        }
#if defined(__x86_64__)
        if (gUseShaInstructions) {
            switch (count) {
                case 1: IterateSha<1>(inner, outer, u, iterations); break;
                case 2: IterateSha<2>(inner, outer, u, iterations); break;
                case 3: IterateSha<3>(inner, outer, u, iterations); break;
                default: IterateSha<4>(inner, outer, u, iterations); break;
            }
        } else
#endif
            IteratePortable(inner, outer, u, count, iterations);
        for (int b = 0; b < count && outLength > 0; ++b) {
            const size_t n = std::min(outLength, kDigest);
            std::memcpy(out, u[b], n);
            out += n;
            outLength -= n;
        }
        OPENSSL_cleanse(u, sizeof u);
    }
    OPENSSL_cleanse(key, sizeof key);
    OPENSSL_cleanse(pad, sizeof pad);
    OPENSSL_cleanse(&inner, sizeof inner);
    OPENSSL_cleanse(&outer, sizeof outer);
}

}  // namespace

bool UseShaInstructions(bool Use) {
    const bool before = gUseShaInstructions;
    gUseShaInstructions = Use && kHasShaInstructions;
    return before;
}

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
    ClearVectorUpperHalves();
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
