// The publication's archive travels at the end of the viewer's executable:
// the file's last 4 bytes hold N, a little-endian signed 32-bit length, and
// the N bytes before them are the ZIP archive. N = 0 means no archive is
// attached.
#pragma once

#include <cstdint>
#include <string>

// Copies the archive attached to Source into the file Target and returns true
// when all of it was written. N = 0 copies the whole of Source, trailer
// included. A length that does not fit the file, an unreadable source, a
// read-only file at Target's name or a write failure give false, and Target is
// then left as it was; so does a Target that is Source itself. The copy is
// written as Target's name followed by ".tmp" and renamed over Target at the
// end (TReplacingFile), so a link standing at Target's name is replaced,
// never written through, and a copy cut short by a killed run is replaced or
// removed by the next one. Nothing is reported; where Reason is given, a
// failure to read Source or to write Target sets it to what failed, with the
// path and the system's reason ("cannot write the archive copy PATH: No space
// left on device").
bool CopyAttachedArchive(const std::string& Source, const std::string& Target, std::string* Reason = nullptr);

// The trailer's N of Source: 0 when no archive is attached, -1 when Source
// cannot be read or N does not fit the file.
int32_t AttachedArchiveLength(const std::string& Source);

// The archive copy's path: exePath with its extension replaced by ".KVB". The
// extension starts at the last "." after the last "\", "/" and ":"; a name
// without one gets ".KVB" appended.
std::string ArchiveCopyPath(const std::string& exePath);
