/*
 * Checks text conversion between OEM page 437, the ANSI page and UTF-16, with the ANSI page, a
 * setting that outlives the call that makes it, at 65001 (UTF-8) or 1252.
 */
#include <gtest/gtest.h>

#include "platform/core/CodePage.h"
#include "platform/core/Exceptions.h"

namespace {

class CodePage : public ::testing::Test {
protected:
    // WideConversions starts without choosing a page, so a 1252 left behind by an earlier test in
    // the same process would break it.
    void TearDown() override { SetAnsiCodePage(65001); }
};

TEST_F(CodePage, DefaultsAreUtf8AndOem437) {
    EXPECT_EQ(GetAnsiCodePage(), 65001);
    EXPECT_EQ(GetOemCodePage(), 437);
    EXPECT_THROW(SetAnsiCodePage(850), EConvertError);
    EXPECT_EQ(GetAnsiCodePage(), 65001);
}

struct ByteCase {
    int ansi;
    const char* in;
    const char* out;
};

TEST_F(CodePage, OemAndAnsiConversions) {
    // Byte 0x82 is U+00E9 in 437: it becomes C3 A9 under 65001 and the single byte E9 under 1252.
    const ByteCase oemToChar[] = {
        {65001, "plain name.txt", "plain name.txt"},
        {65001, "caf\x82", "caf\xC3\xA9"},
        {65001, "\xC3\xA9", "\xE2\x94\x9C\xE2\x8C\x90"},  // box drawing and the reversed not sign
        {1252, "caf\x82", "caf\xE9"},
        {1252, "\xC3\xA9", "??"},  // neither character exists in 1252
    };
    for (const ByteCase& c : oemToChar) {
        SetAnsiCodePage(c.ansi);
        EXPECT_EQ(OemToChar(c.in), c.out) << c.ansi << " " << c.in;
    }
    // One literal is split after \xFF because the hex escape would otherwise take the b as a
    // further digit.
    const ByteCase charToOem[] = {
        {65001, "caf\xC3\xA9", "caf\x82"},
        {65001, "\xE2\x82\xAC", "?"},  // the euro sign is not in 437
        {65001, "a\xFF" "b", "a?b"},   // malformed UTF-8: one "?" per bad byte
        {1252, "caf\xE9", "caf\x82"},
        {1252, "\x80", "?"},
    };
    for (const ByteCase& c : charToOem) {
        SetAnsiCodePage(c.ansi);
        EXPECT_EQ(CharToOem(c.in), c.out) << c.ansi << " " << c.in;
    }
}

TEST_F(CodePage, WideConversions) {
    EXPECT_EQ(AnsiToWide("caf\xC3\xA9"), u"caf\u00E9");
    EXPECT_EQ(WideToAnsi(u"caf\u00E9 \U0001F600"), "caf\xC3\xA9 \xF0\x9F\x98\x80");
    EXPECT_EQ(WideToAnsi(std::u16string(1, char16_t(0xD800)) + u"x"), "?x");  // lone surrogate
    EXPECT_EQ(AnsiToWide(""), u"");

    SetAnsiCodePage(1252);
    EXPECT_EQ(AnsiToWide("\xE9\x80"), u"\u00E9\u20AC");
    EXPECT_EQ(WideToAnsi(u"\u00E9\u20AC\u4E2D"), "\xE9\x80?");
    // 1252 is a single-byte page, so even 0x81, a lead byte in page 932, starts no pair.
    EXPECT_FALSE(IsDBCSLeadByte(0x81));
}

}  // namespace
