// The duplicate search as the Duplicates tab runs it: scans a folder, takes
// every file of at least one byte as a candidate and prints the groups, one
// path a line, a blank line after each group.
//
//   bench_dupes_find FOLDER
#include <cstdio>
#include <memory>

#include "scan/dupes.hpp"
#include "scan/scan.hpp"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    quill::ScanOptions options;
    options.one_file_system = true;
    auto progress = std::make_shared<quill::ScanProgress>();
    auto live = std::make_shared<quill::LiveNode>(quill::path_display_name(argv[1]));
    auto tree = std::make_shared<quill::ScanNode>(quill::scan_folder(argv[1], options, *progress, live));

    quill::DupeProgress dupes;
    const auto groups = quill::find_duplicates(quill::duplicate_candidates(*tree, argv[1], 1), dupes);
    for (const quill::DupeGroup& group : groups) {
        for (const quill::DupeFile& file : group.files) std::printf("%s\n", file.path.c_str());
        std::printf("\n");
    }
    std::fprintf(stderr, "%zu groups, %llu of %llu planned bytes read\n", groups.size(),
                 static_cast<unsigned long long>(dupes.done.load()),
                 static_cast<unsigned long long>(dupes.total.load()));
    std::fflush(stdout);
    std::_Exit(0);
}
