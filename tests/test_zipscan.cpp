// The rebuild of a directory from the local headers: the signature search
// with its start offset and pump points, the walk by sizes, and reloading a
// rebuilt archive.
#include <gtest/gtest.h>

#include <functional>
#include <tuple>

#include "platform/desktop/MessagePump.h"
#include "support/ExtractHarness.h"
#include "support/ReaderAccess.h"
#include "support/TestFiles.h"
#include "support/ZipBuilder.h"
#include "zip/ZipReader.h"

namespace {

class ScanTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The hook captures the fixture and counts the calls. TearDown must remove it, or a later
        // load would count into a destroyed object.
        SetMessagePumpHook([this] { ++pumps; });
        // With this mode a load that finds no usable end record rebuilds the directory from the
        // local headers.
        reader.IncompleteZipMode = izAssumeBad;
    }
    void TearDown() override { SetMessagePumpHook(nullptr); }
    std::string Write(const std::string& name, const std::string& bytes) {
        WriteFileBytes(dir / name, bytes);
        return dir / name;
    }
    void Load(const std::string& path) {
        reader.SetZipName(path);
        reader.LoadZipDirectory();
    }
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (int i = 0; i < reader.EntryCount(); ++i) names.push_back(reader.EntryFileName(i));
        return names;
    }
    TempDir dir;
    TZipReader reader{nullptr};
    int pumps = 0;
};

ZipBuilder ThreeEntries() {
    ZipBuilder b;
    b.add("one.txt", "first entry");
    // Method 8 is deflate, so this entry's compressed size differs from its 3000 bytes. The walk
    // has to move by the compressed size to land on the third header.
    b.add("dir/two.bin", std::string(3000, 'w'), 8);
    b.add("three.txt", "third");
    return b;
}

// File names without their folder: "dir/" is kept apart in FFolder as "dir\".
const std::vector<std::string> kThree = {"one.txt", "two.bin", "three.txt"};

TEST_F(ScanTest, ArchiveWithoutEndRecordIsRebuiltAndCompletedByItsCentralHeaders) {
    ZipBuilder b = ThreeEntries();
    b.writeEnd = false;
    // Attributes, the made-by value and the comment have no place in a local header. Finding them
    // after the rebuild proves that the central headers were read too and matched to the right
    // entries.
    b.entries[1].externalAttrs = 0x20;
    b.entries[1].madeBy = 0x0314;
    b.entries[2].comment = "last one";
    ZipLayout lay;
    Load(Write("x.zip", b.build(&lay)));
    EXPECT_EQ(Names(), kThree);
    EXPECT_TRUE(Internals(reader).ArchiveDamaged());
    EXPECT_EQ(Internals(reader).DiskCount(), 1);
    EXPECT_EQ(Internals(reader).CurrentDisk(), 0);
    EXPECT_EQ(Internals(reader).EndRecord()->ThisDisk(), 0u);
    EXPECT_EQ(Internals(reader).EndRecord()->TotalEntries(), 3);
    // No end record gives this offset, so the rebuild has to supply the place where the central
    // headers really begin.
    EXPECT_EQ(Internals(reader).EndRecord()->CentralDirOffset(), int64_t(lay.centralStart));
    const TZipHeaderInfo& two = *Internals(reader).SortedView()->Entry(1);
    EXPECT_EQ(two.FFolder, "dir\\");
    EXPECT_EQ(two.LocalHeaderOffset(), int64_t(lay.local[1]));
    EXPECT_EQ(two.UncompressedSize(), 3000);
    EXPECT_EQ(two.FMethod, 8);
    EXPECT_EQ(two.FExternalAttrs, 0x20u);  // from its central header
    EXPECT_EQ(two.FMadeBy, 0x0314);
    EXPECT_EQ(reader.EntryComment(2), "last one");
}

TEST_F(ScanTest, LocalHeadersAloneGiveEntriesWithoutCentralFields) {
    ZipBuilder b = ThreeEntries();
    b.writeEnd = false;
    b.writeCentral = false;
    Load(Write("x.zip", b.build()));
    EXPECT_EQ(Names(), kThree);
    // The fields that only a central header holds stay zero, while the checksum and the date come
    // from the local header.
    const TZipHeaderInfo& one = *Internals(reader).SortedView()->Entry(0);
    EXPECT_EQ(one.FMadeBy, 0);
    EXPECT_EQ(one.FExternalAttrs, 0u);
    EXPECT_EQ(one.FCentralPos, 0);
    EXPECT_EQ(one.FCrc, Crc32("first entry"));
    EXPECT_EQ(one.FDosDateTime, kDefaultDosTime);
}

