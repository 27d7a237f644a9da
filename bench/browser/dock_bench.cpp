// The analysis dock's two walks on real folders: the summary of a scanned
// tree's root (folder_facts, as the dock's worker runs it) and the change
// check of one large folder's listing against its node (listing_differs).
// Prints the best time of each over RUNS rounds, in seconds.
//
//   bench_dock TREE LARGE_FOLDER [RUNS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/browser/dock.hpp"
#include "platform/listing.hpp"
#include "scan/filter.hpp"
#include "scan/scan.hpp"

namespace {

std::shared_ptr<quill::ScanNode> scan(const char* path) {
    quill::ScanOptions options;
    options.one_file_system = true;
    auto progress = std::make_shared<quill::ScanProgress>();
    auto root = std::make_shared<quill::LiveNode>(quill::path_display_name(path));
    return std::make_shared<quill::ScanNode>(quill::scan_folder(path, options, *progress, root));
}

template <class F>
double best_of(int runs, F f) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (s < best) best = s;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s TREE LARGE_FOLDER [RUNS]\n", argv[0]);
        return 2;
    }
    const int runs = argc > 3 ? std::atoi(argv[3]) : 3;
    auto tree = scan(argv[1]);
    std::uint64_t sink = 0;
    const double facts = best_of(runs, [&] { sink += quill::folder_facts(*tree).files; });
    auto large = scan(argv[2]);
    // The listing as the Files list holds it, read once.
    auto listed = quill::platform::list_folder(argv[2]);
    if (!listed) {
        std::fprintf(stderr, "%s\n", listed.error().message.c_str());
        return 1;
    }
    quill::EntryList entries;
    entries.reserve(listed->entries.size());
    for (const auto& e : listed->entries)
        entries.push_back(quill::FolderEntry{e.name, e.size, e.mtime, e.kind == quill::platform::EntryKind::Folder,
                                             e.kind == quill::platform::EntryKind::Other, false});
    bool changed = false;
    const double differs = best_of(runs, [&] { changed = quill::listing_differs(entries, *large, 0) || changed; });
    std::printf("folder_facts %.4f s (%llu files)\nlisting_differs %.4f s (%zu entries, %s)\n", facts,
                static_cast<unsigned long long>(sink / static_cast<std::uint64_t>(runs)), differs, entries.size(),
                changed ? "changed" : "unchanged");
    std::fflush(stdout);
    std::_Exit(0);
}
