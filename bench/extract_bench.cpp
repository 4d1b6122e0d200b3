// extract-bench [--data DIR] [--reps N] [--zipextract PATH] [--only NAME]
//
// Times zipextract against Info-ZIP's "unzip -qo" and bsdtar's "-xf" on the
// same archives, into fresh folders on the same disk, interleaved over
// several repetitions, and prints the median wall time, the throughput of the
// uncompressed bytes, the ratio to unzip and the peak memory of each child.
// Two limits are measured in process: zlib's raw inflate of the large
// entry's data (with and without writing the output) and a plain copy of the
// stored archive's bytes.
//
// The data is made once in DIR (default ./bench-data) and reused:
//   pub-deflated.zip  about 2,000 files, 200 MB of text, binary records and
//                     incompressible data in nested folders, deflated
//   pub-stored.zip    the same files stored
//   large.zip         one file of about 1 GB, deflated
//   small.zip         100,000 small files in 1,000 folders, deflated
//   legacy-shrink.zip, legacy-reduce.zip, legacy-implode.zip
//                     12 MB of text and records, shrunk; reduced with each
//                     factor 1 to 4 and imploded in each of the four variants
//                     (4 entries of 3 MB), made by the test encoders
// Making them needs Info-ZIP zip.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/LegacyEncoders.h"
#include "support/ZipBuilder.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
volatile uint32_t gSink;  // keeps the CRC-32 of the limits from being optimised away

// Deterministic content: xorshift64*.
struct Rng {
    uint64_t s;
    explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint64_t Next() {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        return s * 0x2545F4914F6CDD1Dull;
    }
    size_t Below(size_t n) { return static_cast<size_t>(Next() % n); }
};

const char* const kWords[] = {"the",   "page",  "turns", "book",  "viewer", "flash", "movie", "chapter",
                              "index", "image", "of",    "and",   "a",      "reader", "folder", "title",
                              "window", "screen", "full", "mode", "publication", "settings", "text", "entry"};

void AppendText(std::string& out, size_t n, Rng& r) {
    while (out.size() < n) {
        out += kWords[r.Below(sizeof kWords / sizeof kWords[0])];
        out += r.Below(12) == 0 ? ".\n" : " ";
    }
    out.resize(n);
}

// Binary records: a counter, a few small fields and some noise; compresses
// to about a half.
void AppendRecords(std::string& out, size_t n, Rng& r) {
    uint32_t id = static_cast<uint32_t>(r.Next());
    while (out.size() < n) {
        uint8_t rec[16];
        std::memcpy(rec, &id, 4);
        ++id;
        const uint64_t v = r.Next();
        rec[4] = static_cast<uint8_t>(v & 3);
        rec[5] = 0;
        rec[6] = static_cast<uint8_t>(v >> 8);
        rec[7] = 0xFF;
        std::memcpy(rec + 8, &v, 4);
        std::memset(rec + 12, 0, 4);
        out.append(reinterpret_cast<char*>(rec), sizeof rec);
    }
    out.resize(n);
}

void AppendRandom(std::string& out, size_t n, Rng& r) {
    while (out.size() < n) {
        const uint64_t v = r.Next();
        out.append(reinterpret_cast<const char*>(&v), 8);
    }
    out.resize(n);
}

void WriteFile(const fs::path& p, const std::string& data) {
    fs::create_directories(p.parent_path());
    FILE* f = std::fopen(p.c_str(), "wb");
    if (!f || std::fwrite(data.data(), 1, data.size(), f) != data.size()) {
        std::perror(p.c_str());
        std::exit(1);
    }
    std::fclose(f);
}

void Must(const std::string& cmd) {
    std::printf("  $ %s\n", cmd.c_str());
    std::fflush(stdout);
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", cmd.c_str());
        std::exit(1);
    }
}

