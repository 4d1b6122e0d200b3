/*
 * Checks the trailing backslash helper, the recursive folder delete and the lookup of the common
 * data folder. The delete tests build real trees with hidden files, links, read-only files and odd
 * names, then check both that the tree is gone and that files outside it kept their contents.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/core/Exceptions.h"
#include "platform/core/Files.h"
#include "player/FolderUtils.h"
#include "support/ShellEnv.h"
#include "support/TestFiles.h"

TEST(FolderUtils, AddTrailingBackslashLooksAtTheLastByteOnly) {
    struct Case { const char* in; const char* out; };
    // A forward slash does not count as a trailing separator, so "/tmp/x/" still gets a backslash.
    // The empty string stays empty and does not turn into a root path.
    for (const Case& c : {Case{"", ""}, Case{"a", "a\\"}, Case{"C:\\x\\", "C:\\x\\"}, Case{"/tmp/x/", "/tmp/x/\\"},
                          Case{"\\", "\\"}})
        EXPECT_EQ(AddTrailingBackslash(c.in), c.out) << c.in;
}

TEST(FolderUtils, DeleteFolderTreeRemovesEverythingAndNeverFollowsLinks) {
    TempDir dir, outside;
    const std::string root = dir / "Ombrel";
    WriteFileBytes(root + "/file.txt", "f");
    WriteFileBytes(root + "/.hidden", "h");
    WriteFileBytes(root + "/sub/.deep/inner.bin", "i");
    ASSERT_TRUE(CreateDir(root + "/sub/empty"));
    WriteFileBytes(outside / "keep.txt", "k");
    ASSERT_EQ(symlink(outside.Path().c_str(), (root + "/sub/folderlink").c_str()), 0);
    ASSERT_EQ(symlink((outside / "keep.txt").c_str(), (root + "/filelink").c_str()), 0);
    // An existence check that follows links calls this entry missing. If it were skipped for that
    // reason, its folder would not be empty and could not be removed.
    ASSERT_EQ(symlink("/nonexistent/target", (root + "/dangling").c_str()), 0);

    // Windows-style path: the routine builds its sub-paths with backslashes.
    EXPECT_TRUE(DeleteFolderTree(dir.Path() + "\\Ombrel"));
    EXPECT_FALSE(PathExists(root));
    EXPECT_EQ(ReadFileBytes(outside / "keep.txt"), "k");
}

TEST(FolderUtils, DeleteFolderTreeOfALinkRemovesOnlyTheLink) {
    TempDir dir, outside;
    WriteFileBytes(outside / "sub/keep.txt", "k");
    ASSERT_EQ(symlink(outside.Path().c_str(), (dir / "Ombrel").c_str()), 0);
    EXPECT_TRUE(DeleteFolderTree(dir / "Ombrel"));
    EXPECT_FALSE(PathExists(dir / "Ombrel"));
    EXPECT_EQ(ReadFileBytes(outside / "sub/keep.txt"), "k");
}

// A read-only file three levels down stays with its three folders, unless
// the caller asks for read-only files to go too (the viewer's unpack folder).
TEST(FolderUtils, ReadOnlyFileThreeLevelsDownStaysWithItsFoldersUnlessAskedFor) {
    for (const bool readOnlyToo : {false, true}) {
        SCOPED_TRACE(readOnlyToo ? "read-only too" : "as the system allows");
        // Made anew in each round, so the second run does not start from what the first one left.
        TempDir dir;
        const std::string root = dir / "Ombrel";
        WriteFileBytes(root + "/a/b/locked.txt", "r");
        ASSERT_EQ(FileSetAttr(root + "/a/b/locked.txt", faReadOnly), 0);
        // Sits beside the locked file: one refused delete must not end the work on the rest of the
        // folder.
        WriteFileBytes(root + "/a/b/other.txt", "o");
        WriteFileBytes(root + "/a/side.txt", "s");
        WriteFileBytes(root + "/c/d.txt", "d");
        WriteFileBytes(root + "/top.txt", "t");

        // The result is true in both rounds, even when the locked file and its folders stay, so
        // true does not prove that the folder is gone.
        EXPECT_TRUE(DeleteFolderTree(root, readOnlyToo));
        EXPECT_EQ(FileExists(root + "/a/b/locked.txt"), !readOnlyToo);
        EXPECT_EQ(PathExists(root), !readOnlyToo);
        for (const char* gone : {"/a/b/other.txt", "/a/side.txt", "/c", "/top.txt"})
            EXPECT_FALSE(PathExists(root + gone)) << gone;
    }
}

// Anyone who can write the unpack folder can make a folder whose Linux name
// holds backslashes; it is one entry of the folder, never a path leading up
// and out of it.
TEST(FolderUtils, BackslashesInANameNeverLeadOutOfTheFolder) {
    TempDir dir;
    const std::string root = dir / "a/b/c/Ombrel";
    // Read as a path from root, the four steps up pass c, b and a and end in the TempDir, so the
    // name would reach its "victim" folder, which is filled below.
    const std::string escape = "..\\..\\..\\..\\victim";
    WriteFileBytes(root + "/" + escape + "/inner.txt", "i");
    WriteFileBytes(root + "/" + escape + "\\keep.txt", "i");  // a file named so
    WriteFileBytes(dir / "victim/keep.txt", "k");
    WriteFileBytes(dir / "a/b/c/sibling.txt", "s");
    EXPECT_TRUE(DeleteFolderTree(root, true));
    EXPECT_FALSE(PathExists(root));
    EXPECT_EQ(ReadFileBytes(dir / "victim/keep.txt"), "k");
    EXPECT_EQ(ReadFileBytes(dir / "a/b/c/sibling.txt"), "s");
}

TEST(FolderUtils, DeleteFolderTreeOfAMissingFolderIsTrue) {
    TempDir dir;
    EXPECT_TRUE(DeleteFolderTree(dir / "missing"));
    EXPECT_TRUE(DirectoryExists(dir.Path()));
}

TEST(FolderUtils, CommonAppDataFolderComesFromTheEnvironment) {
    using V = std::optional<std::string>;
    // An absolute PROGRAMDATA wins, then an absolute XDG_DATA_HOME, then HOME with "/.local/share"
    // added. Empty and relative values are passed over and trailing slashes dropped: with
    // "rel/data" and "/home/u/" the result is "/home/u/.local/share". An expected value of nullopt
    // means the call must throw.
    struct Case { V programData, xdg, home; V expected; };
    const Case cases[] = {
        {"/srv/pd", "/x/data", "/home/u", "/srv/pd"},
        {"/srv/pd//", std::nullopt, std::nullopt, "/srv/pd"},
        {"relative", "/x/data", "/home/u", "/x/data"},
        {std::nullopt, "/x/data", "/home/u", "/x/data"},
        {"", "", "/home/u", "/home/u/.local/share"},
        {std::nullopt, "rel/data", "/home/u/", "/home/u/.local/share"},
        {std::nullopt, std::nullopt, "home/u", std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        ShellEnv env;
        env.Set("PROGRAMDATA", c.programData);
        env.Set("XDG_DATA_HOME", c.xdg);
        env.Set("HOME", c.home);
        if (c.expected)
            EXPECT_EQ(GetCommonAppDataFolder(), *c.expected);
        else
            EXPECT_THROW(GetCommonAppDataFolder(), EOSError);
    }
}
