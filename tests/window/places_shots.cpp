// Draws the places windows in a real OpenGL window under a virtual display
// and saves a PNG of each: the Tags and Note dialog of one item with its
// offered tags, the same dialog for several items, the Open With apps
// window with two programs, and the Tags section under another section of the sidebar:
//   places_shots OUTPUT_FOLDER
#include <imgui.h>

#include <cstdio>
#include <functional>
#include <string>

#include "app/app.hpp"
#include "app/places/marks_dialog.hpp"
#include "app/places/open_with_apps.hpp"
#include "app/places/sidebar_rows.hpp"
#include "app/places/tags_section.hpp"
#include "gui/theme.hpp"
#include "app_shot_window.hpp"

namespace {

using namespace quill;

struct Page final : gui::Application {
    std::function<void()> body;
    void update(gui::Frame&) override {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(240, shots::kHeight));
        ImGui::Begin("places", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        ImGui::TextUnformatted("Sidebar");
        ImGui::End();
        // Calling an empty std::function throws, so a frame drawn before body is set shows the
        // fixed window alone.
        if (body) body();
    }
    void save(SettingsStore&) override {}
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: places_shots OUTPUT_FOLDER\n");
        return 2;
    }
    const std::string out = argv[1];
    shots::AppShotWindow w;
    if (!w.open()) return 1;
    Marks marks;
    marks.set("/work/shots/plate_v003.exr", Mark{2, {"client", "final"}, "Send on Friday.\nAsk about the grade."});
    marks.set("/work/shots/plate_v002.exr", Mark{std::nullopt, {"client", "review"}, ""});
    marks.set("/work/edit/cut.mov", Mark{4, {"Client", "to send"}, ""});
    Page page;
    int failures = 0;
    auto shot = [&](const std::string& name) {
        // Six unsaved frames let windows take their size and position, and the seventh is the one
        // written. A failed save is counted and the run goes on to the next picture.
        for (int i = 0; i < 6; ++i) w.frame(page);
        if (!w.frame(page, out + "/" + name)) ++failures, std::fprintf(stderr, "%s was not saved\n", name.c_str());
    };

    std::optional<MarkEdit> edit = open_mark_edit(marks, {"/work/shots/plate_v003.exr"});
    page.body = [&] { mark_edit_window(marks, edit); };
    shot("places-mark-edit-one.png");
    // body still refers to this same variable, so replacing its value is enough to show the dialog
    // for two items.
    edit = open_mark_edit(marks, {"/work/shots/plate_v003.exr", "/work/shots/plate_v002.exr"});
    shot("places-mark-edit-several.png");

    UserApp viewer;
    viewer.name = "Viewer";
    viewer.exe = "/usr/bin/viewer";
    viewer.types = {"exr", "dpx"};
    UserApp out_app;
    out_app.name = "Convert";
    out_app.exe = "/opt/tools/convert";
    out_app.args = {"-o", "/My Files/out", "{file}"};
    std::vector<UserApp> list{viewer, out_app};
    std::optional<AppsEdit> apps = AppsEdit::create(list);
    page.body = [&] { apps_edit_window(apps, list); };
    shot("places-apps.png");
    std::vector<UserApp> none;
    apps = AppsEdit::create(none);
    shot("places-apps-empty.png");

    TagsSection section;
    SidebarKeys keys;
    page.body = [&] {
        ImGui::SetNextWindowPos(ImVec2(260, 0));
        ImGui::SetNextWindowSize(ImVec2(240, 400));
        const SidebarPalette pal = sidebar_palette(current_palette().dark);
        ImGui::PushStyleColor(ImGuiCol_WindowBg, sidebar_u32(pal.panel));
        ImGui::Begin("tags", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        // keys outlives the frame, so the labels and rectangles of the frame before are dropped
        // before the rows are drawn again.
        keys.labels.clear();
        keys.rects.clear();
        sidebar_section("fm-drives", "Drives", true, pal, [&] { place_row(keys, pal, "\U0001F5B4", "System", false, 24); });
        sidebar_section("fm-tags", "Tags", true, pal, [&] { tag_rows(section, marks, keys, pal); });
        ImGui::End();
        // Pairs with the push before Begin, which has to come first because Begin paints the
        // window's background.
        ImGui::PopStyleColor();
    };
    shot("places-tags.png");
    return failures == 0 ? 0 : 1;
}
