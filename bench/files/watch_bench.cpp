// The folder watcher under a burst: N files made in one watched folder,
// drained by frames that poll the watcher as the Files workspace does,
// against `inotifywait -m` reading the same burst. A file made in a second
// watched folder after the burst marks its end: the system's queue is
// first-in first-out, so once it is seen every event before it was read.
//
//   bench_watch [FILES] [RUNS]
//
// Prints per run: the time to make the files with nobody watching, the time from the first file to the end mark for both
// readers, the longest frame (one poll of the watcher), the frames, the
// repaint requests that reached the window and the frames that found the
// folder changed (each of which would flag the tab for one re-read).
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "app/files/watcher.hpp"

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void make_files(const fs::path& folder, int n) {
    for (int i = 0; i < n; ++i) {
        int fd = ::open((folder / ("f" + std::to_string(i))).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd >= 0) ::close(fd);
    }
}

void make_end_mark(const fs::path& folder) {
    int fd = ::open((folder / "end").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
}

// Counts the repaint requests that reach the window.
struct CountingRepainter final : quill::Repainter {
    std::atomic<int> requests{0};
    void request() override { ++requests; }
    void request_after(std::chrono::milliseconds) override { ++requests; }
};

struct QuillRun {
    double total_ms = 0, longest_frame_ms = 0;
    int frames = 0, repaints = 0, changed_frames = 0;
};

QuillRun run_quill(const fs::path& burst, const fs::path& mark, int n) {
    quill::FolderWatcher watcher = quill::start_folder_watcher();
    auto repainter = std::make_shared<CountingRepainter>();
    watcher.set_repaint(repainter);
    watcher.set_folders({burst.string(), mark.string()});
    std::this_thread::sleep_for(200ms);  // the watches are in place
    QuillRun r;
    const auto t0 = Clock::now();
    std::thread maker([&] {
        make_files(burst, n);
        make_end_mark(mark);
    });
    bool done = false;
    while (!done) {
        // A frame every 16 ms at most, sooner when nothing else is due.
        const auto f0 = Clock::now();
        quill::FolderSet changed = watcher.changed_folders();
        const auto f1 = Clock::now();
        r.longest_frame_ms = std::max(r.longest_frame_ms, ms(f1 - f0));
        ++r.frames;
        if (changed.count(burst.string())) ++r.changed_frames;
        if (changed.count(mark.string())) done = true;
        if (!done) std::this_thread::sleep_for(16ms);
    }
    r.total_ms = ms(Clock::now() - t0);
    maker.join();
    r.repaints = repainter->requests.load();
    return r;
}

// inotifywait -m on both folders, read line by line until the end mark.
double run_inotifywait(const fs::path& burst, const fs::path& mark, int n) {
    int out[2];
    if (::pipe(out) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string b = burst.string(), m = mark.string();
    std::vector<std::string> args = {"inotifywait", "-m", "-q", "-e", "create", "-e", "close_write", "-e", "delete",
                                     "-e", "modify", "-e", "attrib", "-e", "move", "--format", "%w%f", b, m};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // inotifywait reports "Watches established." on stderr; -q leaves it out.
    if (posix_spawnp(&pid, "inotifywait", &actions, nullptr, argv.data(), environ) != 0) return -1;
    ::close(out[1]);
    std::this_thread::sleep_for(300ms);
    const auto t0 = Clock::now();
    std::thread maker([&] {
        make_files(burst, n);
        make_end_mark(mark);
    });
    const std::string end_line = (mark / "end").string();
    std::string pending;
    char buf[65536];
    bool done = false;
    while (!done) {
        ssize_t got = ::read(out[0], buf, sizeof buf);
        if (got <= 0) break;
        pending.append(buf, static_cast<std::size_t>(got));
        std::size_t nl;
        while ((nl = pending.find('\n')) != std::string::npos) {
            if (pending.compare(0, nl, end_line) == 0) done = true;
            pending.erase(0, nl + 1);
        }
    }
    const double total = ms(Clock::now() - t0);
    maker.join();
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    ::close(out[0]);
    return done ? total : -1;
}

}  // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    const fs::path work = fs::temp_directory_path() / ("quill-watch-bench-" + std::to_string(::getpid()));
    std::printf("files %d\n", n);
    for (int run = 0; run < runs; ++run) {
        for (const char* who : {"quill", "inotifywait", "unwatched"}) {
            fs::remove_all(work);
            fs::create_directories(work / "burst");
            fs::create_directories(work / "mark");
            if (std::string(who) == "quill") {
                QuillRun r = run_quill(work / "burst", work / "mark", n);
                std::printf("run %d quill: %.0f ms to the end mark, longest frame %.3f ms, %d frames, %d repaint "
                            "requests, %d frames found the folder changed\n",
                            run + 1, r.total_ms, r.longest_frame_ms, r.frames, r.repaints, r.changed_frames);
            } else if (std::string(who) == "unwatched") {
                const auto t0 = Clock::now();
                make_files(work / "burst", n);
                make_end_mark(work / "mark");
                std::printf("run %d unwatched: %.0f ms to make the files\n", run + 1, ms(Clock::now() - t0));
            } else {
                double t = run_inotifywait(work / "burst", work / "mark", n);
                if (t < 0) std::printf("run %d inotifywait: not available\n", run + 1);
                else std::printf("run %d inotifywait: %.0f ms to the end mark\n", run + 1, t);
            }
            std::fflush(stdout);
        }
    }
    fs::remove_all(work);
    return 0;
}
