// ombrel-pack VIEWER ARCHIVE OUTPUT: what the authoring side does. Writes
// OUTPUT as the viewer's bytes, the archive's bytes and the archive's length
// as a little-endian signed 32-bit number, and makes OUTPUT executable.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

namespace {
bool ReadWhole(const char* path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: ombrel-pack VIEWER ARCHIVE OUTPUT\n";
        return 2;
    }
    std::string viewer, archive;
    for (int i : {1, 2}) {
        if (!ReadWhole(argv[i], i == 1 ? viewer : archive)) {
            std::cerr << "ombrel-pack: cannot read " << argv[i] << "\n";
            return 1;
        }
    }
    if (archive.size() > uint64_t(INT32_MAX)) {
        std::cerr << "ombrel-pack: the archive is larger than 2 GB\n";
        return 1;
    }
    const uint32_t n = uint32_t(archive.size());
    const char trailer[4] = {char(n & 0xFF), char((n >> 8) & 0xFF), char((n >> 16) & 0xFF), char(n >> 24)};
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    out.write(viewer.data(), std::streamsize(viewer.size()));
    out.write(archive.data(), std::streamsize(archive.size()));
    out.write(trailer, 4);
    out.close();
    if (!out) {
        std::cerr << "ombrel-pack: cannot write " << argv[3] << "\n";
        return 1;
    }
    struct stat st;
    if (stat(argv[3], &st) != 0 || chmod(argv[3], (st.st_mode & 07777) | 0111) != 0) {
        std::cerr << "ombrel-pack: cannot make " << argv[3] << " executable\n";
        return 1;
    }
    return 0;
}
