// Makes the thumbnails of every picture named on the command line with the
// lists' thumbnail pool (four workers, or THUMB_WORKERS), as the Icons view
// would ask for them, and prints the wall time in seconds and the peak
// resident memory:
//   [THUMB_WORKERS=N] bench_preview_thumbs FILE...
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "media/thumbs.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> files(argv + 1, argv + argc);
    if (files.empty()) {
        std::fprintf(stderr, "usage: bench_preview_thumbs FILE...\n");
        return 2;
    }
    quill::Thumbs thumbs;
    const char* workers = std::getenv("THUMB_WORKERS");
    thumbs.workers = workers ? std::max(1, std::atoi(workers)) : 4;
    const auto start = std::chrono::steady_clock::now();
    std::size_t settled = 0, ready = 0;
    while (settled < files.size()) {
        settled = ready = 0;
        for (const std::string& f : files) {
            struct stat st {};
            ::stat(f.c_str(), &st);
            thumbs.get(f, static_cast<std::uint64_t>(st.st_size), static_cast<std::uint64_t>(st.st_size));
            auto it = thumbs.entries.find(f);
            if (it != thumbs.entries.end() && it->second.state != quill::Thumbs::State::Waiting) {
                ++settled;
                ready += it->second.state == quill::Thumbs::State::Ready;
            }
        }
        thumbs.dispatch();
        while (thumbs.collect_ready(nullptr) && settled < files.size()) {
            // At most twelve a frame; frames come quickly while pictures wait.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            break;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("%.3f %zu %ld\n", seconds, ready, ru.ru_maxrss);
    return ready == files.size() ? 0 : 1;
}
