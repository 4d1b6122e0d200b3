// Encrypted entries through whole extractions: real writers' archives
// (Info-ZIP and 7-Zip, traditional and AES of the three strengths, stored
// and deflated, the empty password, AE-1), wrong and changed passwords, a
// tampered entry, a check byte passed by chance, OnDecrypt, the order of the
// events, the two password tests on short data, strong encryption, AES
// records on plain entries and cut short, fields that cross split parts, and
// the corpus's encrypted samples.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>

#include "platform/core/Files.h"
#include "support/ExtractHarness.h"
#include "support/ReaderAccess.h"
#include "support/ZipBuilder.h"
#include "zip/ZipCrypt.h"

namespace {

namespace fs = std::filesystem;

const std::string kFixtures = std::string(OMBREL_TEST_DATA) + "/crypt";

std::string Fixture(const std::string& name) { return ReadFileBytes(kFixtures + "/" + name); }

// "PATH SIZE CRC" for every file below root.
std::set<std::string> Files(const std::string& root) {
    std::set<std::string> r;
    if (!fs::exists(root)) return r;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (e.is_directory()) continue;
        const std::string data = ReadFileBytes(e.path().string());
        char crc[16];
        snprintf(crc, sizeof crc, "%08x", Crc32(data));
        r.insert(fs::relative(e.path(), root).string() + " " + std::to_string(data.size()) + " " + crc);
    }
    return r;
}

// The reader answers OnBadPassword with Answer and logs the question.
void AnswerPassword(ExtractHarness& h, const std::string& answer) {
    h.Reader.OnBadPassword = [&h, answer](TObject*, int i, std::string& password) {
        h.Log.push_back("badpassword " + std::to_string(i) + " " + password);
        password = answer;
    };
}

// Where the data of the first entry named Name begins (local headers come
// first in these archives).
size_t DataOffset(const std::string& zip, const std::string& name) {
    const size_t local = zip.find(name) - 30;
    return local + 30 + GetLE16(zip, local + 26) + GetLE16(zip, local + 28);
}

// Traditional encryption of Plain under Password: the 12-byte header (11
// bytes of noise and the check byte) and the data.
std::string EncryptTraditional(const std::string& password, const std::string& plain, uint8_t check,
                               const std::string& noise = std::string(11, '\x5a')) {
    uint32_t keys[3];
    InitKeys(keys, password);
    std::string in = noise;
    in += static_cast<char>(check);
    in += plain;
    std::string out;
    for (char c : in) {
        const uint8_t p = static_cast<uint8_t>(c);
        out += static_cast<char>(p ^ DecryptByte(keys));
        UpdateKeys(keys, p);
    }
    return out;
}

// What 7-Zip extracts from each fixture: archive -> "PATH SIZE CRC".
std::map<std::string, std::set<std::string>> Expected() {
    std::map<std::string, std::set<std::string>> expected;
    std::ifstream in(kFixtures + "/expected.tsv");
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f = SplitTabs(line);
        f.resize(4);
        expected[f[0]].insert(f[1] + " " + f[2] + " " + f[3]);
    }
    return expected;
}

// ---- the real writers' archives ----

TEST(Decryption, RealWritersExtractAs7ZipDoes) {
    const std::map<std::string, std::set<std::string>> expected = Expected();
    ASSERT_EQ(expected.size(), 12u);
    for (const auto& [archive, files] : expected) {
        ExtractHarness h(Fixture(archive));
        const bool empty = archive.find("empty") != std::string::npos;
        if (!empty) AnswerPassword(h, "PASS");
        EXPECT_EQ(h.Run(), static_cast<int>(files.size())) << archive;
        EXPECT_EQ(Files(h.Dest), files) << archive;
        // The empty password passes at once; PASS is asked for once, at the
        // first entry, and stays for the others.
        const std::vector<std::string> asked = h.Lines("badpassword");
        if (empty)
            EXPECT_TRUE(asked.empty()) << archive;
        else
            EXPECT_EQ(asked, std::vector<std::string>{"badpassword 0 "}) << archive;
        EXPECT_EQ(Internals(h.Reader).ArchivePassword(), empty ? "" : "PASS");
    }
}