void MakePublication(const fs::path& src) {
    Rng r(42);
    for (int i = 0; i < 2000; ++i) {
        // Mostly small files, some large: about 200 MB in all.
        const size_t roll = r.Below(100);
        size_t size = roll < 60 ? 1000 + r.Below(30000) : roll < 95 ? 30000 + r.Below(150000) : 500000 + r.Below(1500000);
        std::string data;
        const size_t kind = r.Below(10);
        if (kind < 5)
            AppendText(data, size, r);
        else if (kind < 8)
            AppendRecords(data, size, r);
        else
            AppendRandom(data, size, r);  // images and movies: already compressed
        const char* ext = kind < 5 ? ".xml" : kind < 8 ? ".dat" : ".jpg";
        WriteFile(src / ("chapter" + std::to_string(i % 20)) / ("part" + std::to_string(i % 7)) /
                      ("page" + std::to_string(i) + ext),
                  data);
    }
}

void MakeLarge(const fs::path& src) {
    Rng r(7);
    fs::create_directories(src);
    FILE* f = std::fopen((src / "large.bin").c_str(), "wb");
    std::string chunk;
    for (int i = 0; i < 1024; ++i) {  // 1,024 MiB of mixed content
        chunk.clear();
        const size_t kind = r.Below(10);
        if (kind < 6)
            AppendText(chunk, 1 << 20, r);
        else if (kind < 9)
            AppendRecords(chunk, 1 << 20, r);
        else
            AppendRandom(chunk, 1 << 20, r);
        std::fwrite(chunk.data(), 1, chunk.size(), f);
    }
    std::fclose(f);
}

void MakeSmall(const fs::path& src) {
    Rng r(99);
    for (int i = 0; i < 100000; ++i) {
        std::string data;
        AppendText(data, 100 + r.Below(1900), r);
        WriteFile(src / ("d" + std::to_string(i / 100)) / ("f" + std::to_string(i) + ".txt"), data);
    }
}

// Text and records in 1 MiB pieces, as the large file has them.
std::string LegacyContent(size_t mib, uint64_t seed) {
    Rng r(seed);
    std::string data;
    while (data.size() < (mib << 20)) {
        std::string chunk;
        if (r.Below(10) < 6)
            AppendText(chunk, 1 << 20, r);
        else
            AppendRecords(chunk, 1 << 20, r);
        data += chunk;
    }
    return data;
}

// The legacy methods, which no installed tool writes: the test encoders.
void MakeLegacy(const fs::path& dir) {
    auto make = [&](const char* name, const std::function<void(ZipBuilder&)>& fill) {
        if (fs::exists(dir / name)) return;
        std::printf("making %s\n", name);
        ZipBuilder b;
        fill(b);
        WriteFile(dir / name, b.build());
    };
    auto add = [](ZipBuilder& b, const std::string& name, const std::string& data, uint16_t method, uint16_t flags,
                  const std::string& stream) {
        ZipEntrySpec& e = b.add(name, data, method);
        e.flags = flags;
        e.payload = stream;
    };
    make("legacy-shrink.zip", [&](ZipBuilder& b) {
        const std::string data = LegacyContent(12, 1);
        add(b, "shrunk.bin", data, 1, 0, ShrinkEncode(data));
    });
    make("legacy-reduce.zip", [&](ZipBuilder& b) {
        for (int factor = 1; factor <= 4; ++factor) {
            const std::string data = LegacyContent(3, 10 + factor);
            add(b, "reduced" + std::to_string(factor) + ".bin", data, static_cast<uint16_t>(1 + factor), 0,
                ReduceEncode(data, factor));
        }
    });
    make("legacy-implode.zip", [&](ZipBuilder& b) {
        for (int flags = 0; flags < 8; flags += 2) {
            const std::string data = LegacyContent(3, 20 + flags);
            add(b, "imploded" + std::to_string(flags) + ".bin", data, 6, static_cast<uint16_t>(flags),
                ImplodeEncode(data, flags & 2, flags & 4));
        }
    });
}

