// ombrel-pack VIEWER ARCHIVE OUTPUT: what the authoring side does. Writes
// OUTPUT as the viewer's bytes, the archive's bytes and the archive's length
// as a little-endian signed 32-bit number, and makes OUTPUT executable.
// It checks its inputs first: ARCHIVE must be a ZIP archive (an end record
// within its last 65,557 bytes), VIEWER must not carry an archive already,
// and OUTPUT must be neither of them. OUTPUT is written under a temporary
// name in its folder and renamed over OUTPUT only when complete, so a
// failed write leaves whatever stood at OUTPUT as it was.
// Exit status: 0 packed, 1 refused or failed (the reason on standard error),
// 64 (EX_USAGE) a bad command line.
#include <fcntl.h>
#include <sys/stat.h>
#include <sysexits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/core/Files.h"

namespace {

const char* const kUsage =
    "usage: ombrel-pack VIEWER ARCHIVE OUTPUT\n"
    "Attaches the ZIP archive ARCHIVE to the viewer VIEWER (the built ombrel) and\n"
    "writes the book OUTPUT. The publication's main movie SorvantaMain.swf must\n"
    "stand at the archive's root; names are case-sensitive.\n"
    "  -h, --help   print this help and exit\n"
    "  --version    print the version and exit\n"
    "  --           ends the options (for names that begin with \"-\")\n"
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

int Usage(const std::string& reason) {
    std::fprintf(stderr, "ombrel-pack: %s\n%s", reason.c_str(), kUsage);
    return EX_USAGE;
}

bool WriteAll(int fd, const std::string& data) {
    return WriteFully(fd, data.data(), int64_t(data.size())) == int64_t(data.size());
}

// The mode OUTPUT gets: that of the file it replaces, else that of a new
// file under the umask, and every execute bit.
mode_t OutputMode(const char* outputPath) {
    struct stat st;
    mode_t mode;
    if (stat(outputPath, &st) == 0 && S_ISREG(st.st_mode)) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    return mode | 0111;
}

// Writes the book under a temporary name beside OUTPUT and renames it over
// OUTPUT once it is whole and executable; on any failure the temporary file
// is removed and OUTPUT is untouched. Returns the errno of the failure, or 0.
int WriteBook(const char* outputPath, const std::vector<const std::string*>& parts) {
    const std::string output = outputPath;
    const size_t slash = output.rfind('/');
    std::string temp = (slash == std::string::npos ? std::string() : output.substr(0, slash + 1)) + ".ombrel-pack-XXXXXX";
    const int fd = mkstemp(&temp[0]);
    if (fd < 0) return errno;
    bool ok = true;
    for (const std::string* part : parts) ok = ok && WriteAll(fd, *part);
    ok = ok && fchmod(fd, OutputMode(outputPath)) == 0 && fsync(fd) == 0;
    int error = ok ? 0 : errno;
    if (close(fd) != 0 && ok) error = errno, ok = false;
    if (ok && rename(temp.c_str(), outputPath) != 0) error = errno, ok = false;
    if (!ok) unlink(temp.c_str());
    return ok ? 0 : (error != 0 ? error : EIO);
}

}  // namespace

int main(int argc, char** argv) {
    // "--" ends the options, so that a file whose name begins with "-" can
    // be given after it.
    std::vector<const char*> operands;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (options && (arg == "-h" || arg == "--help")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (options && arg == "--version") {
            std::printf("ombrel-pack (Ombrel) %s\n", OMBREL_VERSION);
            return 0;
        }
        if (options && arg == "--")
            options = false;
        else if (options && arg.size() > 1 && arg[0] == '-')
            return Usage("unknown option '" + arg + "'");
        else
            operands.push_back(argv[i]);
    }
    if (operands.size() < 3) return Usage("VIEWER, ARCHIVE and OUTPUT are needed");
    if (operands.size() > 3) return Usage("too many arguments");
    const char* const viewerPath = operands[0];
    const char* const archivePath = operands[1];
    const char* const outputPath = operands[2];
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

    // Packing over an input would lose it if the write failed half way.
    for (const char* input : {viewerPath, archivePath})
        if (SameFile(outputPath, input))
            return Fail("the output " + std::string(outputPath) + " is the same file as the input " + input +
                        ": give another OUTPUT");

    const uint32_t n = uint32_t(archive.size());
    const std::string trailer = {char(n & 0xFF), char((n >> 8) & 0xFF), char((n >> 16) & 0xFF), char(n >> 24)};
    if (const int error = WriteBook(outputPath, {&viewer, &archive, &trailer}))
        return Fail("cannot write " + std::string(outputPath) + ": " + std::strerror(error));
    return 0;
}