TEST(Decryption, WrongPasswordSkipsWithTheStoredPathAndTouchesNothing) {
    for (const char* archive : {"7z-aes128.zip", "7z-aes256-stored.zip", "7z-zipcrypto.zip", "infozip-zipcrypto.zip"}) {
        ExtractHarness h(Fixture(archive));
        h.Reader.OverwriteMode = Always;
        WriteFileBytes(h.Out("docs/readme.txt"), "existing");
        AnswerPassword(h, "WRONG");
        EXPECT_EQ(h.Run(), 0) << archive;
        // Asked with the empty password, then with WRONG, which it returns
        // unchanged: the reader gives up on the entry.
        EXPECT_EQ(std::vector<std::string>(h.Log.begin(), h.Log.begin() + 5),
                  (std::vector<std::string>{"info 4 37815", "start 0 docs/readme.txt", "badpassword 0 ",
                                            "badpassword 0 WRONG", "skip 0 srBadPassword docs/readme.txt"}))
            << archive;
        EXPECT_EQ(h.Lines("skip").size(), 4u) << archive;
        EXPECT_EQ(ReadFileBytes(h.Out("docs/readme.txt")), "existing") << archive;
        EXPECT_EQ(Files(h.Dest).size(), 1u) << archive;
    }
    // Without a handler the entry is skipped at once.
    ExtractHarness h(Fixture("7z-aes192.zip"));
    EXPECT_EQ(h.Run(), 0);
    EXPECT_EQ(h.Log.at(2), "skip 0 srBadPassword docs/readme.txt");
}

TEST(Decryption, TamperedAesEntryFailsAuthenticationAndLeavesNoFile) {
    // One ciphertext byte of a stored entry, or one byte of the code behind
    // the data, its last included; AE-2 stores no CRC, so only the code can
    // tell. An AE-1 entry fails the same way with a changed code, and with
    // its right code and a wrong CRC-32. In a deflated entry a changed first
    // byte makes the block type 3, which inflate refuses: a failed check of
    // that entry like the others, not the end of the run.
    enum Target { kCiphertext, kCode, kCrc };
    struct Case {
        const char* archive;
        Target target;
        size_t index;
        uint8_t flip;
    } cases[] = {
        {"7z-aes256-stored.zip", kCiphertext, 1000, 0x01}, {"7z-aes256-stored.zip", kCode, 3, 0x01},
        {"7z-aes256-stored.zip", kCode, 9, 0x01},          {"ae1-aes256.zip", kCode, 3, 0x01},
        {"ae1-aes256.zip", kCrc, 0, 0x01},                 {"7z-aes256.zip", kCiphertext, 0, 0x02},
    };
    for (const auto& c : cases) {
        std::string zip = Fixture(c.archive);
        const size_t local = zip.find("notes.txt") - 30;
        const size_t central = zip.rfind("notes.txt") - 46;
        const size_t salt = DataOffset(zip, "notes.txt");
        const size_t compressed = GetLE32(zip, local + 18);
        const std::string what = std::string(c.archive) + " " + std::to_string(c.target) + " " + std::to_string(c.index);
        if (c.target == kCrc) {
            PutLE32(zip, local + 14, GetLE32(zip, local + 14) ^ c.flip);
            PutLE32(zip, central + 16, GetLE32(zip, central + 16) ^ c.flip);
        } else {
            const size_t target = c.target == kCode ? salt + compressed - 10 + c.index : salt + 18 + c.index;
            zip[target] = static_cast<char>(zip[target] ^ c.flip);
        }
        ExtractHarness h(zip);
        AnswerPassword(h, "PASS");
        EXPECT_EQ(h.Run(), 3) << what;
        EXPECT_EQ(h.Lines("badpassword"), (std::vector<std::string>{"badpassword 0 ", "badpassword 2 PASS"})) << what;
        EXPECT_EQ(h.Lines("skip"), std::vector<std::string>{"skip 2 srBadPassword notes.txt"}) << what;
        EXPECT_FALSE(PathExists(h.Out("notes.txt"))) << what;
        EXPECT_EQ(Files(h.Dest).size(), 3u) << what;
        EXPECT_TRUE(h.Lines("badcrc").empty()) << what;
    }
}

