// Hashes one file with the SHA-256 window's job and prints the digest and
// the wall time in seconds, for bench/commands/run.sh to set beside
// sha256sum:
//   bench_sha256 FILE
#include <chrono>
#include <cstdio>
#include <memory>

#include "app/commands/fileop_jobs.hpp"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_sha256 FILE\n");
        return 2;
    }
    auto counter = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto [tx, rx] = quill::make_channel<std::string>();
    const auto start = std::chrono::steady_clock::now();
    quill::sha256_job(argv[1], counter, stop, std::move(tx));
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    auto digest = rx.try_recv();
    if (!digest) return 1;
    std::printf("%s %.3f\n", digest->c_str(), took);
    return 0;
}