// Builds what is missing; the source trees are kept for the copy limit.
void MakeData(const fs::path& dir) {
    fs::create_directories(dir);
    const fs::path pub = dir / "src-pub", large = dir / "src-large", small = dir / "src-small";
    if (!fs::exists(dir / "pub-deflated.zip") || !fs::exists(dir / "pub-stored.zip")) {
        std::printf("making the publication-like tree\n");
        fs::remove_all(pub);
        MakePublication(pub);
        fs::remove(dir / "pub-deflated.zip");
        fs::remove(dir / "pub-stored.zip");
        Must("cd '" + pub.string() + "' && zip -q -r -X '" + (dir / "pub-deflated.zip").string() + "' .");
        Must("cd '" + pub.string() + "' && zip -q -r -X -0 '" + (dir / "pub-stored.zip").string() + "' .");
    }
    if (!fs::exists(dir / "large.zip")) {
        std::printf("making the large file\n");
        MakeLarge(large);
        Must("cd '" + large.string() + "' && zip -q -X '" + (dir / "large.zip").string() + "' large.bin");
        fs::remove_all(large);
    }
    if (!fs::exists(dir / "small.zip")) {
        std::printf("making the 100,000 small files\n");
        fs::remove_all(small);
        MakeSmall(small);
        Must("cd '" + small.string() + "' && zip -q -r -X '" + (dir / "small.zip").string() + "' .");
        fs::remove_all(small);
    }
    MakeLegacy(dir);
}

struct Sample {
    double Seconds;
    long MaxRssKb;
    int Status;
};

