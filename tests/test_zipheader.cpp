/*
 * Drives TZipHeaderInfo, the record for one entry of a ZIP archive, with headers made in memory by
 * ZipBuilder and with sample archives from disk. Most tests build an archive, take a header's
 * position from the ZipLayout, read the header there and compare the record's fields and getters.
 * A read stops behind the entry name, so a caller walking the directory has to skip the extra
 * field and the comment itself. Names are decoded during the read, so FOemMode and the
 * process-wide ANSI code page must be set before it. Further tests cover failed reads, headers
 * split over two disks, Zip64, AES and Unicode path records, setters and Assign.
 */
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "platform/core/CodePage.h"
#include "platform/core/Exceptions.h"
#include "support/TestFiles.h"
#include "support/ZipBuilder.h"
#include "zip/EndCentral.h"
#include "zip/ZipHeader.h"

namespace {

// Returns a stream that owns a copy of the bytes and stands at pos. Writing leaves the position
// behind the last byte, so without SetPosition the next read would find nothing.
std::unique_ptr<TMemoryStream> Mem(const std::string& bytes, int64_t pos = 0) {
    auto m = std::make_unique<TMemoryStream>();
    m->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    m->SetPosition(pos);
    return m;
}

bool ReadCentralAt(TZipHeaderInfo& r, const std::string& bytes, uint64_t pos, int64_t* after = nullptr) {
    auto m = Mem(bytes, static_cast<int64_t>(pos));
    // ReadCentralHeader takes the pointer by reference because a next-disk handler may replace it,
    // so it needs a named variable. The end position is asked of s for the same reason.
    TStream* s = m.get();
    const bool ok = r.ReadCentralHeader(s);
    if (after) *after = s->Position();
    return ok;
}

bool ReadLocalAt(TZipHeaderInfo& r, const std::string& bytes, uint64_t pos, int64_t* after = nullptr) {
    auto m = Mem(bytes, static_cast<int64_t>(pos));
    const bool ok = r.ReadLocalHeader(*m);
    if (after) *after = m->Position();
    return ok;
}

// Reads the central header of the builder's only entry.
bool ReadOnlyEntry(TZipHeaderInfo& r, const ZipBuilder& b) {
    ZipLayout lay;
    const std::string zip = b.build(&lay);
    return ReadCentralAt(r, zip, lay.central.at(0));
}

// Every field of a record, blocks included, as one text.
std::string Snapshot(const TZipHeaderInfo& r) {
    std::ostringstream o;
    // The failed-read test notices a change just in what is written here, so a field added to the
    // record belongs here too. The int cast makes FAesStrength, an 8-bit value, print as a number
    // and not as a character.
    o << r.FMadeBy << ',' << r.FNeededVersion << ',' << r.FGeneralFlags << ',' << r.FDosDateTime << ','
      << r.FCrc << ',' << r.FCompressedSize32 << ',' << r.FUncompressedSize32 << ',' << r.FNameLength << ','
      << r.FCentralExtraLength << ',' << r.FLocalExtraLength << ',' << r.FCommentLength << ','
      << r.FStartDisk16 << ',' << r.FInternalAttrs << ',' << r.FExternalAttrs << ',' << r.FLocalOffset32 << ','
      << r.FCentralPos << ",[" << r.FShortName << "],[" << r.FFolder << "],[" << r.FComment << "],"
      << int(r.FAesStrength) << ',' << r.FMatched << ',' << r.FOemMode << ',' << r.FMethod;
    // The block pointers are tested directly because the accessors Zip64Block(), AesBlock() and
    // UnicodePathBlock() create a missing block, which would change the record being compared.
    if (r.FZip64Block)
        o << ",z64:" << r.FZip64Block->UncompressedSize << '/' << r.FZip64Block->CompressedSize << '/'
          << r.FZip64Block->LocalHeaderOffset << '/' << r.FZip64Block->StartDisk;
    if (r.FAesBlock)
        o << ",aes:" << std::string(reinterpret_cast<const char*>(r.FAesBlock.get()), sizeof(TAesExtraBlock));
    if (r.FUnicodePathBlock) o << ",up:" << r.FUnicodePathBlock->DataSize << '/' << r.FUnicodePathBlock->NameCRC;
    return o.str();
}

// The ANSI code page is shared by the whole process. TearDown runs even after a fatal assertion
// and puts UTF-8 (65001) back, which tests outside this fixture rely on, such as the one that
// expects "caf\xC3\xA9.txt" with no page set.
class AnsiPage : public ::testing::Test {
protected:
    void TearDown() override { SetAnsiCodePage(65001); }
};

TEST(ZipHeaderInfo, ANewRecordHasTheInitialValues) {
    TZipHeaderInfo r;
    EXPECT_EQ(r.FMethod, 8);
    EXPECT_EQ(r.FCrc, 0xFFFFFFFFu);
    EXPECT_EQ(r.FMadeBy, 45);
    EXPECT_EQ(r.FNeededVersion, 20);
    EXPECT_EQ(r.FInternalAttrs, 1);
    EXPECT_EQ(r.FExternalAttrs, 0x20u);
    EXPECT_EQ(r.FOemMode, oemNever);
    // The blocks stay absent until a header supplies one or an accessor or setter asks for one.
    EXPECT_FALSE(r.HasZip64Block() || r.HasAesBlock() || r.HasUnicodePathBlock());
    EXPECT_EQ(r.CompressedSize(), 0);
    EXPECT_FALSE(r.IsEncrypted() || r.HasComment() || r.HasDataDescriptor() || r.FMatched);
}

TEST(ZipHeaderInfo, ReadCentralHeaderFillsTheRecordAndStopsBehindTheName) {
    ZipBuilder b;
    // Eight bytes in front of the first local header make its offset 8, so a reader that ignored
    // the offset field and left 0 would be noticed.
    b.prefix = "SFX-STUB";
    ZipEntrySpec& e = b.add("docs/sub/readme.txt", std::string(300, 'r'), 8);
    e.madeBy = 0x0314;
    e.neededVersion = 20;
    e.flags = 0x0002;
    e.dosTime = 0;  // stored as 0, clamped to 1 January 1980
    e.diskStart = 3;
    e.internalAttrs = 1;
    e.externalAttrs = 0x81A40000u | 0x01;
    // The literal is split because a hex escape takes every hex digit that follows, and "abcd"
    // would be swallowed by \x03. The record is 4 bytes of tag and size plus 5 of data, hence the
    // 9 expected in FCentralExtraLength.
    e.centralExtra = ExtraRecord(0x5455, "\x03" "abcd");
    e.comment = "hi";
    ZipLayout lay;
    const std::string zip = b.build(&lay);

    TZipHeaderInfo r;
    // These three values are set beforehand to tell fields that a read resets from fields it
    // leaves: the local extra length survives, while FMatched and the comment text are cleared.
    r.FLocalExtraLength = 77;  // left alone by a central header
    r.FMatched = true;
    r.SetComment("old");
    int64_t after = 0;
    ASSERT_TRUE(ReadCentralAt(r, zip, lay.central[0], &after));
    // The fixed part of a central header has 46 bytes, and "docs/sub/readme.txt" adds 19. The
    // extra field and the comment still lie ahead.
    EXPECT_EQ(after, static_cast<int64_t>(lay.central[0] + 46 + 19));
    EXPECT_EQ(r.FMadeBy, 0x0314);
    EXPECT_EQ(r.FGeneralFlags, 0x0002);
    EXPECT_EQ(r.FMethod, 8);
    // A DOS date keeps the month from bit 21 and the day from bit 16, with the year counted from
    // 1980 above them. Month 1, day 1 and year 0 therefore give this value, with a time of 0.
    EXPECT_EQ(r.FDosDateTime, (1u << 21) | (1u << 16));
    EXPECT_EQ(r.FCrc, Crc32(std::string(300, 'r')));
    EXPECT_EQ(r.CompressedSize(), static_cast<int64_t>(RawDeflate(std::string(300, 'r')).size()));
    EXPECT_EQ(r.UncompressedSize(), 300);
    EXPECT_EQ(r.FNameLength, 19);
    EXPECT_EQ(r.FCentralExtraLength, 9);
    EXPECT_EQ(r.FLocalExtraLength, 77);
    EXPECT_EQ(r.FCommentLength, 2);
    EXPECT_TRUE(r.HasComment());
    EXPECT_EQ(r.FComment, "");  // fetched later by the component
    EXPECT_EQ(r.StartDisk(), 3u);
    EXPECT_EQ(r.FInternalAttrs, 1);
    EXPECT_EQ(r.FExternalAttrs, 0x81A40001u);
    EXPECT_EQ(r.LocalHeaderOffset(), 8);
    EXPECT_EQ(r.FCentralPos, static_cast<int64_t>(lay.central[0]));
    EXPECT_EQ(r.FFolder, "docs\\sub\\");
    EXPECT_EQ(r.FShortName, "readme.txt");
    EXPECT_FALSE(r.FMatched);
    EXPECT_FALSE(r.HasZip64Block());
}

TEST(ZipHeaderInfo, ReadLocalHeaderFillsTheRecordAndZeroesCentralOnlyFields) {
    ZipBuilder b;
    b.prefix = "JUNK";
    ZipEntrySpec& e = b.add("a/b.txt", "payload", 0);
    e.dataDescriptor = true;  // the local header holds 0 for CRC and sizes
    e.neededVersion = 10;
    e.localExtra = ExtraRecord(0x7875, std::string(11, 'u'));
    ZipLayout lay;
    const std::string zip = b.build(&lay);

    TZipHeaderInfo r;
    r.FCentralExtraLength = 55;  // left alone by a local header
    r.SetComment("old");
    int64_t after = 0;
    ASSERT_TRUE(ReadLocalAt(r, zip, lay.local[0], &after));
    // The fixed part of a local header has 30 bytes, and "a/b.txt" adds 7.
    EXPECT_EQ(after, static_cast<int64_t>(lay.local[0] + 30 + 7));
    EXPECT_EQ(r.FNeededVersion, 10);
    EXPECT_TRUE(r.HasDataDescriptor());
    EXPECT_EQ(r.FMethod, 0);
    EXPECT_EQ(r.FDosDateTime, kDefaultDosTime);
    EXPECT_EQ(r.FCrc, 0u);
    EXPECT_EQ(r.CompressedSize(), 0);
    EXPECT_EQ(r.FLocalExtraLength, 15);
    EXPECT_EQ(r.FCentralExtraLength, 55);
    // A local header has no field for its own offset, so the record takes the stream position
    // where the header began, here behind the 4 bytes of "JUNK".
    EXPECT_EQ(r.LocalHeaderOffset(), 4);
    EXPECT_EQ(r.FMadeBy, 0);
    EXPECT_EQ(r.FCommentLength, 0);
    EXPECT_EQ(r.FComment, "");
    EXPECT_EQ(r.FInternalAttrs, 0);
    EXPECT_EQ(r.FExternalAttrs, 0u);
    EXPECT_EQ(r.FCentralPos, 0);
    EXPECT_EQ(r.FFolder, "a\\");
    EXPECT_EQ(r.FShortName, "b.txt");
}

struct FailCase {
    const char* what;
    bool central;
    std::string bytes;
    uint64_t pos;
};

// A read has to gather and check the whole header before it touches the record. Storing fields as
// they arrive would leave a mix of two entries when the name turns out to be cut short.
TEST(ZipHeaderInfo, EveryFailedReadLeavesStreamAndRecordUnchanged) {
    ZipBuilder b;
    b.prefix = "0123456789";
    b.add("first/name.txt", "data");
    ZipLayout lay;
    const std::string zip = b.build(&lay);
    const std::string central = zip.substr(lay.central[0], lay.end - lay.central[0]);
    // The fixed 30 bytes plus the 14 of "first/name.txt", with nothing behind them. Cutting to 29
    // breaks the fixed part, and cutting to 43 loses the last byte of the name.
    const std::string local = zip.substr(lay.local[0], 30 + 14);
    const FailCase cases[] = {
        {"central: empty stream", true, "", 0},
        {"central: at the end record", true, zip, lay.end},
        {"central: 45 bytes", true, zip.substr(0, lay.central[0] + 45), lay.central[0]},
        {"central: a local header", true, zip, lay.local[0]},
        {"central: name cut short", true, zip.substr(0, lay.central[0] + 46 + 5), lay.central[0]},
        {"central: 3 bytes", true, "PK\x01", 0},
        {"local: empty stream", false, "", 0},
        {"local: 29 bytes", false, local.substr(0, 29), 0},
        {"local: a central header", false, zip, lay.central[0]},
        {"local: name cut short", false, local.substr(0, 30 + 13), 0},
        {"local: at the end record", false, zip, lay.end},
    };
    for (const FailCase& c : cases) {
        // A record holding an earlier entry, with blocks.
        ZipBuilder other;
        // The earlier entry carries Zip64 and AES blocks, so the comparison also shows a failed
        // read that drops or replaces a block.
        ZipEntrySpec& e = other.add("earlier.bin", "x", 8);
        e.zip64 = true;
        e.method = 99;
        e.payload = "x";
        e.centralExtra = AesExtra(3, 8);
        TZipHeaderInfo r;
        r.FOemMode = oemAlways;
        ASSERT_TRUE(ReadOnlyEntry(r, other));
        r.SetComment("kept");
        const std::string before = Snapshot(r);

        auto m = Mem(c.bytes, static_cast<int64_t>(c.pos));
        bool ok;
        if (c.central) {
            TStream* s = m.get();
            ok = r.ReadCentralHeader(s);
        } else {
            ok = r.ReadLocalHeader(*m);
        }
        EXPECT_FALSE(ok) << c.what;
        // The position has to return to the start of the attempt, so that a caller can try another
        // kind of header at the same place.
        EXPECT_EQ(m->Position(), static_cast<int64_t>(c.pos)) << c.what;
        EXPECT_EQ(Snapshot(r), before) << c.what;
    }
}

TEST(ZipHeaderInfo, ACentralHeaderIsCompletedFromTheNextDisk) {
    ZipBuilder b;
    b.add("spanned.txt", "abc");
    ZipLayout lay;
    const std::string zip = b.build(&lay);
    const std::string header = zip.substr(lay.central[0], 46 + 11);

    struct Split {
        const char* what;
        size_t onFirst;  // header bytes left on the first disk
        // False for two opposite reasons: the header is complete on the first disk, or too little
        // is left there to recognise a signature.
        bool handlerCalled;
        bool ok;
    };
    // The signature takes 4 bytes. With nothing left, or with at least the signature present, the
    // read asks for the next disk; with 3 bytes it fails without asking. A split at 20 leaves 37
    // of the 57 header bytes for the second stream.
    const Split splits[] = {
        {"begins on the next disk", 0, true, true},
        {"breaks after its signature", 4, true, true},
        {"breaks in its fixed part", 20, true, true},
        {"three bytes cannot show the signature", 3, false, false},
        {"all on the first disk", header.size(), false, true},
    };
    for (const Split& s : splits) {
        // The 5 bytes of "DISK1" put the header at a position other than 0, while its remainder
        // starts at 0 of the second stream.
        auto first = Mem("DISK1" + header.substr(0, s.onFirst), 5);
        auto second = Mem(header.substr(s.onFirst));
        TStream* stream = first.get();
        int calls = 0;
        TZipHeaderInfo r;
        const bool ok = r.ReadCentralHeader(stream, [&](TZipHeaderInfo& rec, TStream*& var) {
            EXPECT_EQ(&rec, &r);
            ++calls;
            // The handler changes the caller's own pointer through the reference, and the read
            // goes on from the new stream. Both streams are owned by the test and outlive the
            // call.
            var = second.get();
        });
        EXPECT_EQ(ok, s.ok) << s.what;
        EXPECT_EQ(calls, s.handlerCalled ? 1 : 0) << s.what;
        if (s.ok) {
            EXPECT_EQ(r.FShortName, "spanned.txt") << s.what;
            EXPECT_EQ(r.FCrc, Crc32("abc")) << s.what;
        }
    }

    // The next disk has no header either: false, and its stream is set to the
    // position noted at the start.
    auto first = Mem("DISK1", 5);
    auto second = Mem("not a header at all, but long enough to fill 46 bytes....");
    TStream* stream = first.get();
    TZipHeaderInfo r;
    EXPECT_FALSE(r.ReadCentralHeader(stream, [&](TZipHeaderInfo&, TStream*& var) { var = second.get(); }));
    // The replacement stays in force although the read failed, so a caller that supplies a handler
    // must not assume that its pointer still means the first disk.
    EXPECT_EQ(stream, second.get());
    EXPECT_EQ(stream->Position(), 5);
}

struct NameCase {
    const char* what;
    // The code page into which the name is decoded, so the same stored bytes can have different
    // expected results.
    int ansi;
    TOEMConvert mode;
    // Bit 11 (0x0800) declares the stored name to be UTF-8.
    uint16_t flags;
    // The high byte is the host system and the low byte the version: 0x0B14 is host 0x0B with
    // version 20. Just the host matters for decoding.
    uint16_t madeBy;
    std::string stored;
    std::string folder;
    std::string shortName;
};

TEST_F(AnsiPage, CentralHeaderNamesAreDecodedAndSplit) {
    // Bit 11 and oemNever lead to UTF-8, as does oemFlexible for hosts 0x0B and 0x0F. Under
    // oemAlways, valid UTF-8 from a Unix or Mac OS X host is taken as such. Otherwise the bytes
    // are read as OEM 437 if they survive the trip to the ANSI repertoire and back, else as UTF-8,
    // else the name is empty. For example, E6 97 A5 is three Western letters in 437 and passes,
    // while C3 A9 begins with a box-drawing character and fails.
    const NameCase cases[] = {
        {"path", 65001, oemAlways, 0, 20, "docs/sub/readme.txt", "docs\\sub\\", "readme.txt"},
        {"folder entry", 65001, oemAlways, 0, 20, "docs/", "docs\\", ""},
        {"no folder", 65001, oemAlways, 0, 20, "readme.txt", "", "readme.txt"},
        {"leading separator kept", 65001, oemAlways, 0, 20, "/readme.txt", "\\\\", "readme.txt"},
        {"doubled separator kept", 65001, oemAlways, 0, 20, "a//b", "a\\\\\\", "b"},
        {"drive colon kept", 65001, oemAlways, 0, 20, "c:file.txt", "c:\\", "file.txt"},
        {"backslash after colon kept", 65001, oemAlways, 0, 20, "c:/y.txt", "c:\\\\", "y.txt"},
        {"bit 11 into 1252", 1252, oemAlways, 0x0800, 20, "\xC3\xA9.txt", "", "\xE9.txt"},
        {"bit 11 into UTF-8", 65001, oemAlways, 0x0800, 20, "\xC3\xA9.txt", "", "\xC3\xA9.txt"},
        {"OEM 437 into 1252", 1252, oemAlways, 0, 20, "\x82.txt", "", "\xE9.txt"},
        {"OEM 437 into UTF-8", 65001, oemAlways, 0, 20, "dir/\x82", "dir\\", "\xC3\xA9"},
        {"round trip fails: UTF-8", 1252, oemAlways, 0, 20, "\xC3\xA9.txt", "", "\xE9.txt"},
        {"round trip fails, no UTF-8: empty", 1252, oemAlways, 0, 20, "x/\xC3(.txt", "", ""},
        {"oemNever: ANSI byte is no UTF-8", 1252, oemNever, 0, 20, "caf\xE9", "", ""},
        {"oemNever: UTF-8", 65001, oemNever, 0, 20, "caf\xC3\xA9", "", "caf\xC3\xA9"},
        {"oemFlexible, host 0x0B: UTF-8", 65001, oemFlexible, 0, 0x0B14, "\xC3\xA9", "", "\xC3\xA9"},
        {"oemFlexible, host 0x0F: UTF-8", 65001, oemFlexible, 0, 0x0F14, "\xC3\xA9", "", "\xC3\xA9"},
        {"oemFlexible, host 0x00: OEM", 65001, oemFlexible, 0, 0x0014, "\x82", "", "\xC3\xA9"},
        // The round trip is judged by the Western ANSI repertoire also under
        // UTF-8: box drawing fails it, and is decoded as UTF-8 instead.
        {"UTF-8 page, round trip fails: UTF-8", 65001, oemAlways, 0, 20, "\xC3\xA9", "", "\xC3\xA9"},
        {"UTF-8 page, round trip fails, no UTF-8: empty", 65001, oemAlways, 0, 20, "\xC4\xC4", "", ""},
        {"oemFlexible, host 0x0A: OEM", 65001, oemFlexible, 0, 0x0A14, "\x82", "", "\xC3\xA9"},
        // Unflagged UTF-8 from a Unix host is UTF-8; from DOS and Windows
        // hosts the OEM round trip decides as before.
        {"Unix host, unflagged UTF-8", 65001, oemAlways, 0, 0x031E, "\xE6\x97\xA5\xE6\x9C\xAC.txt", "", "\xE6\x97\xA5\xE6\x9C\xAC.txt"},
        {"Unix host, unflagged UTF-8 into 1252", 1252, oemAlways, 0, 0x031E, "caf\xC3\xA9", "", "caf\xE9"},
        {"Unix host, no UTF-8: OEM", 65001, oemAlways, 0, 0x031E, "\x82", "", "\xC3\xA9"},
        {"Mac OS X host, unflagged UTF-8", 65001, oemAlways, 0, 0x1314, "\xE6\x97\xA5", "", "\xE6\x97\xA5"},
        {"DOS host, CJK bytes stay OEM", 65001, oemAlways, 0, 0x0014, "\xE6\x97\xA5", "", "\xC2\xB5\xC3\xB9\xC3\x91"},
        {"NTFS host 11, CJK bytes stay OEM", 65001, oemAlways, 0, 0x0B14, "\xE6\x97\xA5", "", "\xC2\xB5\xC3\xB9\xC3\x91"},
        {"NTFS host 10, CJK bytes stay OEM", 65001, oemAlways, 0, 0x0A14, "\xE6\x97\xA5", "", "\xC2\xB5\xC3\xB9\xC3\x91"},
        {"VFAT host, CJK bytes stay OEM", 65001, oemAlways, 0, 0x0E14, "\xE6\x97\xA5", "", "\xC2\xB5\xC3\xB9\xC3\x91"},
    };
    for (const NameCase& c : cases) {
        // The page must be in place before the read, because the record keeps the decoded text and
        // not the stored bytes.
        SetAnsiCodePage(c.ansi);
        ZipBuilder b;
        ZipEntrySpec& e = b.add(c.stored, "");
        e.flags = c.flags;
        e.madeBy = c.madeBy;
        TZipHeaderInfo r;
        r.FOemMode = c.mode;
        ASSERT_TRUE(ReadOnlyEntry(r, b)) << c.what;
        EXPECT_EQ(r.FFolder, c.folder) << c.what;
        EXPECT_EQ(r.FShortName, c.shortName) << c.what;
        // FNameLength is recounted from the decoded parts and can differ from the stored length:
        // "c:file.txt" has 10 bytes, but "c:\\" and "file.txt" together have 11. Names that decode
        // to nothing are left out of this check.
        if (!c.shortName.empty() || !c.folder.empty()) {
            EXPECT_EQ(r.FNameLength, c.folder.size() + c.shortName.size()) << c.what;
        }
    }
}

// The central cases give oemFlexible a host to judge by. A local read leaves FMadeBy at 0, which
// is host 0, and that selects OEM 437: byte 0x82 is an e with an acute accent there and becomes
// 0xE9 in page 1252.
TEST_F(AnsiPage, ALocalHeaderHasNoHostSoFlexibleModeUsesTheOemPage) {
    SetAnsiCodePage(1252);
    ZipBuilder b;
    b.add("\x82", "");
    ZipLayout lay;
    const std::string zip = b.build(&lay);
    TZipHeaderInfo r;
    r.FOemMode = oemFlexible;
    ASSERT_TRUE(ReadLocalAt(r, zip, lay.local[0]));
    EXPECT_EQ(r.FShortName, "\xE9");
}

struct Utf8Case {
    const char* what;
    int ansi;
    std::string in;
    std::string out;
};

TEST_F(AnsiPage, Utf8NameDecoding) {
    // Malformed UTF-8 empties the whole result, even the valid characters before the fault: "ab"
    // followed by a lone lead byte gives "". A well-formed character that the page lacks costs
    // just itself and becomes "?", so "a" plus a Chinese character gives "a?" in 1252. An encoded
    // surrogate also gives "?" and not an empty name.
    const Utf8Case cases[] = {
        {"empty", 65001, "", ""},
        {"ASCII", 1252, "plain.txt", "plain.txt"},
        {"two bytes", 65001, "\xC3\xA9", "\xC3\xA9"},
        {"three bytes into 1252", 1252, "\xE2\x82\xAC", "\x80"},
        {"character 1252 lacks", 1252, "a\xE4\xB8\xAD", "a?"},
        {"four bytes kept whole", 65001, "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"four bytes into 1252", 1252, "\xF0\x9F\x98\x80", "?"},
        {"cut after the lead byte", 65001, "ab\xC3", ""},
        {"cut inside three bytes", 65001, "\xE2\x82", ""},
        {"not a continuation byte", 65001, "\xE2\x28\xA1", ""},
        {"a lone continuation byte", 65001, "\x80" "abc", ""},
        {"overlong slash", 65001, "..\xC0\xAF" "x", ""},
        {"encoded surrogate", 65001, "\xED\xA0\x80", "?"},
    };
    for (const Utf8Case& c : cases) {
        SetAnsiCodePage(c.ansi);
        EXPECT_EQ(DecodeUtf8Name(c.in), c.out) << c.what;
    }
}

TEST_F(AnsiPage, RealWritersNames) {
    struct Fixture {
        const char* file;
        int ansi;
        TOEMConvert mode;
        const char* firstName;
    };
    const Fixture fixtures[] = {
        {"zipfile-utf8-flag.zip", 65001, oemAlways, "caf\xC3\xA9.txt"},
        {"zipfile-utf8-flag.zip", 1252, oemAlways, "caf\xE9.txt"},
        // Info-ZIP stores the UTF-8 bytes without bit 11: the OEM round trip
        // fails, so the name is decoded as UTF-8.
        {"infozip-utf8-noflag.zip", 65001, oemAlways, "caf\xC3\xA9.txt"},
        {"infozip-utf8-noflag.zip", 1252, oemAlways, "caf\xE9.txt"},
        {"infozip-utf8-noflag.zip", 65001, oemNever, "caf\xC3\xA9.txt"},
    };
    for (const Fixture& f : fixtures) {
        SetAnsiCodePage(f.ansi);
        const std::string zip = ReadFileBytes(std::string(OMBREL_TEST_DATA) + "/" + f.file);
        auto m = Mem(zip);
        TEndCentral end;
        // The end record has to be found first, since it tells where the central directory begins
        // and so where the first header stands.
        ASSERT_TRUE(end.FindEndRecord(*m));
        m->SetPosition(end.CentralDirOffset());
        TZipHeaderInfo r;
        r.FOemMode = f.mode;
        TStream* s = m.get();
        ASSERT_TRUE(r.ReadCentralHeader(s)) << f.file;
        EXPECT_EQ(r.FShortName, f.firstName) << f.file << " " << f.ansi;
        EXPECT_EQ(r.FCrc, Crc32("hello\n"));
    }
}

TEST(ZipHeaderInfo, AnInfoZipZip64DirectoryTakesOnlyTheSaturatedSize) {
    const std::string zip = ReadFileBytes(std::string(OMBREL_TEST_DATA) + "/infozip-zip64.zip");
    auto m = Mem(zip);
    TEndCentral end;
    ASSERT_TRUE(end.FindEndRecord(*m));
    m->SetPosition(end.CentralDirOffset());
    const char* names[] = {"", "readme.txt", "caf\xC3\xA9.txt"};
    const int64_t sizes[] = {0, 8, 6};
    // Each round uses a new record but the same stream, so the position carries over from one
    // header to the next.
    for (int i = 0; i < 3; ++i) {
        TZipHeaderInfo r;
        r.FOemMode = oemNever;
        TStream* s = m.get();
        ASSERT_TRUE(r.ReadCentralHeader(s));
        EXPECT_EQ(r.FShortName, names[i]);
        EXPECT_EQ(r.FUncompressedSize32, 0xFFFFFFFFu);
        ASSERT_TRUE(r.HasZip64Block());
        EXPECT_EQ(r.UncompressedSize(), sizes[i]);
        EXPECT_EQ(r.CompressedSize(), sizes[i]);  // stored
        // The read stopped behind the name, so the extra field and the comment are skipped here.
        // Without this the next read would start inside the extra field, find no signature and
        // fail.
        s->Seek(r.FCentralExtraLength + r.FCommentLength, soCurrent);
    }
}

struct Zip64Case {
    const char* what;
    bool u, c, o, d;  // which classic fields are saturated
    std::string extra;
    // What the getters must return, whether the value comes from the classic field or from the
    // Zip64 block. The entry holds "data" at offset 0, so unsaturated sizes read as 4 and an
    // unsaturated offset as 0.
    int64_t uncompressed, compressed, offset;
    uint32_t disk;
    bool unreadable = false;  // a saturated field has no Zip64 value
};

TEST(ZipHeaderInfo, TheZip64RecordSuppliesTheSaturatedFieldsInOrder) {
    // 5 GiB, a value that does not fit in 32 bits, so a getter that cut it short would be noticed.
    const int64_t big = int64_t(5) << 30;
    // A Zip64 record has no labels for its values. They come in the order uncompressed size,
    // compressed size, offset, disk, and a value is present just for a saturated field. With the
    // compressed size alone saturated, the first 8 bytes are therefore the compressed size and the
    // uncompressed size stays 4.
    const Zip64Case cases[] = {
        {"both sizes", true, true, false, false, Zip64Extra(big, big - 1), big, big - 1, 0, 0},
        {"compressed size only: the first 8 bytes", false, true, false, false, Zip64Extra(big), 4, big, 0, 0},
        {"all four", true, true, true, true, Zip64Extra(big, 9, big + 2, 70000), big, 9, big + 2, 70000},
        {"disk only", false, false, false, true, Zip64Extra({}, {}, {}, 65535), 4, 4, 0, 65535},
        {"an unknown record first", true, true, false, false,
         ExtraRecord(0x000A, std::string(32, 'n')) + Zip64Extra(big, 7), big, 7, 0, 0},
        // A saturated field without its value leaves the entry unreadable;
        // the getter's 0 is no value to use.
        {"saturated without a record: 0", true, true, true, false, "", 0, 0, 0, 0, true},
        {"disk saturated without a record", false, false, false, true, "", 4, 4, 0, 0, true},
        {"the record ends before the disk", true, false, false, true, Zip64Extra(big), big, 4, 0, 0, true},
    };
    for (const Zip64Case& c : cases) {
        ZipBuilder b;
        ZipEntrySpec& e = b.add("z.bin", "data");
        if (c.u) e.uncompressedSize = 0xFFFFFFFFu;
        if (c.c) e.compressedSize = 0xFFFFFFFFu;
        if (c.o) e.localOffset = 0xFFFFFFFFu;
        if (c.d) e.diskStart = 0xFFFF;
        e.centralExtra = c.extra;
        TZipHeaderInfo r;
        ASSERT_TRUE(ReadOnlyEntry(r, b)) << c.what;
        EXPECT_EQ(r.UncompressedSize(), c.uncompressed) << c.what;
        EXPECT_EQ(r.CompressedSize(), c.compressed) << c.what;
        EXPECT_EQ(r.LocalHeaderOffset(), c.offset) << c.what;
        EXPECT_EQ(r.StartDisk(), c.disk) << c.what;
        // A record that is too short for all the values still creates the block, so having a block
        // does not prove that each saturated field got its value. Zip64ValueMissing answers that.
        EXPECT_EQ(r.HasZip64Block(), !c.extra.empty()) << c.what;
        EXPECT_EQ(r.Zip64ValueMissing(), c.unreadable) << c.what;
        EXPECT_EQ(r.Unreadable(), c.unreadable) << c.what;
        // The copy that an extraction works on says the same, whatever
        // Zip64 block it held before.
        TZipHeaderInfo copy;
        // Assign leaves the destination's Zip64 block in place when the source has none. These
        // leftovers must not make a missing value look present, so whether the copy is unreadable
        // has to follow the source.
        copy.SetStartDisk(70000);
        copy.SetCompressedSize(big);
        copy.Assign(&r);
        EXPECT_EQ(copy.Unreadable(), c.unreadable) << c.what;
    }
}

TEST(ZipHeaderInfo, SettersSaturateAtTheClassicLimit) {
    TZipHeaderInfo r;
    // 0xFFFFFFFE is the largest size the classic field can hold itself, as 0xFFFFFFFF means that
    // the value is in the Zip64 block. For the 16-bit disk number the limit is 0xFFFE in the same
    // way.
    r.SetCompressedSize(0xFFFFFFFEll);
    EXPECT_EQ(r.FCompressedSize32, 0xFFFFFFFEu);
    EXPECT_FALSE(r.HasZip64Block());
    r.SetStartDisk(0xFFFE);
    EXPECT_EQ(r.FStartDisk16, 0xFFFE);
    EXPECT_FALSE(r.HasZip64Block());

    // This size would fit in 32 bits but equals the marker, so it has to go to the block as well.
    // Otherwise a reader would look for a Zip64 value that is not there.
    r.SetCompressedSize(0xFFFFFFFFll);
    EXPECT_EQ(r.FCompressedSize32, 0xFFFFFFFFu);
    ASSERT_TRUE(r.HasZip64Block());
    EXPECT_EQ(r.Zip64Block().CompressedSize, 0xFFFFFFFFll);
    EXPECT_EQ(r.CompressedSize(), 0xFFFFFFFFll);
    r.SetStartDisk(0xFFFF);
    EXPECT_EQ(r.FStartDisk16, 0xFFFF);
    EXPECT_EQ(r.StartDisk(), 0xFFFFu);
    EXPECT_FALSE(r.Zip64ValueMissing());  // a value set is a value given
    r.SetUncompressedSize(int64_t(1) << 40);
    EXPECT_EQ(r.UncompressedSize(), int64_t(1) << 40);
    r.SetLocalHeaderOffset(int64_t(3) << 32);
    EXPECT_EQ(r.FLocalOffset32, 0xFFFFFFFFu);
    EXPECT_EQ(r.LocalHeaderOffset(), int64_t(3) << 32);

    r.SetUncompressedSize(-2);  // a negative value keeps its low 32 bits
    EXPECT_EQ(r.FUncompressedSize32, 0xFFFFFFFEu);
    r.SetCompressedSize(12);
    // The block still exists from the larger size set before. The getter follows the classic
    // field, which is no longer saturated, so the old block value is not returned.
    EXPECT_EQ(r.CompressedSize(), 12);
}

struct ExtraCase {
    const char* what;
    bool saturated;  // both sizes 0xFFFFFFFF
    std::string extra;
    int64_t uncompressed, compressed;
    bool aes, unicode;
    std::string folder, shortName;
};

// Each field is a vector of exactly its length, so AddressSanitizer sees any
// read past it.
TEST(ZipHeaderInfo, MalformedExtraFieldsEndTheParsingInsideTheField) {
    const std::string zip64 = Zip64Extra(111, 222);
    // Parsing stops at the first record that does not fit and keeps what earlier records gave, so
    // the order decides: a Zip64 record before the broken one counts, one behind it is not
    // reached. When no size is saturated, the Zip64 values are not consumed and are walked as
    // records: 111 is stored as 6F 00 00 00 and so on, which reads as a tag with a length of 0,
    // and the walk goes on harmlessly.
    const ExtraCase cases[] = {
        {"three stray bytes", true, std::string("\x01\x00\x10", 3), 0, 0, false, false, "h\\", "n.txt"},
        {"Zip64 header without values", true, std::string("\x01\x00\x10\x00", 4), 0, 0, false, false, "h\\",
         "n.txt"},
        {"Zip64 with the first value only", true, LE16(1) + LE16(16) + LE64(77), 77, 0, false, false, "h\\",
         "n.txt"},
        {"Zip64 values not needed: they parse as empty records", false, zip64, 4, 4, false, false, "h\\", "n.txt"},
        {"Unicode path below 5 bytes ends it", true, LE16(0x7075) + LE16(4) + "\x01" "abc" + zip64, 0, 0, false,
         false, "h\\", "n.txt"},
        {"Unicode path past the end", true, zip64 + LE16(0x7075) + LE16(200) + "\x01" + LE32(0) + "d/f", 111, 222,
         false, false, "h\\", "n.txt"},
        {"AES data cut", false, LE16(0x9901) + LE16(7) + std::string("\x02\x00" "AE", 4), 4, 4, false, false, "h\\",
         "n.txt"},
        {"unknown record past the end", true, zip64 + LE16(0x000A) + LE16(100) + "xx", 111, 222, false, false, "h\\",
         "n.txt"},
        {"Unicode path replaces the name", false, UnicodePathExtra("dir/file.txt", 0x1234), 4, 4, false, true,
         "dir\\", "file.txt"},
        {"Unicode path not UTF-8 empties it", false, UnicodePathExtra("\xC3(", 0), 4, 4, false, true, "", ""},
        {"the later record wins", false, UnicodePathExtra("a/b.txt", 0) + UnicodePathExtra("c.txt", 0), 4, 4,
         false, true, "", "c.txt"},
        {"records in any order", true, AesExtra(1, 8) + UnicodePathExtra("u.txt", 0) + zip64, 111, 222, true, true,
         "", "u.txt"},
    };
    for (const ExtraCase& c : cases) {
        ZipBuilder b;
        ZipEntrySpec& e = b.add("h/n.txt", "data");
        if (c.saturated) e.compressedSize = e.uncompressedSize = 0xFFFFFFFFu;
        e.centralExtra = c.extra;
        ZipLayout lay;
        const std::string zip = b.build(&lay);
        TZipHeaderInfo r;
        int64_t after = 0;
        ASSERT_TRUE(ReadCentralAt(r, zip, lay.central[0], &after)) << c.what;
        // The extra field lies behind the name and has been parsed by now, yet the position must
        // be at the end of the 7-byte name, whatever the field held.
        EXPECT_EQ(after, static_cast<int64_t>(lay.central[0] + 46 + 7)) << c.what;
        EXPECT_EQ(r.UncompressedSize(), c.uncompressed) << c.what;
        EXPECT_EQ(r.CompressedSize(), c.compressed) << c.what;
        EXPECT_EQ(r.HasAesBlock(), c.aes) << c.what;
        EXPECT_EQ(r.HasUnicodePathBlock(), c.unicode) << c.what;
        EXPECT_EQ(r.FFolder, c.folder) << c.what;
        EXPECT_EQ(r.FShortName, c.shortName) << c.what;
    }
}

TEST(ZipHeaderInfo, AnExtraFieldTheStreamCannotSupplyReadsAsZeros) {
    ZipBuilder b;
    b.writeEnd = false;  // the central header is the last thing in the stream
    ZipEntrySpec& e = b.add("n.txt", "data");
    e.compressedSize = e.uncompressedSize = 0xFFFFFFFFu;
    e.centralExtra = Zip64Extra(5, 6);
    // The header promises 60 bytes of extra field, but the Zip64 record supplies 4 + 16 = 20 and
    // then the stream ends. The read still succeeds, and the other 40 bytes count as zeros, which
    // parse as empty records.
    e.centralExtraLength = 60;
    TZipHeaderInfo r;
    ASSERT_TRUE(ReadOnlyEntry(r, b));
    EXPECT_EQ(r.UncompressedSize(), 5);
    EXPECT_EQ(r.CompressedSize(), 6);

    // A Unicode path record's fields.
    ZipBuilder u;
    u.add("x.txt", "").centralExtra = UnicodePathExtra("dir/file.txt", 0xCAFEBABE, 1);
    TZipHeaderInfo p;
    ASSERT_TRUE(ReadOnlyEntry(p, u));
    // The data of a Unicode path record is 1 byte of version, 4 bytes of name CRC and the name,
    // here the 12 bytes of "dir/file.txt".
    EXPECT_EQ(p.UnicodePathBlock().DataSize, 5 + 12);
    EXPECT_EQ(p.UnicodePathBlock().Version, 1);
    EXPECT_EQ(p.UnicodePathBlock().NameCRC, 0xCAFEBABEu);
}

struct AesCase {
    const char* what;
    std::string extra;
    uint16_t method;
    uint8_t strength;
};

TEST(ZipHeaderInfo, Method99TakesTheAesRecord) {
    // Method 99 says that the entry is AES encrypted and that its real compression method is in
    // the AES record. The read puts that method into FMethod, so 99 does not remain there, and
    // without a record the method becomes 0.
    const AesCase cases[] = {
        {"strength 3, deflated", AesExtra(3, 8), 8, 3},
        {"strength 1, stored", AesExtra(1, 0), 0, 1},
        {"unknown strength is unsupported", AesExtra(7, 8), 8, TZipHeaderInfo::kAesStrengthUnsupported},
        {"no AES record: stored, no strength", "", 0, 0},
    };
    for (const AesCase& c : cases) {
        ZipBuilder b;
        ZipEntrySpec& e = b.add("secret.txt", "x", 99);
        e.flags = 0x0001;
        e.centralExtra = c.extra;
        TZipHeaderInfo r;
        ASSERT_TRUE(ReadOnlyEntry(r, b)) << c.what;
        EXPECT_EQ(r.FMethod, c.method) << c.what;
        EXPECT_EQ(r.FAesStrength, c.strength) << c.what;
        EXPECT_EQ(r.ActualMethod(), c.method) << c.what;
        EXPECT_TRUE(r.IsEncrypted()) << c.what;
    }
    // Without a header read nothing resolves the 99. It counts as encrypted by itself, and
    // ActualMethod returns it as it is until a block exists; AesBlock() creates that block on
    // first use.
    TZipHeaderInfo r;
    r.FMethod = 99;
    EXPECT_TRUE(r.IsEncrypted());
    EXPECT_EQ(r.ActualMethod(), 99);
    r.AesBlock().CompressionMethod = 8;
    EXPECT_EQ(r.ActualMethod(), 8);
}

// A local header found beyond 4 GiB (the damaged-archive scan of a large
// archive) keeps its whole position; its Zip64 record holds only the sizes.
TEST(ZipHeaderInfo, ALocalHeaderBeyond4GiBKeepsItsWholeOffset) {
    ZipBuilder b;
    ZipEntrySpec& e = b.add("far.txt", "far data");
    e.zip64 = true;
    // The position is too large for the classic offset field, which the read therefore saturates
    // itself. The parser must not take this as a sign that the Zip64 record has an offset, or it
    // would look for one in the bytes behind the two sizes.
    e.localExtra = ExtraRecord(0x5455, std::string(9, 't'));  // a record after the Zip64 one
    ZipLayout lay;
    const std::string zip = b.build(&lay);
    const std::string header = zip.substr(lay.local[0], lay.data[0] - lay.local[0]);

    TempDir dir;
    // The extra 3 keeps the low bits from being zero. Cut to 32 bits, this position would be
    // 1073741827, which the check of the offset would show.
    const int64_t at = (int64_t(5) << 30) + 3;
    {
        TLFNFileStream f(dir / "big.zip", fmCreate);
        // Seeking past the end before writing puts the header beyond 4 GiB without writing the
        // data in front of it. The inner scope closes the file before it is opened again for
        // reading.
        f.Seek(at, soBeginning);
        f.WriteBuffer(header.data(), static_cast<int64_t>(header.size()));
    }
    TLFNFileStream f(dir / "big.zip", fmOpenRead);
    f.Seek(at, soBeginning);
    TZipHeaderInfo r;
    ASSERT_TRUE(r.ReadLocalHeader(f));
    EXPECT_EQ(r.FLocalOffset32, 0xFFFFFFFFu);
    EXPECT_EQ(r.LocalHeaderOffset(), at);
    EXPECT_EQ(r.UncompressedSize(), 8);
    EXPECT_EQ(r.CompressedSize(), 8);
    EXPECT_EQ(f.Position(), at + 30 + 7);
}

TEST(ZipHeaderInfo, AssignCopiesTheEntryAndOwnBlocks) {
    ZipBuilder b;
    ZipEntrySpec& e = b.add("dir/name.txt", "contents", 99);
    e.zip64 = true;
    e.flags = 1;
    e.centralExtra = AesExtra(2, 8);
    e.comment = "abc";
    auto source = std::make_unique<TZipHeaderInfo>();
    source->FOemMode = oemAlways;
    ASSERT_TRUE(ReadOnlyEntry(*source, b));
    // The call creates an empty block, so that the test can show that Assign does not copy it.
    source->UnicodePathBlock();
    source->FComment = "abc";
    source->FMatched = true;

    TZipHeaderInfo dest;
    dest.FComment = "previous";
    dest.Assign(source.get());
    EXPECT_EQ(dest.FFolder, "dir\\");
    EXPECT_EQ(dest.FShortName, "name.txt");
    EXPECT_EQ(dest.FNameLength, 12);
    EXPECT_EQ(dest.FComment, "abc");
    EXPECT_EQ(dest.FOemMode, oemNever);  // not copied
    EXPECT_FALSE(dest.HasUnicodePathBlock());
    EXPECT_TRUE(dest.FMatched);
    EXPECT_EQ(dest.FAesStrength, 2);
    ASSERT_TRUE(dest.HasZip64Block() && dest.HasAesBlock());
    EXPECT_NE(dest.FZip64Block.get(), source->FZip64Block.get());
    // The copy is compared with its own earlier state and not with the source, from which it
    // differs in FOemMode and in the Unicode path block. A block that still belonged to the source
    // would be gone after the reset.
    const std::string copied = Snapshot(dest);
    source.reset();
    EXPECT_EQ(Snapshot(dest), copied);
    EXPECT_EQ(dest.UncompressedSize(), 8);

    // A source without blocks or comment text leaves the destination's.
    TZipHeaderInfo plain;
    plain.FCommentLength = 5;  // length without text: the text stays
    TZipHeaderInfo target;
    target.Assign(&dest);
    // The name and folder are copied even when empty, while a missing block or comment text leaves
    // the destination's. An object reused for another entry can therefore keep blocks of the
    // previous one.
    target.Assign(&plain);
    EXPECT_TRUE(target.HasZip64Block() && target.HasAesBlock());
    EXPECT_EQ(target.FComment, "abc");
    EXPECT_EQ(target.FShortName, "");
    EXPECT_EQ(target.FFolder, "");

    TEndCentral other;
    try {
        // The classes are unrelated, so both directions have to raise EConvertError, and the
        // message names the source first and the destination second.
        target.Assign(&other);
        FAIL() << "no exception";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "Cannot assign a TEndCentral to a TZipHeaderInfo");
    }
    try {
        other.Assign(&target);  // AssignTo refuses a foreign destination
        FAIL() << "no exception";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "Cannot assign a TZipHeaderInfo to a TEndCentral");
    }
}

