// What the system allows: lists and stats every entry of a tree on all cores
// with the same calls the scan makes, keeping nothing but three counters.
// With --keep BYTES it also keeps BYTES for every entry it met, one block a
// folder written once and held to the end, as a scan holds its tree: what
// holding a tree of that size costs by itself, with no bookkeeping.
//
//   bench_scan_lower_bound [--keep BYTES] FOLDER
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
// Held to the end and never taken apart, as the scan leaves its tree.
auto* const g_kept = new tbb::combinable<std::vector<std::vector<std::uint64_t>>>();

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
        std::vector<std::uint64_t> block(sizes.size() * words);
        for (std::size_t i = 0; i < sizes.size(); ++i) block[i * words] = sizes[i];
        g_kept->local().push_back(std::move(block));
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
