/*
 * Checks how a sorted entry list places, finds and frees its items, how percentages are rounded,
 * and how a reader builds its sorted view. One set of six entries is added to a fresh list per
 * sort mode, and the order that results is read back as a line of text. An owning list frees its
 * items and a view only borrows them, so the owner has to outlive the view's use. The last test
 * drives name and archive order through a reader that loads an archive from a file.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/core/Exceptions.h"
#include "support/ReaderAccess.h"
#include "support/TestFiles.h"
#include "support/ZipBuilder.h"
#include "zip/SortedZip.h"
#include "zip/ZipReader.h"

namespace {

// Packs a DOS date with the time fixed at noon: years since 1980 from bit 25, month from bit 21,
// day from bit 16, hour from bit 11. The parts are not checked, so 31 April packs like any other
// day.
constexpr uint32_t Dos(uint32_t year, uint32_t month, uint32_t day) {
    return ((year - 1980) << 25) | (month << 21) | (day << 16) | (12u << 11);
}

constexpr int64_t GiB = int64_t(1) << 30;

// Returns a bare pointer: an owning list takes it over in Add, while for a borrowing list the
// caller has to keep it alive and free it.
TZipHeaderInfo* Entry(const std::string& folder, const std::string& name, uint32_t date, int64_t compressed,
                      int64_t uncompressed, int64_t offset, uint32_t disk = 0) {
    auto* e = new TZipHeaderInfo();
    e->SetFolder(folder);
    e->SetShortName(name);
    e->FDosDateTime = date;
    e->SetCompressedSize(compressed);
    e->SetUncompressedSize(uncompressed);
    e->SetLocalHeaderOffset(offset);
    e->SetStartDisk(disk);
    return e;
}

std::string Order(const TSortedZip& list) {
    std::string names;
    for (int i = 0; i < list.Count(); ++i) names += (i ? " " : "") + list.Entry(i)->FFolder + list.Entry(i)->FShortName;
    return names;
}

// Six entries in archive order (rising offsets) that tie in different ways.
std::unique_ptr<TSortedZip> ArchiveEntries() {
    auto list = std::make_unique<TSortedZip>(dupError);
    list->Add(Entry("docs\\", "b.txt", Dos(2021, 1, 1), 50, 100, 0));              // rate 50
    list->Add(Entry("", "A.txt", Dos(2022, 1, 1), 3 * GiB, 6 * GiB, 100));         // rate 50
    list->Add(Entry("Docs\\", "a.TXT", Dos(2021, 1, 1), 10, 0, 200));              // rate 0
    list->Add(Entry("_x\\", "_x", Dos(2021, 4, 31), 10, 5, 300));                  // no calendar date; grew: 100
    list->Add(Entry("ax\\", "ax", Dos(2020, 1, 1), 50, 100, 400));                 // rate 50
    list->Add(Entry("abc\\", "abcd", Dos(2022, 1, 1), 1, 1000, int64_t(5) * GiB)); // rate 0
    return list;
}

TEST(SortedZip, EachOrderOverTheSameEntries) {
    const auto entries = ArchiveEntries();
    EXPECT_EQ(Order(*entries), "docs\\b.txt A.txt Docs\\a.TXT _x\\_x ax\\ax abc\\abcd");
    struct OrderCase {
        TZipSortMode mode;
        const char* order;
    };
    const OrderCase cases[] = {
        {ByName, "A.txt abc\\abcd ax\\ax Docs\\a.TXT docs\\b.txt _x\\_x"},
        // A.txt and a.TXT are equal: the later one stands first.
        {ByFileName, "Docs\\a.TXT A.txt abc\\abcd ax\\ax docs\\b.txt _x\\_x"},
        {ByDirectoryName, "A.txt abc\\abcd ax\\ax Docs\\a.TXT docs\\b.txt _x\\_x"},
        // Newest first, equal dates in archive order, 31 April last.
        {ByDate, "A.txt abc\\abcd docs\\b.txt Docs\\a.TXT ax\\ax _x\\_x"},
        {ByCompressedSize, "A.txt docs\\b.txt ax\\ax Docs\\a.TXT _x\\_x abc\\abcd"},
        {ByUnCompressedSize, "A.txt abc\\abcd docs\\b.txt ax\\ax _x\\_x Docs\\a.TXT"},
        // Highest rate first, equal rates in reverse archive order.
        {ByRate, "_x\\_x ax\\ax A.txt docs\\b.txt abc\\abcd Docs\\a.TXT"},
        {ByNone, "docs\\b.txt A.txt Docs\\a.TXT _x\\_x ax\\ax abc\\abcd"},
    };
    for (const OrderCase& c : cases) {
        TSortedZip view(dupAccept, false);
        // The order is set before the first Add, since each Add puts the item at its sorted place
        // and nothing sorts the list afterwards.
        view.FSortOrder = c.mode;
        for (int i = 0; i < entries->Count(); ++i) view.Add(entries->Items(i));
        EXPECT_EQ(Order(view), c.order) << c.mode;
    }
}

TEST(SortedZip, TextOrderFoldsOnlyAsciiLetters) {
    TSortedZip list(dupAccept, false);
    list.FSortOrder = ByFileName;
    std::vector<std::unique_ptr<TZipHeaderInfo>> keep;
    for (const char* name : {"b.txt", "A.txt", "a.TXT", "_x", "ax", "abcd", "abc", "\xC3\xA9", "Z"}) {
        keep.emplace_back(Entry("", name, 0, 0, 0, 0));
        list.Add(keep.back().get());
    }
    // Letters compare as capitals, so Z (0x5A) stands before _ (0x5F), and the name starting with
    // byte 0xC3 comes last. A prefix precedes the longer name, and a.TXT, added after its equal
    // A.txt, goes in front of it.
    EXPECT_EQ(Order(list), "a.TXT A.txt abc abcd ax b.txt Z _x \xC3\xA9");
}

TEST(SortedZip, ArchiveOrderIsDiskThenOffsetAndRejectsDuplicates) {
    TSortedZip list(dupError);
    list.Add(Entry("", "d1-5", 0, 0, 0, 5, 1));
    list.Add(Entry("", "d0-big", 0, 0, 0, 6 * GiB, 0));
    list.Add(Entry("", "d70000", 0, 0, 0, 0, 70000));
    list.Add(Entry("", "d0-10", 0, 0, 0, 10, 0));
    list.Add(Entry("", "d1-0", 0, 0, 0, 0, 1));
    // The disk decides first: offset 0 on disk 1 follows offset 6 GiB on disk 0. Offsets count
    // only within one disk.
    EXPECT_EQ(Order(list), "d0-10 d0-big d1-0 d1-5 d70000");

    std::unique_ptr<TZipHeaderInfo> twin(Entry("", "twin", 0, 0, 0, 6 * GiB, 0));
    try {
        // twin shares disk 0 and offset 6 GiB with d0-big; its different name does not count. The
        // refused object still belongs to the unique_ptr, so the list must not free it.
        list.Add(twin.get());
        FAIL() << "no exception";
    } catch (const EListError& e) {
        EXPECT_EQ(e.Message(), "Duplicate Object index");
    }
    EXPECT_EQ(list.Count(), 5);
    int index = -1;
    // Find and IndexOf go by disk and offset, not by pointer: twin was never added, yet it is
    // found at the place of d0-big, 1.
    EXPECT_TRUE(list.Find(twin.get(), index));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(list.IndexOf(twin.get()), 1);
    std::unique_ptr<TZipHeaderInfo> absent(Entry("", "absent", 0, 0, 0, 7, 0));
    EXPECT_EQ(list.IndexOf(absent.get()), -1);

    TSortedZip ignoring(dupIgnore, false);
    ignoring.Add(list.Items(1));
    EXPECT_EQ(ignoring.Add(twin.get()), -1);
    EXPECT_EQ(ignoring.Count(), 1);
    TSortedZip accepting(dupAccept, false);
    accepting.Add(list.Items(1));
    EXPECT_EQ(accepting.Add(twin.get()), 0);  // before the equal item
    EXPECT_EQ(Order(accepting), "twin d0-big");
}

// An object that counts its destructions.
struct Counted : TObject {
    explicit Counted(int& n) : Freed(n) {}
    ~Counted() override { ++Freed; }
    // Refers to the test's own counter, which therefore has to outlive every object, even those a
    // list frees at the end of a block.
    int& Freed;
};

TEST(ObjectList, OwnershipAndIndexErrors) {
    int freed = 0;
    {
        TObjectList list;
        EXPECT_TRUE(list.OwnsObjects());
        for (int i = 0; i < 4; ++i) list.Add(new Counted(freed));
        list.Delete(0);
        EXPECT_EQ(freed, 1);
        // Extract hands the object over without freeing it, so freed stays 1 and two of the four
        // remain in the list.
        std::unique_ptr<TObject> taken(list.Extract(0));
        EXPECT_EQ(list.Count(), 2);
        try {
            list.Items(5);
            FAIL() << "no exception";
        } catch (const EListError& e) {
            EXPECT_EQ(e.Message(), "List index out of bounds (5)");
        }
        EXPECT_THROW(list.Items(-1), EListError);
        // With two items, Insert takes positions 0 to 2, where 2 appends; 3 raises.
        EXPECT_THROW(list.Insert(3, nullptr), EListError);
        list.Insert(2, new Counted(freed));
        EXPECT_EQ(list.Count(), 3);
    }
    // One from Delete, one from taken, three still in the list: 1 + 1 + 3 = 5.
    EXPECT_EQ(freed, 5);  // the rest at destruction, the extracted one by its owner

    TObjectList borrowing(false);
    // The object lives on the stack, so a list that deleted it in Clear would free memory that
    // never came from new.
    Counted item(freed);
    borrowing.Add(&item);
    borrowing.Clear();
    EXPECT_EQ(freed, 5);
}

TEST(CalcPercentage, RoundsHalfToEvenAndCapsAt100) {
    struct Case {
        int64_t part, total;
        int percent;
    };
    // A total of zero or less gives 0 instead of a division. Halves go to the even neighbour: 1/8
    // is 12.5 and gives 12, 3/8 is 37.5 and gives 38, 25/1000 is 2.5 and gives 2. With INT64_MAX,
    // multiplying by 100 in 64-bit integers would overflow.
    const Case cases[] = {
        {0, 0, 0},    {5, 0, 0},      {5, -1, 0},       {1, 2, 50},     {1, 3, 33},         {2, 3, 67},
        {1, 8, 12},   {3, 8, 38},     {5, 1000, 0},     {15, 1000, 2},  {25, 1000, 2},      {200, 100, 100},
        {1000, 1, 100}, {3 * GiB, 6 * GiB, 50}, {INT64_MAX, INT64_MAX, 100},
    };
    for (const Case& c : cases) EXPECT_EQ(CalcPercentage(c.part, c.total), c.percent) << c.part << "/" << c.total;
}

TEST(ApplySortMode, BuildsAViewOfItsOwnOrSharesTheEntryList) {
    TZipReader reader(nullptr);
    reader.ApplySortMode(ByName);  // no directory: an empty view
    ASSERT_NE(Internals(reader).SortedView(), nullptr);
    EXPECT_EQ(Internals(reader).SortedView()->Count(), 0);
    // ByNone shares the entry list instead of building a view, and before a directory is loaded
    // there is no such list, hence the null pointer.
    reader.ApplySortMode(ByNone);
    EXPECT_EQ(Internals(reader).SortedView(), nullptr);

    // An archive of the six entries' names, in their order.
    TempDir dir;
    const std::string path = dir / "six.zip";
    const auto named = [](const std::string& first, const std::string& comment) {
        ZipBuilder b;
        for (const std::string& name : std::vector<std::string>{first, "A.txt", "Docs/a.TXT", "_x/_x", "ax/ax", "abc/abcd"})
            b.add(name, "x");
        b.comment = comment;
        return b.build();
    };
    WriteFileBytes(path, named("docs/b.txt", ""));
    reader.SetZipName(path);
    reader.LoadZipDirectory();
    reader.ApplySortMode(ByName);
    EXPECT_EQ(reader.SortMode, ByName);
    ASSERT_NE(Internals(reader).SortedView(), Internals(reader).EntryList());
    EXPECT_FALSE(Internals(reader).SortedView()->OwnsObjects());
    EXPECT_EQ(Internals(reader).SortedView()->Duplicates(), dupAccept);
    EXPECT_EQ(Internals(reader).SortedView()->FSortOrder, ByName);
    EXPECT_EQ(Order(*Internals(reader).SortedView()), "A.txt abc\\abcd ax\\ax Docs\\a.TXT docs\\b.txt _x\\_x");

    // The same mode again, over a directory read anew (the comment makes
    // the file's size differ), builds the view from the entries as they are
    // now.
    WriteFileBytes(path, named("docs/0.txt", "renamed"));
    reader.LoadZipDirectory();
    // No ApplySortMode in between: loading alone rebuilds the view in the current mode. The new
    // name precedes Docs\a.TXT because 0 (0x30) sorts below A (0x41).
    EXPECT_EQ(Order(*Internals(reader).SortedView()), "A.txt abc\\abcd ax\\ax docs\\0.txt Docs\\a.TXT _x\\_x");

    // The property alone changes nothing.
    reader.SortMode = ByRate;
    EXPECT_EQ(Internals(reader).SortedView()->FSortOrder, ByName);

    reader.ApplySortMode(ByNone);  // the view is freed, the entries survive
    EXPECT_EQ(Internals(reader).SortedView(), Internals(reader).EntryList());
    EXPECT_EQ(reader.SortMode, ByNone);
    EXPECT_EQ(Order(*Internals(reader).SortedView()), "docs\\0.txt A.txt Docs\\a.TXT _x\\_x ax\\ax abc\\abcd");
}

}  // namespace
