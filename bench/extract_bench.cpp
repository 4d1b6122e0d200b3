// extract-bench [--data DIR] [--out DIR] [--disk-out DIR] [--reps N]
//               [--zipextract PATH] [--viewer PATH] [--pack PATH]
//               [--only NAME|viewer]
//
// Times zipextract against bsdtar, 7-Zip and Info-ZIP's UnZip on the same
// archives, into fresh folders under OUT (default DATA/out; a tmpfs keeps the
// disk out of the figures), interleaved over several repetitions, and prints
// the median wall time, the throughput of the uncompressed bytes and the peak
// memory of each child, then the ratios of zipextract to each peer and to the
// machine's limits. zipextract runs twice: with "-o always", the overwrite
// mode of "unzip -o" and of the other peers, and in its default mode, the
// viewer's. The limits: raw inflate of every deflated entry with the CRC-32
// over its output, in process (ISA-L's, or zlib's where ISA-L is missing),
// once without files and once writing each entry to a new file, and a plain
// copy of the source tree ("cp -r"). Last, the user's wait: the time from the
// viewer's start to its movie's play with the publication-like archive
// attached to it. The small files are extracted a second time onto a disk
// folder, DISK-OUT (default DATA/out-disk, beside the data, which should be
// on a disk such as ext4): there the cost of each file's name shows.
//
// The data is made once in DIR (default ./bench-data) and reused:
//   pub-deflated.zip  about 2,000 files, 200 MB of text, binary records and
//                     incompressible data in nested folders, with the main
//                     movie and the settings at the root, deflated
//   pub-stored.zip    the same files stored
//   large.zip         one file of about 1 GB, deflated
//   small.zip         100,000 small files in 1,000 folders, deflated
//   legacy-shrink.zip, legacy-reduce.zip, legacy-implode.zip
//                     12 MB of text and records, shrunk; reduced with each
//                     factor 1 to 4 and imploded in each of the four variants
//                     (4 entries of 3 MB), made by the test encoders
// with the source trees of the publication and of the small files kept for
// the copy limit. Making them needs Info-ZIP zip.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>
#ifdef OMBREL_BENCH_ISAL
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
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
    // What the viewer looks for at the root: its main movie (compressed Flash
    // data does not deflate) and its settings.
    std::string movie = "CWS\x0a";
    AppendRandom(movie, 400000, r);
    WriteFile(src / "SorvantaMain.swf", movie);
    WriteFile(src / "ExeConfig.xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ExeConfig>\n  <ExeCaption>Brimvale</ExeCaption>\n"
              "  <WindowOpenMode>1</WindowOpenMode>\n  <WindowOpenWidth>1024</WindowOpenWidth>\n"
              "  <WindowOpenHeight>768</WindowOpenHeight>\n</ExeConfig>\n");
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
    if (!fs::exists(dir / "pub-deflated.zip") || !fs::exists(dir / "pub-stored.zip") ||
        !fs::exists(pub / "SorvantaMain.swf")) {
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
    if (!fs::exists(dir / "small.zip") || !fs::exists(small)) {
        std::printf("making the 100,000 small files\n");
        fs::remove_all(small);
        MakeSmall(small);
        fs::remove(dir / "small.zip");
        Must("cd '" + small.string() + "' && zip -q -r -X '" + (dir / "small.zip").string() + "' .");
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

// An entry's data as the central directory and the local header place it.
struct EntryData {
    int64_t Offset, Compressed, Uncompressed;
    uint16_t Method;
};

std::vector<EntryData> ReadEntries(const fs::path& zip) {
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
    std::vector<EntryData> entries;
    for (size_t p = 0; p + 46 <= cd.size();) {
        uint8_t local[30];
        const uint32_t lho = le32(&cd[p + 42]);
        std::fseek(f, lho, SEEK_SET);
        if (std::fread(local, 1, 30, f) != 30) std::exit(1);
        entries.push_back({lho + 30 + le16(local + 26) + le16(local + 28), le32(&cd[p + 20]), le32(&cd[p + 24]),
                           static_cast<uint16_t>(le16(&cd[p + 10]))});
        p += 46 + le16(&cd[p + 28]) + le16(&cd[p + 30]) + le16(&cd[p + 32]);
    }
    std::fclose(f);
    return entries;
}

int64_t UncompressedTotal(const std::vector<EntryData>& entries) {
    int64_t total = 0;
    for (const auto& e : entries) total += e.Uncompressed;
    return total;
}

// The machine's limits for deflated data: raw inflate of every deflated entry
// with the CRC-32 over its output, in 1 MiB blocks and windows. The first
// writes nothing; the second also copies the stored entries and writes each
// entry's output, a window per write, into a new file of its own in Dir (on
// the file system the contenders write to), which is what no single-threaded
// extraction can go below. ISA-L where it is built in, else zlib.
#ifdef OMBREL_BENCH_ISAL
const char* const kDecodeLimitName = "ISA-L decode + CRC";
const char* const kDecodeWriteLimitName = "ISA-L decode + CRC + write";
#else
const char* const kDecodeLimitName = "zlib decode + CRC";
const char* const kDecodeWriteLimitName = "zlib decode + CRC + write";
#endif

uint32_t LimitCrc(uint32_t crc, const uint8_t* data, size_t n) {
#ifdef OMBREL_BENCH_ISAL
    return crc32_gzip_refl(crc, data, n);
#else
    return static_cast<uint32_t>(crc32_z(crc, data, n));
#endif
}

double DecodeLimit(const fs::path& zip, const std::vector<EntryData>& entries, const fs::path* Dir = nullptr) {
    const int in = open(zip.c_str(), O_RDONLY);
    int outFile = -1;
    size_t fileNo = 0;
    auto write = [&](const uint8_t* data, size_t n) {
        if (outFile >= 0 && n > 0 && ::write(outFile, data, n) != static_cast<ssize_t>(n)) std::exit(1);
    };
    constexpr size_t kBlock = 1 << 20;
    std::vector<uint8_t> ib(kBlock), ob(kBlock);
    uint32_t crc = 0;
    const auto start = Clock::now();
    for (const EntryData& e : entries) {
        // The writing limit also copies the stored entries (folders aside).
        const bool stored = e.Method == 0 && Dir && e.Uncompressed > 0;
        if (e.Method != 8 && !stored) continue;
        int64_t pos = e.Offset, left = e.Compressed;
        auto feed = [&](uint8_t*& next, auto& avail) {
            const ssize_t n = pread(in, ib.data(), static_cast<size_t>(std::min<int64_t>(left, kBlock)), pos);
            pos += n;
            left -= n;
            next = ib.data();
            avail = static_cast<std::remove_reference_t<decltype(avail)>>(n);
        };
        uint32_t entryCrc = 0;
        if (Dir) {
            const fs::path name = *Dir / ("limit-" + std::to_string(fileNo++));
            outFile = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (outFile < 0) std::exit(1);
        }
        if (stored) {
            while (left > 0) {
                uint8_t* next;
                size_t n;
                feed(next, n);
                if (n == 0) break;
                entryCrc = LimitCrc(entryCrc, next, n);
                write(next, n);
            }
        } else {
#ifdef OMBREL_BENCH_ISAL
            auto st = std::make_unique<inflate_state>();
            isal_inflate_init(st.get());
            while (st->block_state != ISAL_BLOCK_FINISH) {
                if (st->avail_in == 0 && left > 0) feed(st->next_in, st->avail_in);
                st->next_out = ob.data();
                st->avail_out = kBlock;
                if (isal_inflate(st.get()) < 0) break;
                entryCrc = LimitCrc(entryCrc, ob.data(), kBlock - st->avail_out);
                write(ob.data(), kBlock - st->avail_out);
                if (st->avail_in == 0 && left == 0 && st->avail_out > 0 && st->block_state != ISAL_BLOCK_FINISH) break;
            }
#else
            z_stream zs{};
            inflateInit2(&zs, -15);
            int r = Z_OK;
            while (r != Z_STREAM_END) {
                if (zs.avail_in == 0 && left > 0) feed(zs.next_in, zs.avail_in);
                zs.next_out = ob.data();
                zs.avail_out = kBlock;
                r = inflate(&zs, Z_NO_FLUSH);
                if (r < 0 && r != Z_BUF_ERROR) break;
                entryCrc = LimitCrc(entryCrc, ob.data(), kBlock - zs.avail_out);
                write(ob.data(), kBlock - zs.avail_out);
                if (zs.avail_in == 0 && left == 0 && zs.avail_out > 0 && r != Z_STREAM_END) break;
            }
            inflateEnd(&zs);
#endif
        }
        if (outFile >= 0) close(outFile);
        outFile = -1;
        crc ^= entryCrc;
    }
    const double secs = std::chrono::duration<double>(Clock::now() - start).count();
    close(in);
    gSink = crc;
    return secs;
}

// The user's wait: the viewer with the archive attached, started on the
// headless desktop, timed up to the trace line of its movie's play; then its
// input is closed, which closes it.
Sample ViewerWait(const std::string& viewer, const fs::path& programData) {
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) std::exit(1);
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(toChild[0], 0);
        dup2(fromChild[1], 1);
        close(toChild[1]);
        close(fromChild[0]);
        setenv("PROGRAMDATA", programData.c_str(), 1);
        execl(viewer.c_str(), viewer.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    FILE* trace = fdopen(fromChild[0], "r");
    double secs = -1;
    char line[4096];
    while (std::fgets(line, sizeof line, trace)) {
        if (std::strncmp(line, "flash play", 10) == 0) {
            secs = std::chrono::duration<double>(Clock::now() - start).count();
            break;
        }
    }
    close(toChild[1]);
    while (std::fgets(line, sizeof line, trace)) {
    }
    std::fclose(trace);
    int status = 0;
    struct rusage ru {};
    wait4(pid, &status, 0, &ru);
    return {secs, ru.ru_maxrss, WIFEXITED(status) && secs >= 0 ? WEXITSTATUS(status) : -1};
}

// One contender of a set: a child program, or a limit measured in process.
struct Contender {
    std::string name;
    std::function<Sample(const fs::path& dir)> run;
};

struct Target {
    const char* peer;
    double ratio;
};

}  // namespace

int main(int argc, char** argv) {
    fs::path data = "bench-data", out, diskOut;
    int reps = 3;
    const fs::path buildDir = fs::path(argv[0]).parent_path().parent_path();
    std::string zipextract = (buildDir / "zipextract").string(), viewer = (buildDir / "ombrel").string(),
                pack = (buildDir / "ombrel-pack").string();
    std::string only;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--data") data = argv[i + 1];
        else if (a == "--out") out = argv[i + 1];
        else if (a == "--disk-out") diskOut = argv[i + 1];
        else if (a == "--reps") reps = std::max(1, std::atoi(argv[i + 1]));
        else if (a == "--zipextract") zipextract = argv[i + 1];
        else if (a == "--viewer") viewer = argv[i + 1];
        else if (a == "--pack") pack = argv[i + 1];
        else if (a == "--only") only = argv[i + 1];
    }
    data = fs::absolute(data);
    out = out.empty() ? data / "out" : fs::absolute(out);
    diskOut = diskOut.empty() ? data / "out-disk" : fs::absolute(diskOut);
    // A child makes the data: making it grows a process, and every program
    // forked later would count that growth in its peak memory (a child's
    // peak includes what it held at the fork, before its exec).
    std::fflush(stdout);
    const pid_t maker = fork();
    if (maker == 0) {
        MakeData(data);
        std::fflush(stdout);
        _exit(0);
    }
    int made = 0;
    if (maker < 0 || waitpid(maker, &made, 0) != maker || !WIFEXITED(made) || WEXITSTATUS(made) != 0) {
        std::fprintf(stderr, "extract-bench: making the data in %s failed\n", data.c_str());
        return 1;
    }
    const fs::path dest = out / "dest";

    // The program's own footprint: an archive without entries.
    const fs::path empty = data / "empty.zip";
    if (!fs::exists(empty)) {
        const char eocd[22] = {'P', 'K', 5, 6};
        WriteFile(empty, std::string(eocd, sizeof eocd));
    }
    fs::remove_all(dest);
    fs::create_directories(dest);
    const long baseRss = RunChild({zipextract, "-q", empty.string(), dest.string()}).MaxRssKb;
    std::printf("zipextract on an empty archive: peak %ld KB; output under %s\n\n", baseRss, out.c_str());

    const std::string always = "zipextract -o always", viewerMode = "zipextract (viewer's mode)";
    const struct {
        const char* name;
        const char* tree;  // the source tree for the copy limit, or null
        bool deflated;
        std::vector<Target> targets;
        bool onDisk = false;  // into DISK-OUT instead of OUT
    } sets[] = {
        {"pub-deflated.zip", "src-pub", true, {{"bsdtar -xf", 0.6}}},
        {"pub-stored.zip", "src-pub", false, {{"bsdtar -xf", 0.85}}},
        {"large.zip", nullptr, true, {{"bsdtar -xf", 0.5}, {kDecodeLimitName, 1.3}}},
        {"small.zip", "src-small", true, {{"unzip -qo", 0.6}}},
        {"small.zip", "src-small", true, {{"unzip -qo", 0.9}}, true},
        {"legacy-shrink.zip", nullptr, false, {{"unzip -qo", 1.0}}},
        {"legacy-reduce.zip", nullptr, false, {}},
        {"legacy-implode.zip", nullptr, false, {{"unzip -qo", 1.0}}},
    };
    for (const auto& set : sets) {
        const std::string label = set.onDisk ? std::string(set.name) + " onto disk" : std::string(set.name);
        if (!only.empty() && only != set.name && only != label) continue;
        const fs::path dest = (set.onDisk ? diskOut : out) / "dest";
        const fs::path zip = data / set.name;
        const std::string z = zip.string();
        const std::vector<EntryData> entries = ReadEntries(zip);
        const double mb = static_cast<double>(UncompressedTotal(entries)) / 1e6;
        std::vector<Contender> contenders = {
            {always, [&](const fs::path& d) { return RunChild({zipextract, "-q", "-o", "always", z, d}); }},
            {viewerMode, [&](const fs::path& d) { return RunChild({zipextract, "-q", z, d}); }},
            {"bsdtar -xf", [&](const fs::path& d) { return RunChild({"bsdtar", "-xf", z, "-C", d}); }},
            {"7zz x", [&](const fs::path& d) { return RunChild({"7zz", "x", "-y", "-bd", "-o" + d.string(), z}); }},
            {"unzip -qo", [&](const fs::path& d) { return RunChild({"unzip", "-qo", z, "-d", d}); }},
        };
        if (set.deflated) {
            contenders.push_back({kDecodeLimitName, [&](const fs::path&) {
                                      return Sample{DecodeLimit(zip, entries), 0, 0};
                                  }});
            contenders.push_back({kDecodeWriteLimitName, [&](const fs::path& d) {
                                      return Sample{DecodeLimit(zip, entries, &d), 0, 0};
                                  }});
        }
        if (set.tree)
            contenders.push_back({"cp -r", [&](const fs::path& d) {
                                      return RunChild({"cp", "-r", (data / set.tree).string(), (d / "tree").string()});
                                  }});
        std::map<std::string, std::vector<double>> times;
        std::map<std::string, long> rss;
        for (int rep = 0; rep < reps; ++rep) {
            for (size_t k = 0; k < contenders.size(); ++k) {
                const Contender& c = contenders[(k + static_cast<size_t>(rep)) % contenders.size()];
                fs::remove_all(dest);
                fs::create_directories(dest);
                sync();
                const Sample s = c.run(dest);
                if (s.Status != 0) std::printf("  %s exited with %d\n", c.name.c_str(), s.Status);
                times[c.name].push_back(s.Seconds);
                rss[c.name] = std::max(rss[c.name], s.MaxRssKb);
            }
        }
        fs::remove_all(dest);
        std::printf("%s: %zu entries, %.0f MB uncompressed, median of %d", label.c_str(), entries.size(), mb, reps);
        if (set.onDisk) std::printf(", into %s", dest.c_str());
        std::printf("\n");
        for (const auto& c : contenders) {
            const double m = Median(times[c.name]);
            std::printf("  %-27s %7.3f s  %7.1f MB/s", c.name.c_str(), m, mb / m);
            if (rss[c.name]) std::printf("  peak %7ld KB", rss[c.name]);
            std::printf("\n");
        }
        for (const std::string& self : {always, viewerMode}) {
            const double t = Median(times[self]);
            std::printf("  %s /", self.c_str());
            for (size_t k = 2; k < contenders.size(); ++k)
                std::printf(" %s %.2f%s", contenders[k].name.c_str(), t / Median(times[contenders[k].name]),
                            k + 1 < contenders.size() ? "," : "\n");
        }
        for (const Target& target : set.targets) {
            const double r = Median(times[always]) / Median(times[target.peer]);
            std::printf("  target: %s at most %.2f x %s: %.2f, %s\n", always.c_str(), target.ratio, target.peer, r,
                        r <= target.ratio ? "met" : "missed");
        }
        std::printf("\n");
        std::fflush(stdout);
    }

    if (only.empty() || only == "viewer") {
        // The publication-like archive attached to the viewer, as published.
        const fs::path dir = out / "viewer", book = dir / "Brimvale";
        fs::remove_all(dir);
        fs::create_directories(dir);
        Must("'" + pack + "' '" + viewer + "' '" + (data / "pub-deflated.zip").string() + "' '" + book.string() +
             "' >/dev/null");
        std::vector<double> waits;
        long peak = 0;
        for (int rep = 0; rep < reps; ++rep) {
            sync();
            const Sample s = ViewerWait(book.string(), dir / "programdata");
            if (s.Status != 0) std::printf("  the viewer ended with %d\n", s.Status);
            waits.push_back(s.Seconds);
            peak = std::max(peak, s.MaxRssKb);
        }
        std::printf("viewer with pub-deflated.zip attached: start to the movie's play %.3f s (median of %d), "
                    "peak %ld KB\n", Median(waits), reps, peak);
        fs::remove_all(dir);
    }
    fs::remove_all(out);
    fs::remove_all(diskOut);
    return 0;
}
