// Copies, tag searches and a stopped copy in the Files workspace of a real
// OpenGL window under a virtual display, saved as PNGs:
//   copy_links_shots OUTPUT_FOLDER
// copy-links.png: a folder with links (relative, absolute, dangling, to a
// folder) and a FIFO copied, its bin folder shown, the status line naming
// the special file left out; the copy is compared with `cp -a`'s.
// tag-search.png: the items tagged "plan" here and in subfolders.
// stop-kept.png: a copy stopped while its big file was being copied, the
// files done before it kept; stop-undone.png: after Undo.
#include <SDL.h>
#include <imgui.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/commands/fileop_start.hpp"
#include "app/commands/undo_redo.hpp"
#include "app_shot_window.hpp"
#include "platform/file_ops.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The stream is a temporary, closed at the end of its statement, so the bytes are in the file
// before the next step reads or copies it. An empty `text` still makes the file.
void put(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// A file that can't be opened gives an empty string, the same as an empty file.
std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Relative path → kind and mode bits, and a link's target or a file's bytes.
std::map<std::string, std::string> listing(const fs::path& root) {
    std::map<std::string, std::string> out;
    // The iterator doesn't follow links to folders by default, so `lib64` is listed as a link and
    // `lib` isn't walked twice.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        // lstat describes the link itself; stat would fail on the dangling one and drop it from
        // the listing.
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0) continue;
        // The mode holds the kind as well as the permissions: a regular file with 0755 gives
        // "100755 ", so a file and a folder of the same name never compare equal.
        std::string what = fmt::format("{:o} ", st.st_mode);
        if (S_ISLNK(st.st_mode)) what += "-> " + fs::read_symlink(it->path()).string();
        else if (S_ISREG(st.st_mode)) what += read(it->path());
        // Keys relative to `root` let trees in two places be compared. Owners and times aren't
        // recorded, so they can differ unnoticed.
        out[it->path().lexically_relative(root).string()] = what;
    }
    return out;
}

}  // namespace

