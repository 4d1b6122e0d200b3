// The two ciphers on their own, by known answers: the traditional keys and
// key stream, and the AES cipher's key derivation, little-endian counter and
// authentication code. The expected values come from other implementations
// of the same algorithms (Python's zipfile and hashlib, the cryptography
// package's AES-ECB).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zip/ZipAES.h"
#include "zip/ZipCrypt.h"

namespace {

std::string Hex(const uint8_t* p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

TEST(TraditionalCipher, KeysAndKeyStreamOfKnownPasswords) {
    struct Case {
        std::string password;
        uint32_t k0, k1, k2;
        const char* zeroesDecrypted;  // 12 zero bytes through the cipher
    } cases[] = {
        {"", 0x12345678, 0x23456789, 0x34567890, "abdb044b12ce7c663f1094fc"},
        {"PASS", 0x5788BE42, 0xAA44EE8F, 0x49C34F48, "101e5cce126c40aab3bf7d9e"},
        {"secret password 123", 0x161CE65B, 0x455482B5, 0x7C46BFAF, "d943f36337dfed3fd7045bf9"},
    };
    for (const auto& c : cases) {
        uint32_t keys[3];
        InitKeys(keys, c.password);
        EXPECT_EQ(keys[0], c.k0) << c.password;
        EXPECT_EQ(keys[1], c.k1) << c.password;
        EXPECT_EQ(keys[2], c.k2) << c.password;
        // Byte by byte through DecryptByte and UpdateKeys ...
        uint8_t one[12] = {};
        for (uint8_t& b : one) {
            b ^= DecryptByte(keys);
            UpdateKeys(keys, b);
        }
        EXPECT_EQ(Hex(one, 12), c.zeroesDecrypted) << c.password;
        // ... and as a block, split anywhere, give the same.
        uint8_t block[12] = {};
        InitKeys(keys, c.password);
        DecryptTraditional(keys, block, 5);
        DecryptTraditional(keys, block + 5, 7);
        EXPECT_EQ(Hex(block, 12), c.zeroesDecrypted) << c.password;
    }
}

TEST(TraditionalCipher, HeaderCheckByteStartsFromTheConstantsEveryTime) {
    const uint8_t header[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    uint32_t keys[3] = {1, 2, 3};
    const uint8_t first = DecryptHeader(keys, "PASS", header);
    const uint32_t after[3] = {keys[0], keys[1], keys[2]};
    EXPECT_EQ(DecryptHeader(keys, "PASS", header), first);
    EXPECT_EQ(std::vector<uint32_t>(keys, keys + 3), std::vector<uint32_t>(after, after + 3));
    // The check byte is the last of the 12 decrypted bytes.
    uint8_t plain[12];
    std::copy(header, header + 12, plain);
    InitKeys(keys, "PASS");
    DecryptTraditional(keys, plain, 12);
    EXPECT_EQ(plain[11], first);
}

TEST(ZipAesUnit, LengthsOfTheThreeStrengths) {
    EXPECT_EQ(ZipAES::SaltLength(1), 8);
    EXPECT_EQ(ZipAES::SaltLength(2), 12);
    EXPECT_EQ(ZipAES::SaltLength(3), 16);
    EXPECT_EQ(ZipAES::KeyLength(1), 16);
    EXPECT_EQ(ZipAES::KeyLength(2), 24);
    EXPECT_EQ(ZipAES::KeyLength(3), 32);
    EXPECT_EQ(ZipAES::KeyLength(0), 0);
    EXPECT_EQ(ZipAES::KeyLength(4), 0);
}

// The key derivation's two paths (the CPU's SHA instructions where it has
// them, and the portable one) must agree; each known-answer test runs both.
const bool kShaPaths[] = {true, false};

struct TShaPath {
    explicit TShaPath(bool Use) : Before(ZipAES::UseShaInstructions(Use)) {}
    ~TShaPath() { ZipAES::UseShaInstructions(Before); }
    bool Before;
};

// Password "password", salt 00 01 02 ...: the verifier from PBKDF2 (1,000
// iterations), the key stream of counter blocks 1, 256 and 257 (the carry
// into the second byte of the little-endian counter), and the code over 257
// zero blocks of ciphertext.
TEST(ZipAesUnit, KnownAnswersOfTheThreeStrengths) {
    struct Case {
        int strength;
        const char *verifier, *block1, *block256, *block257, *code;
    } cases[] = {
        {1, "b51c", "e72e88a3ac55182989e53dfefd926f3c", "18ce0b6eb82970ba08f9cc8e6d7f18e0",
         "9280bd730a01c2d99946abe75693b4bd", "f995547acc572a6b67a5"},
        {2, "c58d", "fcf700a9b16f6d36eba0e3d73a37a4d3", "924ae09d993d2f455b0e5e4a015775f4",
         "7a825570ac10dbee5bd9145816e33dac", "0f748ae0fb947451125c"},
        {3, "256b", "8bd4ca5bd83197a34d479480bba53846", "2d97faa6f1188785a3b3de8c8b8d2f7f",
         "845c4c9038fcc60e7a89e4fbf92deeae", "2d51dc82e2a95dd5eae0"},
    };
    const std::string password = "password";
    uint8_t salt[16];
    for (int i = 0; i < 16; ++i) salt[i] = static_cast<uint8_t>(i);
    ZipAES::TAesContext ctx;
    for (const bool sha : kShaPaths) {
        const TShaPath path(sha);
        for (const auto& c : cases) {
            SCOPED_TRACE(sha ? "SHA instructions" : "portable");
            uint8_t verifier[2] = {};
            ASSERT_EQ(ctx.Initialise(c.strength, Bytes(password), password.size(), salt, verifier), 0);
            EXPECT_TRUE(ctx.Ready());
            EXPECT_EQ(Hex(verifier, 2), c.verifier) << c.strength;
            // Zeroes decrypt to the key stream itself; odd pieces across the
            // batch boundary continue the stream.
            std::vector<uint8_t> data(16 * 257, 0);
            ctx.Decrypt(data.data(), 1);
            ctx.Decrypt(data.data() + 1, 4094);
            ctx.Decrypt(data.data() + 4095, data.size() - 4095);
            EXPECT_EQ(Hex(&data[0], 16), c.block1) << c.strength;
            EXPECT_EQ(Hex(&data[16 * 255], 16), c.block256) << c.strength;
            EXPECT_EQ(Hex(&data[16 * 256], 16), c.block257) << c.strength;
            uint8_t code[10];
            ctx.FinalCode(code);
            EXPECT_EQ(Hex(code, 10), c.code) << c.strength;
            EXPECT_FALSE(ctx.Ready());
        }
    }
}

TEST(ZipAesUnit, StreamAcrossManyBatchesMatchesOneCall) {
    const std::string password = "pw";
    const uint8_t salt[16] = {9};
    uint8_t verifier[2];
    ZipAES::TAesContext a, b;
    ASSERT_EQ(a.Initialise(3, Bytes(password), password.size(), salt, verifier), 0);
    ASSERT_EQ(b.Initialise(3, Bytes(password), password.size(), salt, verifier), 0);
    std::vector<uint8_t> x(100000), y;
    for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<uint8_t>(i * 31);
    y = x;
    a.Decrypt(x.data(), x.size());
    for (size_t pos = 0, step = 1; pos < y.size(); pos += step, step = step * 3 % 9001 + 1)
        b.Decrypt(y.data() + pos, std::min(step, y.size() - pos));
    EXPECT_EQ(x, y);
    uint8_t ca[10], cb[10];
    a.FinalCode(ca);
    b.FinalCode(cb);
    EXPECT_EQ(Hex(ca, 10), Hex(cb, 10));
}

TEST(ZipAesUnit, RefusesLongPasswordsAndUnknownStrengths) {
    ZipAES::TAesContext ctx;
    const uint8_t salt[16] = {};
    const std::string longest(128, 'p'), tooLong(129, 'p');
    uint8_t verifier[2] = {0, 0};
    EXPECT_EQ(ctx.Initialise(3, Bytes(longest), longest.size(), salt, verifier), 0);
    EXPECT_TRUE(ctx.Ready());
    for (const auto& [strength, password] : {std::pair<int, std::string>{3, tooLong}, {0, "p"}, {4, "p"}}) {
        uint8_t untouched[2] = {0, 0};
        EXPECT_EQ(ctx.Initialise(strength, Bytes(password), password.size(), salt, untouched), -1);
        EXPECT_FALSE(ctx.Ready());
        EXPECT_EQ(untouched[0] | untouched[1], 0);
    }
    // A context that is not set up never decrypts nor gives a code.
    uint8_t buf[4] = {};
    EXPECT_THROW(ctx.Decrypt(buf, 4), EZipAesError);
    EXPECT_THROW(ctx.FinalCode(buf), EZipAesError);
}

// HMAC keys longer than SHA-1's block are hashed first; an empty one is
// all zero bytes.
TEST(ZipAesUnit, VerifiersOfEmptyBlockLongAndLongerPasswords) {
    struct Case {
        int strength;
        std::string password;
        const char* verifier;
    } cases[] = {{3, "", "59ac"}, {1, std::string(64, 'p'), "9786"}, {1, std::string(100, 'p'), "fe2f"}};
    ZipAES::TAesContext ctx;
    uint8_t salt[16];
    for (const bool sha : kShaPaths) {
        const TShaPath path(sha);
        for (const auto& c : cases) {
            SCOPED_TRACE(sha ? "SHA instructions" : "portable");
            for (int i = 0; i < 16; ++i) salt[i] = c.strength == 1 ? static_cast<uint8_t>(i) : 0;
            uint8_t verifier[2];
            ASSERT_EQ(ctx.Initialise(c.strength, Bytes(c.password), c.password.size(), salt, verifier), 0);
            EXPECT_EQ(Hex(verifier, 2), c.verifier) << c.password.size();
        }
    }
}

}  // namespace
