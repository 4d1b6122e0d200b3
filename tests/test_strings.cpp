/*
 * Checks the text helpers with fixed examples: folding and comparing that change ASCII letters
 * alone, and path splitting that accepts both separators and the colon of a drive.
 */
#include <gtest/gtest.h>

#include "platform/core/Strings.h"

TEST(Strings, CaseFoldingTouchesOnlyAsciiLetters) {
    EXPECT_EQ(UpperCase("abc_\xC3\xA9z"), "ABC_\xC3\xA9Z");
    EXPECT_EQ(LowerCase("ABC_Z"), "abc_z");
    EXPECT_LT(CompareText("ax", "_x"), 0);  // 'A' (0x41) sorts below '_' (0x5F)
    EXPECT_LT(CompareText("abc", "abcd"), 0);
    EXPECT_TRUE(SameText("A.txt", "a.TXT"));
}

TEST(Strings, PathPartsSplitAtBothSeparatorsAndColon) {
    struct Case { const char* path; const char* name; const char* dir; const char* ext; };
    const Case cases[] = {
        {"C:\\pub\\book.zip", "book.zip", "C:\\pub", ".zip"},
        {"C:\\book.zip", "book.zip", "C:\\", ".zip"},
        {"C:book.zip", "book.zip", "C:", ".zip"},
        {"/tmp/pub.d/book", "book", "/tmp/pub.d", ""},
        {"/book.old.zip", "book.old.zip", "/", ".zip"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExtractFileName(c.path), c.name) << c.path;
        EXPECT_EQ(ExtractFileDir(c.path), c.dir) << c.path;
        EXPECT_EQ(ExtractFileExt(c.path), c.ext) << c.path;
    }
    EXPECT_EQ(ChangeFileExt("/tmp/pub.d/ombrel", ".KVB"), "/tmp/pub.d/ombrel.KVB");
    EXPECT_EQ(ChangeFileExt("C:\\x\\a.exe", ".KVB"), "C:\\x\\a.KVB");
}