// A traditional entry that passes its test with the wrong password (the Tag
// rule) fails its check; OnBadPassword's new password then has it extracted
// again from the start, and it counts once.
TEST(Decryption, NewPasswordAfterAFailedCheckRetriesTheEntryOnce) {
    ExtractHarness h(Fixture("7z-zipcrypto-stored.zip"));
    h.Reader.Tag = 1;
    h.Reader.FilesList().Add("notes.txt");
    h.Reader.DoAll = false;
    AnswerPassword(h, "PASS");
    EXPECT_EQ(h.Run(), 1);
    EXPECT_EQ(h.Log, (std::vector<std::string>{"info 1 37800", "start 2 notes.txt", "badpassword 2 ", "start 2 notes.txt",
                                               "end 2 notes.txt", "complete 1"}));
    EXPECT_EQ(Files(h.Dest), std::set<std::string>{"notes.txt 37800 6e428ab7"});
}

// A deflated entry under "secret" whose header the empty password passes by
// chance (one in 256): the noise of the header is searched until the check
// byte under the empty password is the right one and the first data byte
// under it starts a deflate block of type 3, which inflate refuses. The
// decoding failure is a failed check of that entry: OnBadPassword's answer
// extracts it (counted once); without an answer it is skipped as a bad
// password and the entry behind it is extracted.
TEST(Decryption, DecodingFailureAfterAChanceCheckByteAsksForAnotherPassword) {
    const std::string text = Text(3000);
    const std::string deflated = RawDeflate(text);
    const uint8_t check = static_cast<uint8_t>(Crc32(text) >> 24);
    std::string payload;
    for (uint32_t seed = 0;; ++seed) {
        ASSERT_LT(seed, 100000u);
        payload = EncryptTraditional("secret", deflated, check, LE32(seed) + std::string(7, '\x5a'));
        uint32_t keys[3];
        if (DecryptHeader(keys, "", reinterpret_cast<const uint8_t*>(payload.data())) != check) continue;
        uint8_t first = static_cast<uint8_t>(payload[12]);
        DecryptTraditional(keys, &first, 1);
        if (((first >> 1) & 3) == 3) break;
    }
    ZipBuilder b;
    ZipEntrySpec& e = b.add("first.txt", text, 8);
    e.flags = 0x0001;
    e.payload = payload;
    b.add("second.txt", "plain\n");
    struct Case {
        bool answer;
        std::vector<std::string> log;
    } cases[] = {
        {true,
         {"info 2 3006", "start 0 first.txt", "badpassword 0 ", "start 0 first.txt", "end 0 first.txt",
          "start 1 second.txt", "end 1 second.txt", "complete 2"}},
        {false,
         {"info 2 3006", "start 0 first.txt", "skip 0 srBadPassword first.txt", "start 1 second.txt",
          "end 1 second.txt", "complete 1"}},
    };
    for (const auto& c : cases) {
        ExtractHarness h(b.build());
        if (c.answer) AnswerPassword(h, "secret");
        EXPECT_EQ(h.Run(), c.answer ? 2 : 1);
        EXPECT_EQ(h.Log, c.log);
        EXPECT_EQ(Files(h.Dest).size(), c.answer ? 2u : 1u);
        if (c.answer) {
            EXPECT_EQ(ReadFileBytes(h.Out("first.txt")), text);
        }
        EXPECT_EQ(ReadFileBytes(h.Out("second.txt")), "plain\n");
    }
}