// The parts share one application and one sample folder, and run in order. A failed check is
// mostly counted rather than ending the run, so the later pictures are still tried.
int main(int argc, char** argv) {
    quill::shots::AppShotWindow w;
    int code = 0;
    const auto shots = quill::shots::start_shots(argc, argv, "copy_links_shots", "quill-copy-links-", w, code);
    if (!shots) return code;
    const std::string& out = shots->out;
    const fs::path& root = shots->root;
    const fs::path venv = root / "src" / "venv-like";
    put(venv / "lib" / "site.py", "print('site')\n");
    put(venv / "bin" / "activate", "# activate\n");
    fs::permissions(venv / "bin" / "activate", fs::perms(0755));
    fs::create_symlink("/usr/bin/python3", venv / "bin" / "python3");
    fs::create_symlink("python3", venv / "bin" / "python");
    // The target resolves to `venv-like/gone/away`, which is never made.
    fs::create_symlink("../gone/away", venv / "bin" / "dangling");
    fs::create_symlink("lib", venv / "lib64");
    fs::create_directories(root / "dst");
    int failures = 0;
    // This must run before the FIFO is made: cp -a would copy the FIFO, and the application's
    // copy, which leaves it out, would then differ. `expected` must not exist yet either, or cp
    // would put `venv-like` inside it.
    if (std::system(fmt::format("cp -a '{}' '{}'", venv.string(), (root / "expected").string()).c_str()) != 0) {
        std::fprintf(stderr, "cp -a failed\n");
        ++failures;
    }
    ::mkfifo((venv / "bin" / "pipe").c_str(), 0600);

    quill::AppStart start;
    start.renderer = quill::gui::RendererState{};
    auto app = quill::App::create(start);
    app->admin.prompt_pending = false;
    app->switch_workspace(quill::Workspace::Files);
    app->files.network_listing_started = true;
    app->files.go_to(quill::Location::folder((root / "dst").string()));
    w.settle(*app, std::chrono::milliseconds(300));
    // Waits by drawing frames, up to a limit in seconds; callers count a false result as a
    // failure.
    const auto until = [&](auto done, int seconds) {
        return quill::testing::frames_until([&] { w.frame(*app); }, done, std::chrono::seconds(seconds));
    };
    const auto status = [&] { return app->ops.status ? app->ops.status->text : std::string("(none)"); };

    // 1. The folder with links and a FIFO.
    quill::start_copy_move(*app, {venv.string()}, (root / "dst").string(), true);
    if (!until([&] { return !app->ops.running; }, 30)) ++failures;
    std::printf("after the copy: %s\n", status().c_str());
    if (status().find("1 special file was not copied") == std::string::npos) ++failures;
    if (listing(root / "dst" / "venv-like") != listing(root / "expected")) {
        std::fprintf(stderr, "the copy differs from cp -a's\n");
        ++failures;
    }
    app->files.go_to(quill::Location::folder((root / "dst" / "venv-like" / "bin").string()));
    w.settle(*app, std::chrono::milliseconds(500));
    if (!w.frame(*app, out + "/copy-links.png")) ++failures;

    // 2. The tag search.
    put(root / "notes" / "plan.txt", "plan");
    put(root / "notes" / "deep" / "roadmap.md", "# roadmap");
    put(root / "notes" / "other.txt", "other");
    app->marks.set((root / "notes" / "plan.txt").string(), quill::Mark{std::nullopt, {"plan"}, ""});
    // The tag differs in case from the "plan" searched for, and two items are expected, so the
    // search has to ignore case as well as go into subfolders.
    app->marks.set((root / "notes" / "deep" / "roadmap.md").string(), quill::Mark{std::nullopt, {"Plan"}, ""});
    app->files.show_tagged((root / "notes").string(), "plan");
    const quill::Tab& tab = app->files.tab();
    if (!until([&] { return tab.reader && tab.reader->done && tab.arranged; }, 10)) ++failures;
    std::printf("tag search: %zu items\n", tab.reader ? tab.reader->entries().size() : 0);
    if (!tab.reader || tab.reader->entries().size() != 2) ++failures;
    w.settle(*app, std::chrono::milliseconds(300));
    if (!w.frame(*app, out + "/tag-search.png")) ++failures;

    // 3. A copy stopped while its big file is being copied.
    const fs::path tree = root / "src" / "renders";
    for (int i = 0; i < 12; ++i) put(tree / fmt::format("frame-{:02}.txt", i), fmt::format("frame {}\n", i));
    put(tree / "big.bin", "");
    // Sets the length without writing the bytes; the added part reads as zeros.
    fs::resize_file(tree / "big.bin", quill::platform::kSteppedCopyFrom * 2);
    fs::create_directories(root / "dst2");
    std::atomic<bool> at_big{false}, released{false};
    quill::platform::set_file_op_test_hooks({.after_copy_step = [&](const std::string& path, std::uint64_t) {
        // exchange returns the old value, so only the first step of big.bin goes on to wait; its
        // later steps find true and return. The wait blocks the copy while main goes on drawing,
        // hence the atomics.
        if (!path.ends_with("big.bin") || at_big.exchange(true)) return;
        while (!released) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }});
    app->files.go_to(quill::Location::folder((root / "dst2").string()));
    quill::start_copy_move(*app, {tree.string()}, (root / "dst2").string(), true);
    if (!until([&] { return at_big.load(); }, 30)) ++failures;
    // Paused at the big file: Stop, as its button does.
    app->ops.running->control->stopped = true;
    // Released only after `stopped` is set, so the copy finds the stop when the hook returns
    // instead of possibly finishing the file.
    released = true;
    if (!until([&] { return !app->ops.running; }, 30)) ++failures;
    // The hook refers to locals of main, so it is taken out once the copy has ended.
    quill::platform::set_file_op_test_hooks({});
    std::printf("after Stop: %s\n", status().c_str());
    int kept = 0;
    for (const auto& entry : fs::directory_iterator(root / "dst2" / "renders")) {
        const std::string name = entry.path().filename().string();
        // big.bin must be gone, and each file kept must match its source in full. The count is
        // only printed, since it depends on how many files came before big.bin.
        if (name == "big.bin" || read(entry.path()) != read(tree / name)) ++failures;
        ++kept;
    }
    std::printf("kept %d complete files of 12\n", kept);
    app->files.go_to(quill::Location::folder((root / "dst2" / "renders").string()));
    w.settle(*app, std::chrono::milliseconds(500));
    if (!w.frame(*app, out + "/stop-kept.png")) ++failures;
    // Leaves `renders` before Undo removes it, so the picture shows its parent folder.
    app->files.go_to(quill::Location::folder((root / "dst2").string()));
    quill::start_undo_redo(*app, false);
    if (!until([&] { return !app->ops.running; }, 30)) ++failures;
    w.settle(*app, std::chrono::milliseconds(500));
    std::printf("after Undo: %s\n", status().c_str());
    if (fs::exists(root / "dst2" / "renders")) {
        std::fprintf(stderr, "Undo left the stopped copy\n");
        ++failures;
    }
    if (!w.frame(*app, out + "/stop-undone.png")) ++failures;

    std::error_code ec;
    // With an error code, a failed removal neither throws nor changes the exit code.
    fs::remove_all(root, ec);
    // _Exit runs no destructors and needn't flush the C streams, so lines printed to a pipe or
    // file could be lost without this.
    std::fflush(nullptr);
    std::_Exit(failures == 0 ? 0 : 1);
}
