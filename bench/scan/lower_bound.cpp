// What the system allows: lists and stats every entry of a tree on all cores
// with the same calls the scan makes, keeping nothing but three counters.
// With --keep BYTES it also keeps BYTES for every entry it met, one block a
// folder written once and held to the end, as a scan holds its tree: what
// holding a tree of that size costs by itself, with no bookkeeping. The
// blocks are cut from 8 MB mappings of each thread's own, the steps by which
// the scan's heaps grow, so that no allocator's work (a heap grown page by
// page, each step a change to the mapping) is counted as the bytes' cost.
//
//   bench_scan_lower_bound [--keep BYTES] FOLDER
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <tbb/combinable.h>
#include <tbb/task_group.h>

namespace {

struct Counts {
    std::uint64_t files = 0;
    std::uint64_t folders = 0;
    std::uint64_t bytes = 0;
};

tbb::combinable<Counts> g_counts;
std::size_t g_keep = 0;

// Room for kept blocks on this thread, mapped 8 MB at a time and held to the
// end, as the scan leaves its tree.
std::uint64_t* kept_block(std::size_t words) {
    constexpr std::size_t kStep = std::size_t{8} << 20;
    thread_local char* next = nullptr;
    thread_local std::size_t left = 0;
    const std::size_t bytes = words * sizeof(std::uint64_t);
    if (bytes > left) {
        const std::size_t size = std::max(kStep, bytes);
        void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) std::abort();
        next = static_cast<char*>(p);
        left = size;
    }
    auto* block = reinterpret_cast<std::uint64_t*>(next);
    next += bytes;
    left -= bytes;
    return block;
}

void visit(int parent, std::string name) {
    const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    Counts& c = g_counts.local();
    ++c.folders;
    std::vector<std::string> subfolders;
    std::vector<std::uint64_t> sizes;
    alignas(8) char buf[32 * 1024];
    for (;;) {
        const ssize_t n = ::getdents64(fd, buf, sizeof buf);
        if (n <= 0) break;
        for (ssize_t off = 0; off < n;) {
            auto* d = reinterpret_cast<struct dirent64*>(buf + off);
            off += d->d_reclen;
            const char* nm = d->d_name;
            if (nm[0] == '.' && (nm[1] == 0 || (nm[1] == '.' && nm[2] == 0))) continue;
            struct statx st;
            if (::statx(fd, nm, AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC, STATX_TYPE | STATX_SIZE | STATX_MTIME,
                        &st) != 0) {
                continue;
            }
            if (g_keep != 0 && (S_ISREG(st.stx_mode) || S_ISDIR(st.stx_mode))) sizes.push_back(st.stx_size);
            if (S_ISREG(st.stx_mode)) {
                ++c.files;
                c.bytes += st.stx_size;
            } else if (S_ISDIR(st.stx_mode)) {
                subfolders.emplace_back(nm);
            }
        }
    }
    if (!sizes.empty()) {
        // Whole words, so that each entry's first word takes its size.
        const std::size_t words = (g_keep + 7) / 8;
        std::uint64_t* block = kept_block(sizes.size() * words);
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            std::uint64_t* entry = block + i * words;
            entry[0] = sizes[i];
            std::fill(entry + 1, entry + words, std::uint64_t{0});
        }
    }
    tbb::task_group group;
    for (std::string& sub : subfolders) group.run([fd, s = std::move(sub)] { visit(fd, s); });
    group.wait();
    ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--keep") == 0) {
        g_keep = std::strtoull(argv[2], nullptr, 10);
        argv += 2;
        argc -= 2;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s [--keep BYTES] FOLDER\n", argv[0]);
        return 2;
    }
    visit(AT_FDCWD, argv[1]);
    Counts total;
    g_counts.combine_each([&](const Counts& c) {
        total.files += c.files;
        total.folders += c.folders;
        total.bytes += c.bytes;
    });
    std::printf("%llu files, %llu folders, %llu bytes\n", static_cast<unsigned long long>(total.files),
                static_cast<unsigned long long>(total.folders), static_cast<unsigned long long>(total.bytes));
    return 0;
}