// An Info-ZIP archive cut before its directory: the local headers of its
// encrypted entries state CRC-32 and sizes, and the descriptor behind each
// entry's data confirms them, so the entries extract with their checks. A
// descriptor that states another CRC-32 leaves it unknown: the entry fails.
TEST(Decryption, EncryptedEntriesOfARebuiltDirectoryKeepTheirCrc) {
    const std::string zip = ReadFileBytes(std::string(OMBREL_TEST_DATA) + "/reader/infozip-encrypted.zip");
    const std::string cut = zip.substr(0, zip.find("PK\x01\x02"));
    ExtractHarness h(cut);
    h.Reader.IncompleteZipMode = izAssumeBad;
    AnswerPassword(h, "secret");
    EXPECT_EQ(h.Run(), 3);
    EXPECT_TRUE(h.Lines("badcrc").empty());
    EXPECT_EQ(ReadFileBytes(h.Out("docs/readme.txt")), "read me\n");
    EXPECT_EQ(ReadFileBytes(h.Out("notes.txt")).size(), 2000u);

    std::string changed = cut;
    const size_t descriptor = changed.rfind("PK\x07\x08");
    ASSERT_NE(descriptor, std::string::npos);
    changed[descriptor + 4] = static_cast<char>(changed[descriptor + 4] ^ 0x01);
    ExtractHarness bad(changed);
    bad.Reader.IncompleteZipMode = izAssumeBad;
    AnswerPassword(bad, "secret");
    EXPECT_EQ(bad.Run(), 2);
    EXPECT_EQ(bad.Lines("badcrc").size(), 1u);
    EXPECT_FALSE(PathExists(bad.Out("notes.txt")));
}

TEST(Decryption, PasswordTestComesBeforeTheOverwriteQuestion) {
    ExtractHarness h(Fixture("7z-aes128.zip"));
    h.Reader.FilesList().Add("small.txt");
    h.Reader.DoAll = false;
    WriteFileBytes(h.Out("small.txt"), "old");
    AnswerPassword(h, "PASS");
    EXPECT_EQ(h.Run(), 1);
    EXPECT_EQ(h.Log, (std::vector<std::string>{"info 1 7", "start 3 small.txt", "badpassword 3 ",
                                               "message 196 Replace existing file small.txt?|File Exists Alert|4",
                                               "end 3 small.txt", "complete 1"}));
    EXPECT_EQ(ReadFileBytes(h.Out("small.txt")), "secret\n");
}

// OnDecrypt gets every block of a compressed entry, in order and whole, and
// never a stored entry's window or an encryption header.
TEST(Decryption, OnDecryptGetsEveryCompressedBlockAndNoStoredWindow) {
    const std::string big = RandomBytes(70000, 5);
    const std::string deflated = RawDeflate(big, 0);
    ZipBuilder b;
    ZipEntrySpec& e = b.add("big.bin", big, 8);
    e.flags = 0x0001;
    e.payload = EncryptTraditional("pw", deflated, static_cast<uint8_t>(Crc32(big) >> 24));
    ZipEntrySpec& s = b.add("stored.txt", "stored text", 0);
    s.flags = 0x0001;
    s.payload = EncryptTraditional("pw", "stored text", static_cast<uint8_t>(Crc32("stored text") >> 24));
    ExtractHarness h(b.build());
    AnswerPassword(h, "pw");
    std::vector<int> blocks;
    h.Reader.OnDecrypt = [&](TObject* sender, uint8_t* buffer, int length, const std::string& password) {
        EXPECT_EQ(sender, &h.Reader);
        EXPECT_EQ(password, "pw");
        blocks.push_back(length);
        Internals(h.Reader).DecryptInputBlock(buffer, length);
    };
    EXPECT_EQ(h.Run(), 2);
    const int data = static_cast<int>(deflated.size());
    ASSERT_GT(data, 2 * 32768);
    EXPECT_EQ(blocks, (std::vector<int>{32768, 32768, data - 65536}));
    EXPECT_EQ(ReadFileBytes(h.Out("big.bin")), big);
    EXPECT_EQ(ReadFileBytes(h.Out("stored.txt")), "stored text");
}

