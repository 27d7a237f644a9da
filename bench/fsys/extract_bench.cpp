// Copies a whole archive out to a folder through the engine's archive
// reader, as the Files workspace's extract does: bench/fsys/extract.sh
// times it beside bsdtar and unzip.
//
//   bench_extract ARCHIVE DESTINATION
#include <cstdio>

#include "fsys/archive.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_extract ARCHIVE DESTINATION\n");
        return 2;
    }
    quill::TransferControl control;
    auto done = quill::copy_out_of_archive(argv[1], argv[2], control);
    if (!done) {
        std::fprintf(stderr, "%s\n", done.error().message.c_str());
        return 1;
    }
    return 0;
}
