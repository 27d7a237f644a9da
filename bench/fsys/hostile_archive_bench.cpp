// Hostile archives through the engine's archive reader, for
// bench/fsys/hostile_archives.sh:
//
//   bench_hostile_archive list ARCHIVE
//       reads the index and lists the archive's top folder (the script
//       takes the peak memory of this run);
//   bench_hostile_archive stop list|extract ARCHIVE AFTER_MS LIMIT_S [DESTINATION]
//       lists the top folder (as a tab does) or extracts the whole archive
//       to DESTINATION, sets the stop flag AFTER_MS in, and prints how long
//       the pass took to end after it ("stop latency"), or "over LIMIT_S s"
//       when it was still running then.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "fsys/archive.hpp"

namespace {

using Clock = std::chrono::steady_clock;

int list(const std::string& archive) {
    auto rows = quill::list_archive_folder(archive, "");
    if (!rows) {
        std::printf("failed: %s\n", rows.error().message.c_str());
        return 0;
    }
    std::printf("%zu items at the top\n", rows->size());
    return 0;
}

int stop(const std::string& how, const std::string& archive, int after_ms, int limit_s, const std::string& destination) {
    quill::TransferControl control;
    std::atomic<bool> ended{false};
    std::string outcome;
    std::thread pass([&] {
        if (how == "list") {
            auto rows = quill::list_archive_folder(archive, "", &control.stopped);
            outcome = rows ? "listed" : rows.error().message;
        } else {
            auto done = quill::copy_out_of_archive(archive, destination, control);
            outcome = done ? "extracted" : done.error().message;
        }
        ended = true;
    });
    const auto started = Clock::now();
    while (!ended && Clock::now() - started < std::chrono::milliseconds(after_ms))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (ended) {
        pass.join();
        std::printf("ended by itself after %.3f s before any stop: %s\n",
                    std::chrono::duration<double>(Clock::now() - started).count(), outcome.c_str());
        return 0;
    }
    control.stopped = true;
    const auto asked = Clock::now();
    while (!ended && Clock::now() - asked < std::chrono::seconds(limit_s))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!ended) {
        std::printf("stop latency: over %d s (still decompressing)\n", limit_s);
        std::fflush(stdout);
        std::_Exit(0);
    }
    pass.join();
    std::printf("stop latency: %.3f s (%s)\n", std::chrono::duration<double>(Clock::now() - asked).count(),
                outcome.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "list") return list(argv[2]);
    if (argc >= 6 && std::string(argv[1]) == "stop")
        return stop(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]), argc > 6 ? argv[6] : "");
    std::fprintf(stderr,
                 "usage: bench_hostile_archive list ARCHIVE\n"
                 "       bench_hostile_archive stop list|extract ARCHIVE AFTER_MS LIMIT_S [DESTINATION]\n");
    return 2;
}
