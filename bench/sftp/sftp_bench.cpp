// Moves files over one SFTP connection, for bench/sftp/run.sh:
//
//   bench_sftp HOST PORT USER KEY down REMOTE LOCAL
//   bench_sftp HOST PORT USER KEY up LOCAL REMOTE
//   bench_sftp HOST PORT USER KEY down-many REMOTE_DIR LOCAL_DIR CALLERS
//   bench_sftp HOST PORT USER KEY up-many LOCAL_DIR REMOTE_DIR CALLERS
//
// The server's key is accepted for the run. Prints "moved N bytes in S s".
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fsys/remote/mod/secrets.hpp"
#include "fsys/sftp/connect.hpp"
#include "fsys/sftp/file_streams.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quill;

using testing::FileSink;
using testing::FileSource;

// Returns the exit status, so that main can report and leave in one statement.
int give_up(const std::string& text) {
    std::fprintf(stderr, "bench_sftp: %s\n", text.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 8) return give_up("usage: HOST PORT USER KEY MODE FROM TO [CALLERS]");
    // Must be in place before sftp_connect below. It gives the same yes to whatever is asked,
    // without looking at the question.
    set_prompt_handler(std::make_shared<PromptHandler>([](const RemoteQuestion&) {
        return RemoteAnswer{RemoteAnswer::Yes{false}};
    }));
    const ServerPath server{.user = argv[3], .host = argv[1], .port = static_cast<std::uint16_t>(std::stoi(argv[2])),
                            .kind = RemoteKind::Sftp, .path = "/"};
    const std::string key = argv[4], mode = argv[5], from = argv[6], to = argv[7];
    const int callers = argc > 8 ? std::stoi(argv[8]) : 1;
    auto made = sftp_connect(server, key);
    if (!made) return give_up(made.error().text);
    // Refers into made, which therefore has to outlive every transfer and thread below.
    RemoteFs& remote = **made;
    // Atomic because in the -many modes all callers add to it at the same time.
    std::atomic<std::uint64_t> moved{0};
    auto count = [&](std::uint64_t n) {
        moved += n;
        return true;
    };
    // Started after connecting, so the handshake isn't timed. In the -many modes the listing and
    // the making of the target folder are.
    const auto started = std::chrono::steady_clock::now();
    if (mode == "down") {
        // Destroyed at the end of this branch, before the clock is read, so any work it does on
        // closing is part of the time.
        FileSink sink(to);
        if (auto done = remote.download(from, sink, count); !done) return give_up(done.error().text);
    } else if (mode == "up") {
        FileSource source(from);
        if (auto done = remote.upload(to, source, 0, count); !done) return give_up(done.error().text);
    } else if (mode == "down-many" || mode == "up-many") {
        std::vector<std::string> names;
        if (mode == "down-many") {
            auto listed = remote.list(from);
            if (!listed) return give_up(listed.error().text);
            // Only the files directly in the folder are fetched; its subfolders are left out.
            for (auto& e : *listed)
                if (!e.meta.is_dir) names.push_back(e.name);
            fs::create_directories(to);
        } else {
            for (const auto& e : fs::directory_iterator(from)) names.push_back(e.path().filename());
            (void)remote.make_folder(to);
        }
        // Hands each name to exactly one caller, and a quicker caller simply takes more. With 3
        // names and 2 callers, indexes 0 to 2 are worked on, and 3 and 4 end the two loops.
        std::atomic<std::size_t> next{0};
        std::mutex error_lock;
        std::string error;
        std::vector<std::thread> threads;
        for (int t = 0; t < callers; ++t)
            threads.emplace_back([&] {
                for (std::size_t i = next++; i < names.size(); i = next++) {
                    RemoteResult<void> done;
                    if (mode == "down-many") {
                        FileSink sink(fs::path(to) / names[i]);
                        done = remote.download(from + "/" + names[i], sink, count);
                    } else {
                        FileSource source(fs::path(from) / names[i]);
                        done = remote.upload(to + "/" + names[i], source, 0, count);
                    }
                    // A failure doesn't stop the run: this caller goes on with the next name, and
                    // the last error stored is the one reported. The lock is needed because
                    // several callers may fail at once.
                    if (!done) {
                        std::lock_guard guard(error_lock);
                        error = done.error().text;
                    }
                }
            });
        for (auto& t : threads) t.join();
        // Read without the lock, as the threads have been joined. A run with an error prints no
        // time.
        if (!error.empty()) return give_up(error);
    } else {
        return give_up("unknown mode " + mode);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("moved %llu bytes in %.3f s\n", static_cast<unsigned long long>(moved.load()), seconds);
    // _Exit neither flushes stdio nor runs destructors, so without this the result could be lost
    // when the output is a pipe or a file.
    std::fflush(stdout);
    std::_Exit(0);
}
