// The scan as the console report runs it, without the printing: walks a
// folder, builds the finished tree and its extension totals, and prints a
// one-line summary. Stands in for the full program in the scan benchmark.
//
//   bench_scan_report FOLDER [THREADS]
//   bench_scan_report --node-bytes     the bytes of one node of the tree
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "scan/scan.hpp"

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "--node-bytes") {
        std::printf("%zu\n", sizeof(quill::ScanNode));
        return 0;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [THREADS]\n", argv[0]);
        return 2;
    }
    quill::ScanOptions options;
    options.one_file_system = true;
    if (argc > 2) options.threads = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
    auto progress = std::make_shared<quill::ScanProgress>();
    auto root = std::make_shared<quill::LiveNode>(quill::path_display_name(argv[1]));
    // Held to the end, as the report holds its tree while printing.
    std::vector<quill::ExtStat> stats;
    auto tree = std::make_shared<quill::ScanNode>(quill::scan_folder(argv[1], options, *progress, root, &stats));
    std::printf("%llu files, %llu folders, %llu bytes, %zu extensions, %llu unreadable\n",
                static_cast<unsigned long long>(tree->files),
                static_cast<unsigned long long>(progress->folders.load()),
                static_cast<unsigned long long>(tree->size), stats.size(),
                static_cast<unsigned long long>(progress->unreadable.load()));
    std::fflush(stdout);
    // Like the program, end without tearing the tree down.
    std::_Exit(0);
}
