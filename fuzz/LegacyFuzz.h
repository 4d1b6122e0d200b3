// What the three legacy-method fuzz targets share: the input is one entry's
// compressed data behind a small header, wrapped in a valid one-entry
// archive and extracted into a scratch folder.
//   byte 0      the variant: reduce factor (1 + byte % 4) or implode flags (byte & 6)
//   bytes 1-4   the declared uncompressed size, little-endian (any 32-bit
//               size, so that a short stream can declare a huge one)
//   the rest    the compressed stream
// The entry failing its check is expected; a crash, a hang or a sanitizer
// report is a fault, and so is a run that takes long: a decoder that went
// on past the end of its data towards a huge declared size.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/desktop/MessagePump.h"
#include "support/ZipBuilder.h"
#include "zip/ZipReader.h"

namespace legacyfuzz {

inline std::string& Folder() {
    static std::string folder;
    if (folder.empty()) {
        char tmpl[] = "/tmp/fuzz-legacy-XXXXXX";
        if (::mkdtemp(tmpl) == nullptr) std::abort();
        folder = tmpl;
        std::atexit([] {
            ::unlink((folder + "/out/e.bin").c_str());
            ::rmdir((folder + "/out").c_str());
            ::unlink((folder + "/input.zip").c_str());
            ::rmdir(folder.c_str());
        });
        SetMessagePumpHook([] {});
    }
    return folder;
}

// method: 1 shrunk, 2 reduced (the variant byte picks 2 to 5), 6 imploded.
inline int ExtractEntry(uint16_t method, const uint8_t* data, size_t size) {
    constexpr size_t kHeader = 5;
    if (size < kHeader) return 0;
    ZipEntrySpec e;
    e.name = "e.bin";
    e.method = method == 2 ? static_cast<uint16_t>(2 + data[0] % 4) : method;
    e.flags = method == 6 ? static_cast<uint16_t>(data[0] & 6) : 0;
    e.payload = std::string(reinterpret_cast<const char*>(data) + kHeader, size - kHeader);
    e.uncompressedSize = static_cast<uint32_t>(data[1] | (data[2] << 8) | (data[3] << 16) | (uint32_t(data[4]) << 24));
    e.crc = 1;  // never 0: the check runs
    ZipBuilder b;
    b.add(e);
    const std::string archive = Folder() + "/input.zip";
    {
        const std::string bytes = b.build();
        std::ofstream out(archive, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    TZipReader reader(nullptr);
    reader.DoAll = true;
    reader.OnHandleMessage = [](TObject*, int, const std::string&, const std::string&, uint32_t, int& answer) {
        answer = 1;
    };
    try {
        reader.SetZipName(archive);
        reader.SetDestDir(Folder() + "/out");
        reader.ExtractFiles();
    } catch (const Exception&) {
    }
    ::unlink((Folder() + "/out/e.bin").c_str());
    return 0;
}

}  // namespace legacyfuzz
