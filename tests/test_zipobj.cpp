/*
 * Checks the low-level ZIP helpers without reading an archive: the clamping of packed DOS
 * date-times, the record signatures with the bytes derived from them, and the classic fields that
 * hand over to Zip64 values. Tables pair an input with its expected result, and the failing case
 * is printed. The signatures are globals, so the tests that change them use a fixture that puts
 * the defaults back afterwards.
 */
#include <gtest/gtest.h>

#include "zip/ZipObj.h"

namespace {

// Packs the date into the high 16 bits and the time into the low 16. Years count from 1980 and
// seconds are stored halved, so 44 becomes 22 and an odd second is rounded down. Nothing is
// range-checked: a field that is too large spills into its neighbour.
constexpr uint32_t Dos(uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute, uint32_t second) {
    return (((year - 1980) << 25) | (month << 21) | (day << 16)) | ((hour << 11) | (minute << 5) | (second / 2));
}

struct ClampCase {
    const char* what;
    uint32_t in;
    uint32_t out;
};

TEST(ClampDosDateTime, ForcesEachFieldToItsNearestBound) {
    // In the all-ones case the stored year 127 means 2107 and drops to 2099, month 15 to 12, hour
    // 31 to 23, minute 63 to 59 and stored seconds 31 to 29, which is 58.
    const ClampCase cases[] = {
        {"zero: only month and day change", 0, Dos(1980, 1, 1, 0, 0, 0)},
        {"all ones: day 31 stays", 0xFFFFFFFFu, Dos(2099, 12, 31, 23, 59, 58)},
        {"stored seconds 30 become 58", Dos(1980, 1, 1, 0, 0, 0) | 30, Dos(1980, 1, 1, 0, 0, 58)},
        {"stored seconds 31 become 58", Dos(1980, 1, 1, 0, 0, 0) | 31, Dos(1980, 1, 1, 0, 0, 58)},
        {"valid value unchanged", Dos(2021, 6, 15, 12, 30, 44), Dos(2021, 6, 15, 12, 30, 44)},
        {"hour 24", Dos(2000, 5, 5, 0, 10, 20) | (24u << 11), Dos(2000, 5, 5, 23, 10, 20)},
        {"minute 60", Dos(2000, 5, 5, 7, 0, 20) | (60u << 5), Dos(2000, 5, 5, 7, 59, 20)},
        {"year 2100 (stored 120)", (120u << 25) | (3u << 21) | (4u << 16), Dos(2099, 3, 4, 0, 0, 0)},
        {"month 13", Dos(2010, 1, 9, 1, 2, 4) + (12u << 21), Dos(2010, 12, 9, 1, 2, 4)},
        {"month 0 keeps the other fields", Dos(2010, 1, 9, 1, 2, 4) & ~(0xFu << 21), Dos(2010, 1, 9, 1, 2, 4)},
        {"day 0", Dos(2010, 7, 1, 1, 2, 4) & ~(0x1Fu << 16), Dos(2010, 7, 1, 1, 2, 4)},
        {"31 February passes", Dos(2021, 2, 31, 0, 0, 0), Dos(2021, 2, 31, 0, 0, 0)},
    };
    for (const ClampCase& c : cases) EXPECT_EQ(ClampDosDateTime(c.in), c.out) << c.what;
}

class Signatures : public ::testing::Test {
protected:
    // A zero argument selects the default of that signature.
    void TearDown() override { SetSignatures(0, 0, 0); }
};

// The signatures are the format's, and the bytes the searches compare come
// from them.
TEST_F(Signatures, DefaultsAndDerivedBytes) {
    SetSignatures(0, 0, 0);
    EXPECT_EQ(CentralSignature, 0x02014b50u);
    EXPECT_EQ(LocalSignature, 0x04034b50u);
    EXPECT_EQ(EndSignature, 0x06054b50u);
    EXPECT_EQ(Zip64LocatorSignature, 0x07064b50u);
    EXPECT_EQ(kZip64EndSignature, 0x06064b50u);
    EXPECT_EQ(kDescriptorSignature, 0x08074b50u);
    const uint8_t bytes[4] = {0x50, 0x4B, 0x03, 0x04};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(LocalSignatureBytes[i], bytes[i]);
    EXPECT_EQ(EndSignatureFirstByte, 0x50);
    // The end record has 22 fixed bytes and a comment of at most 65535, which gives 65557.
    EXPECT_EQ(kEndSearchSpan, 65557);
}

TEST_F(Signatures, ANonZeroLocalSignatureChangesOnlyItsOwnValues) {
    SetSignatures(0, 0x11223344, 0);
    EXPECT_EQ(LocalSignature, 0x11223344u);
    // The bytes are in file order, lowest first.
    const uint8_t bytes[4] = {0x44, 0x33, 0x22, 0x11};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(LocalSignatureBytes[i], bytes[i]);
    EXPECT_EQ(CentralSignature, 0x02014b50u);
    EXPECT_EQ(EndSignature, 0x06054b50u);
    EXPECT_EQ(EndSignatureFirstByte, 0x50);

    // The zero in the second place brings the default local signature back; it does not keep
    // 0x11223344.
    SetSignatures(0, 0, 0x0A0B0C0D);
    EXPECT_EQ(EndSignatureFirstByte, 0x0D);
    EXPECT_EQ(LocalSignature, 0x04034b50u);
}

// The one rule of the classic fields that defer to a Zip64 value, for both
// widths: all ones defers; a value from all ones up goes to the Zip64 value,
// a smaller or negative one stays in the field as its low bits.
TEST(Zip64Fields, AllOnesDefersAndLargeValuesGoToZip64) {
    EXPECT_TRUE(TZip64Field16::Defers(0xFFFF));
    EXPECT_FALSE(TZip64Field16::Defers(0xFFFE));
    EXPECT_TRUE(TZip64Field32::Defers(0xFFFFFFFFu));
    EXPECT_FALSE(TZip64Field32::Defers(0xFFFF));
    struct Case {
        int64_t value;
        bool zip64;
        uint16_t field16;
        uint32_t field32;
    };
    const Case cases16[] = {{0, false, 0, 0}, {0xFFFE, false, 0xFFFE, 0}, {0xFFFF, true, 0xFFFF, 0},
                            {70000, true, 0xFFFF, 0}, {-2, false, 0xFFFE, 0}};
    for (const Case& c : cases16) {
        // Starting from 7, which no case expects, shows that Store writes the field in both
        // outcomes.
        uint16_t field = 7;
        EXPECT_EQ(TZip64Field16::Store(field, c.value), c.zip64) << c.value;
        EXPECT_EQ(field, c.field16) << c.value;
    }
    const Case cases32[] = {{0xFFFFFFFEll, false, 0, 0xFFFFFFFEu}, {0xFFFFFFFFll, true, 0, 0xFFFFFFFFu},
                            {int64_t(1) << 40, true, 0, 0xFFFFFFFFu}, {-2, false, 0, 0xFFFFFFFEu}};
    for (const Case& c : cases32) {
        uint32_t field = 7;
        EXPECT_EQ(TZip64Field32::Store(field, c.value), c.zip64) << c.value;
        EXPECT_EQ(field, c.field32) << c.value;
    }
}

}  // namespace
