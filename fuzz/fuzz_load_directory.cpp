// Fuzz target: names a file of arbitrary bytes and loads its directory, as
// the shell does, then reads every entry name and comment. Bytes beginning
// with "MZ" get an ".exe" name, so that the scan's SFX start offset is
// exercised too. The reader's exceptions are expected; a crash, a hang or a
// sanitizer report is a fault.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/desktop/MessagePump.h"
#include "zip/ZipReader.h"

namespace {

std::string GFolder;

void RemoveFolder() {
    for (const char* name : {"/input.zip", "/input.exe"}) ::unlink((GFolder + name).c_str());
    ::rmdir(GFolder.c_str());
}

const std::string& Folder() {
    if (GFolder.empty()) {
        char tmpl[] = "/tmp/fuzz-load-directory-XXXXXX";
        if (::mkdtemp(tmpl) == nullptr) std::abort();
        GFolder = tmpl;
        std::atexit(RemoveFolder);
        SetMessagePumpHook([] {});
    }
    return GFolder;
}

void LoadAndRead(const std::string& path, TIncompleteZipMode mode) {
    TZipReader reader(nullptr);
    reader.IncompleteZipMode = mode;
    try {
        reader.SetZipName(path);
        reader.LoadZipDirectory();
        for (int i = 0; i < reader.EntryCount(); ++i) {
            reader.EntryFileName(i);
            reader.EntryComment(i);
        }
        reader.ArchiveComment();
        reader.LoadZipDirectory();  // unchanged: nothing is read
        reader.ApplySortMode(ByName);
        for (int i = 0; i < reader.EntryCount(); ++i) reader.EntryFileName(i);
    } catch (const Exception&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const bool exe = size >= 2 && data[0] == 'M' && data[1] == 'Z';
    const std::string path = Folder() + (exe ? "/input.exe" : "/input.zip");
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    LoadAndRead(path, izAssumeMulti);
    LoadAndRead(path, izAssumeBad);
    ::unlink(path.c_str());
    return 0;
}
