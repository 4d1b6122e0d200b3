/*
 * Builds archives in memory, or loads them from disk, and checks what TEndCentral makes of the
 * record that closes a ZIP file. Most tests go through Find, which runs FindEndRecord over a
 * stream, and then compare the classic fields with the getters. The getters may take a value from
 * the Zip64 record instead, so field and getter can rightly differ. Snapshot flattens the object
 * to one string, which lets a test show that a failed search left it untouched. The last test
 * walks the central directory the record points at, over a corpus of real files.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

#include "platform/core/Exceptions.h"
#include "support/TestFiles.h"
#include "support/ZipBuilder.h"
#include "zip/EndCentral.h"
#include "zip/ZipHeader.h"
#include "zip/ZipObj.h"

namespace {

// Writing leaves the position at the end of the stream, so it is set back to 0 before the stream
// is handed out.
std::unique_ptr<TMemoryStream> Mem(const std::string& bytes) {
    auto m = std::make_unique<TMemoryStream>();
    m->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    m->SetPosition(0);
    return m;
}

// The stream is gone when this returns. What the tests read afterwards must therefore be held by
// the TEndCentral itself.
bool Find(TEndCentral& end, const std::string& bytes) {
    auto m = Mem(bytes);
    return end.FindEndRecord(*m);
}

// Asks through the Has methods on purpose: Zip64EndRecord() and Zip64Locator() create their buffer
// when there is none, so calling them here would change the state being recorded.
std::string Snapshot(const TEndCentral& e) {
    std::ostringstream o;
    o << e.FSignature << ',' << e.FThisDisk << ',' << e.FCentralDirStartDisk << ',' << e.FEntriesThisDisk << ','
      << e.FTotalEntries << ',' << e.FCentralDirSize << ',' << e.FCentralDirOffset << ',' << e.FCommentLength
      << ",[" << e.FComment << "]," << e.FCommentPosition << ',' << e.FChanged << ',' << e.HasZip64EndRecord()
      << ',' << e.HasZip64Locator();
    return o.str();
}

// 4 signature bytes and 18 zero bytes make 22, the smallest complete end record. Its zero comment
// length means no comment follows.
std::string BareEndRecord() { return LE32(0x06054b50) + std::string(18, '\0'); }

// A record holding values from an earlier archive.
void Preset(TEndCentral& e) {
    // Values that a fresh object does not have, so that a reset or a partial overwrite shows up in
    // a snapshot.
    e.FThisDisk = 7;
    e.FTotalEntries = 9;
    e.FCentralDirOffset = 1234;
    e.FCommentPosition = 99;
    // Called for its side effect: it allocates a locator, which a later match has to drop.
    e.Zip64Locator();
}

TEST(EndCentral, ShortStreams) {
    TEndCentral end;
    Preset(end);
    const std::string before = Snapshot(end);
    EXPECT_TRUE(Find(end, ""));  // an empty archive; nothing read
    EXPECT_EQ(Snapshot(end), before);
    const std::string record = BareEndRecord();
    // Every length short of the 22 bytes of a record must fail and leave the old values. Only the
    // empty stream counts as a success.
    for (size_t n = 1; n <= 21; ++n) {
        EXPECT_FALSE(Find(end, record.substr(0, n))) << n;
        EXPECT_EQ(Snapshot(end), before) << n;
    }
    // With all 22 bytes present the old values give way: the count goes from 9 to 0, and the
    // comment position from 99 to 0 + 22.
    EXPECT_TRUE(Find(end, record));
    EXPECT_EQ(end.FCommentPosition, 22);
    EXPECT_EQ(end.FTotalEntries, 0);
    EXPECT_FALSE(end.HasZip64Locator());  // freed on a match
}

TEST(EndCentral, NoEndRecordIsFalseAndChangesNothing) {
    TEndCentral end;
    Preset(end);
    const std::string before = Snapshot(end);
    ZipBuilder b;
    b.add("a.txt", "alpha");
    b.writeEnd = false;
    EXPECT_FALSE(Find(end, b.build()));
    // Each byte equals the first byte of the signature, so every position is a false start. The
    // data is also longer than the 65,557 bytes (22 + 65,535) that the search covers.
    EXPECT_FALSE(Find(end, std::string(100000, 'P')));
    EXPECT_EQ(Snapshot(end), before);
}

TEST(EndCentral, FindsTheBuildersRecordWithAndWithoutComment) {
    // No comment, a short one, and the longest that the 16-bit length field can express.
    for (const std::string& comment : {std::string(), std::string("an archive comment"), std::string(65535, 'c')}) {
        ZipBuilder b;
        b.prefix = "stub";
        b.add("a.txt", "alpha");
        b.add("b/c.txt", std::string(1000, 'b'), 8);
        b.comment = comment;
        b.endThisDisk = 0;
        ZipLayout lay;
        const std::string zip = b.build(&lay);
        TEndCentral end;
        ASSERT_TRUE(Find(end, zip)) << comment.size();
        EXPECT_EQ(end.FSignature, 0x06054b50u);
        EXPECT_EQ(end.ThisDisk(), 0u);
        EXPECT_EQ(end.TotalEntries(), 2);
        EXPECT_EQ(end.FEntriesThisDisk, 2);
        EXPECT_EQ(end.FCentralDirSize, lay.centralSize);
        EXPECT_EQ(end.CentralDirOffset(), static_cast<int64_t>(lay.centralStart));
        EXPECT_EQ(end.FCommentLength, comment.size());
        EXPECT_EQ(end.HasComment(), !comment.empty());
        // The comment begins right after the fixed 22 bytes, and the position is set even when the
        // comment is empty.
        EXPECT_EQ(end.FCommentPosition, static_cast<int64_t>(lay.end + 22));
        EXPECT_EQ(end.FComment, "");  // read later by the directory loader
        EXPECT_FALSE(end.HasZip64EndRecord() || end.HasZip64Locator());
    }
}

TEST(EndCentral, TheOccurrenceNearestTheEndWins) {
    // A comment holding a whole end record: its copy is taken.
    ZipBuilder b;
    b.add("a.txt", "alpha");
    // The fields are two disk numbers, the two entry counts (5), the directory size (1), its
    // offset (2) and a comment length of 0: 22 bytes in all, with values the real record does not
    // have.
    const std::string fake = LE32(0x06054b50) + LE16(0) + LE16(0) + LE16(5) + LE16(5) + LE32(1) + LE32(2) + LE16(0);
    b.comment = "before " + fake + " after";
    ZipLayout lay;
    const std::string zip = b.build(&lay);
    TEndCentral end;
    ASSERT_TRUE(Find(end, zip));
    EXPECT_EQ(end.TotalEntries(), 5);
    EXPECT_EQ(end.CentralDirOffset(), 2);
    // The real comment starts at lay.end + 22, "before " takes 7 bytes, and the copy is 22 long.
    // The copy claims no comment although " after" follows it, so a match does not depend on the
    // length field reaching the end of the file.
    EXPECT_EQ(end.FCommentPosition, static_cast<int64_t>(lay.end + 22 + 7 + 22));

    // Python's zipfile with such a comment.
    const std::string py = ReadFileBytes(std::string(OMBREL_TEST_DATA) + "/zipfile-comment-endsig.zip");
    ASSERT_TRUE(Find(end, py));
    // The expected position comes from the last signature in the raw bytes, not from a number
    // fixed in the test.
    const size_t fakeAt = py.rfind("PK\x05\x06");
    EXPECT_EQ(end.FCommentPosition, static_cast<int64_t>(fakeAt + 22));
    EXPECT_EQ(end.FTotalEntries, 0);

    // A signature in the last 21 bytes leaves no room for a record.
    const std::string tail = BareEndRecord() + "xyz" + LE32(0x06054b50) + "abc";
    ASSERT_TRUE(Find(end, tail));
    EXPECT_EQ(end.FCommentPosition, 22);
}

TEST(EndCentral, TheSearchCoversTheLongestCommentAndNoMore) {
    // With 65,535 bytes behind it the record starts on the first byte of the 65,557-byte window.
    // With one more it starts a byte too early and must not be found.
    for (size_t trailing : {size_t(65535), size_t(65536)}) {
        ZipBuilder b;
        b.add("a.txt", "alpha");
        b.trailer = std::string(trailing, 'T');
        ZipLayout lay;
        const std::string zip = b.build(&lay);
        TEndCentral end;
        EXPECT_EQ(Find(end, zip), trailing == 65535) << trailing;
        if (trailing == 65535) {
            EXPECT_EQ(end.FCommentPosition, static_cast<int64_t>(lay.end + 22));
        }
    }
}

TEST(EndCentral, ZipsFromRealWriters) {
    // What each archive should yield. The zip64 flag stands for both the Zip64 record and its
    // locator, as they are expected together.
    struct Fixture {
        const char* file;
        int64_t entries;
        std::string comment;
        bool zip64;
    };
    const Fixture fixtures[] = {
        {"infozip-zip64.zip", 3, "zip64 archive", true},
        {"infozip-utf8-noflag.zip", 1, "", false},
        {"zipfile-utf8-flag.zip", 2, "", false},
    };
    for (const Fixture& f : fixtures) {
        const std::string zip = ReadFileBytes(std::string(OMBREL_TEST_DATA) + "/" + f.file);
        TEndCentral end;
        ASSERT_TRUE(Find(end, zip)) << f.file;
        EXPECT_EQ(end.TotalEntries(), f.entries) << f.file;
        EXPECT_EQ(end.FCommentLength, f.comment.size()) << f.file;
        // Taking everything from the comment position to the end of the file also proves that
        // nothing follows the comment.
        EXPECT_EQ(zip.substr(static_cast<size_t>(end.FCommentPosition)), f.comment) << f.file;
        EXPECT_EQ(end.HasZip64EndRecord(), f.zip64) << f.file;
        EXPECT_EQ(end.HasZip64Locator(), f.zip64) << f.file;
        // The central directory starts where the offset says.
        EXPECT_EQ(GetLE32(zip, static_cast<size_t>(end.CentralDirOffset())), 0x02014b50u) << f.file;
    }
    // Info-ZIP's -fz saturates only the offset in the classic record.
    const std::string zip = ReadFileBytes(std::string(OMBREL_TEST_DATA) + "/infozip-zip64.zip");
    TEndCentral end;
    ASSERT_TRUE(Find(end, zip));
    EXPECT_EQ(end.FCentralDirOffset, 0xFFFFFFFFu);
    // The classic count is not saturated, so it is kept as it is although a Zip64 record exists.
    EXPECT_EQ(end.FTotalEntries, 3);
}

// Each Zip64 value is too large for its classic field or differs from it, so the getters show
// which source they used. The offset of 6 GiB lies far outside this small archive, yet the search
// succeeds: finding the end record does not visit the directory.
TEST(EndCentral, Zip64ValuesReplaceSaturatedClassicFields) {
    ZipBuilder b;
    b.add("a.txt", "alpha");
    b.zip64End = true;
    b.z64ThisDisk = 70000;
    b.z64CentralDisk = 69999;
    b.z64TotalEntries = 100000;
    b.z64CentralOffset = int64_t(6) << 30;
    b.endThisDisk = 0xFFFF;
    b.endCentralDisk = 0xFFFF;
    b.comment = "c";
    ZipLayout lay;
    const std::string zip = b.build(&lay);
    TEndCentral end;
    ASSERT_TRUE(Find(end, zip));
    ASSERT_TRUE(end.HasZip64EndRecord());
    EXPECT_EQ(end.ThisDisk(), 70000u);
    EXPECT_EQ(end.CentralDirStartDisk(), 69999u);
    EXPECT_EQ(end.TotalEntries(), 100000);
    EXPECT_EQ(end.CentralDirOffset(), int64_t(6) << 30);
    // The locator is 20 bytes long and holds the position of the Zip64 record as a 64-bit number
    // at byte 8.
    EXPECT_EQ(GetLE64(std::string(reinterpret_cast<char*>(end.Zip64Locator()), 20), 8), lay.zip64End);

    // Classic fields that are not saturated keep their own values.
    ZipBuilder c = b;
    // The Zip64 record still says 100,000 entries and 6 GiB. Getting 1 and the real start back
    // shows that the choice is made by the classic field, not by the mere presence of a Zip64
    // record.
    c.zip64SaturateClassic = false;
    ASSERT_TRUE(Find(end, c.build(&lay)));
    ASSERT_TRUE(end.HasZip64EndRecord());
    EXPECT_EQ(end.TotalEntries(), 1);
    EXPECT_EQ(end.CentralDirOffset(), static_cast<int64_t>(lay.centralStart));
}

// One way to damage the Zip64 part. An empty optional leaves the value the builder works out by
// itself, and believed tells whether the record must be accepted.
struct LocatorCase {
    const char* what;
    std::optional<uint64_t> locatorOffset;
    bool writeRecord;
    std::optional<uint32_t> recordSignature;
    bool believed;
};

// The Zip64 record counts only when it is there whole with its signature;
// otherwise the classic values stand, so the loader sees an unreadable
// directory instead of an empty one.
TEST(EndCentral, ABrokenLocatorLeavesTheClassicValues) {
    // The sound row is the control: it proves that the others fail because of their one change. An
    // offset of 1 << 63 turns negative when taken as a signed 64-bit position.
    const LocatorCase cases[] = {
        {"sound", {}, true, {}, true},
        {"offset past the end", uint64_t(1) << 40, true, {}, false},
        {"offset of a negative position", uint64_t(1) << 63, true, {}, false},
        {"record cut by the end of the stream", {}, true, {}, false},  // offset patched below
        {"no signature there", {}, true, 0x12345678u, false},
        {"locator without record", {}, false, {}, false},
    };
    for (const LocatorCase& c : cases) {
        ZipBuilder b;
        b.add("a.txt", "alpha");
        b.zip64End = true;
        b.writeZip64Record = c.writeRecord;
        b.locatorOffset = c.locatorOffset;
        b.z64Signature = c.recordSignature;
        ZipLayout lay;
        std::string zip = b.build(&lay);
        // The archive's size is known only after the build, so this offset is patched in
        // afterwards. It leaves 55 bytes to the end, one short of the 56 that a Zip64 record
        // takes.
        if (std::string(c.what) == "record cut by the end of the stream")
            PutLE64(zip, lay.locator + 8, zip.size() - 55);
        TEndCentral end;
        ASSERT_TRUE(Find(end, zip)) << c.what;
        // The locator is kept even when the record it points to is rejected, so its presence alone
        // says nothing about the Zip64 values.
        EXPECT_TRUE(end.HasZip64Locator()) << c.what;
        EXPECT_EQ(end.HasZip64EndRecord(), c.believed) << c.what;
        if (c.believed) {
            EXPECT_EQ(end.TotalEntries(), 1) << c.what;
            EXPECT_EQ(end.CentralDirOffset(), static_cast<int64_t>(lay.centralStart)) << c.what;
        } else {
            // The saturated markers come back as plain numbers, 65,535 and 4,294,967,295, though
            // the archive has one entry.
            EXPECT_EQ(end.TotalEntries(), 0xFFFF) << c.what;
            EXPECT_EQ(end.CentralDirOffset(), 0xFFFFFFFFll) << c.what;
        }
    }
}

TEST(EndCentral, NoLocatorIsLookedForBeforeTheWindowsTwentiethByte) {
    // A real locator and Zip64 record that end up just outside the searched
    // window: the end record begins 15 bytes into it.
    ZipBuilder b;
    b.add("a.txt", "alpha");
    b.zip64End = true;
    // The comment of 65,520 bytes and the 22-byte record make 65,542, which is 15 less than the
    // window of 65,557.
    b.comment = std::string(65535 - 15, 'c');
    ZipLayout lay;
    std::string zip = b.build(&lay);
    // Move the end record 15 bytes into the window by padding the comment's
    // room with a 15-byte gap after the locator.
    zip.insert(lay.end, std::string(15, 'g'));
    TEndCentral end;
    ASSERT_TRUE(Find(end, zip));
    // The layout was taken before the gap was inserted, so its end position is 15 too low. The
    // locator now ends exactly where the window begins.
    EXPECT_EQ(end.FCommentPosition, static_cast<int64_t>(lay.end + 15 + 22));
    EXPECT_FALSE(end.HasZip64Locator());
    EXPECT_EQ(end.TotalEntries(), 0xFFFF);
}

TEST(EndCentral, PropertySettersGoToTheZip64RecordAboveTheThreshold) {
    TEndCentral end;
    // 65,534 is the largest count the classic field can hold as a plain number, since 65,535 is
    // the marker for "see the Zip64 record".
    end.SetTotalEntries(65534);
    EXPECT_EQ(end.FTotalEntries, 65534);
    EXPECT_FALSE(end.HasZip64EndRecord());
    end.SetTotalEntries(65535);
    EXPECT_EQ(end.FTotalEntries, 0xFFFF);
    ASSERT_TRUE(end.HasZip64EndRecord());
    EXPECT_EQ(end.TotalEntries(), 65535);
    end.SetTotalEntries(10);  // a small value goes to both while a record exists
    EXPECT_EQ(end.FTotalEntries, 10);
    // Byte 32 of the Zip64 record is the total entry count. It must follow the small value too, or
    // the two records would disagree.
    EXPECT_EQ(GetLE64(end.Zip64EndRecord() + 32), 10u);

    end.SetThisDisk(0xFFFE);
    EXPECT_EQ(end.FThisDisk, 0xFFFE);
    end.SetThisDisk(0xFFFF);
    EXPECT_EQ(end.FThisDisk, 0xFFFF);
    EXPECT_EQ(end.ThisDisk(), 0xFFFFu);
    end.SetCentralDirOffset(0xFFFFFFFEll);
    EXPECT_EQ(end.FCentralDirOffset, 0xFFFFFFFEu);
    // 1 << 33 is 8,589,934,592 and does not fit in 32 bits, so the classic field gets the marker
    // and the getter answers from the Zip64 record.
    end.SetCentralDirOffset(int64_t(1) << 33);
    EXPECT_EQ(end.FCentralDirOffset, 0xFFFFFFFFu);
    EXPECT_EQ(end.CentralDirOffset(), int64_t(1) << 33);

    // A classic archive of exactly 65,535 entries without Zip64 records.
    ZipBuilder b;
    // Only the stored count is changed; the archive holds one entry. The marker without a Zip64
    // record has to be read as a real 65,535.
    b.endTotalEntries = 0xFFFF;
    b.add("a.txt", "alpha");
    TEndCentral classic;
    ASSERT_TRUE(Find(classic, b.build()));
    EXPECT_EQ(classic.TotalEntries(), 65535);
}

TEST(EndCentral, NewZip64BuffersAndClear) {
    TEndCentral end;
    // The first call allocates the record and fills in its fixed fields, so no archive is needed
    // here.
    const uint8_t* r = end.Zip64EndRecord();
    EXPECT_EQ(GetLE32(r), 0x06064b50u);
    // The size field leaves out the signature and itself: 56 - 4 - 8 = 44.
    EXPECT_EQ(GetLE64(r + 4), 44u);
    EXPECT_EQ(GetLE16(r + 12), 45);
    EXPECT_EQ(GetLE16(r + 14), 45);
    for (int i = 16; i < 56; ++i) EXPECT_EQ(r[i], 0) << i;
    const uint8_t* l = end.Zip64Locator();
    EXPECT_EQ(GetLE32(l), 0x07064b50u);
    EXPECT_EQ(GetLE32(l + 4), 0u);
    EXPECT_EQ(GetLE64(l + 8), 0u);
    // The total number of disks starts at 1, unlike the other locator fields, which start at 0.
    EXPECT_EQ(GetLE32(l + 16), 1u);

    ZipBuilder b;
    b.add("a.txt", "alpha");
    b.zip64End = true;
    b.comment = "comment";
    ASSERT_TRUE(Find(end, b.build()));
    // The search leaves the text empty, so it is set by hand. Together with the change flag and
    // the Zip64 buffers this gives Clear something to reset.
    end.SetComment("changed");
    end.FChanged = true;
    end.Clear();
    TEndCentral fresh;
    EXPECT_EQ(Snapshot(end), Snapshot(fresh));
    EXPECT_EQ(end.ThisDisk(), 0u);
    EXPECT_EQ(end.TotalEntries(), 0);
    EXPECT_EQ(end.CentralDirOffset(), 0);
    EXPECT_FALSE(end.HasComment());
}

TEST(EndCentral, AssignCopiesTheClassicRecordOnly) {
    ZipBuilder b;
    b.add("a.txt", "alpha");
    b.zip64End = true;
    b.comment = "abc";
    TEndCentral source;
    ASSERT_TRUE(Find(source, b.build()));
    source.FChanged = true;

    TEndCentral dest;
    // Assign keeps this text because the source's is empty, while the comment length of 3 is still
    // copied. Until the text is loaded, length and text need not agree.
    dest.FComment = "mine";
    dest.Assign(&source);
    EXPECT_EQ(dest.FTotalEntries, 0xFFFF);
    EXPECT_EQ(dest.FCentralDirOffset, 0xFFFFFFFFu);
    EXPECT_EQ(dest.FCommentLength, 3);
    EXPECT_EQ(dest.FComment, "mine");  // the source has no text yet
    EXPECT_EQ(dest.FCommentPosition, source.FCommentPosition);
    // Without the Zip64 record the copied markers are all that the destination knows. The change
    // flag is not taken over either.
    EXPECT_FALSE(dest.HasZip64EndRecord() || dest.HasZip64Locator() || dest.FChanged);

    source.SetComment("text!");
    TEndCentral other;
    // Assigning an object to itself must not lose the comment, as clearing before copying would.
    source.Assign(&source);
    EXPECT_EQ(source.FComment, "text!");
    other.Assign(&source);
    EXPECT_EQ(other.FComment, "text!");
    EXPECT_EQ(other.FCommentLength, 5);
    EXPECT_THROW(other.Assign(nullptr), EConvertError);
}

}  // namespace

// Every archive of the shared corpus: the end record and the central
// headers it points at are read without fault (AddressSanitizer watches),
// and an archive that 7-Zip reads whole gives the manifest's entry count.
TEST(EndCentral, CorpusArchivesReadWithoutFault) {
    const std::string corpus = CorpusDir();
    if (corpus.empty()) GTEST_SKIP() << "no corpus";
    namespace fs = std::filesystem;
    // file -> entries, and whether 7-Zip read every entry
    std::map<std::string, std::pair<int, bool>> manifest;
    for (const auto& dir : fs::directory_iterator(corpus)) {
        std::ifstream in(dir.path() / "MANIFEST.tsv");
        std::string line;
        // The first line of a manifest holds the column names. A folder without a manifest fails
        // this read, and the loop below then does not run.
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::vector<std::string> cols;
            std::stringstream ss(line);
            for (std::string col; std::getline(ss, col, '\t');) cols.push_back(col);
            // The tenth column is read below, so shorter rows have to be dropped here.
            if (cols.size() < 10) continue;
            auto& m = manifest[(dir.path() / cols[0]).string()];
            // An archive has one row per entry. A new map value starts as 0 and false, so the flag
            // must be raised on the first row before other rows can lower it.
            if (m.first == 0) m.second = true;
            // "(none: empty archive)" counts no entry; "(none: <reason>)" tells
            // that the manifest's writer could not list them.
            const bool listed = cols[1].rfind("(none", 0) != 0;
            if (listed) ++m.first;
            m.second = m.second && cols[9] == "OK" && (listed || cols[1] == "(none: empty archive)");
        }
    }
    int checked = 0, matched = 0;
    for (const auto& f : fs::recursive_directory_iterator(corpus)) {
        const std::string ext = f.path().extension().string();
        if (!f.is_regular_file() || (ext != ".zip" && ext != ".ZIP") || f.file_size() > (8u << 20)) continue;
        TLFNFileStream s(f.path().string(), fmOpenRead);
        TEndCentral end;
        if (!end.FindEndRecord(s)) continue;
        ++checked;
        int read = 0;
        // An offset outside the file leaves the read count at 0 instead of moving the stream
        // there.
        if (end.CentralDirOffset() >= 0 && end.CentralDirOffset() < s.Size()) {
            s.SetPosition(end.CentralDirOffset());
            TStream* stream = &s;
            // The count comes from the file and may be huge, so the walk is capped at 200,000
            // headers.
            for (int64_t i = 0; i < end.TotalEntries() && i < 200000; ++i) {
                TZipHeaderInfo r;
                r.FOemMode = oemFlexible;
                if (!r.ReadCentralHeader(stream)) break;
                ++read;
                // Passes over the extra field and the comment, which brings the stream to the next
                // central header.
                s.Seek(r.FCentralExtraLength + r.FCommentLength, soCurrent);
                // Reading the local header moves the same stream, so the place of the next central
                // header is kept and restored.
                const int64_t back = s.Position();
                TZipHeaderInfo local;
                s.SetPosition(r.LocalHeaderOffset());
                local.ReadLocalHeader(s);
                s.SetPosition(back);
            }
        }
        // An end record inside the archive comment is the one nearest the end,
        // and it is taken: those two archives read as their inner copy.
        const std::string file = f.path().filename().string();
        const bool innerRecord = file == "zip-in-archive-comment.zip" || file == "zip64-in-archive-comment.zip";
        const auto it = manifest.find(f.path().string());
        // Counts are compared only where the manifest is a fair measure: each row read well, a
        // disk number of 0, and no second end record inside the comment.
        if (it != manifest.end() && it->second.second && end.ThisDisk() == 0 && !innerRecord) {
            EXPECT_EQ(read, it->second.first) << f.path();
            ++matched;
        }
    }
    // The loop passes over many files without complaint, so these lower bounds keep the test from
    // succeeding when hardly anything was checked.
    EXPECT_GT(checked, 500);
    EXPECT_GT(matched, 350);
}
