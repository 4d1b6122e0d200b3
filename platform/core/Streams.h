// The framework's streams. Read returns the count delivered and never raises
// at the end of the data; ReadBuffer/WriteBuffer raise on a short transfer.
// Positions and sizes are 64-bit.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Persistent.h"

enum TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

// Open modes (low nibble: access; next nibble: sharing, ignored on Linux).
enum : uint16_t {
    fmOpenRead = 0x0000,
    fmOpenWrite = 0x0001,
    fmOpenReadWrite = 0x0002,
    fmShareCompat = 0x0000,
    fmShareExclusive = 0x0010,
    fmShareDenyWrite = 0x0020,
    fmShareDenyRead = 0x0030,
    fmShareDenyNone = 0x0040,
    fmCreate = 0xFFFF,  // create, or empty an existing file
};

class TStream : public TObject {
public:
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
    virtual int64_t Size();
    virtual void SetSize(int64_t newSize) = 0;

    int64_t Position() { return Seek(0, soCurrent); }
    void SetPosition(int64_t pos) { Seek(pos, soBeginning); }
    void ReadBuffer(void* buffer, int64_t count);         // EReadError "Stream read error"
    void WriteBuffer(const void* buffer, int64_t count);  // EWriteError "Stream write error"
};

class TMemoryStream : public TStream {
public:
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void SetSize(int64_t newSize) override;
    uint8_t* Memory() { return FData.data(); }
    void SaveToFile(const std::string& fileName);
    void LoadFromFile(const std::string& fileName);
    void Clear();

private:
    std::vector<uint8_t> FData;
    int64_t FPosition = 0;
};

// An unbuffered stream over an open file descriptor (owned).
class THandleStream : public TStream {
public:
    ~THandleStream() override;
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void SetSize(int64_t newSize) override;
    int Handle() const { return FHandle; }

protected:
    THandleStream() = default;
    int FHandle = -1;
};

// A named file. fmCreate creates or empties the file (EFCreateError on
// failure, also for a read-only existing file); other modes open it
// (EFOpenError "Cannot open file "%s". %s"). Opening a read-only file for
// writing fails as on Windows, even for root.
class TFileStream : public THandleStream {
public:
    TFileStream(const std::string& fileName, uint16_t mode);
    const std::string& FileName() const { return FFileName; }

private:
    std::string FFileName;
};

// The buffered file stream: a named file read and written through
// one buffer of bufferSize bytes. flushOnClose makes Flush and the destructor
// fsync a file that was written. The destructor writes out pending data; use
// Flush() or Close() to see a write failure as an exception. A failed
// transfer keeps the system's error number for ErrorCode().
class TLFNFileStream : public TStream {
public:
    TLFNFileStream(const std::string& fileName, uint16_t mode, bool flushOnClose = false,
                   int bufferSize = 8192);
    ~TLFNFileStream() override;
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override;
    void SetSize(int64_t newSize) override;
    // Writes out what is buffered (and fsyncs with flushOnClose); the file
    // stays open. Raises EWriteError on failure.
    void Flush();
    void Close();  // flushes and closes; raises EWriteError on failure
    int Handle() const { return FHandle; }
    const std::string& FileName() const { return FFileName; }
    // The file's last-write time as a DOS date/time (local time).
    int32_t FileDate() const;
    // The errno of the last write, size change or close that failed; 0 when
    // none did.
    int ErrorCode() const { return FError; }

protected:
    // Takes over a handle opened by a derived class (owned from then on).
    struct THandleTag {};
    TLFNFileStream(THandleTag, const std::string& fileName, int handle, bool flushOnClose, int bufferSize);
    void FlushWrite();
    int FError = 0;

private:
    // A positioned write of the whole count; a short one keeps its errno.
    int64_t WriteAt(const void* buffer, int64_t count, int64_t offset);
    std::string FFileName;
    int FHandle = -1;
    bool FFlushOnClose = false;
    bool FWritten = false;    // written since the last fsync
    std::vector<uint8_t> FBuffer;
    int64_t FBufStart = 0;    // file offset of FBuffer[0]
    int64_t FBufLen = 0;      // valid bytes in the buffer (read mode)
    int64_t FBufPos = 0;      // cursor inside the buffer
    bool FDirty = false;      // buffer holds unwritten data
};

