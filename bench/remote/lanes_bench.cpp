// Eight files fetched from a server as eight jobs of the transfer queue,
// with a given number at once, each running job on a connection of its own:
//
//   bench_transfer_lanes SERVER_FOLDER_ADDRESS LOCAL_FOLDER AT_ONCE [FILES]
//
// Prints the seconds from the first start to the last report.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/commands/transfers.hpp"
#include "base/path.hpp"
#include "fsys/remote/mod/address.hpp"
#include "fsys/sftp/connect.hpp"

int main(int argc, char** argv) {
    using namespace quill;
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_transfer_lanes SERVER_FOLDER_ADDRESS LOCAL_FOLDER AT_ONCE [FILES]\n");
        return 2;
    }
    const std::optional<std::string> folder = parse_server_url(argv[1]);
    if (!folder) {
        std::fprintf(stderr, "%s isn't a server address\n", argv[1]);
        return 2;
    }
    const std::string local = argv[2];
    const int at_once = std::atoi(argv[3]);
    const int files = argc > 4 ? std::atoi(argv[4]) : 8;
    install_sftp_connector();

    TransferQueue queue;
    queue.prefs = TransferPrefs{.at_once = static_cast<std::uint8_t>(at_once)};
    for (int i = 0; i < files; ++i) queue.add({join(*folder, "f" + std::to_string(i))}, local, true, false);
    Ops ops;
    Marks marks;
    const auto start = std::chrono::steady_clock::now();
    queue.start_waiting(start);
    for (;;) {
        TransferUpkeep up{ops, marks, [] {}, nullptr, std::chrono::steady_clock::now()};
        queue.update(up);
        bool active = false;
        for (const TransferJob& j : queue.jobs) active = active || j.active();
        if (!active) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(16));  // a frame
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int failed = 0;
    for (const TransferJob& j : queue.jobs)
        if (j.status != JobState::Done) {
            ++failed;
            std::fprintf(stderr, "%s\n", j.status_text.c_str());
        }
    std::printf("%.2f\n", seconds);
    return failed == 0 ? 0 : 1;
}
