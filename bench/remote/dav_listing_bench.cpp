// Lists one WebDAV folder for bench/remote/dav_listing.sh and reports what
// the listing cost in resident memory:
//
//   bench_dav_listing HOST PORT FOLDER
//
// prints "ENTRIES SECONDS BEFORE_KB PEAK_KB": the folder's entries, the
// listing's wall time, the resident memory just before it (the connection
// made, one small listing done) and the process's peak during it.
#include <chrono>
#include <cstdio>
#include <string>

#include "fsys/dav/dav.hpp"
#include "support/resident_memory.hpp"

int main(int argc, char** argv) {
    using namespace quill;
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s HOST PORT FOLDER\n", argv[0]);
        return 2;
    }
    DavFs dav(ServerPath{"", argv[1], static_cast<std::uint16_t>(std::stoi(argv[2])), RemoteKind::Dav, "/"});
    if (const auto root = dav.list("/"); !root) {  // the handle and its connection made
        std::fprintf(stderr, "/: %s\n", root.error().text.c_str());
        return 1;
    }
    if (!testing::restart_peak()) {
        std::fprintf(stderr, "/proc/self/clear_refs can't be written: the peak would include earlier work\n");
        return 1;
    }
    const std::uint64_t before = testing::status_kb("VmRSS");
    const auto start = std::chrono::steady_clock::now();
    const auto listed = dav.list(argv[3]);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!listed) {
        std::fprintf(stderr, "%s: %s\n", argv[3], listed.error().text.c_str());
        return 1;
    }
    std::printf("%zu %.3f %llu %llu\n", listed->size(), seconds, static_cast<unsigned long long>(before),
                static_cast<unsigned long long>(testing::status_kb("VmHWM")));
    return 0;
}
