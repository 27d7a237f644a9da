// Draws the Storage Analysis page in a real OpenGL window under a virtual
// display and saves a PNG of each side-panel tab at work: File types with a
// highlighted extension and the system's icons, two kinds picked under
// Show:, the window of one type's
// files that Find All opens, Sizes with a range picked,
// Changes against a snapshot of an older tree, Duplicates after a search of
// real files (and with only them on the map), Sequences after a search:
//   side_tab_shots OUTPUT_FOLDER
#include <SDL.h>
#include <epoxy/gl.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "app/analysis/filter_job.hpp"
#include "app/analysis/lifecycle.hpp"
#include "app/analysis/side_tabs.hpp"
#include "app/analysis/state.hpp"
#include "app/analysis/tree_helpers.hpp"
#include "app/app.hpp"
#include "app_shot_window.hpp"
#include "scan/scan.hpp"
#include "scan/snapshot.hpp"
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

void write(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// A small project on disk: renders with gaps, copies of a plate, notes.
void make_project(const fs::path& root) {
    for (int f = 1001; f <= 1024; ++f)
        if (f != 1004 && (f < 1010 || f > 1012)) write(root / "renders" / ("render." + std::to_string(f) + ".exr"), std::string(40'000 + f, 'r'));
    const std::string plate(1'500'000, 'p');
    write(root / "plates" / "plate_a.dpx", plate);
    write(root / "plates" / "copy" / "plate_a.dpx", plate);
    write(root / "backup" / "plate_a (1).dpx", plate);
    // A copy deep down, whose path is wider than the panel, and one whose
    // name holds a line break.
    write(root / "archive" / "2024-renders" / "final-delivery-for-the-client" / "version-three-approved-by-everyone" /
              "plate_a (2).dpx",
          plate);
    write(root / "backup" / "plate\nnew.dpx", plate);
    // A name of 255 bytes, wider than its column.
    write(root / "photos" / ("long-" + std::string(246, 'n') + ".jpg"), "x");
    write(root / "notes" / "todo.txt", "call the lab");
    write(root / "notes" / "brief.pdf", std::string(300'000, 'b'));
    write(root / "audio" / "mix.wav", std::string(2'400'000, 'w'));
    write(root / "edit" / "cut.mov", std::string(5'000'000, 'm'));
    write(root / "edit" / "cut.json", std::string(2'000, 'j'));
    write(root / "photos" / "IMG_0001.JPG", std::string(800'000, 'i'));
    write(root / "photos" / "IMG_0002.jpg", std::string(900'000, 'i'));
    write(root / "photos" / "scan.png", std::string(600'000, 's'));
}

std::shared_ptr<const quill::ScanNode> scan_of(const std::string& root) {
    quill::ScanOptions options;
    quill::ScanProgress progress;
    auto live = std::make_shared<quill::LiveNode>(root);
    return std::make_shared<const quill::ScanNode>(quill::scan_folder(root, options, progress, live));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: side_tab_shots OUTPUT_FOLDER\n");
        return 2;
    }
    const std::string out = argv[1];
    quill::shots::AppShotWindow w;
    if (!w.open()) return 1;
    int failures = 0;
    auto shot = [&](quill::App& app, const std::string& name) {
        if (!w.frame(app, out + "/" + name)) ++failures, std::fprintf(stderr, "%s was not saved\n", name.c_str());
    };
    auto settle = [&](quill::App& app) { w.settle(app, std::chrono::milliseconds(1200)); };
    const fs::path dir = quill::shots::sample_root("quill-side-shots-");
    const fs::path project = dir / "My Project";
    make_project(project);
    {
        auto app = quill::shots::analysis_app();
        quill::AnalysisPage& page = quill::analysis_page(*app);
        // The snapshot: the project before the photos and the edit came,
        // with the audio mix smaller and a deleted draft.
        {
            auto before = scan_of(project.string());
            quill::ScanNode old = *before;
            std::erase_if(old.children, [](const quill::ScanNode& c) { return c.name == "photos" || c.name == "edit"; });
            for (quill::ScanNode& c : old.children)
                if (c.name == "audio") c.children[0].size = 1'000'000, c.size = 1'000'000;
            old.children.push_back(quill::ScanNode{{}, "draft.txt", 12'000, 1, 1, false});
            quill::sort_children(old.children);
            old.size = 0;
            for (const quill::ScanNode& c : old.children) old.size += c.size;
            if (!quill::write_snapshot((dir / "before.vnsnap").string(), project.string(), old))
                ++failures, std::fprintf(stderr, "the snapshot was not saved\n");
        }
        auto tree = scan_of(project.string());
        quill::install_analysis(*app, quill::Analysis{.root_path = project.string(), .tree = tree, .ext_stats = quill::extension_stats(*tree), .scan_secs = 0.4f});
        app->analysis.scan_text = project.string();  // the folder box holds the folder scanned
        // File types with the pictures highlighted.
        page.side_tab = quill::SideTab::FileTypes;
        page.view.highlight_ext = "jpg";
        settle(*app);
        shot(*app, "side-file-types.png");
        std::printf("icons: %zu textures\n", app->icons.textures_made);
        // Two kinds picked under Show: (Video and Images), compared in the tab.
        page.view.highlight_ext.reset();
        page.custom.filter.categories = (1u << 1) | (1u << 2);
        settle(*app);
        shot(*app, "side-kinds.png");
        page.custom.filter.categories = 0;
        page.view.highlight_ext = "jpg";
        // Find All on the pictures: their window, the second one picked.
        quill::run_extension_action(*app, quill::ExtensionAction::FindAll, "jpg");
        // The two photos and the one with a 255-byte name.
        if (!page.side.find_all || page.side.find_all->files.size() != 3)
            ++failures, std::fprintf(stderr, "Find All did not list the three pictures\n");
        else quill::reveal_node(*app, page.side.find_all->files[1].first);
        settle(*app);
        shot(*app, "side-find-all.png");
        page.side.find_all.reset();
        // Sizes with "1 – 10 MB" picked.
        page.view.highlight_ext.reset();
        page.side_tab = quill::SideTab::Sizes;
        page.custom.filter.min_size = 1'048'576;
        page.custom.filter.max_size = 10'485'760;
        settle(*app);
        shot(*app, "side-sizes.png");
        page.custom.filter.min_size = page.custom.filter.max_size = 0;
        // Changes against the snapshot.
        quill::open_snapshot(*app, (dir / "before.vnsnap").string());
        settle(*app);
        if (!page.side.comparison) ++failures, std::fprintf(stderr, "the snapshot was not compared\n");
        shot(*app, "side-changes.png");
        // Duplicates of the plate.
        page.side_tab = quill::SideTab::Duplicates;
        quill::start_duplicates(*app);
        settle(*app);
        std::printf("duplicates: %zu sets\n", page.side.dupe_groups.size());
        if (page.side.dupe_groups.size() != 1) ++failures, std::fprintf(stderr, "not one set of duplicates\n");
        shot(*app, "side-duplicates.png");
        // The same with only the duplicates on the map.
        page.side.dupes_only = true;
        ++page.view_generation;
        settle(*app);
        shot(*app, "side-duplicates-map.png");
        page.side.dupes_only = false;
        ++page.view_generation;
        // Sequences.
        page.side_tab = quill::SideTab::Sequences;
        quill::start_sequences(*app);
        settle(*app);
        std::printf("sequences: %zu\n", page.side.sequences ? page.side.sequences->size() : 0);
        if (!page.side.sequences || page.side.sequences->empty()) ++failures, std::fprintf(stderr, "no sequences\n");
        shot(*app, "side-sequences.png");
    }
    {
        // Two shots whose frames have the same names: the rows name their
        // folders, and the first row's click filters to its own frames.
        const fs::path shots = dir / "Shots";
        for (int f = 1001; f <= 1040; ++f) write(shots / "shotA" / ("shot_" + std::to_string(f) + ".dpx"), std::string(60'000, 'a'));
        for (int f = 1001; f <= 1056; ++f) write(shots / "shotB" / ("shot_" + std::to_string(f) + ".dpx"), std::string(30'000, 'b'));
        auto app = quill::shots::analysis_app();
        quill::AnalysisPage& page = quill::analysis_page(*app);
        auto tree = scan_of(shots.string());
        quill::install_analysis(*app, quill::Analysis{.root_path = shots.string(), .tree = tree, .ext_stats = quill::extension_stats(*tree), .scan_secs = 0.1f});
        app->analysis.scan_text = shots.string();  // the folder box holds the folder scanned
        page.side_tab = quill::SideTab::Sequences;
        quill::start_sequences(*app);
        settle(*app);
        if (!page.side.sequences || page.side.sequences->size() != 2) {
            ++failures, std::fprintf(stderr, "not two sequences of equal names\n");
        } else {
            quill::open_sequence(*app, page.side.sequences->front());
            settle(*app);
            const auto& count = page.filter_work.match_count;
            std::printf("equal names: %s matches %llu files\n", page.custom.folder_label.c_str(),
                        count ? static_cast<unsigned long long>(count->files) : 0ull);
            if (!count || count->files != 40) ++failures, std::fprintf(stderr, "the first sequence did not match 40 files\n");
        }
        shot(*app, "side-sequences-equal-names.png");
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext();
    SDL_GL_DeleteContext(w.gl);
    SDL_DestroyWindow(w.window);
    SDL_Quit();
    std::fflush(stdout);
    std::_Exit(failures == 0 ? 0 : 1);
}
