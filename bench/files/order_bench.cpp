// The display order and the Details rows at scale:
//   bench_order names FILE N   writes N generated names to FILE, one a line
//   bench_order sort FILE      times sort_order by Name of FILE's names
//   bench_order sortout FILE OUT  reads FILE's names, puts them in the
//                              display order by Name and writes them to OUT
//                              (a whole process, to time beside `sort -V`)
//   bench_order group FILE     times sort_order by Name, then the Type,
//                              Modified and Size groupings of FILE's names
//                              (sizes and dates spread over every group)
//   bench_order rows N         times harness frames drawing the Details rows
//                              of an N-entry folder (the rows in view only)
// Each timing prints "LABEL SECONDS s".
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/files/arrangement.hpp"
#include "app/files/files_state.hpp"
#include "app/files/list_items.hpp"
#include "gui/harness.hpp"

namespace {

using namespace quill;
using Clock = std::chrono::steady_clock;

// Names like a render farm's and an office's: words, versions and frame
// numbers of varying width, some with upper-case letters.
std::vector<std::string> generated(std::size_t n) {
    static const char* words[] = {"shot", "Plate", "render", "IMG_", "report v", "take", "comp", "scan", "notes", "Final"};
    static const char* ends[] = {".exr", ".jpg", ".txt", ".PNG", "", ".tar.gz", ".dpx", ".mov"};
    std::mt19937_64 rng(42);
    std::vector<std::string> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        std::string s = words[rng() % std::size(words)];
        s += std::to_string(rng() % 100000);
        if (rng() % 3 == 0) s += "_v" + std::to_string(rng() % 40);
        s += ends[rng() % std::size(ends)];
        out.push_back(std::move(s));
    }
    return out;
}

EntryList entries_of(const std::vector<std::string>& names) {
    EntryList e;
    e.reserve(names.size());
    for (const auto& n : names) e.push_back(FolderEntry{n, 1, 1, false, false, false});
    return e;
}

int names_mode(const char* file, std::size_t n) {
    std::ofstream out(file);
    for (const auto& s : generated(n)) out << s << '\n';
    return out ? 0 : 1;
}

int sort_mode(const char* file) {
    std::ifstream in(file);
    std::vector<std::string> names;
    for (std::string line; std::getline(in, line);) names.push_back(std::move(line));
    const EntryList entries = entries_of(names);
    const auto t0 = Clock::now();
    const DisplayOrder order = sort_order(entries, nullptr, FSort::Name, false, true, "");
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf("sorted %zu names: sort_order %.3f s\n", order.size(), s);
    return 0;
}

std::vector<std::string> read_names(const char* file) {
    std::ifstream in(file);
    std::vector<std::string> names;
    for (std::string line; std::getline(in, line);) names.push_back(std::move(line));
    return names;
}

int sortout_mode(const char* file, const char* out_file) {
    const std::vector<std::string> names = read_names(file);
    const EntryList entries = entries_of(names);
    const DisplayOrder order = sort_order(entries, nullptr, FSort::Name, false, true, "");
    std::string text;
    for (std::uint32_t i : order) (text += entries[i].name) += '\n';
    std::ofstream(out_file) << text;
    return 0;
}

int group_mode(const char* file) {
    EntryList entries = entries_of(read_names(file));
    std::mt19937_64 rng(7);
    const std::int64_t now = std::time(nullptr);
    for (FolderEntry& e : entries) {
        e.size = rng() % 3 == 0 ? 0 : (std::uint64_t{1} << (rng() % 34)) + rng() % 1000;
        e.modified = now - static_cast<std::int64_t>(rng() % (6ull * 365 * 86400));
        e.is_dir = rng() % 20 == 0;
    }
    auto time = [&](const char* label, auto&& work) {
        const auto t0 = Clock::now();
        const std::size_t n = work();
        std::printf("%s %.3f s (%zu)\n", label, std::chrono::duration<double>(Clock::now() - t0).count(), n);
    };
    time("name_sort", [&] { return sort_order(entries, nullptr, FSort::Name, false, true, "").size(); });
    const std::pair<const char*, FGroup> groups[] = {{"group_type", FGroup::Type}, {"group_modified", FGroup::Modified},
                                                     {"group_size", FGroup::Size}};
    for (const auto& [label, g] : groups)
        time(label, [&] { return group_entries(entries, nullptr, FSort::Name, false, true, "", g, false).groups.size(); });
    return 0;
}

struct Rows final : gui::Application {
    std::function<void()> body;
    void update(gui::Frame&) override {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1280, 820));
        ImGui::Begin("rows", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
        body();
        ImGui::PopStyleVar();
        ImGui::End();
    }
    void save(SettingsStore&) override {}
};

int rows_mode(std::size_t n) {
    Tab tab(Location::folder("/bench"));
    auto [tx, rx] = make_channel<ListingMsg>();
    tx.send(ListingMsg::batch(entries_of(generated(n))));
    tx.send(ListingMsg::done());
    tab.reader = FolderReader(std::move(rx), std::make_shared<std::atomic<bool>>(false));
    tab.reader->poll();
    tab.order = sort_order(tab.reader->entries(), nullptr, FSort::Name, false, true, "");
    for (std::size_t i = 0; i < n; i += 7) tab.selection.insert(tab.reader->entries()[i].name);
    ListDrawContext c;
    c.rows.folder = "/bench";
    c.rows.tab = &tab;
    c.rows.listing = &tab.reader->entries();
    c.columns = {{ColumnKind::Name, 800}, {ColumnKind::Size, 92}, {ColumnKind::Type, 150}, {ColumnKind::Date, 150}};
    c.colours = list_colours(true);
    gui::Harness h;
    Rows app;
    PaneRequests out;
    std::vector<DropTarget> drops;
    std::optional<std::uint32_t> hovered;
    // The rows in view of a list scrolled to its middle, as the list's
    // clipper hands them over.
    const std::size_t visible = 32, first = n > 2 * visible ? n / 2 : 0;
    app.body = [&] {
        out = {};
        drops.clear();
        details_rows(c, first, std::min(n, first + visible), out, drops, hovered);
    };
    h.set_app(&app);
    h.move_mouse(300, 300);
    h.frames(20);
    constexpr int kFrames = 400;
    std::vector<double> times;
    for (int i = 0; i < kFrames; ++i) {
        const auto t0 = Clock::now();
        h.frame();
        times.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    std::sort(times.begin(), times.end());
    std::printf("%zu entries: frame %.6f s (median of %d)\n", n, times[times.size() / 2], kFrames);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "names" && argc == 4) return names_mode(argv[2], std::stoull(argv[3]));
    if (mode == "sort" && argc == 3) return sort_mode(argv[2]);
    if (mode == "rows" && argc == 3) return rows_mode(std::stoull(argv[2]));
    if (mode == "sortout" && argc == 4) return sortout_mode(argv[2], argv[3]);
    if (mode == "group" && argc == 3) return group_mode(argv[2]);
    std::fprintf(stderr, "usage: bench_order names FILE N | sort FILE | sortout FILE OUT | group FILE | rows N\n");
    return 2;
}