// Junk before the archive (an SFX stub), the name's extension and whether the
// archive's offsets count the junk.
TEST_F(ScanTest, SearchStartsAt14000ForExeNames) {
    struct Case {
        size_t junk;
        const char* name;
        bool endRecord;  // with offsets that do not count the junk
        size_t entries;  // 0: no candidate
    };
    const Case cases[] = {
        {0, "a.zip", false, 3},     {100, "a.zip", false, 3},   {100, "a.zip", true, 3},
        {15000, "a.zip", false, 3}, {15000, "a.exe", false, 3}, {15000, "a.EXE", true, 3},
        {15000, "a.Exe", false, 3}, {14000, "a.exe", false, 3}, {100, "a.exe", false, 0},
        {100, "a.exe", true, 0},
        // The first local header begins before 14000: its central header is
        // an entry whose data was not found, behind the others.
        {13990, "a.exe", false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.junk) + " " + c.name + (c.endRecord ? " with end record" : ""));
        ZipBuilder b = ThreeEntries();
        b.prefix = std::string(c.junk, 'j');
        b.prefixCounted = false;
        b.writeEnd = c.endRecord;
        ZipLayout lay;
        const std::string path = Write(c.name, b.build(&lay));
        TZipReader r(nullptr);
        r.IncompleteZipMode = izAssumeBad;
        r.SetZipName(path);
        if (c.entries == 0) {
            EXPECT_THROW(r.LoadZipDirectory(), EBadZipFile);
            EXPECT_EQ(r.ZipName(), "");
            continue;
        }
        r.LoadZipDirectory();
        ASSERT_EQ(r.EntryCount(), 3);
        EXPECT_TRUE(Internals(r).ArchiveDamaged());
        EXPECT_EQ(Internals(r).SortedView()->Entry(0)->LocalHeaderOffset(), int64_t(lay.local[3 - c.entries]));
        EXPECT_EQ(r.EntryFileName(int(c.entries) - 1), "three.txt");
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(Internals(r).SortedView()->Entry(i)->Unreadable(), size_t(i) >= c.entries) << i;
        if (c.entries < 3) {
            EXPECT_EQ(r.EntryFileName(2), "one.txt");
        }
    }
}

TEST_F(ScanTest, ShortExeFileHasNoCandidate) {
    ZipBuilder b = ThreeEntries();
    b.writeEnd = false;
    // The file ends before offset 14000, so the search begins past its end. That must come out as
    // "no zip file" and not as a read error.
    reader.SetZipName(Write("tiny.exe", b.build()));
    EXPECT_THROW(reader.LoadZipDirectory(), EBadZipFile);
}

TEST_F(ScanTest, PumpRunsEvery10240SearchedBytesAndOncePerLocalHeader) {
    ZipBuilder b = ThreeEntries();
    // The first header lies at 25,000, before the third pump point at 30,720, so the search pumps
    // twice.
    b.prefix = std::string(25000, 'j');
    b.writeEnd = false;
    b.writeCentral = false;
    Load(Write("x.zip", b.build()));
    ASSERT_EQ(reader.EntryCount(), 3);
    // 2 in the search (10,240 and 20,480), 3 in the walk, 1 before the
    // central header that is not there.
    EXPECT_EQ(pumps, 2 + 3 + 1);

    TZipReader quiet(nullptr);
    quiet.IncompleteZipMode = izAssumeBad;
    quiet.DoProcessMessages = false;
    pumps = 0;
    // The name can be set before the file is written, because the file is opened by the load. Its
    // last extension is not ".exe", so the search starts at 0.
    quiet.SetZipName(reader.ZipName() + ".copy");
    WriteFileBytes(quiet.ZipName(), ReadFileBytes(reader.ZipName()));
    quiet.LoadZipDirectory();
    EXPECT_EQ(quiet.EntryCount(), 3);
    EXPECT_EQ(pumps, 0);
}

