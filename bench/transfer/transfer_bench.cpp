// Copy jobs to and from a server as the window runs them, for
// bench/transfer/run.sh, bench/transfer/ftp.sh and bench/remote/dav_small.sh:
//
//   bench_transfer up LOCAL_ITEM SERVER_FOLDER
//   bench_transfer down SERVER_ITEM LOCAL_FOLDER
//   bench_transfer up-many LOCAL_FOLDER SERVER_FOLDER LANES
//   bench_transfer down-many SERVER_FOLDER LOCAL_FOLDER LANES
//
// Server items are addresses ("sftp://user@host:port/path", "ftp://…",
// "ftps://…", "dav://…", "davs://…"). Each copy goes the way a paste, a
// drop or F5 in the window sends it: the request is read as the window
// reads it (copy_move_request) and added to the transfer queue, which
// starts its jobs on their connection lanes and runs their workers
// (clash questions, part files, the listing cache, undo stamps) while the
// bench calls the queue's upkeep once a frame, as the window does. up and
// down copy the one item, a file or a whole folder, as one job. The -many
// modes copy every item of the folder (all selected) as LANES jobs, the
// items shared out in runs of names, with "At once" set to LANES.
//
// The questions are answered as a user would: a password with
// $QUILL_BENCH_PASSWORD (never the command line), an unencrypted
// connection with Connect Anyway. A server key that isn't in the known
// hosts files is refused, as are certificates the system doesn't trust;
// FTPS servers' certificates are checked against $QUILL_BENCH_CA when it is
// set (the tests' own authority). A name clash question stops the bench.
// Prints the items and bytes copied and the seconds the jobs took.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "app/commands/transfers.hpp"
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
        if (std::holds_alternative<RemoteQuestion::Unencrypted>(q.value)) return RemoteAnswer{RemoteAnswer::Yes{false}};
        if (std::holds_alternative<RemoteQuestion::NewServerKey>(q.value))
            std::fprintf(stderr, "bench_transfer: %s's key isn't in the known hosts files\n",
                         std::get<RemoteQuestion::NewServerKey>(q.value).server.c_str());
        return RemoteAnswer::cancel();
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

    // The window's copy: one job for the selection, or one for each run
    // of names with as many at once.
    const std::size_t jobs = mode.ends_with("-many") ? static_cast<std::size_t>(lanes) : 1;
    TransferQueue queue;
    queue.prefs = TransferPrefs{.at_once = static_cast<std::uint8_t>(jobs)};
    for (std::size_t j = 0; j < jobs; ++j) {
        const std::size_t first = items.size() * j / jobs, last = items.size() * (j + 1) / jobs;
        if (first == last) continue;
        const CopyMoveRequest request = copy_move_request(
            std::vector<std::string>(items.begin() + static_cast<std::ptrdiff_t>(first),
                                     items.begin() + static_cast<std::ptrdiff_t>(last)),
            to, true);
        queue.add(request.item_texts(), request.target.text(), request.copy, false);
    }
    Ops ops;
    Marks marks;
    queue.start_waiting(std::chrono::steady_clock::now());
    for (;;) {
        TransferUpkeep up{ops, marks, [] {}, nullptr, std::chrono::steady_clock::now()};
        queue.update(up);
        if (ops.clash_question) return give_up("a name clash question came up");
        if (std::none_of(queue.jobs.begin(), queue.jobs.end(), [](const TransferJob& j) { return j.active(); })) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(16));  // a frame
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::uint64_t bytes = 0;
    for (const TransferJob& j : queue.jobs) {
        if (j.status != JobState::Done || !j.errors.empty()) return give_up(j.status_text);
        bytes += j.control->bytes_done.load();
    }
    const std::size_t done = items.size();  // every job ended without an error or a question
    std::printf("copied %zu items, %llu bytes in %.3f s\n", done, static_cast<unsigned long long>(bytes), seconds);
    std::fflush(stdout);
    std::_Exit(0);
}
