// What the system allows: lists and stats every entry of a tree on all cores
// with the same calls the scan makes, keeping nothing but three counters.
//
//   bench_scan_lower_bound FOLDER
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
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

void visit(int parent, std::string name) {
    const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    Counts& c = g_counts.local();
    ++c.folders;
    std::vector<std::string> subfolders;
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
            if (S_ISREG(st.stx_mode)) {
                ++c.files;
                c.bytes += st.stx_size;
            } else if (S_ISDIR(st.stx_mode)) {
                subfolders.emplace_back(nm);
            }
        }
    }
    tbb::task_group group;
    for (std::string& sub : subfolders) group.run([fd, s = std::move(sub)] { visit(fd, s); });
    group.wait();
    ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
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
