// Writes the seed corpora of the legacy-method fuzz targets into the folder
// named on the command line: streams of the test encoders over a few small
// inputs, in the targets' input format (see LegacyFuzz.h).
#include <filesystem>
#include <fstream>
#include <string>

#include "support/LegacyEncoders.h"

namespace fs = std::filesystem;

namespace {

void Seed(const fs::path& dir, const std::string& name, uint8_t variant, uint32_t declared, const std::string& stream) {
    fs::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    std::string header(1, static_cast<char>(variant));
    for (int shift = 0; shift < 32; shift += 8) header.push_back(static_cast<char>((declared >> shift) & 0xFF));
    out << header << stream;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const fs::path root = argv[1];
    std::string text;
    for (int i = 0; text.size() < 40000; ++i) text += "line " + std::to_string(i * 7919 % 613) + " of the book\n";
    const std::string inputs[] = {"", "abababababababab", std::string(3000, '\x90'), text.substr(0, 2000), text};
    // Every method's streams of one input, declaring the given size.
    auto seedAll = [&](const std::string& n, const std::string& d, uint32_t declared) {
        Seed(root / "unshrink", n, 0, declared, ShrinkEncode(d));
        Seed(root / "unshrink", n + "-clears", 0, declared, ShrinkEncode(d, 100));
        for (int factor = 1; factor <= 4; ++factor)
            Seed(root / "unreduce", n + "-" + std::to_string(factor), static_cast<uint8_t>(factor - 1), declared,
                 ReduceEncode(d, factor));
        for (int flags = 0; flags < 8; flags += 2)
            Seed(root / "explode", n + "-" + std::to_string(flags), static_cast<uint8_t>(flags), declared,
                 ImplodeEncode(d, flags & 2, flags & 4));
    };
    int k = 0;
    for (const std::string& d : inputs) seedAll(std::to_string(k++), d, static_cast<uint32_t>(d.size()));
    // A short stream declaring 2 GiB less a byte.
    seedAll("huge", inputs[1], 0x7FFFFFFFu);
    return 0;
}
