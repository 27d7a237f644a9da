// Makes the duplicate benchmark's tree: files of many sizes in nested
// folders, some with one to three exact copies elsewhere, and decoys that
// share a size with another file but differ in the first block or only in
// the last byte. The same arguments always give the same tree.
//
//   bench_dupes_make_tree FOLDER [UNIQUE_FILES]
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "scan/synthetic.hpp"

namespace fs = std::filesystem;

namespace {

using Rng = quill::XorShift64;

std::string contents(std::uint64_t seed, std::uint64_t size) {
    std::string bytes(size, '\0');
    Rng rng{seed * 0x9e3779b97f4a7c15ULL + 1};
    for (std::uint64_t i = 0; i < size; i += 8) {
        const std::uint64_t v = rng.step();
        for (std::uint64_t k = 0; k < 8 && i + k < size; ++k) bytes[i + k] = static_cast<char>(v >> (8 * k));
    }
    return bytes;
}

void write(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [UNIQUE_FILES]\n", argv[0]);
        return 2;
    }
    const fs::path root = argv[1];
    const std::uint64_t unique = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 20'000;
    const std::uint64_t folders = std::max<std::uint64_t>(1, unique / 80);
    std::vector<fs::path> dirs;
    for (std::uint64_t d = 0; d < folders; ++d) {
        dirs.push_back(root / ("d" + std::to_string(d % 10)) / ("e" + std::to_string(d)));
        fs::create_directories(dirs.back());
    }

    Rng rng{42};
    std::uint64_t copies = 0, decoys = 0, bytes = 0;
    for (std::uint64_t i = 0; i < unique; ++i) {
        // Sizes from 100 bytes to 2 MB, spread evenly on a log scale.
        const auto size = static_cast<std::uint64_t>(std::exp(std::log(100.0) + rng.uniform() * std::log(20'000.0)));
        std::string data = contents(i, size);
        const auto place = [&](const std::string& tag) {
            return dirs[rng.step() % dirs.size()] / ("f" + std::to_string(i) + tag + ".bin");
        };
        write(place(""), data);
        bytes += size;
        const std::uint64_t kind = rng.step() % 10;
        if (kind < 2) {  // one to three exact copies
            const std::uint64_t n = 1 + rng.step() % 3;
            for (std::uint64_t c = 0; c < n; ++c) write(place("-copy" + std::to_string(c)), data);
            copies += n;
            bytes += n * size;
        } else if (kind == 2) {  // same size, other first block
            data[0] = static_cast<char>(data[0] ^ 0x55);
            write(place("-head"), data);
            ++decoys;
            bytes += size;
        } else if (kind == 3) {  // same size, only the last byte differs
            data[size - 1] = static_cast<char>(data[size - 1] ^ 0x55);
            write(place("-tail"), data);
            ++decoys;
            bytes += size;
        }
    }
    std::printf("%llu files (%llu copies, %llu decoys), %.1f MB in %llu folders\n",
                static_cast<unsigned long long>(unique + copies + decoys), static_cast<unsigned long long>(copies),
                static_cast<unsigned long long>(decoys), static_cast<double>(bytes) / 1e6,
                static_cast<unsigned long long>(folders));
    return 0;
}
