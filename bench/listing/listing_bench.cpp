// The folder reader and the subfolder search as whole commands, for
// bench/listing/run.sh to time beside ls and find:
//
//   bench_listing make FOLDER COUNT     COUNT empty files in FOLDER
//   bench_listing read FOLDER           start_reading to Done
//   bench_listing sorted FOLDER         start_reading to Done, then arranged
//   bench_listing bound FOLDER          one thread: getdents64 + statx per entry
//   bench_listing search TREE PATTERN   a subfolder search to Done
//
// Each prints the number of entries and the seconds it measured itself.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "app/files/arrangement.hpp"
#include "fsys/folder_reader.hpp"
#include "app/files/search.hpp"

using namespace quill;
using Clock = std::chrono::steady_clock;

namespace {

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Polls like the interface, but without waiting between polls.
void poll_to_end(FolderReader& reader) {
    while (!reader.done) {
        if (!reader.poll()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

// Names of letters only, in no numbered run, so that every file is a row of
// its own here as it is a line of `ls -l`: "report_aaaa.dat", "report_baaa.dat", …
std::string letters_name(long i) {
    std::string name = "report_";
    for (int k = 0; k < 4; ++k, i /= 26) name += static_cast<char>('a' + i % 26);
    for (; i > 0; i /= 26) name += static_cast<char>('a' + i % 26);
    return name + ".dat";
}

int make(const char* folder, long count) {
    ::mkdir(folder, 0755);
    for (long i = 0; i < count; ++i) {
        const std::string p = std::string(folder) + "/" + letters_name(i);
        const int fd = ::open(p.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd < 0) return 1;
        ::close(fd);
    }
    return 0;
}

int bound(const char* folder) {
    const auto start = Clock::now();
    const int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 1;
    alignas(8) char buf[32 * 1024];
    std::size_t n = 0;
    for (;;) {
        const long got = ::syscall(SYS_getdents64, fd, buf, sizeof buf);
        if (got <= 0) break;
        for (long off = 0; off < got;) {
            auto* d = reinterpret_cast<struct dirent64*>(buf + off);
            off += d->d_reclen;
            if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
            struct statx st;
            if (::statx(fd, d->d_name, AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC | AT_NO_AUTOMOUNT,
                        STATX_TYPE | STATX_SIZE | STATX_MTIME, &st) == 0)
                ++n;
        }
    }
    ::close(fd);
    std::printf("%zu entries, %.4f s\n", n, since(start));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s make|read|sorted|bound|search FOLDER [COUNT|PATTERN]\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    if (mode == "make") return make(argv[2], argc > 3 ? std::atol(argv[3]) : 100000);
    if (mode == "bound") return bound(argv[2]);
    const auto start = Clock::now();
    if (mode == "read" || mode == "sorted") {
        FolderReader reader = start_reading(argv[2]);
        poll_to_end(reader);
        const double done = since(start);
        if (mode == "sorted") {
            const bool sequences = std::getenv("QUILL_NO_SEQUENCES") == nullptr;
            Arrangement a =
                group_entries(reader.entries(), nullptr, FSort::Name, false, false, "", FGroup::None, sequences);
            std::printf("%zu entries, Done %.4f s, sorted %.4f s (%zu rows)\n", reader.entries().size(), done,
                        since(start), a.order.size());
        } else {
            std::printf("%zu entries, Done %.4f s\n", reader.entries().size(), done);
        }
        return reader.error && !reader.note ? 1 : 0;
    }
    if (mode == "search" && argc > 3) {
        FolderReader reader = start_searching(argv[2], argv[3], true, true);
        poll_to_end(reader);
        std::printf("%zu matches, Done %.4f s\n", reader.entries().size(), since(start));
        return 0;
    }
    std::fprintf(stderr, "%s: unknown mode %s\n", argv[0], mode.c_str());
    return 2;
}
