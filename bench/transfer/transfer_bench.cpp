// Copy jobs to and from a server through the transfer engine, part files
// and all, for bench/transfer/run.sh:
//
//   bench_transfer up LOCAL_FILE SERVER_FOLDER
//   bench_transfer down SERVER_FILE LOCAL_FOLDER
//   bench_transfer up-many LOCAL_FOLDER SERVER_FOLDER LANES
//   bench_transfer down-many SERVER_FOLDER LOCAL_FOLDER LANES
//
// Server items are addresses ("sftp://user@host:port/path", "ftp://…",
// "ftps://…", "dav://…", "davs://…"). up and down copy the one item, a
// file or a whole folder, as one job on lane 1, as the window runs a copy
// of it. The -many modes copy every item of the folder into the other one
// as LANES jobs side by side, each on a connection lane of its own as the
// transfer queue runs them, the items shared out in runs of names. The
// server's key and a connection without encryption are accepted for the
// run; a password question is answered with $QUILL_BENCH_PASSWORD (never
// the command line), and FTPS servers' certificates are checked against
// $QUILL_BENCH_CA when it is set. Prints the items and bytes copied and
// the seconds the jobs took.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "fsys/dav/dav.hpp"
#include "fsys/ftp/ftp_fs.hpp"
#include "fsys/remote/mod/connections.hpp"
#include "fsys/remote/mod/operations.hpp"
#include "fsys/remote/mod/secrets.hpp"
#include "fsys/sftp/connect.hpp"
#include "fsys/transfer.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quill;

int give_up(const std::string& text) {
    std::fprintf(stderr, "bench_transfer: %s\n", text.c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return give_up("usage: up|down|up-many|down-many FROM TO [LANES]");
    const std::string mode = argv[1], from = argv[2], to = argv[3];
    const int lanes = argc > 4 ? std::max(1, std::min(8, std::stoi(argv[4]))) : 1;
    const char* password = std::getenv("QUILL_BENCH_PASSWORD");
    set_prompt_handler(std::make_shared<PromptHandler>([password](const RemoteQuestion& q) {
        if (std::holds_alternative<RemoteQuestion::Password>(q.value))
            return password ? RemoteAnswer{RemoteAnswer::Text{password, false}} : RemoteAnswer::cancel();
        return RemoteAnswer{RemoteAnswer::Yes{false}};
    }));
    install_sftp_connector();
    install_dav_connectors();
    install_ftp_connectors();
    if (const char* ca = std::getenv("QUILL_BENCH_CA")) trust_test_authority_for_ftp(ca);

    const auto started = std::chrono::steady_clock::now();
    std::vector<std::string> items;
    if (mode == "up" || mode == "down") {
        items.push_back(from);
    } else if (mode == "up-many") {
        for (const auto& e : fs::directory_iterator(from)) items.push_back(e.path().string());
    } else if (mode == "down-many") {
        auto listed = list_server_folder_now(from);
        if (!listed) return give_up(remote_error_text(listed.error()));
        items = std::move(*listed);
    } else {
        return give_up("unknown mode " + mode);
    }
    std::sort(items.begin(), items.end());

    // One job per lane, each given a run of the names, as the queue would
    // run jobs of those selections side by side.
    const std::size_t jobs = mode.ends_with("-many") ? static_cast<std::size_t>(lanes) : 1;
    std::vector<TransferOutcome> outcomes(jobs);
    std::vector<std::thread> threads;
    std::atomic<std::uint64_t> bytes{0};
    for (std::size_t j = 0; j < jobs; ++j) {
        const std::size_t first = items.size() * j / jobs, last = items.size() * (j + 1) / jobs;
        threads.emplace_back([&, j, first, last] {
            LaneScope lane(static_cast<std::uint8_t>(j + 1));
            std::vector<std::string> mine(items.begin() + static_cast<std::ptrdiff_t>(first),
                                          items.begin() + static_cast<std::ptrdiff_t>(last));
            TransferControl control;
            outcomes[j] = run_transfer(mine, to, true, [](const ClashFacts&) { return ClashChoice::Replace; }, control);
            bytes += control.bytes_done.load();
        });
    }
    for (auto& t : threads) t.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::size_t done = 0;
    for (const TransferOutcome& o : outcomes) {
        done += o.done.size();
        if (!o.errors.empty()) return give_up(o.errors.front());
    }
    if (done != items.size()) return give_up(std::to_string(items.size() - done) + " items didn't arrive");
    std::printf("copied %zu items, %llu bytes in %.3f s\n", done, static_cast<unsigned long long>(bytes.load()), seconds);
    std::fflush(stdout);
    std::_Exit(0);
}
