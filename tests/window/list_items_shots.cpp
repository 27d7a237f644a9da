// Draws the rows and cells of a Files list over a real folder in a real
// OpenGL window under a virtual display and saves a PNG of each: the
// Details rows (a sequence row with missing frames, links, hidden-free
// listing, a selection, colour marks with tags, scanned folder sizes), the
// Icons cells at 48 points (the system's icons) and 96 points (the built-in
// ones), the Columns layout's current column beside a side column, and the
// empty, waiting and failed states:
//   list_items_shots OUTPUT_FOLDER
#include <imgui.h>

#include <cstdio>
#include <map>
#include <string>

#include "app/app.hpp"
#include "app/files/list_items.hpp"
#include "../app/files/test_list_items_fixture.hpp"
#include "app_shot_window.hpp"

namespace {

using namespace quill;

// One window over the whole frame whose body the picture shows.
struct Page final : gui::Application {
    App& app;
    std::function<void()> body;
    explicit Page(App& a) : app(a) {}
    void update(gui::Frame&) override {
        app.icons.poll();
        const ListColours k = list_colours(true);
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(shots::kWidth, shots::kHeight));
        ImGui::PushStyleColor(ImGuiCol_WindowBg, packed_colour(k.background));
        ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
        if (body) body();
        ImGui::PopStyleVar();
        ImGui::End();
        ImGui::PopStyleColor();
    }
    void save(SettingsStore&) override {}
    std::array<float, 4> clear_color() const override { return {38 / 255.f, 39 / 255.f, 43 / 255.f, 1}; }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: list_items_shots OUTPUT_FOLDER\n");
        return 2;
    }
    const std::string out = argv[1];
    shots::AppShotWindow w;
    if (!w.open()) return 1;
    auto app = shots::analysis_app();
    testing::ListFixture fx;
    Page page(*app);

    std::map<std::string, Mark> marks{
        {fx.folder + "/docs", Mark{3, {"client", "final"}, "send on Friday"}},
        {fx.folder + "/notes.txt", Mark{0, {}, ""}},
        {fx.folder + "/archive.zip", Mark{std::nullopt, {"keep"}, ""}},
    };
    ListDrawContext ctx = list_draw_context(*app, 0, true);
    ctx.rows.folder = fx.folder;
    ctx.rows.tab = fx.tab.get();
    ctx.rows.listing = &fx.entries();
    ctx.rows.scan_sizes = &fx.sizes;
    ctx.rows.marks = [&](std::string_view p) -> const Mark* {
        auto it = marks.find(std::string(p));
        return it == marks.end() ? nullptr : &it->second;
    };
    ctx.colours = list_colours(true);
    fx.tab->selection = {"notes.txt"};
    fx.tab->focused_name = "docs";
    PaneRequests requests;
    std::vector<DropTarget> drops;
    std::optional<std::uint32_t> hovered;
    int failures = 0;
    auto shot = [&](const std::string& name) {
        for (int i = 0; i < 40; ++i) {  // the icons' lookups end meanwhile
            w.frame(page);
            SDL_Delay(10);
        }
        if (!w.frame(page, out + "/" + name)) ++failures, std::fprintf(stderr, "%s was not saved\n", name.c_str());
    };

    // Details.
    ctx.columns = {{ColumnKind::Name, 1280 - 92 - 150 - 150 - 16},
                   {ColumnKind::Size, 92},
                   {ColumnKind::Type, 150},
                   {ColumnKind::Date, 150}};
    page.body = [&] { details_rows(ctx, 0, fx.tab->order.size(), requests, drops, hovered); };
    shot("list-items-details.png");

    // Icons at 48 and 96 points.
    for (float size : {48.0f, 96.0f}) {
        ctx.icon_size = size;
        ctx.cells_per_row = static_cast<unsigned>(std::max(1.0f, std::floor((1264 - 8) / std::max(size + 28, 116.0f))));
        ctx.cell_width = (1264 - 8) / ctx.cells_per_row;
        ctx.cell_height = size + 52;
        const std::size_t rows = (fx.tab->order.size() + ctx.cells_per_row - 1) / ctx.cells_per_row;
        page.body = [&] { icon_cells(ctx, 0, rows, requests, drops, hovered); };
        shot(size == 48 ? "list-items-icons-48.png" : "list-items-icons-96.png");
    }

    // Columns: a side column of the parent folder with the current folder
    // highlighted, the current folder's column with one Name column, and an
    // empty column.
    const auto parent = testing::ListFixture::read_tab(fx.temp.str());
    ColumnRowsContext side;
    side.folder = fx.temp.str();
    side.entries = &parent->reader->entries();
    side.order = &parent->order;
    side.highlight = "shots";
    side.colours = ctx.colours;
    side.icons = &app->icons;
    side.extension_colour = ctx.extension_colour;
    ctx.columns = {{ColumnKind::Name, 300}};
    ctx.columns_layout = true;
    page.body = [&] {
        ImGui::BeginChild("side", ImVec2(240, 0));
        column_rows(side, 0, side.order->size(), requests, drops);
        ImGui::EndChild();
        ImGui::SameLine();
        ImGui::BeginChild("current", ImVec2(300, 0));
        details_rows(ctx, 0, fx.tab->order.size(), requests, drops, hovered);
        ImGui::EndChild();
        ImGui::SameLine();
        ImGui::BeginChild("empty", ImVec2(240, 0));
        ImGui::Dummy(ImVec2(1, 60));
        column_empty_message(ColumnRead{true, std::nullopt, 0}, ctx.colours.weak_text);
        ImGui::Dummy(ImVec2(1, 60));
        column_empty_message(ColumnRead{true, std::nullopt, 2}, ctx.colours.weak_text);
        ImGui::EndChild();
    };
    shot("list-items-columns.png");

    // The states of empty lists, side by side.
    page.body = [&] {
        EmptyListContext waiting;
        waiting.background = ctx.colours.background;
        waiting.weak_text = ctx.colours.weak_text;
        waiting.slow = true;
        waiting.folder = "/mnt/nas/projects";
        EmptyListContext failed = waiting;
        failed.done = true;
        failed.error = "You don't have permission to open this folder.";
        EmptyListContext hidden = waiting;
        hidden.done = true;
        hidden.listing_count = 3;
        EmptyListContext filtered = hidden;
        filtered.filter_text = "zzz";
        int i = 0;
        for (const EmptyListContext* c : {&waiting, &failed, &hidden, &filtered}) {
            ImGui::SetCursorPos(ImVec2(10 + (i % 2) * 630.0f, 40 + (i / 2) * 380.0f));
            ImGui::BeginChild(("state" + std::to_string(i)).c_str(), ImVec2(620, 360));
            ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 6));
            empty_list_message(*c, requests);
            ImGui::PopStyleVar();
            ImGui::EndChild();
            ++i;
        }
    };
    shot("list-items-states.png");
    std::printf("icons: %zu textures\n", app->icons.textures_made);
    return failures == 0 ? 0 : 1;
}
