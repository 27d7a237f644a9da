// The player's frame loading, for bench/player/run.sh:
//   bench_player make FOLDER COUNT   200 frames of 2048 × 1080: FOLDER/dpx/%04d.dpx
//                                    (10-bit RGB, filled) and FOLDER/exr/%04d.exr (half RGBA)
//   bench_player open FOLDER EXT     reads every *.EXT into one frame cache until
//                                    all are in memory; prints seconds, peak RSS (KiB),
//                                    frames, failed frames and the bytes the cache
//                                    says its frames hold
//   bench_player play FOLDER EXT N   plays through every *.EXT with a cache of N
//                                    frames: the playhead steps on as soon as its
//                                    frame is in, so every frame is read once into
//                                    buffers the cache lets go; prints the same
#include <ImfRgbaFile.h>
#include <fmt/format.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "media/sequence/frame_cache.hpp"
#include "../../tests/media/sequence/dpx_writer.hpp"

namespace {

constexpr int kW = 2048, kH = 1080;

int make(const std::string& folder, int count) {
    std::filesystem::create_directories(folder + "/dpx");
    std::filesystem::create_directories(folder + "/exr");
    quill::testing::DpxSpec spec{.width = kW, .height = kH, .descriptor = 50, .transfer = 1, .bits = 10,
                                 .packing = 1};
    std::vector<std::uint32_t> samples(std::size_t(kW) * kH * 3);
    std::vector<Imf::Rgba> px(std::size_t(kW) * kH);
    for (int f = 1; f <= count; ++f) {
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                std::uint32_t* s = &samples[(std::size_t(y) * kW + x) * 3];
                s[0] = (x + f * 7) % 1024;
                s[1] = (y * 3 + f) % 1024;
                s[2] = (x ^ y) % 1024;
                px[std::size_t(y) * kW + x] = Imf::Rgba(s[0] / 1023.0f, s[1] / 1023.0f, s[2] / 1023.0f, 1.0f);
            }
        quill::testing::write_bytes(fmt::format("{}/dpx/{:04}.dpx", folder, f), quill::testing::make_dpx(spec, samples));
        Imf::RgbaOutputFile out(fmt::format("{}/exr/{:04}.exr", folder, f).c_str(), kW, kH, Imf::WRITE_RGBA);
        out.setFrameBuffer(px.data(), 1, kW);
        out.writePixels(kH);
    }
    return 0;
}

std::vector<std::string> files_of(const std::string& folder, const std::string& ext) {
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().extension() == "." + ext) files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

int report(std::chrono::steady_clock::time_point start, const quill::FrameCacheHandle& cache, std::size_t slots);

int open(const std::string& folder, const std::string& ext) {
    const auto files = files_of(folder, ext);
    std::vector<std::optional<std::string>> slots(files.begin(), files.end());
    const auto start = std::chrono::steady_clock::now();
    auto cache = quill::start_frame_cache(slots, UINT64_MAX / 4, 1);
    std::vector<std::uint8_t> flags;
    for (;;) {
        cache->slot_flags(flags);
        if (std::all_of(flags.begin(), flags.end(), [](std::uint8_t f) { return f != 0; })) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return report(start, cache, slots.size());
}

int play(const std::string& folder, const std::string& ext, int keep) {
    const auto files = files_of(folder, ext);
    std::vector<std::optional<std::string>> slots(files.begin(), files.end());
    // The budget in frames, from the first frame's size.
    const auto first = quill::load_frame(files.at(0), 1);
    if (!first) return 1;
    const auto start = std::chrono::steady_clock::now();
    auto cache = quill::start_frame_cache(slots, first->byte_size() * std::uint64_t(keep), 1);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        cache->set_playhead(i, 1);
        while (cache->status(i).state != quill::FrameState::Ready && cache->status(i).state != quill::FrameState::Failed)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return report(start, cache, slots.size());
}

int report(std::chrono::steady_clock::time_point start, const quill::FrameCacheHandle& cache, std::size_t count) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::size_t failed = 0;
    for (std::size_t i = 0; i < count; ++i) failed += cache->status(i).state == quill::FrameState::Failed;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%.3f %ld %zu %zu %llu\n", seconds, usage.ru_maxrss, count, failed,
                static_cast<unsigned long long>(cache->usage().first));
    std::fflush(stdout);
    std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "make") return make(argv[2], std::atoi(argv[3]));
    if (argc == 4 && std::string(argv[1]) == "open") return open(argv[2], argv[3]);
    if (argc == 5 && std::string(argv[1]) == "play") return play(argv[2], argv[3], std::atoi(argv[4]));
    std::fprintf(stderr, "usage: bench_player make FOLDER COUNT | open FOLDER EXT | play FOLDER EXT N\n");
    return 2;
}