// An entry too short for its encryption header fails as a bad password
// before anything is read; so does a header cut short by the end of the
// data, and a password or strength that the AES cipher refuses, whatever the
// stored verifier.
TEST(Decryption, PasswordTestsOnShortDataAndRefusedPasswords) {
    TZipReader r(nullptr);
    TZipHeaderInfo entry;
    struct Case {
        const char* what;
        uint8_t strength;
        int64_t compressedSize;
        std::string bytes;
        std::string password;
    } cases[] = {
        {"traditional, compressed size 11", 0, 11, std::string(20, 'x'), ""},
        {"traditional, 5 bytes left", 0, 100, std::string(5, 'x'), ""},
        {"AES-256, compressed size 16 + 12 - 1", 3, 27, std::string(40, '\0'), ""},
        {"AES-128, salt cut short", 1, 100, std::string(6, '\0'), ""},
        {"AES-256, password of 129 bytes, verifier 00 00", 3, 100, std::string(40, '\0'), std::string(129, 'p')},
        {"unknown strength", TZipHeaderInfo::kAesStrengthUnsupported, 100, std::string(40, '\0'), ""},
    };
    for (const auto& c : cases) {
        entry.FAesStrength = c.strength;
        entry.SetCompressedSize(c.compressedSize);
        TMemoryStream m;
        m.Write(c.bytes.data(), static_cast<int64_t>(c.bytes.size()));
        m.SetPosition(0);
        uint8_t check = 0;
        const bool passed = c.strength == 0 ? Internals(r).StartTraditionalDecryption(entry, c.password, m, check)
                                            : Internals(r).StartAesDecryption(entry, c.password, m);
        EXPECT_FALSE(passed) << c.what;
        EXPECT_EQ(Internals(r).ScratchHeader()->CompressedSize(), c.compressedSize) << c.what;
        if (c.strength != 0) {
            EXPECT_EQ(m.Position(), 0) << c.what;
        }
    }
    // The same 16 bytes of salt and 00 00 with an accepted password of 128
    // bytes: the computed verifier decides.
    entry.FAesStrength = 3;
    entry.SetCompressedSize(100);
    const std::string salt(16, '\0');
    const std::string password(128, 'p');
    uint8_t verifier[2];
    ZipAES::TAesContext ctx;
    ASSERT_EQ(ctx.Initialise(3, reinterpret_cast<const uint8_t*>(password.data()), password.size(),
                             reinterpret_cast<const uint8_t*>(salt.data()), verifier),
              0);
    TMemoryStream m;
    m.Write(salt.data(), 16);
    m.Write(verifier, 2);
    m.SetPosition(0);
    EXPECT_TRUE(Internals(r).StartAesDecryption(entry, password, m));
    EXPECT_EQ(Internals(r).ScratchHeader()->CompressedSize(), 100 - 28);
    EXPECT_EQ(m.Position(), 18);
    // Each of the verifier's two bytes counts.
    for (int i = 0; i < 2; ++i) {
        uint8_t wrong[2] = {verifier[0], verifier[1]};
        wrong[i] ^= 0x01;
        TMemoryStream w;
        w.Write(salt.data(), 16);
        w.Write(wrong, 2);
        w.SetPosition(0);
        EXPECT_FALSE(Internals(r).StartAesDecryption(entry, password, w)) << i;
        EXPECT_EQ(Internals(r).ScratchHeader()->CompressedSize(), 100) << i;
        EXPECT_EQ(w.Position(), 0) << i;
    }
}