Sample RunChild(const std::vector<std::string>& argv) {
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    struct rusage ru {};
    wait4(pid, &status, 0, &ru);
    const double secs = std::chrono::duration<double>(Clock::now() - start).count();
    return {secs, ru.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The uncompressed size of an archive's entries, from its central directory.
int64_t UncompressedTotal(const fs::path& zip, int64_t* dataOffset = nullptr, int64_t* compressed = nullptr) {
    FILE* f = std::fopen(zip.c_str(), "rb");
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    const long tail = std::min<long>(size, 65557);
    std::vector<uint8_t> buf(static_cast<size_t>(tail));
    std::fseek(f, size - tail, SEEK_SET);
    if (std::fread(buf.data(), 1, buf.size(), f) != buf.size()) std::exit(1);
    auto le16 = [](const uint8_t* p) { return uint32_t(p[0] | (p[1] << 8)); };
    auto le32 = [](const uint8_t* p) { return uint32_t(p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24)); };
    long end = tail - 22;
    while (end >= 0 && le32(&buf[static_cast<size_t>(end)]) != 0x06054b50) --end;
    const uint32_t cdSize = le32(&buf[static_cast<size_t>(end) + 12]);
    const uint32_t cdOffset = le32(&buf[static_cast<size_t>(end) + 16]);
    std::vector<uint8_t> cd(cdSize);
    std::fseek(f, cdOffset, SEEK_SET);
    if (std::fread(cd.data(), 1, cd.size(), f) != cd.size()) std::exit(1);
    int64_t total = 0;
    for (size_t p = 0; p + 46 <= cd.size();) {
        total += le32(&cd[p + 24]);
        if (p == 0 && dataOffset) {
            uint8_t local[30];
            const uint32_t lho = le32(&cd[p + 42]);
            std::fseek(f, lho, SEEK_SET);
            if (std::fread(local, 1, 30, f) != 30) std::exit(1);
            *dataOffset = lho + 30 + le16(local + 26) + le16(local + 28);
            *compressed = le32(&cd[p + 20]);
        }
        p += 46 + le16(&cd[p + 28]) + le16(&cd[p + 30]) + le16(&cd[p + 32]);
    }
    std::fclose(f);
    return total;
}

// zlib's raw inflate of the large entry, read in 32 KiB blocks into 32 KiB
// windows, the output discarded: the limit for deflated entries (optionally
// with zlib's CRC-32 over the output, which every extraction needs).
double InflateLimit(const fs::path& zip, bool withCrc) {
    int64_t offset = 0, csize = 0;
    UncompressedTotal(zip, &offset, &csize);
    const int in = open(zip.c_str(), O_RDONLY);
    std::vector<uint8_t> ib(32768), ob(32768);
    z_stream zs{};
    inflateInit2(&zs, -15);
    uint32_t crc = 0;
    const auto start = Clock::now();
    int r = Z_OK;
    int64_t pos = offset, left = csize;
    while (r != Z_STREAM_END) {
        if (zs.avail_in == 0 && left > 0) {
            const ssize_t n = pread(in, ib.data(), static_cast<size_t>(std::min<int64_t>(left, 32768)), pos);
            pos += n;
            left -= n;
            zs.next_in = ib.data();
            zs.avail_in = static_cast<uInt>(n);
        }
        zs.next_out = ob.data();
        zs.avail_out = 32768;
        r = inflate(&zs, Z_NO_FLUSH);
        if (r < 0) break;
        if (withCrc) crc = static_cast<uint32_t>(crc32_z(crc, ob.data(), 32768 - zs.avail_out));
    }
    const double secs = std::chrono::duration<double>(Clock::now() - start).count();
    inflateEnd(&zs);
    close(in);
    gSink = crc;
    return secs;
}

// A plain copy of the same bytes: the stored archive, in 32 KiB blocks
// (optionally with zlib's CRC-32 over them).
double CopyLimit(const fs::path& from, const fs::path& to, bool withCrc) {
    const int in = open(from.c_str(), O_RDONLY);
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<uint8_t> b(32768);
    uint32_t crc = 0;
    const auto start = Clock::now();
    for (;;) {
        const ssize_t n = read(in, b.data(), b.size());
        if (n <= 0 || write(out, b.data(), static_cast<size_t>(n)) != n) break;
        if (withCrc) crc = static_cast<uint32_t>(crc32_z(crc, b.data(), static_cast<size_t>(n)));
    }
    gSink = crc;
    close(out);
    const double secs = std::chrono::duration<double>(Clock::now() - start).count();
    close(in);
    return secs;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path data = "bench-data";
    int reps = 3;
    std::string zipextract = (fs::path(argv[0]).parent_path().parent_path() / "zipextract").string();
    std::string only;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--data") data = argv[i + 1];
        else if (a == "--reps") reps = std::max(1, std::atoi(argv[i + 1]));
        else if (a == "--zipextract") zipextract = argv[i + 1];
        else if (a == "--only") only = argv[i + 1];
    }
    data = fs::absolute(data);
    MakeData(data);
    const fs::path out = data / "out";

    struct Tool {
        std::string name;
        std::vector<std::string> (*args)(const std::string& self, const std::string& zip, const std::string& dir);
    };
    const std::vector<Tool> tools = {
        {"zipextract", [](const std::string& self, const std::string& z, const std::string& d) {
             return std::vector<std::string>{self, "-q", z, d};
         }},
        {"unzip -qo", [](const std::string&, const std::string& z, const std::string& d) {
             return std::vector<std::string>{"unzip", "-qo", z, "-d", d};
         }},
        {"bsdtar -xf", [](const std::string&, const std::string& z, const std::string& d) {
             return std::vector<std::string>{"bsdtar", "-xf", z, "-C", d};
         }},
    };

    // The program's own footprint: an archive without entries.
    const fs::path empty = data / "empty.zip";
    if (!fs::exists(empty)) {
        const char eocd[22] = {'P', 'K', 5, 6};
        WriteFile(empty, std::string(eocd, sizeof eocd));
    }
    fs::remove_all(out);
    fs::create_directories(out);
    const long baseRss = RunChild({zipextract, "-q", empty.string(), out.string()}).MaxRssKb;
    std::printf("zipextract on an empty archive: peak %ld KB\n\n", baseRss);

    const char* const archives[] = {"pub-deflated.zip", "pub-stored.zip", "large.zip", "small.zip",
                                    "legacy-shrink.zip", "legacy-reduce.zip", "legacy-implode.zip"};
    std::map<std::string, double> zipextractTime;
    for (const char* name : archives) {
        if (!only.empty() && only != name) continue;
        const fs::path zip = data / name;
        const double mb = static_cast<double>(UncompressedTotal(zip)) / 1e6;
        std::map<std::string, std::vector<double>> times;
        std::map<std::string, long> rss;
        for (int rep = 0; rep < reps; ++rep) {
            for (size_t k = 0; k < tools.size(); ++k) {
                const Tool& t = tools[(k + static_cast<size_t>(rep)) % tools.size()];  // rotate the order
                fs::remove_all(out);
                fs::create_directories(out);
                sync();
                const Sample s = RunChild(t.args(zipextract, zip.string(), out.string()));
                if (s.Status != 0) std::printf("  %s exited with %d\n", t.name.c_str(), s.Status);
                times[t.name].push_back(s.Seconds);
                rss[t.name] = std::max(rss[t.name], s.MaxRssKb);
            }
        }
        fs::remove_all(out);
        const double unzipTime = Median(times["unzip -qo"]);
        std::printf("%s: %.0f MB uncompressed, median of %d\n", name, mb, reps);
        for (const auto& t : tools) {
            const double m = Median(times[t.name]);
            std::printf("  %-11s %7.3f s  %7.1f MB/s  ratio to unzip %.2f  peak %6ld KB\n", t.name.c_str(), m,
                        mb / m, m / unzipTime, rss[t.name]);
        }
        zipextractTime[name] = Median(times["zipextract"]);
    }

    if (only.empty() || only == "large.zip") {
        fs::create_directories(out);
        std::vector<double> pure, withCrc;
        for (int rep = 0; rep < reps; ++rep) {
            pure.push_back(InflateLimit(data / "large.zip", false));
            withCrc.push_back(InflateLimit(data / "large.zip", true));
        }
        const double p = Median(pure), c = Median(withCrc);
        std::printf("\nraw inflate of large.zip's data: %.3f s; with zlib's CRC-32 over the output: %.3f s\n", p, c);
        if (zipextractTime.count("large.zip"))
            std::printf("  zipextract / inflate %.2f, zipextract / (inflate + CRC-32) %.2f\n",
                        zipextractTime["large.zip"] / p, zipextractTime["large.zip"] / c);
    }
    if (only.empty() || only == "pub-stored.zip") {
        fs::create_directories(out);
        std::vector<double> copies, crcCopies, trees;
        for (int rep = 0; rep < reps; ++rep) {
            copies.push_back(CopyLimit(data / "pub-stored.zip", out / "copy.zip", false));
            fs::remove(out / "copy.zip");
            crcCopies.push_back(CopyLimit(data / "pub-stored.zip", out / "copy.zip", true));
            fs::remove(out / "copy.zip");
            const auto start = Clock::now();
            Must("cp -r '" + (data / "src-pub").string() + "' '" + (out / "tree").string() + "'");
            trees.push_back(std::chrono::duration<double>(Clock::now() - start).count());
            fs::remove_all(out / "tree");
        }
        const double c = Median(copies), cc = Median(crcCopies), t = Median(trees);
        std::printf("\nplain copy of pub-stored.zip's bytes: %.3f s; with zlib's CRC-32: %.3f s; "
                    "cp -r of its 2,000 files: %.3f s\n", c, cc, t);
        if (zipextractTime.count("pub-stored.zip")) {
            const double z = zipextractTime["pub-stored.zip"];
            std::printf("  zipextract / copy %.2f, / (copy + CRC-32) %.2f, / cp -r %.2f\n", z / c, z / cc, z / t);
        }
    }
    fs::remove_all(out);
    return 0;
}