TEST(ZipHeaderInfo, NameAndCommentAccessors) {
    TZipHeaderInfo r;
    // SetFolder adds the missing trailing backslash, so "docs" counts as 5 characters, and "a.txt"
    // brings the name length to 10.
    r.SetFolder("docs");
    EXPECT_EQ(r.FFolder, "docs\\");
    EXPECT_EQ(r.FNameLength, 5);
    r.SetShortName("a.txt");
    EXPECT_EQ(r.FNameLength, 10);
    // A deliberately wrong length shows whether a setter recounts. Setting the same text again
    // leaves it at 99; changing the folder to "" recounts it to the 5 characters of "a.txt".
    r.FNameLength = 99;
    r.SetShortName("a.txt");  // unchanged text: length untouched
    r.SetFolder("docs\\");
    EXPECT_EQ(r.FNameLength, 99);
    r.SetFolder("");
    EXPECT_EQ(r.FNameLength, 5);
    r.SetComment("note");
    EXPECT_TRUE(r.HasComment());
    EXPECT_EQ(r.FCommentLength, 4);
    // FCommentLength keeps the low 16 bits of the length, so 65537 becomes 65537 - 65536 = 1.
    r.SetComment(std::string(65537, 'c'));
    EXPECT_EQ(r.FCommentLength, 1);
}

}  // namespace