// Within a whole extraction: an AES entry of 20 bytes cannot hold salt,
// verifier and code.
TEST(Decryption, AesEntryShorterThanItsHeaderIsABadPassword) {
    ZipBuilder b;
    ZipEntrySpec& e = b.add("short.txt", "abc", 99);
    e.flags = 0x0001;
    e.payload = std::string(20, '\0');
    e.localExtra = e.centralExtra = AesExtra(3, 0);
    ExtractHarness h(b.build());
    EXPECT_EQ(h.Run(), 0);
    EXPECT_EQ(h.Lines("skip"), std::vector<std::string>{"skip 0 srBadPassword short.txt"});
    EXPECT_FALSE(PathExists(h.Out("short.txt")));
}

// An entry under the strong encryption of flag bit 6 is said to be one (a
// message of its own) and skipped as data that cannot be read; no password
// is asked for, and the entry behind it is extracted.
TEST(Decryption, StrongEncryptionIsReportedAsSuchAndSkipped) {
    ZipBuilder b;
    ZipEntrySpec& e = b.add("strong.txt", "strongly encrypted", 8);
    e.flags = 0x0041;
    e.payload = std::string(40, '\x33');
    b.add("plain.txt", "plain\n");
    ExtractHarness h(b.build());
    AnswerPassword(h, "PASS");
    EXPECT_EQ(h.Run(), 1);
    EXPECT_EQ(h.Log, (std::vector<std::string>{"info 2 24", "start 0 strong.txt",
                                               "message 208 Strong encryption is not supported|Zip Error|0",
                                               "skip 0 srFileOpenError strong.txt", "start 1 plain.txt",
                                               "end 1 plain.txt", "complete 1"}));
    EXPECT_EQ(Files(h.Dest).size(), 1u);
    EXPECT_EQ(ReadFileBytes(h.Out("plain.txt")), "plain\n");
}

// An AES record (vendor version 2, whose CRC-32 field an encrypted entry
// leaves 0) on an entry that is not encrypted waives no CRC check: with no
// cipher there is no authentication code to stand for it.
TEST(Decryption, AesRecordOnAnEntryThatIsNotEncryptedKeepsTheCrcCheck) {
    const std::string text = "plain text under an AES record\n";
    std::string flipped = text;
    flipped[5] ^= 0x01;
    struct Case {
        const char* what;
        std::string payload;
        std::optional<uint32_t> crc;
        bool extracted;
    } cases[] = {
        {"intact", text, std::nullopt, true},
        {"one bit flipped", flipped, std::nullopt, false},
        {"CRC-32 field 0", text, 0u, false},
    };
    for (const auto& c : cases) {
        ZipBuilder b;
        ZipEntrySpec& e = b.add("a.txt", text, 99);
        e.payload = c.payload;
        e.crc = c.crc;
        e.localExtra = e.centralExtra = AesExtra(3, 0, 2);
        ExtractHarness h(b.build());
        EXPECT_EQ(h.Run(), c.extracted ? 1 : 0) << c.what;
        EXPECT_EQ(h.Lines("badcrc").size(), c.extracted ? 0u : 1u) << c.what;
        EXPECT_EQ(PathExists(h.Out("a.txt")), c.extracted) << c.what;
    }
}

// An AES record shorter than its 7 bytes is a bad record: its last fields
// are not taken from the record behind it. The entry is then read as one of
// method 99 without its record.
TEST(Decryption, AesRecordShorterThanSevenBytesIsNotReadIntoTheNextRecord) {
    ZipBuilder b;
    ZipEntrySpec& e = b.add("short.txt", "abc", 99);
    e.flags = 0x0001;
    e.payload = std::string(40, '\0');
    // Vendor version, "AE" and strength 3; the next record's ID (8) would be
    // taken as the method.
    e.localExtra = e.centralExtra = ExtraRecord(0x9901, LE16(2) + "AE\x03") + ExtraRecord(0x0008, "xy");
    ExtractHarness h(b.build());
    h.Reader.LoadZipDirectory();
    const TZipHeaderInfo& entry = *Internals(h.Reader).SortedView()->Entry(0);
    EXPECT_EQ(entry.FAesStrength, 0);
    EXPECT_EQ(entry.ActualMethod(), 0);
}

