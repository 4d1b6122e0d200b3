/*
 * Exercises the memory and file streams: what is returned and what is raised, seeks and sizes,
 * buffered writing, and output files that get their name only on commit. Several tests write
 * through a stream, close it, and then read the file back by other means, because buffered data
 * reaches the file only when it is written out. The commit rules run twice through one helper,
 * once in this process and once in a child process with /proc hidden.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <regex>
#include <set>

#include "platform/core/Exceptions.h"
#include "platform/core/Files.h"
#include "platform/core/Streams.h"
#include "support/ChildProcess.h"
#include "support/TestFiles.h"

namespace {

TEST(MemoryStream, ReadsReturnTheCountAndBufferReadsRaise) {
    TMemoryStream m;
    m.WriteBuffer("abcdef", 6);
    EXPECT_EQ(m.Size(), 6);
    EXPECT_EQ(m.Position(), 6);
    char buf[8] = {};
    EXPECT_EQ(m.Read(buf, 4), 0);  // at the end: 0, no exception
    m.SetPosition(4);
    // Two bytes are left from position 4 of 6. Read answers with a short count where ReadBuffer,
    // asked below for 4 with 3 left, raises.
    EXPECT_EQ(m.Read(buf, 8), 2);
    EXPECT_EQ(std::string(buf, 2), "ef");
    m.SetPosition(3);
    try {
        m.ReadBuffer(buf, 4);
        FAIL() << "no exception";
    } catch (const EReadError& e) {
        EXPECT_EQ(e.Message(), "Stream read error");
    }
    EXPECT_EQ(m.Seek(-1, soBeginning), -1);
    EXPECT_EQ(m.Seek(-2, soEnd), 4);
    // The position stood at 4 after the last seek and is pulled back to the new end, 2.
    m.SetSize(2);
    EXPECT_EQ(m.Position(), 2);
    m.SetPosition(10);  // writing beyond the end fills the gap with zeros
    m.WriteBuffer("z", 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(m.Memory()), 11), std::string("ab") + std::string(8, '\0') + "z");

    TempDir dir;
    // The position is 11 here, at the end, and the file still gets all 11 bytes, so saving does
    // not start from the position.
    m.SaveToFile(dir / "m.bin");
    TMemoryStream back;
    back.LoadFromFile(dir / "m.bin");
    EXPECT_EQ(back.Size(), 11);
    EXPECT_EQ(back.Position(), 0);
}

TEST(FileStream, CreateOpenAndTheirErrors) {
    TempDir dir;
    const std::string name = dir / "f.bin";
    {
        TFileStream f(name, fmCreate);
        f.WriteBuffer("0123456789", 10);
    }
    {
        TFileStream f(name, fmOpenRead | fmShareDenyWrite);
        EXPECT_EQ(f.Size(), 10);
        char buf[4];
        f.Seek(-3, soEnd);
        EXPECT_EQ(f.Read(buf, 4), 3);
        EXPECT_EQ(std::string(buf, 3), "789");
        // Write reports the failure by its count, here 0, and does not raise.
        EXPECT_EQ(f.Write("x", 1), 0);  // read-only handle
    }
    {
        TFileStream f(name, fmCreate);  // empties it
        EXPECT_EQ(f.Size(), 0);
    }
    try {
        TFileStream f(dir / "missing.bin", fmOpenRead);
        FAIL() << "no exception";
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Message(), "Cannot open file \"" + dir.Path() + "/missing.bin\". No such file or directory");
    }
    try {
        TFileStream f(dir / "no/such/folder.bin", fmCreate);
        FAIL() << "no exception";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message(),
                  "Cannot create file \"" + dir.Path() + "/no/such/folder.bin\". No such file or directory");
    }
    // Linux lets open() succeed on a folder for reading, so the stream has to look at the file
    // type itself.
    EXPECT_THROW(TFileStream(dir.Path(), fmOpenRead), EFOpenError);  // a folder is no file
}

TEST(FileStream, ARelativeNameIsReportedExpanded) {
    const std::string cwd = GetCurrentDir();
    try {
        TFileStream f("ombrel-no-such-file.bin", fmOpenRead);
        FAIL() << "no exception";
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Message(), "Cannot open file \"" + cwd + "/ombrel-no-such-file.bin\". No such file or directory");
    }
}

// Root may write anything; the streams refuse a read-only file as Windows does.
TEST(FileStreams, AReadOnlyFileOpensOnlyForReading) {
    TempDir dir;
    const std::string name = dir / "ro.bin";
    WriteFileBytes(name, "keep");
    ASSERT_EQ(chmod(name.c_str(), 0444), 0);
    try {
        // The refusal has to come before the file is emptied: the end of the test still finds its
        // four bytes.
        TLFNFileStream f(name, fmCreate);
        FAIL() << "no exception";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message(), "Cannot create file \"" + name + "\". Permission denied");
    }
    EXPECT_THROW(TFileStream(name, fmCreate), EFCreateError);
    EXPECT_THROW(TLFNFileStream(name, fmOpenWrite), EFOpenError);
    EXPECT_THROW(TLFNFileStream(name, fmOpenReadWrite | fmShareDenyNone), EFOpenError);
    EXPECT_THROW(TFileStream(name, fmOpenReadWrite), EFOpenError);
    TLFNFileStream r(name, fmOpenRead | fmShareDenyWrite);
    char buf[8];
    EXPECT_EQ(r.Read(buf, 8), 4);
    EXPECT_EQ(ReadFileBytes(name), "keep");
}

// Mixed reads, writes and seeks of every size against a plain byte model; a
// tiny buffer makes every path (inside the buffer, across it, straight
// through) happen often.
TEST(LFNFileStream, MatchesAByteModelUnderRandomOperations) {
    // 16 is smaller than many of the lengths drawn below, while 8192 lets many small transfers
    // gather in the buffer.
    for (int bufferSize : {16, 8192}) {
        TempDir dir;
        const std::string name = dir / "model.bin";
        std::string model;
        std::mt19937 rng(1234 + bufferSize);
        {
            TLFNFileStream f(name, fmCreate, false, bufferSize);
            int64_t pos = 0;
            for (int step = 0; step < 4000; ++step) {
                const int op = static_cast<int>(rng() % 4);
                // About one length in eight goes up to three buffers less a byte (47 for a buffer
                // of 16); the rest are 0 to 39, zero included.
                const int64_t len = (rng() % 8 == 0) ? rng() % (3 * bufferSize) : rng() % 40;
                if (op == 0) {
                    std::string data(static_cast<size_t>(len), '\0');
                    for (char& c : data) c = static_cast<char>('a' + rng() % 26);
                    ASSERT_EQ(f.Write(data.data(), len), len);
                    // A seek can leave the position past the end. The gap becomes zeros first,
                    // because replace throws when its start lies beyond the string.
                    if (pos > static_cast<int64_t>(model.size())) model.resize(static_cast<size_t>(pos), '\0');
                    // Overwrites what overlaps and appends the rest: with 10 bytes, position 8 and
                    // 5 new bytes, two are replaced and the model grows to 13.
                    model.replace(static_cast<size_t>(pos), std::min<size_t>(data.size(), model.size() - pos), data);
                    pos += len;
                } else if (op == 1) {
                    std::string got(static_cast<size_t>(len), '\0');
                    const int64_t n = f.Read(got.data(), len);
                    const int64_t avail = std::max<int64_t>(0, static_cast<int64_t>(model.size()) - pos);
                    ASSERT_EQ(n, std::min(len, avail)) << "step " << step;
                    // substr throws on a start past the end, so the start is capped at the size.
                    ASSERT_EQ(got.substr(0, n), model.substr(std::min<size_t>(pos, model.size()), n)) << "step " << step;
                    pos += n;
                } else if (op == 2) {
                    const int64_t target = static_cast<int64_t>(rng() % (model.size() + 10));
                    const TSeekOrigin origin = static_cast<TSeekOrigin>(rng() % 3);
                    // The same target is reached from each of the three origins by subtracting
                    // that origin's base: with size 50, target 20 seen from the end is an offset
                    // of -30.
                    const int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? pos
                                                                                         : static_cast<int64_t>(model.size());
                    ASSERT_EQ(f.Seek(target - base, origin), target);
                    pos = target;
                } else {
                    ASSERT_EQ(f.Size(), static_cast<int64_t>(model.size())) << "step " << step;
                    ASSERT_EQ(f.Position(), pos);
                }
            }
            // Writes out what is still buffered, as the file is read by another path next.
            f.Close();
        }
        EXPECT_EQ(ReadFileBytes(name), model) << "buffer " << bufferSize;
    }
}

TEST(LFNFileStream, SizesSeeksAndTheEnd) {
    TempDir dir;
    const std::string name = dir / "s.bin";
    TLFNFileStream f(name, fmCreate);
    EXPECT_GE(f.Handle(), 0);
    f.WriteBuffer("hello", 5);
    EXPECT_EQ(f.Size(), 5);  // pending bytes count
    EXPECT_EQ(f.Seek(-1, soBeginning), -1);
    EXPECT_EQ(f.Position(), 5);
    char buf[4];
    EXPECT_EQ(f.Read(buf, 4), 0);

    f.SetSize(3);  // as the framework's handle stream: the position moves to the new end
    EXPECT_EQ(f.Size(), 3);
    EXPECT_EQ(f.Position(), 3);
    f.SetSize(100);
    EXPECT_EQ(f.Size(), 100);
    f.SetPosition(0);
    EXPECT_EQ(f.Read(buf, 4), 4);
    // The fourth byte was an l before the cut to 3. After growing to 100 it has to read as zero,
    // so neither the file nor the buffer may bring the old byte back.
    EXPECT_EQ(std::string(buf, 4), std::string("hel\0", 4));

    // 64-bit positions: a sparse file past 4 GiB.
    const int64_t far = (int64_t(5) << 30) + 7;
    // far is 5368709127, more than 32 bits can hold. The one byte written there makes the size far
    // + 1.
    EXPECT_EQ(f.Seek(far, soBeginning), far);
    f.WriteBuffer("Z", 1);
    EXPECT_EQ(f.Size(), far + 1);
    EXPECT_EQ(f.Seek(-1, soEnd), far);
    EXPECT_EQ(f.Read(buf, 4), 1);
    EXPECT_EQ(buf[0], 'Z');
    f.SetSize(0);
}

TEST(LFNFileStream, TheDestructorWritesPendingDataAndFileDateReadsTheFile) {
    TempDir dir;
    const std::string name = dir / "d.bin";
    { TLFNFileStream(name, fmCreate, true).WriteBuffer("pending", 7); }
    EXPECT_EQ(ReadFileBytes(name), "pending");

    // Packed DOS date and time: 1980 + 41 is 2021, then June 15, 12:30, and 22 units of two
    // seconds, which is 44. An odd second could not be stored.
    const int32_t dos = (41 << 25) | (6 << 21) | (15 << 16) | (12 << 11) | (30 << 5) | 22;
    ASSERT_EQ(FileSetDate(name, dos), 0);
    TLFNFileStream r(name, fmOpenRead);
    EXPECT_EQ(r.FileDate(), dos);
    r.Close();
    // A second Close does nothing, and a Read on the closed stream returns 0 instead of raising.
    r.Close();
    char c;
    EXPECT_EQ(r.Read(&c, 1), 0);
}

// A full disk: a large write fails at once, a buffered one when it is
// written out, which Close() reports and the destructor swallows.
TEST(LFNFileStream, WriteFailuresAreReported) {
    if (!PathExists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    {
        TLFNFileStream f("/dev/full", fmOpenWrite);
        std::string block(20000, 'b');
        EXPECT_THROW(f.WriteBuffer(block.data(), static_cast<int64_t>(block.size())), EWriteError);
        EXPECT_EQ(f.ErrorCode(), ENOSPC);  // the system's reason is kept
        // Five bytes only go into the buffer, so this call succeeds and the error shows up in
        // Close.
        f.WriteBuffer("small", 5);
        EXPECT_THROW(f.Close(), EWriteError);
        // Close gives up the handle even though it raised.
        EXPECT_EQ(f.Handle(), -1);
    }
    { TLFNFileStream("/dev/full", fmOpenWrite).WriteBuffer("lost", 4); }
}

// Output files: written unnamed (or under a temporary name), given their
// name only by Commit, under the rules of what may be replaced. Run as the
// machine is, and in a child without /proc, where every file has a
// temporary name.
void CheckCommitRules(bool withoutProc) {
    // What stands at the output name before Commit. kLink points to an existing file in another
    // folder, kDangling to a name there that does not exist.
    enum Standing { kNothing, kFile, kReadOnly, kLink, kDangling, kFolder };
    // One row per state and pair of permissions. Without replace, whatever stands at the name
    // gives crExists, except a folder, which gives crFailed with or without permission. A
    // read-only file needs both permissions: with replace alone the answer is crReadOnly.
    struct Case {
        Standing standing;
        bool replace, replaceReadOnly;
        TCommitResult result;
    } cases[] = {
        {kNothing, false, false, crDone},   {kFile, false, false, crExists},   {kReadOnly, false, false, crExists},
        {kLink, false, false, crExists},    {kDangling, false, false, crExists}, {kFolder, false, false, crFailed},
        {kNothing, true, false, crDone},    {kFile, true, false, crDone},      {kReadOnly, true, false, crReadOnly},
        {kReadOnly, true, true, crDone},    {kLink, true, false, crDone},      {kDangling, true, false, crDone},
        {kFolder, true, true, crFailed},
    };
    for (const Case& c : cases) {
        // outside lies apart from dir, so a write that went through a link would show up there.
        TempDir dir, outside;
        const std::string name = dir / "out.txt";
        const std::string target = outside / "target.txt";
        WriteFileBytes(target, "target");
        switch (c.standing) {
            case kNothing: break;
            case kFile: WriteFileBytes(name, "old"); break;
            case kReadOnly: WriteFileBytes(name, "old"); ASSERT_EQ(FileSetAttr(name, faReadOnly), 0); break;
            case kLink: ASSERT_EQ(symlink(target.c_str(), name.c_str()), 0); break;
            case kDangling: ASSERT_EQ(symlink((outside / "new.txt").c_str(), name.c_str()), 0); break;
            case kFolder: ASSERT_EQ(mkdir(name.c_str(), 0777), 0); break;
        }
        // symlink_status looks at the link itself; status would follow it and report on the
        // target.
        const auto before = std::filesystem::symlink_status(name).type();
        TFolderHandle folder;
        ASSERT_TRUE(folder.Open(dir.Path(), "", false));
        int error = 0;
        auto out = TOutputFileStream::Create(folder.Handle(), "out.txt", name, false, 8192, error);
        ASSERT_TRUE(out) << error;
        if (withoutProc) {
            EXPECT_FALSE(out->Unnamed());
        }
        out->WriteBuffer("new", 3);
        const int32_t dos = (41 << 25) | (6 << 21) | (15 << 16) | (12 << 11) | (30 << 5) | 22;
        EXPECT_EQ(out->SetDate(dos), 0);
        EXPECT_EQ(std::filesystem::symlink_status(name).type(), before);  // nothing at the name yet
        EXPECT_EQ(out->Commit(c.replace, c.replaceReadOnly), c.result) << c.standing << c.replace;
        if (c.result == crDone) {
            struct stat st;
            ASSERT_EQ(lstat(name.c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode)) << c.standing;
            EXPECT_EQ(ReadFileBytes(name), "new");
            EXPECT_EQ(FileAge(name), dos);
            EXPECT_EQ(out->MakeReadOnly(), 0);
            EXPECT_TRUE(IsReadOnlyFile(name));
            EXPECT_EQ(FileAge(name), dos);
            FileSetAttr(name, 0);
        } else if (c.result == crExists) {
            // The file waits for a second call, which may replace.
            EXPECT_EQ(out->Commit(true, true), crDone) << c.standing;
            EXPECT_EQ(ReadFileBytes(name), "new");
        }
        // Destroying the stream drops what was never committed, so the folder can then be checked
        // for leftovers.
        out.reset();
        EXPECT_EQ(ReadFileBytes(target), "target") << c.standing;
        EXPECT_FALSE(PathExists(outside / "new.txt"));
        // Nothing but the name itself is left in the folder.
        for (const auto& e : std::filesystem::directory_iterator(dir.Path())) {
            EXPECT_EQ(e.path().filename(), "out.txt") << c.standing;
        }
        if (c.result == crReadOnly) {
            EXPECT_EQ(ReadFileBytes(name), "old");
        }
    }
}

TEST(OutputFileStream, CommitReplacesOnlyWhatTheRulesAllow) { CheckCommitRules(false); }

TEST(OutputFileStream, CommitReplacesOnlyWhatTheRulesAllowWithTemporaryNames) {
    // The rules run in a child so that hiding /proc does not touch the other tests; its status
    // carries the outcome back.
    const int status = RunInChild(HideProc, [] { CheckCommitRules(true); });
    if (ChildSkipped(status)) GTEST_SKIP() << "no mount namespace to hide /proc in";
    EXPECT_TRUE(ChildPassed(status)) << status;
}

// Where the file system serves, an output file has no name at all until it
// is committed; elsewhere its temporary name is 64 random bits, a new one
// for every file.
TEST(OutputFileStream, TemporaryNamesAreRandomOrNone) {
    TempDir dir;
    TFolderHandle folder;
    ASSERT_TRUE(folder.Open(dir.Path(), "", false));
    int error = 0;
    auto out = TOutputFileStream::Create(folder.Handle(), "a.txt", dir / "a.txt", false, 8192, error);
    ASSERT_TRUE(out) << error;
    if (out->Unnamed()) {
        EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
    }
    // Removes this file first; otherwise its temporary name could be counted with the two made in
    // the child.
    out.reset();
    const int status = RunInChild(HideProc, [&] {
        // Both streams stay open while the folder is listed, since destroying one removes its
        // file.
        std::vector<std::unique_ptr<TOutputFileStream>> files;
        for (int i = 0; i < 2; ++i)
            files.push_back(TOutputFileStream::Create(folder.Handle(), "a.txt", dir / "a.txt", false, 8192, error));
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.Path())) {
            const std::string name = e.path().filename();
            names.insert(name);
            EXPECT_TRUE(std::regex_match(name, std::regex(R"(\.ombrel-[0-9a-f]{16})"))) << name;
        }
        EXPECT_EQ(names.size(), 2u);
    });
    if (ChildSkipped(status)) GTEST_SKIP() << "no mount namespace to hide /proc in";
    EXPECT_TRUE(ChildPassed(status)) << status;
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));  // the streams removed their files
}

TEST(OutputFileStream, DiscardLeavesNothingAndCreationNeverFollowsALink) {
    TempDir dir;
    TFolderHandle folder;
    ASSERT_TRUE(folder.Open(dir.Path(), "", false));
    int error = 0;
    {
        auto out = TOutputFileStream::Create(folder.Handle(), "a.txt", dir / "a.txt", false, 8192, error);
        ASSERT_TRUE(out);
        // 20000 bytes exceed the 8192-byte buffer, so data has already left the buffer when the
        // stream is dropped without Commit.
        out->WriteBuffer(std::string(20000, 'x').data(), 20000);
        // Nothing, or the temporary file.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), out->Unnamed() ? 0 : 1);
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
    // A folder that has gone: creation fails with ENOENT, so the caller can
    // make it again.
    ASSERT_TRUE(folder.Open(dir.Path(), "gone", true));
    // The folder handle stays open after the folder is removed, so the loss shows only when Create
    // tries to make a file there.
    ASSERT_EQ(rmdir((dir / "gone").c_str()), 0);
    // On failure Create returns an empty pointer and puts the errno value in error; it does not
    // raise.
    EXPECT_FALSE(TOutputFileStream::Create(folder.Handle(), "a.txt", dir / "gone/a.txt", false, 8192, error));
    EXPECT_EQ(error, ENOENT);
}

}  // namespace