// What committing an output file came to.
enum TCommitResult {
    crDone,      // the file stands at its name
    crExists,    // something stands at the name and replacing was not asked
    crReadOnly,  // a read-only file stands at the name and may not be replaced
    crFailed,    // a folder stands at the name, or the move failed (errno)
};

// An output file that appears at its name only when it is complete, and
// never through a link or over an existing file unless asked.
//
// Where the folder's file system has O_TMPFILE (and /proc is mounted), the
// file is created unnamed in its open folder, written, dated on its handle,
// and Commit gives it its name with linkat of /proc/self/fd/N, which fails
// where the name is taken: a killed run leaves nothing at all, and no rename
// is paid. A replacement is linked at a random hidden name and renamed over
// the old file. Elsewhere (EOPNOTSUPP, EISDIR and the like, or no /proc) the
// file is created exclusively under a random hidden name in the folder and
// Commit renames it without replacing; a killed run then leaves that file.
// Random names come from getrandom, so that nobody can take them ahead.
// The handle stays open until the stream goes; a stream destroyed without
// Commit leaves nothing. FileName() is the output name, for messages.
class TOutputFileStream : public TLFNFileStream {
public:
    // folder: an open folder handle that outlives the stream; name: the
    // file name inside it; outputName: the whole name, for messages. Null
    // with the errno in error when the file cannot be created; EEXIST when
    // every temporary name tried was taken.
    static std::unique_ptr<TOutputFileStream> Create(int folder, const std::string& name,
                                                     const std::string& outputName, bool flushOnClose,
                                                     int bufferSize, int& error);
    ~TOutputFileStream() override;
    // Closing would lose an unnamed file: Flush, then Commit or Discard.
    void Close() = delete;

    // Writes out what is buffered and sets the last-write and access times
    // on the handle; 0 or an errno.
    int SetDate(int32_t dosDateTime);
    // Gives the file a name in a folder (by default its own), after a
    // Flush. Without replace, anything at the name (a dangling link
    // included) gives crExists and the file stays for another call. With
    // replace, a file or link at the name is replaced as such (a link's
    // target is never touched), a read-only file only with replaceReadOnly.
    // A folder at the name gives crFailed. ErrorCode() then holds the
    // reason (EISDIR for a folder, EACCES for a read-only file).
    TCommitResult Commit(bool replace, bool replaceReadOnly);
    TCommitResult CommitTo(int folder, const std::string& name, bool replace, bool replaceReadOnly);
    // After a Commit: takes the write permission from the file (the
    // read-only attribute), on its handle; 0 or an errno.
    int MakeReadOnly();
    // Closes the file and removes it unless it was committed (also after a
    // failed write).
    void Discard();
    // Whether the file is written unnamed (O_TMPFILE).
    bool Unnamed() const { return FUnnamed; }

private:
    TOutputFileStream(int folder, const std::string& name, const std::string& outputName, int handle,
                      const std::string& tempName, bool flushOnClose, int bufferSize);
    // Puts the file at name in folder: linked (unnamed) or renamed, without
    // replacing; 0 or -1 with errno.
    int PlaceNoReplace(int folder, const std::string& name);
    // Puts the file at name in folder over what stands there; 0 or -1.
    int PlaceReplacing(int folder, const std::string& name);
    int FFolder;
    std::string FName;
    std::string FTempName;  // empty for an unnamed file
    bool FUnnamed = false;
    bool FPending = true;  // not yet committed
    bool FNameTaken = false;  // the last Commit found something at this name
    int FTakenFolder = -1;
    std::string FTakenName;
};