// A split set cut from a fixture at one offset: the central headers' disks
// and offsets and the end record are made to match, and the parts written
// as a.z01 and a.zip (the harness's archive). The cut lies in an
// entry's data; the directory stays whole in the last part.
void WriteSplitSet(ExtractHarness& h, std::string zip, size_t cut) {
    const size_t end = zip.rfind(std::string("PK\x05\x06", 4));
    const size_t directory = GetLE32(zip, end + 16);
    ASSERT_LT(cut, directory);
    for (size_t pos = directory, i = 0; i < GetLE16(zip, end + 10); ++i) {
        const size_t local = GetLE32(zip, pos + 42);
        if (local >= cut) {
            PutLE16(zip, pos + 34, 1);
            PutLE32(zip, pos + 42, static_cast<uint32_t>(local - cut));
        }
        pos += 46 + GetLE16(zip, pos + 28) + GetLE16(zip, pos + 30) + GetLE16(zip, pos + 32);
    }
    PutLE16(zip, end + 4, 1);
    PutLE16(zip, end + 6, 1);
    PutLE32(zip, end + 16, static_cast<uint32_t>(directory - cut));
    WriteFileBytes(h.Dir / "a.z01", zip.substr(0, cut));
    WriteFileBytes(h.Archive, zip.substr(cut));
    h.Reader.SetZipName(h.Archive);
}

// An encryption header, an AES salt or verifier, or an authentication code
// that crosses from one part of a split set to the next is read on from the
// next part, as the data is: every entry extracts.
TEST(Decryption, FieldsAroundTheDataCrossSplitParts) {
    enum Field { kHeader, kCode };
    struct Case {
        const char* archive;
        const char* entry;
        Field field;
        size_t into;  // bytes of the field left in the first part
    } cases[] = {
        {"7z-aes256-stored.zip", "notes.txt", kHeader, 0},   // the salt begins the next part
        {"7z-aes256-stored.zip", "notes.txt", kHeader, 5},   // in the salt
        {"7z-aes256-stored.zip", "notes.txt", kHeader, 17},  // in the verifier
        {"7z-aes256-stored.zip", "notes.txt", kCode, 4},
        {"7z-aes128.zip", "notes.txt", kCode, 9},
        {"7z-aes192.zip", "small.txt", kHeader, 13},
        {"7z-zipcrypto.zip", "notes.txt", kHeader, 6},
        {"7z-zipcrypto-stored.zip", "small.txt", kHeader, 11},
        {"infozip-zipcrypto.zip", "notes.txt", kHeader, 1},
    };
    const std::map<std::string, std::set<std::string>> expected = Expected();
    for (const auto& c : cases) {
        const std::string zip = Fixture(c.archive);
        const size_t data = DataOffset(zip, c.entry);
        const size_t compressed = GetLE32(zip, zip.rfind(c.entry) - 46 + 20);
        const size_t cut = c.field == kHeader ? data + c.into : data + compressed - 10 + c.into;
        const std::string what = std::string(c.archive) + " " + c.entry + " " + std::to_string(c.field) + " " +
                                 std::to_string(c.into);
        ExtractHarness h(zip);
        WriteSplitSet(h, zip, cut);
        AnswerPassword(h, "PASS");
        EXPECT_EQ(h.Run(), 4) << what;
        EXPECT_EQ(h.Lines("badpassword"), std::vector<std::string>{"badpassword 0 "}) << what;
        EXPECT_EQ(Files(h.Dest), expected.at(c.archive)) << what;
    }
}

// ---- the corpus's encrypted samples ----

bool Have7Zip() { return system("7zz i >/dev/null 2>&1") == 0; }

