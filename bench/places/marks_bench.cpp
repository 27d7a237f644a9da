// The marks of 100,000 items: one save (render on this thread, write,
// flush to the disk, rename) against `cp` and `sync` of the same file, and
// headless frames of the Files workspace with the Tags section, with those
// marks and 200 tags against none.
//
//   bench_places WORK_DIR [MARKS [FRAMES]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "fsys/marks.hpp"
#include "gui/harness.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Measures what a large set of marks costs in two places: saving it to disk, and drawing frames of
// a window that looks marks up. The same generator fills both sets, one tied to a file for the
// saves and one held in memory for the frames. Each save is paired with a copy of the file it has
// just written, so the file must be complete before the copy starts. Both halves end in a ratio of
// medians.
double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes a copy, so the caller's order survives the sort. The list must not be empty; for an even
// count this is the upper of the two middle values, index 150 of 300.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Spreads the marks over folders of 1,000 and cycles through the tags, so tags must not be 0. Item
// 2500 becomes /bench/folder2/file2500.png with first field 1, tag100 and a note, as each tenth
// item has one.
quill::Marks many_marks(std::optional<std::string> file, std::size_t count, std::size_t tags) {
    quill::Marks marks(std::move(file));
    for (std::size_t i = 0; i < count; ++i)
        marks.insert_loaded("/bench/folder" + std::to_string(i / 1000) + "/file" + std::to_string(i) + ".png",
                            quill::Mark{static_cast<std::uint8_t>(i % 7), {"tag" + std::to_string(i % tags)}, i % 10 ? "" : "a note"});
    return marks;
}

double frame_ms(const std::string& folder, quill::Marks marks, int frames) {
    quill::gui::Harness h;
    auto app = quill::App::create(quill::AppStart{});
    app->switch_workspace(quill::Workspace::Files);
    app->files.network_listing_started = true;
    app->files.go_to(quill::Location::folder(folder));
    app->marks = std::move(marks);
    h.set_app(app.get());  // its sidebar shows the Tags section
    h.frames(30);  // the listing read and arranged
    std::vector<double> times;
    for (int i = 0; i < frames; ++i) {
        // Moves the pointer before the clock starts, going through x = 400 to 449 and round again.
        h.move_mouse(400 + static_cast<float>(i % 50), 300);
        const auto start = Clock::now();
        h.frame();
        times.push_back(ms_since(start));
    }
    return median(times);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_places WORK_DIR [MARKS [FRAMES]]\n");
        return 2;
    }
    const fs::path work = argv[1];
    const std::size_t count = argc > 2 ? std::stoul(argv[2]) : 100000;
    const int frames = argc > 3 ? std::stoi(argv[3]) : 300;
    fs::create_directories(work);
    const std::string file = (work / "marks").string();
    quill::Marks marks = many_marks(file, count, 200);
    std::vector<double> saves, copies;
    for (int run = 0; run < 3; ++run) {
        marks.save();
        // The clock starts after save(), so the time covers flush() and the wait for the write to
        // end.
        auto start = Clock::now();
        marks.flush();
        quill::wait_for_marks_saves(std::chrono::seconds(60));
        saves.push_back(ms_since(start));
        const std::string copy = (work / "copy").string();
        // Syncing the copy makes cp pay for reaching the disk as the save does; && lets a failed
        // cp end the benchmark.
        const std::string command = "cp '" + file + "' '" + copy + "' && sync '" + copy + "'";
        start = Clock::now();
        if (std::system(command.c_str()) != 0) return 1;
        copies.push_back(ms_since(start));
    }
    const double save = median(saves), copy = median(copies);
    std::printf("save of %zu marks (%ju bytes): %.1f ms; cp + sync: %.1f ms; ratio %.2f (target at most 2)\n", count,
                static_cast<std::uintmax_t>(fs::file_size(file)), save, copy, save / copy);
    // A folder of 100 files whose marks the lists look up.
    const fs::path folder = work / "folder";
    fs::create_directories(folder);
    quill::Marks listed = many_marks(std::nullopt, count, 200);
    for (int i = 0; i < 100; ++i) {
        const fs::path f = folder / ("file" + std::to_string(i) + ".png");
        std::ofstream(f) << "x";
        // These marks use the real paths of the files shown, so the rows find them; the others lie
        // under /bench and only add bulk.
        listed.insert_loaded(f.string(), quill::Mark{3, {"tag" + std::to_string(i % 200)}, ""});
    }
    const double without = frame_ms(folder.string(), quill::Marks(), frames);
    const double with = frame_ms(folder.string(), std::move(listed), frames);
    std::printf("frame (median of %d): %.3f ms without marks, %.3f ms with %zu marks and 200 tags; ratio %.2f (target at most 1.2)\n",
                frames, without, with, count + 100, with / without);
    return 0;
}
