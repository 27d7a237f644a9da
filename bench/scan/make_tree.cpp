// Writes the benchmark tree: a fixed layout of sparse files (no data blocks)
// under a given folder, the same on every run.
//
//   bench_scan_make_tree FOLDER [FILES [FOLDERS]]
//
// FOLDERS leaf folders (40,000 by default) are spread over about the square
// root of that many top folders; FILES files (1,000,000) are dealt out over
// the leaves in fixed uneven counts. Sizes and times come from a fixed hash.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

// Depends on its argument alone, so every count, name, size and time is the same whichever thread
// works it out and in whatever order.
std::uint64_t mix(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

const char* const kExtensions[] = {"jpg", "png", "txt", "exr", "mov", "bin", "dat", "log", "JPG", "cpp",
                                   "h",   "mp4", "wav", "zip", "pdf", "dpx", "json", "tif", "o",  "md"};

// Reads errno, so it must be called straight after the failing call. It ends the whole program,
// even from a worker thread, and leaves what was already written in place.
[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "make_tree: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [FILES [FOLDERS]]\n", argv[0]);
        return 2;
    }
    const std::string root = argv[1];
    const std::uint64_t files = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1'000'000;
    const std::uint64_t leaves = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 40'000;
    // The count is divided by below, so zero has to be turned away here.
    if (leaves == 0) return 2;
    // 40,000 leaves give 200 top folders. There are never more tops than leaves, so each top gets
    // at least one leaf.
    const std::uint64_t tops = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::sqrt(double(leaves))));

    std::error_code ec;
    std::filesystem::create_directories(root, ec);
    if (ec) {
        std::fprintf(stderr, "make_tree: %s: %s\n", root.c_str(), ec.message().c_str());
        return 1;
    }

    // Each leaf gets base ± a fixed wobble; the last leaves make up the rest.
    std::vector<std::uint32_t> counts(leaves);
    const std::uint64_t base = files / leaves;
    std::uint64_t dealt = 0;
    for (std::uint64_t i = 0; i < leaves; ++i) {
        // The wobble runs from 0 to base. With 1,000,000 files in 40,000 leaves base is 25, so
        // even leaves get 25 to 50 files and odd ones 0 to 25.
        std::uint64_t wobble = base == 0 ? 0 : mix(i) % (base + 1);
        std::uint64_t c = (i % 2 == 0) ? base + wobble : base - std::min(base, wobble);
        counts[i] = static_cast<std::uint32_t>(c);
        dealt += c;
    }
    // Goes round from leaf 0, one file a leaf, until the sum is exact; empty leaves are passed
    // over when files are taken away. With 3 files and 5 leaves base is 0, and the counts become
    // 1, 1, 1, 0, 0.
    for (std::uint64_t i = 0; dealt != files; i = (i + 1) % leaves) {
        if (dealt < files) {
            ++counts[i];
            ++dealt;
        } else if (counts[i] > 0) {
            --counts[i];
            --dealt;
        }
    }

    // Each worker takes the next top folder until none is left. A top belongs to one worker and
    // counts is only read by now, so no lock is needed.
    std::atomic<std::uint64_t> next_top{0};
    auto worker = [&] {
        char name[64];
        for (;;) {
            const std::uint64_t t = next_top.fetch_add(1);
            if (t >= tops) return;
            const std::string top = root + "/" + "top" + std::to_string(t);
            // A folder that exists already is accepted, so the tree can be written again over an
            // earlier one. Files that this run doesn't name stay there.
            if (::mkdir(top.c_str(), 0755) != 0 && errno != EEXIST) die(top);
            // Steps by tops, so each leaf lands under exactly one top: with 200 tops, top3 holds
            // leaves 3, 203, 403 and so on.
            for (std::uint64_t leaf = t; leaf < leaves; leaf += tops) {
                std::snprintf(name, sizeof name, "/folder_%05llu", static_cast<unsigned long long>(leaf));
                const std::string dir = top + name;
                if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) die(dir);
                const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                if (dfd < 0) die(dir);
                for (std::uint32_t f = 0; f < counts[leaf]; ++f) {
                    // The keys of two leaves can't meet as long as a leaf holds no more than
                    // 1,000,003 files.
                    const std::uint64_t h = mix(leaf * 1'000'003ull + f);
                    const char* ext = kExtensions[h % (sizeof kExtensions / sizeof *kExtensions)];
                    std::snprintf(name, sizeof name, "file_%05u.%s", f, ext);
                    // Sizes from 0 bytes to about 1 GiB, most of them small.
                    const unsigned bits = static_cast<unsigned>((h >> 8) % 31);
                    // A file gets from 2^bits - 1 to 2^(bits+1) - 2 bytes: 0 for bits 0, 1,023 to
                    // 2,046 for bits 10, and at most 2,147,483,646 for bits 30.
                    const off_t size = static_cast<off_t>((1ull << bits) + ((h >> 16) & ((1ull << bits) - 1)) - 1);
                    const int fd = ::openat(dfd, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                    if (fd < 0) die(dir + "/" + name);
                    // Sets the length without writing data, which is what keeps the file sparse.
                    if (::ftruncate(fd, size) != 0) die(dir + "/" + name);
                    // The times are set last, because changing the length would set the
                    // modification time to now.
                    struct timespec times[2];
                    times[0].tv_sec = 1'500'000'000 + static_cast<time_t>((h >> 40) % 200'000'000);
                    times[0].tv_nsec = 0;
                    times[1] = times[0];
                    ::futimens(fd, times);
                    ::close(fd);
                }
                ::close(dfd);
            }
        }
    };
    std::vector<std::thread> pool;
    // hardware_concurrency may return 0 when the number isn't known; one worker then does it all.
    const unsigned n = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < n; ++i) pool.emplace_back(worker);
    for (auto& th : pool) th.join();
    std::printf("%llu files in %llu folders under %s\n", static_cast<unsigned long long>(files),
                static_cast<unsigned long long>(leaves + tops), root.c_str());
    return 0;
}