std::string Quote(const std::string& s) {
    std::string r = "'";
    for (char c : s) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return r + "'";
}

// Every archive of the corpus with an encrypted entry and a stated password:
// each entry that is stored or deflated under traditional or AES encryption
// (PKWARE's strong encryption, flag bit 6, is not among them) extracts
// byte-identical to 7-Zip's output with that password.
TEST(Decryption, CorpusSamplesExtractAs7ZipDoes) {
    const std::string corpus = CorpusDir();
    if (corpus.empty()) GTEST_SKIP() << "no corpus";
    if (!Have7Zip()) {
        // scripts/install-deps.sh installs it; in CI its absence fails.
        if (InCi()) FAIL() << "CI: 7zz is missing (scripts/install-deps.sh installs it)";
        GTEST_SKIP() << "no 7zz";
    }
    std::map<std::string, std::string> archives;  // file -> password
    for (const auto& folder : fs::directory_iterator(corpus)) {
        std::ifstream in(folder.path() / "MANIFEST.tsv");
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::vector<std::string> f;
            std::istringstream ss(line);
            for (std::string x; std::getline(ss, x, '\t');) f.push_back(x);
            if (f.size() < 10 || f[8].empty() || f[9] != "OK") continue;
            archives[(folder.path() / f[0]).string()] = f[8];
        }
    }
    int checked = 0;
    for (const auto& [file, password] : archives) {
        ExtractHarness h(ReadFileBytes(file));
        h.Reader.LoadZipDirectory();
        std::set<std::string> ours;  // entries we must extract
        for (int i = 0; i < h.Reader.EntryCount(); ++i) {
            const TZipHeaderInfo& e = *Internals(h.Reader).SortedView()->Entry(i);
            const uint16_t method = e.ActualMethod();
            if (e.IsEncrypted() && (e.FGeneralFlags & 0x40) == 0 && (method == 0 || method == 8) &&
                !e.FShortName.empty())
                ours.insert(e.FFolder + e.FShortName);
        }
        if (ours.empty()) continue;
        h.Reader.OverwriteMode = Always;
        AnswerPassword(h, password);
        h.Run();
        TempDir seven;
        const std::string cmd = "7zz x -y -bso0 -bse0 -bsp0 -p" + Quote(password) + " -o" + Quote(seven.Path()) + " " +
                                Quote(file) + " >/dev/null 2>&1";
        if (system(cmd.c_str()) < 0) continue;
        std::set<std::string> ended;
        for (const std::string& l : h.Lines("end")) ended.insert(l.substr(l.find(' ', 4) + 1));
        for (std::string name : ours) {
            for (char& c : name)
                if (c == '\\') c = '/';
            EXPECT_TRUE(ended.count(name)) << file << " " << name;
            const std::string theirs = seven / name;
            ASSERT_TRUE(PathExists(theirs)) << file << " " << name;
            EXPECT_EQ(ReadFileBytes(h.Out(name)), ReadFileBytes(theirs)) << file << " " << name;
            ++checked;
        }
    }
    EXPECT_GT(checked, 30);
}

// libzip's AES entry whose code was damaged: the password passes its test,
// the data decrypts and decodes, and authentication fails it.
TEST(Decryption, CorpusEntryWithADamagedCode) {
    const std::string corpus = CorpusDir();
    if (corpus.empty()) GTEST_SKIP() << "no corpus";
    ExtractHarness h(ReadFileBytes(corpus + "/libzip/hmac-error.zip"));
    AnswerPassword(h, "1234");
    EXPECT_EQ(h.Run(), 0);
    EXPECT_EQ(h.Log, (std::vector<std::string>{"info 1 43", "start 0 test.txt", "badpassword 0 ", "badpassword 0 1234",
                                               "skip 0 srBadPassword test.txt", "complete 0"}));
    EXPECT_FALSE(PathExists(h.Out("test.txt")));
}

}  // namespace
