// Files and folders with the Windows semantics the program expects, done for
// real on Linux. Paths use "\" (or "/") as separators; ToPosixPath turns them
// into POSIX paths. Attributes map as follows: only the DOS read-only bit
// (0x01) is applied, and only to files, as the absence of write permission;
// the folder bit comes from the file type; a name beginning with "." reports
// the hidden bit. A read-only file can't be deleted, replaced or opened for
// writing through this layer, even by root.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

enum : uint32_t {
    faReadOnly = 0x01,
    faHidden = 0x02,
    faSysFile = 0x04,
    faVolumeID = 0x08,
    faDirectory = 0x10,
    faArchive = 0x20,
    faAnyFile = 0x3F,
};

// "\" and "/" both separate, and a registered removable drive stands for its
// folder (DriveType.h); raises EOSError for a path with an embedded NUL.
std::string ToPosixPath(const std::string& path);

bool FileExists(const std::string& path);       // exists and is not a folder
bool DirectoryExists(const std::string& path);  // exists and is a folder (links followed)
bool ForceDirectories(const std::string& path); // creates all missing parents
bool CreateDir(const std::string& path);
bool RemoveDir(const std::string& path);        // an empty folder, or a link to one (as a link)
bool DeleteFile(const std::string& path);       // refuses a read-only file; removes a link as a link
bool IsReadOnlyFile(const std::string& path);
// A regular file without the owner's write permission (the read-only attribute).
bool ModeIsReadOnlyFile(const struct stat& st);
// True when Path names the existing file Other (a hard link to it included).
// A link standing at Path is that link, not what it points to; Other is
// followed to its file.
bool SameFile(const std::string& Path, const std::string& Other);
// The reader's folder test: true when the folder could be made the
// current folder. Does not change the current folder.
bool DirectoryTest(const std::string& path);
std::string GetCurrentDir();

// Attributes: -1 when the file does not exist.
int32_t FileGetAttr(const std::string& path);
// Applies the read-only bit to a file; other bits are ignored. 0 on success.
int FileSetAttr(const std::string& path, uint32_t attr);
// Last-write time as a DOS date/time, -1 when the file does not exist.
int32_t FileAge(const std::string& path);
int32_t FileGetDate(int handle);
// Sets the last-write (and access) time from a DOS date/time; 0 on success.
int FileSetDate(const std::string& path, int32_t dosDateTime);
int FileSetDateHandle(int handle, int32_t dosDateTime);

// Last-write time of a name itself (a link is not followed), -1 when nothing
// stands at the name.
int32_t LinkAge(const std::string& path);

// A file's identity for change detection: modification time at full
// resolution and size.
struct TFileStamp {
    int64_t MTimeNs = 0;
    int64_t Size = -1;
    bool operator==(const TFileStamp& o) const { return MTimeNs == o.MTimeNs && Size == o.Size; }
    bool operator!=(const TFileStamp& o) const { return !(*this == o); }
};
TFileStamp FileStampOfHandle(int handle);

// File search: the mask's folder part is listed, its name part matched with
// "*" and "?" ("*.*" matches every name). Every entry comes back, "." and
// ".." included; links are reported by their own type, never followed.
struct TSearchRec {
    std::string Name;
    uint32_t Attr = 0;
    int64_t Size = 0;
    int32_t Time = 0;  // DOS date/time
    std::shared_ptr<void> FindHandle;
};
int FindFirst(const std::string& mask, uint32_t attr, TSearchRec& rec);  // 0 when found
int FindNext(TSearchRec& rec);                                            // 0 when found
void FindClose(TSearchRec& rec);

// Full transfers on a handle: count bytes, or fewer only at the end of the
// file or on an error (interrupted calls are repeated). The "At" forms work
// at an offset and leave the handle's position alone.
int64_t ReadFully(int handle, void* buffer, int64_t count);
int64_t WriteFully(int handle, const void* buffer, int64_t count);
int64_t ReadFullyAt(int handle, void* buffer, int64_t count, int64_t offset);
int64_t WriteFullyAt(int handle, const void* buffer, int64_t count, int64_t offset);

// A folder held open, so that its entries are reached by name relative to
// it: a name is always one entry of this folder (a "\" or "/" in it is part
// of the name, never a separator), and no link is followed, not even at the
// folder's own name. The search, deletion and removal are those of the
// path-based routines above.
//
// Output folders are opened with Open: from a root folder, taken as the
// caller gives it, through each part of a relative path without following a
// link in any part below the root (a link standing for a folder would send
// the output elsewhere). Parts are separated by "\" or "/"; "." and empty
// parts are skipped.
class TFolderHandle {
public:
    TFolderHandle() = default;  // invalid until opened
    // Invalid when the path is not a folder (a link to one included).
    explicit TFolderHandle(const std::string& path);
    // The subfolder Name of Parent; invalid when Name is not a folder.
    TFolderHandle(const TFolderHandle& Parent, const std::string& Name);
    ~TFolderHandle();
    TFolderHandle(const TFolderHandle&) = delete;
    TFolderHandle& operator=(const TFolderHandle&) = delete;

    bool Valid() const { return FHandle >= 0; }
    int Handle() const { return FHandle; }
    // Opens root and then each part of relative in turn, creating the
    // missing ones when create is set. False with errno set when it cannot:
    // ELOOP for a part that is a link, ENOTDIR for a file in the way, or
    // what opening or creating a part failed with. The previous folder is
    // closed in any case.
    bool Open(const std::string& root, const std::string& relative, bool create);
    void Close();
    // Every entry of the folder, "." and ".." included; go on with FindNext
    // and end with FindClose.
    int FindFirst(TSearchRec& rec) const;
    // A file or link; a read-only file only when ReadOnlyToo is set (the
    // caller owns the folder and means to clear it).
    bool DeleteFile(const std::string& Name, bool ReadOnlyToo = false) const;
    bool RemoveDir(const std::string& Name) const;  // an empty subfolder

private:
    int FHandle = -1;
};

// A file written under a fixed temporary name beside its target (the
// target's name followed by ".tmp") and put in the target's place by Commit
// in one step, so that the target is either the old file or the whole new
// one, and a link standing at the target's name is replaced, never written
// through. Whatever stands at the temporary name first (a file left by a
// killed run, a link) is removed, and the temporary file is removed again
// unless Commit has renamed it. As on Windows, a read-only file at the
// target's name is not replaced: the constructor raises EFCreateError.
class TReplacingFile {
public:
    explicit TReplacingFile(const std::string& Target);
    ~TReplacingFile();
    TReplacingFile(const TReplacingFile&) = delete;
    TReplacingFile& operator=(const TReplacingFile&) = delete;

    static std::string TempName(const std::string& Target) { return Target + ".tmp"; }
    void Write(const void* Buffer, int64_t Count);  // raises EWriteError
    void Commit();                                  // raises EWriteError

private:
    std::string FTarget;  // POSIX paths
    std::string FTemp;
    int FHandle = -1;
};

// The running executable's own path (/proc/self/exe).
std::string GetModuleFileName();
// Tests stand another file in for the executable, as if the program had
// been started from it; an empty path goes back to /proc/self/exe.
void SetModuleFileNameOverride(const std::string& path);
