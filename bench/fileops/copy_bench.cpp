// The copy job and the tree upkeep, timed:
//   bench_fileops make DIR [BIG_MB]         10,000 files of 1 B to 64 KiB in 100 folders,
//                                           and one file of BIG_MB (2048) random bytes
//   bench_fileops copy SOURCE TARGET MODE   copies SOURCE into the folder TARGET with the
//                                           transfer engine; MODE "read" reads the control
//                                           block every 16 ms as the progress panel does,
//                                           "unread" leaves it alone; prints "copy S s"
//   bench_fileops tree_change               one delete applied to a tree of 1,000,000
//                                           files, the tree shared with a reader and not;
//                                           prints "tree_change shared|alone S ms"
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/analysis/lifecycle.hpp"
#include "app/analysis/tree_change.hpp"
#include "app/app.hpp"
#include "fsys/transfer.hpp"
#include "scan/synthetic.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

int make(const fs::path& dir, std::uint64_t big_mb) {
    std::mt19937_64 rng(42);
    std::vector<char> data(64 << 10);
    for (auto& c : data) c = static_cast<char>(rng());
    for (int d = 0; d < 100; ++d) {
        const fs::path folder = dir / "small" / ("folder-" + std::to_string(d));
        fs::create_directories(folder);
        for (int f = 0; f < 100; ++f) {
            const std::size_t size = 1 + rng() % (64 << 10);
            std::ofstream(folder / ("file-" + std::to_string(f) + ".bin"), std::ios::binary).write(data.data(), size);
        }
    }
    std::ofstream big(dir / "big.bin", std::ios::binary);
    std::vector<char> chunk(4 << 20);
    for (std::uint64_t mb = 0; mb < big_mb; mb += 4) {
        for (std::size_t i = 0; i < chunk.size(); i += 8) *reinterpret_cast<std::uint64_t*>(&chunk[i]) = rng();
        big.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
    return big ? 0 : 1;
}

int copy(const std::string& source, const std::string& target, bool read) {
    quill::TransferControl control;
    std::atomic<bool> done{false};
    std::atomic<std::uint64_t> seen{0};
    std::thread panel;
    if (read)
        panel = std::thread([&] {
            while (!done.load()) {
                seen += control.bytes_done.load() + control.total_bytes.load() + control.items_done.load();
                (void)control.status();
                std::this_thread::sleep_for(std::chrono::milliseconds(16));
            }
        });
    fs::create_directories(target);
    const auto start = Clock::now();
    auto outcome = quill::run_transfer({source}, target, true, [](const quill::ClashFacts&) { return quill::ClashChoice::Stop; },
                                       control);
    const double secs = seconds_since(start);
    done = true;
    if (panel.joinable()) panel.join();
    if (!outcome.errors.empty()) {
        std::fprintf(stderr, "%s\n", outcome.errors[0].c_str());
        return 1;
    }
    std::printf("copy %.3f s\n", secs);
    return 0;
}

int tree_change() {
    auto app = quill::App::create(quill::AppStart{});
    for (bool shared : {false, true}) {
        auto tree = std::make_shared<const quill::ScanNode>(quill::synthetic_tree(1'000'000));
        quill::install_analysis(*app, quill::Analysis{.root_path = "/bench", .tree = tree});
        tree.reset();
        std::shared_ptr<const quill::ScanNode> reader = shared ? app->analysis.current.tree : nullptr;
        // The deepest first file along the first children.
        std::string path = "/bench";
        const quill::ScanNode* n = app->analysis.current.tree.get();
        while (!n->children.empty()) {
            n = &n->children.front();
            path += "/" + n->name;
        }
        std::vector<quill::TreeUpdate> updates;
        updates.push_back(quill::TreeUpdate{path, std::nullopt});
        const auto start = Clock::now();
        quill::apply_tree_change(*app, std::move(updates));
        std::printf("tree_change %s %.3f ms\n", shared ? "shared" : "alone", seconds_since(start) * 1000);
    }
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "make" && argc >= 3) return make(argv[2], argc > 3 ? std::stoull(argv[3]) : 2048);
    if (mode == "copy" && argc >= 5) return copy(argv[2], argv[3], std::string(argv[4]) == "read");
    if (mode == "tree_change") return tree_change();
    std::fprintf(stderr, "usage: bench_fileops make DIR [BIG_MB] | copy SOURCE TARGET read|unread | tree_change\n");
    return 2;
}
