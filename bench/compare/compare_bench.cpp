// Compare Folders on two large trees, for bench/compare/run.sh:
//   bench_compare make LEFT RIGHT    two trees of 100,000 files in 1,000
//                                    folders, the right a copy of the left
//                                    with 1% of the times moved and a few
//                                    items on one side only
//   bench_compare run LEFT RIGHT     one comparison; prints the row counts
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "fsys/compare.hpp"

namespace fs = std::filesystem;

namespace {

void put(const fs::path& p, int size, std::int64_t mtime) {
    std::ofstream(p, std::ios::binary) << std::string(static_cast<std::size_t>(size), 'x');
    timespec times[2] = {{mtime, 0}, {mtime, 0}};
    ::utimensat(AT_FDCWD, p.c_str(), times, 0);
}

int make(const fs::path& left, const fs::path& right) {
    const std::int64_t t = 1'700'000'000;
    for (int d = 0; d < 1000; ++d) {
        const std::string folder = "d" + std::to_string(d);
        fs::create_directories(left / folder);
        fs::create_directories(right / folder);
        for (int f = 0; f < 100; ++f) {
            const std::string name = folder + "/f" + std::to_string(f) + ".dat";
            const int n = d * 100 + f;
            put(left / name, n % 97, t);
            put(right / name, n % 97, n % 100 == 0 ? t + 3600 : t);
        }
    }
    for (int i = 0; i < 10; ++i) {
        put(left / ("only-left-" + std::to_string(i)), 10, t);
        put(right / ("only-right-" + std::to_string(i)), 10, t);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_compare make|run LEFT RIGHT\n");
        return 2;
    }
    const std::string what = argv[1];
    if (what == "make") return make(argv[2], argv[3]);
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> read{0};
    auto rows = quill::compare_folders(argv[2], argv[3], true, false, false, stop, read);
    if (!rows) {
        std::fprintf(stderr, "%s\n", rows.error().message.c_str());
        return 1;
    }
    std::size_t differ = 0;
    for (const auto& r : *rows) differ += r.status != quill::CompareStatus::Same;
    std::printf("%zu rows, %zu differ, %llu items read\n", rows->size(), differ,
                static_cast<unsigned long long>(read.load()));
    return 0;
}