// Bytes before the archive that look like the start of a local header.
TEST_F(ScanTest, SignatureCandidates) {
    struct Case {
        const char* what;
        std::string prefix;
        size_t entries;
    };
    const std::string sig = "PK\x03\x04";
    // Explicit lengths keep zero bytes in the prefixes. In the second case "PK 03" runs into the P
    // of the real header: the byte that breaks a match must itself be tried as a first byte, or
    // the real signature is missed.
    const Case cases[] = {
        {"version high byte 10 is no candidate", sig + std::string("\x14\x0A", 2), 3},
        {"repeated first byte", "PPPK" + std::string("PK\x03", 3), 3},
        {"signature cut short", "PK\x03x", 3},
        // After a rejected candidate the search goes on with the third
        // signature byte, so "\x03\x04" with a valid version is taken; the
        // step back does not land on a signature: an empty directory.
        {"rejected candidate, then 03 04", sig + std::string("\x00\x0A\x03\x04\x14\x00", 6), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZipBuilder b = ThreeEntries();
        b.prefix = c.prefix;
        b.writeEnd = false;
        b.writeCentral = false;
        TZipReader r(nullptr);
        r.IncompleteZipMode = izAssumeBad;
        r.SetZipName(Write("x.zip", b.build()));
        r.LoadZipDirectory();
        EXPECT_EQ(size_t(r.EntryCount()), c.entries);
        EXPECT_TRUE(Internals(r).ArchiveDamaged());
        // An empty rebuild still counts as a load: the list exists with no entries. With no
        // candidate at all there is an exception and no list.
        EXPECT_NE(Internals(r).EntryList(), nullptr);
    }
}

TEST_F(ScanTest, FileWithoutSignatureIsNotAZipFile) {
    for (const std::string& bytes : {std::string(), std::string("PK\x03\x04\x14", 5), std::string(30000, 'P')}) {
        SCOPED_TRACE(bytes.size());
        TZipReader r(nullptr);
        r.IncompleteZipMode = izAssumeBad;
        // The added bytes make the inputs a file shorter than a signature, a full signature
        // followed by hardly any header, and a long run of first bytes that is never completed.
        r.SetZipName(Write("x.bin", bytes + "zz"));
        try {
            r.LoadZipDirectory();
            ADD_FAILURE() << "no exception";
        } catch (const EBadZipFile& e) {
            EXPECT_STREQ(e.what(), "Not a valid zip file!");
        }
        EXPECT_FALSE(Internals(r).ArchiveDamaged());  // cleared with the archive state
        EXPECT_EQ(Internals(r).EntryList(), nullptr);
    }
}

// The walk moves by the sizes of the local header; where they are wrong it
// stops after the entry whose data it could not pass.
TEST_F(ScanTest, WalkFollowsTheLocalSizes) {
    struct Case {
        const char* what;
        std::function<void(ZipEntrySpec&)> first;
        size_t entries;
    };
    const Case cases[] = {
        {"descriptor with the sizes also in the header",
         [](ZipEntrySpec& e) {
             e.dataDescriptor = true;
             // The entry is stored, so its compressed size is the length of the data, 40 bytes.
             e.localCompressedSize = uint32_t(e.data.size());
         },
         3},
        // The descriptor that fits gives the sizes, in every form.
        {"descriptor, sizes only in the descriptor", [](ZipEntrySpec& e) { e.dataDescriptor = true; }, 3},
        {"descriptor without its signature",
         [](ZipEntrySpec& e) {
             e.dataDescriptor = true;
             e.descriptorSignature = false;
             e.localCompressedSize = uint32_t(e.data.size());
         },
         3},
        {"descriptor with 64-bit sizes",
         [](ZipEntrySpec& e) {
             e.dataDescriptor = true;
             e.descriptorZip64 = true;
             e.localCompressedSize = uint32_t(e.data.size());
         },
         3},
        {"local extra field is passed",
         [](ZipEntrySpec& e) { e.localExtra = ExtraRecord(0xCAFE, std::string(9, '\0')); }, 3},
        {"Zip64 local sizes",
         [](ZipEntrySpec& e) { e.zip64 = true; }, 3},
        {"negative Zip64 size ends the walk",
         [](ZipEntrySpec& e) {
             // All ones in the 32-bit field means that the size stands in the Zip64 extra field,
             // so the value below is the one the walk uses.
             e.localCompressedSize = 0xFFFFFFFFu;
             // Read as a signed number this is -1. Taken as a step it would send the walk
             // backwards.
             e.localExtra = Zip64Extra(std::nullopt, 0xFFFFFFFFFFFFFFFFull);
         },
         1},
        {"size beyond 64 bits with the extra length ends the walk",
         [](ZipEntrySpec& e) {
             e.localCompressedSize = 0xFFFFFFFFu;
             // The largest signed 64-bit value is valid by itself, but adding the extra length to
             // it would overflow. The limit has to be tested before the sum is formed.
             e.localExtra = Zip64Extra(std::nullopt, 0x7FFFFFFFFFFFFFFFull);
         },
         1},
        {"size beyond the file ends the walk", [](ZipEntrySpec& e) { e.localCompressedSize = 0x7FFFFFF0u; }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZipBuilder b;
        b.add("first.txt", std::string(40, 'f'));
        b.add("second.txt", "second");
        b.add("third.txt", "third");
        // Changes the first entry alone, before build writes the headers. An entry is recorded
        // before its data is passed, so even the worst case gives 1 and not 0.
        c.first(b.entries[0]);
        // The central headers are still written. They complete entries already found but do not
        // bring back those behind the point where the walk stopped.
        b.writeEnd = false;
        TZipReader r(nullptr);
        r.IncompleteZipMode = izAssumeBad;
        r.SetZipName(Write("x.zip", b.build()));
        r.LoadZipDirectory();
        ASSERT_EQ(size_t(r.EntryCount()), c.entries);
        EXPECT_EQ(r.EntryFileName(0), "first.txt");
    }
}

// Streaming writers' entries (bit 3) of an archive cut before its
// directory: each is ended by the descriptor that states it, found where it
// begins and read with no byte more than it has, and the walk goes on
// behind it.
TEST(StreamingEntries, DescriptorsEndTheEntriesOfACutArchive) {
    struct Case {
        const char* what;
        std::vector<std::tuple<std::string, std::string, uint16_t>> entries;  // name, data, method; bit 3
        bool descriptorSignature;
    };
    const Case cases[] = {
        // The 16-byte descriptor of an empty deflate stream reads as a 24-byte
        // Zip64 one as well (its two 32-bit sizes make the 64-bit size 2).
        {"empty deflated entry, then another", {{"empty.txt", "", 8}, {"next.txt", "the next entry", 8}}, true},
        {"stored entry whose signed descriptor ends the file", {{"only.txt", "the only entry", 0}}, true},
        {"empty stored entry, then another", {{"empty.txt", "", 0}, {"next.txt", "next", 0}}, true},
        {"empty stored entry without descriptor signature", {{"empty.txt", "", 0}, {"next.txt", "next", 0}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZipBuilder b;
        for (const auto& [name, data, method] : c.entries) {
            ZipEntrySpec& e = b.add(name, data, method);
            e.dataDescriptor = true;
            e.descriptorSignature = c.descriptorSignature;
        }
        b.writeCentral = false;
        b.writeEnd = false;
        ExtractHarness h(b.build());
        h.Reader.IncompleteZipMode = izAssumeBad;
        EXPECT_EQ(h.Run(), int(c.entries.size()));
        EXPECT_TRUE(h.Lines("badcrc").empty());
        for (const auto& [name, data, method] : c.entries) EXPECT_EQ(ReadFileBytes(h.Out(name)), data) << name;
    }
}

// Info-ZIP's encrypted entries have bit 3 and their real sizes in the local
// header: the walk passes each one's data and descriptor by those sizes and
// finds every entry.
TEST_F(ScanTest, InfoZipEncryptedArchiveCutBeforeItsDirectory) {
    const std::string zip = ReadFileBytes(std::string(OMBREL_TEST_DATA) + "/reader/infozip-encrypted.zip");
    const size_t central = zip.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    Load(Write("cut.zip", zip.substr(0, central)));
    EXPECT_EQ(Names(), (std::vector<std::string>{"", "readme.txt", "notes.txt"}));
    EXPECT_TRUE(Internals(reader).ArchiveDamaged());
    EXPECT_EQ(Internals(reader).EndRecord()->CentralDirOffset(), int64_t(central));
    for (int i = 1; i < 3; ++i) {
        const TZipHeaderInfo& e = *Internals(reader).SortedView()->Entry(i);
        EXPECT_TRUE(e.HasDataDescriptor()) << i;
        EXPECT_TRUE(e.IsEncrypted()) << i;
    }
    EXPECT_EQ(Internals(reader).SortedView()->Entry(2)->UncompressedSize(), 2000);
}

TEST_F(ScanTest, SecondScanForTheSameStateIsRefused) {
    ZipBuilder b = ThreeEntries();
    b.writeEnd = false;
    reader.KeepZipOpen = true;
    Load(Write("x.zip", b.build()));
    ASSERT_TRUE(Internals(reader).ArchiveDamaged());
    ASSERT_NE(Internals(reader).ArchiveFile(), nullptr);
    TZipHeaderInfo* first = Internals(reader).EntryList()->Entry(0);
    std::unique_ptr<TZipHeaderInfo> current(Internals(reader).NewHeaderRecord());
    EXPECT_FALSE(Internals(reader).ScanLocalHeaders(current));
    EXPECT_NE(current, nullptr);  // not released
    EXPECT_EQ(Internals(reader).EntryList()->Entry(0), first);
}

TEST_F(ScanTest, RebuiltDirectoryIsRebuiltAgainWhenTheFileChanges) {
    ZipBuilder b = ThreeEntries();
    b.writeEnd = false;
    const std::string path = Write("x.zip", b.build());
    Load(path);
    ASSERT_EQ(reader.EntryCount(), 3);
    b.add("four.txt", "4");
    WriteFileBytes(path, b.build());
    // No new name is set, so the load itself must notice the changed file. The old entries have to
    // go first: the count is 4, not 3 + 4.
    reader.LoadZipDirectory();
    EXPECT_EQ(reader.EntryCount(), 4);
    EXPECT_TRUE(Internals(reader).ArchiveDamaged());

    // Repaired in the meantime: a normal read.
    b.writeEnd = true;
    b.add("five.txt", "5");
    WriteFileBytes(path, b.build());
    // A sound end record must also take back the damaged mark left by the two rebuilds before it.
    reader.LoadZipDirectory();
    EXPECT_EQ(reader.EntryCount(), 5);
    EXPECT_FALSE(Internals(reader).ArchiveDamaged());
}

TEST_F(ScanTest, RealWriterArchiveWithACutEndRecord) {
    const std::string zip = ReadFileBytes(std::string(OMBREL_TEST_DATA) + "/reader/infozip.zip");
    // The end record is the last one in the archive, so the search runs from the back. Ten bytes
    // of it are kept below: its signature is there, but its fixed part of 22 bytes is not
    // complete.
    const size_t end = zip.rfind("PK\x05\x06");
    ASSERT_NE(end, std::string::npos);
    // Cut in the middle of the end record: no end record is found.
    const std::string path = Write("cut.zip", zip.substr(0, end + 10));
    Load(path);
    ASSERT_EQ(reader.EntryCount(), 3);
    EXPECT_TRUE(Internals(reader).ArchiveDamaged());
    EXPECT_EQ(reader.EntryFileName(1), "readme.txt");
    EXPECT_EQ(reader.EntryComment(2), "notes comment");
    EXPECT_EQ(reader.ArchiveComment(), "");  // went with the end record

    // The same archive behind 15,000 bytes of junk, named as an SFX.
    TZipReader sfx(nullptr);
    sfx.IncompleteZipMode = izAssumeBad;
    // The filler byte is not a P, so nothing in the junk can begin a signature. Since 15,000 is
    // past the start offset of 14,000, the search still meets the first header.
    sfx.SetZipName(Write("book.exe", std::string(15000, '\x90') + zip.substr(0, end + 10)));
    sfx.LoadZipDirectory();
    ASSERT_EQ(sfx.EntryCount(), 3);
    // The position in this file, with the junk counted in.
    EXPECT_EQ(Internals(sfx).SortedView()->Entry(0)->LocalHeaderOffset(), 15000);
}

}  // namespace
