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

// "\" and "/" both separate; raises EOSError for a path with an embedded NUL.
std::string ToPosixPath(const std::string& path);

bool FileExists(const std::string& path);       // exists and is not a folder
bool DirectoryExists(const std::string& path);  // exists and is a folder (links followed)
bool ForceDirectories(const std::string& path); // creates all missing parents
bool CreateDir(const std::string& path);
bool RemoveDir(const std::string& path);        // an empty folder, or a link to one (as a link)
bool DeleteFile(const std::string& path);       // refuses a read-only file; removes a link as a link
bool RenameFile(const std::string& from, const std::string& to);
bool IsReadOnlyFile(const std::string& path);
// The zip pack's directory test: true when the folder could be made the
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

// The running executable's own path (/proc/self/exe).
std::string GetModuleFileName();
// Tests stand another file in for the executable, as if the program had
// been started from it; an empty path goes back to /proc/self/exe.
void SetModuleFileNameOverride(const std::string& path);
