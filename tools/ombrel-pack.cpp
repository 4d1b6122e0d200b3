// ombrel-pack VIEWER ARCHIVE OUTPUT: what the authoring side does. Writes
// OUTPUT as the viewer's bytes, the archive's bytes and the archive's length
// as a little-endian signed 32-bit number, and makes OUTPUT executable.
// It checks its inputs first: ARCHIVE must be a ZIP archive (an end record
// within its last 65,557 bytes) and VIEWER must not carry an archive already.
// Exit status: 0 packed, 1 refused or failed (the reason on standard error),
// 64 (EX_USAGE) a bad command line.
#include <sys/stat.h>
#include <sysexits.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char* const kUsage =
    "usage: ombrel-pack VIEWER ARCHIVE OUTPUT\n"
    "Attaches the ZIP archive ARCHIVE to the viewer VIEWER (the built ombrel) and\n"
    "writes the book OUTPUT. The publication's main movie SorvantaMain.swf must\n"
    "stand at the archive's root; names are case-sensitive.\n"
    "  -h, --help   print this help and exit\n"
    "  --version    print the version and exit\n"
    "Exit status: 0 packed, 1 refused or failed (the reason on standard error),\n"
    "64 a bad command line.\n";

// The end-of-central-directory record: its signature and fixed size, and how
// far before the end of the archive it can stand (its comment is at most
// 65,535 bytes).
constexpr char kEndSignature[] = "PK\x05\x06";
constexpr size_t kEndRecordSize = 22;
constexpr size_t kEndSearchSpan = kEndRecordSize + 65535;

bool ReadWhole(const char* path, std::string& out, std::string& reason) {
    struct stat st;
    if (stat(path, &st) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        reason = "it is a folder";
        return false;
    }
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) {
        reason = std::strerror(errno);
        return false;
    }
    char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    const bool ok = !std::ferror(f);
    if (!ok) reason = std::strerror(errno);
    std::fclose(f);
    return ok;
}

// True when an end record's signature, with its whole fixed part, stands
// within the last 65,557 bytes of data[0, size).
bool HasEndRecord(const std::string& data, size_t size) {
    if (size < kEndRecordSize) return false;
    const size_t lowest = size > kEndSearchSpan ? size - kEndSearchSpan : 0;
    for (size_t at = size - kEndRecordSize + 1; at-- > lowest;)
        if (data.compare(at, 4, kEndSignature, 4) == 0) return true;
    return false;
}

// A packed book ends in a length N that fits the file, with a ZIP archive
// right before it.
bool CarriesArchive(const std::string& viewer) {
    if (viewer.size() < 4) return false;
    const auto byte = [&](size_t i) { return uint32_t(uint8_t(viewer[viewer.size() - 4 + i])); };
    const int32_t n = int32_t(byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24);
    return n > 0 && uint64_t(n) <= viewer.size() - 4 && HasEndRecord(viewer, viewer.size() - 4);
}

int Fail(const std::string& reason) {
    std::fprintf(stderr, "ombrel-pack: %s\n", reason.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("ombrel-pack (Ombrel) %s\n", OMBREL_VERSION);
        return 0;
    }
    if (argc != 4) {
        std::fprintf(stderr, "ombrel-pack: VIEWER, ARCHIVE and OUTPUT are needed\n%s", kUsage);
        return EX_USAGE;
    }
    const char* const viewerPath = argv[1];
    const char* const archivePath = argv[2];
    const char* const outputPath = argv[3];
    std::string viewer, archive, reason;
    if (!ReadWhole(viewerPath, viewer, reason)) return Fail("cannot read the viewer " + std::string(viewerPath) + ": " + reason);
    if (!ReadWhole(archivePath, archive, reason))
        return Fail("cannot read the archive " + std::string(archivePath) + ": " + reason);
    if (!HasEndRecord(archive, archive.size()))
        return Fail(std::string(archivePath) + " is not a ZIP archive: no end-of-central-directory record in its last " +
                    std::to_string(kEndSearchSpan) + " bytes");
    if (archive.size() > uint64_t(INT32_MAX)) return Fail("the archive is larger than 2 GB");
    if (CarriesArchive(viewer))
        return Fail(std::string(viewerPath) + " already carries an archive: give the viewer as built (ombrel)");

    const uint32_t n = uint32_t(archive.size());
    const char trailer[4] = {char(n & 0xFF), char((n >> 8) & 0xFF), char((n >> 16) & 0xFF), char(n >> 24)};
    FILE* out = std::fopen(outputPath, "wb");
    if (out == nullptr) return Fail("cannot write " + std::string(outputPath) + ": " + std::strerror(errno));
    bool ok = std::fwrite(viewer.data(), 1, viewer.size(), out) == viewer.size() &&
              std::fwrite(archive.data(), 1, archive.size(), out) == archive.size() &&
              std::fwrite(trailer, 1, 4, out) == 4;
    const int writeErrno = errno;
    ok = std::fclose(out) == 0 && ok;
    if (!ok) {
        std::remove(outputPath);
        return Fail("cannot write " + std::string(outputPath) + ": " + std::strerror(writeErrno ? writeErrno : errno));
    }
    struct stat st;
    if (stat(outputPath, &st) != 0 || chmod(outputPath, (st.st_mode & 07777) | 0111) != 0)
        return Fail("cannot make " + std::string(outputPath) + " executable: " + std::strerror(errno));
    return 0;
}
