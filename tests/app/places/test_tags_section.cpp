// The Tags section: the folder a tag click searches (order-free, never the
// whole system, never across mounts or servers), the rows with their
// counts and hover texts, the section drawn through the harness, and the
// pane a click leaves filtered by the tag through its subfolders.
#include <gtest/gtest.h>

#include <imgui.h>

#include "app/app.hpp"
#include "app/places/tags_section.hpp"
#include "gui/harness.hpp"

namespace quill {
namespace {

using Paths = std::vector<std::string>;

TEST(TagFolder, TheDeepestFolderHoldingEveryParent) {
    const Paths mounts{"/", "/mnt/nas", "/proc"};
    struct Case {
        Paths paths;
        std::optional<std::string> folder;
    } cases[] = {
        {{"/a/b/x.png", "/a/c/y.png"}, "/a"},
        {{"/a/b/x.png"}, "/a/b"},
        // A tagged folder and an item inside it, in either order: its parent.
        {{"/p/F", "/p/F/x"}, "/p"},
        {{"/p/F/x", "/p/F"}, "/p"},
        {{"/a//b/./x.png", "/a/b/y.png/"}, "/a/b"},
        {{"/a/x", "/b/y"}, std::nullopt},              // only the root holds both
        {{"/home/u/a", "/mnt/nas/b"}, std::nullopt},   // two mounts
        {{"/mnt/nas/a/x", "/mnt/nas/a/y"}, "/mnt/nas/a"},
        {{"/"}, std::nullopt},
        {{}, std::nullopt},
        {{"relative/x"}, std::nullopt},
        {{"sftp://h/a/x", "sftp://h/a/y"}, "sftp://h/a"},
        {{"sftp://h/x", "sftp://h/y"}, "sftp://h/"},
        {{"sftp://h/a/x", "sftp://g/a/y"}, std::nullopt},
        {{"sftp://h/a/x", "/a/y"}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tag_folder(c.paths, mounts), c.folder) << (c.paths.empty() ? "" : c.paths.front());
    }
}

Mark tags(std::vector<std::string> t) { return Mark{std::nullopt, std::move(t), ""}; }

TEST(TagRows, LetterCaseMakesTwoRowsCountedTogether) {
    Marks marks;
    marks.set("/w/a/one.png", tags({"Client", "client"}));
    marks.set("/w/b/two.png", tags({"client"}));
    marks.set("/w/b/three.png", tags({"solo"}));
    TagsSection section;
    section.mount_points = Paths{"/"};
    const auto& rows = section.update(marks);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].tag, "Client");
    EXPECT_EQ(rows[1].tag, "client");
    EXPECT_EQ(rows[0].count, 2u);
    EXPECT_EQ(rows[1].count, 2u);
    EXPECT_EQ(rows[0].folder, std::optional<std::string>("/w"));
    EXPECT_EQ(rows[2].folder, std::optional<std::string>("/w/b"));
    EXPECT_EQ(tag_hover_text(rows[0].count, rows[0].tag), "2 items tagged Client");
    EXPECT_EQ(tag_hover_text(1, "solo"), "1 item tagged solo");
    // Counted again only after a change.
    const TagRow* before = rows.data();
    EXPECT_EQ(section.update(marks).data(), before);
    marks.set("/w/c/four.png", tags({"CLIENT"}));
    EXPECT_EQ(section.update(marks).front().tag, "CLIENT");
    EXPECT_EQ(section.update(marks).front().count, 3u);
}

// The rows in a sidebar-like window, inside the sidebar's section shell.
struct SectionHost final : gui::Application {
    Marks marks;
    TagsSection section;
    SidebarKeys keys;
    std::optional<std::pair<std::string, std::string>> clicked;
    void update(gui::Frame&) override {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(240, 500));
        ImGui::Begin("places", nullptr, ImGuiWindowFlags_NoDecoration);
        keys.labels.clear();
        keys.rects.clear();
        sidebar_section("fm-tags", "Tags", true, sidebar_palette(false), [&] {
            if (auto c = tag_rows(section, marks, keys, sidebar_palette(false))) clicked = c;
        });
        ImGui::End();
    }
    void save(SettingsStore&) override {}
};

TEST(TagsSectionDrawn, OneRowPerTagAndAClickGivesItsFolder) {
    gui::Harness h(240, 500);
    SectionHost host;
    host.section.mount_points = Paths{"/"};
    h.set_app(&host);
    h.frames(2);
    EXPECT_TRUE(host.keys.labels.empty());
    host.marks.set("/a/b/x.png", tags({"review"}));
    host.marks.set("/a/c/y.png", tags({"review"}));
    h.frame();
    ASSERT_EQ(host.keys.labels, std::vector<std::string>{"review"});
    const Rect row = host.keys.rects.front();
    h.click(row.min_x + 40, (row.min_y + row.max_y) / 2);
    ASSERT_TRUE(host.clicked);
    EXPECT_EQ(*host.clicked, (std::pair<std::string, std::string>{"/a", "review"}));
}

TEST(TagsSectionDrawn, AClickShowsTheFolderFilteredThroughItsSubfolders) {
    auto app = App::create(AppStart{});
    app->files.go_to(Location::folder("/tmp"));
    app->files.show_tagged("/a", "review");
    EXPECT_EQ(app->files.tab().place(), Location::folder("/a"));
    EXPECT_EQ(app->files.pane().filter, "#review");
    EXPECT_TRUE(app->files.pane().search_subfolders);
    ASSERT_FALSE(app->files.tab().history.back.empty());
    EXPECT_EQ(app->files.tab().history.back.back(), Location::folder("/tmp"));
}

}  // namespace
}  // namespace quill
