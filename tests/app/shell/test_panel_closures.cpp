// The bodies panels hand to the toolkit: the "Remove from This List" entry
// records its row only when chosen, and server rows show their kind's glyph.
#include <gtest/gtest.h>
#include <imgui.h>

#include "app/shell/panel_closures.hpp"
#include "gui/harness.hpp"

namespace quill {
namespace {

TEST(ServerRow, GlyphByKindAndIndent) {
    struct Case {
        const char* address;
        const char* glyph;
    } cases[] = {
        {"sftp://me@host/home", "\U0001F512"}, {"ftps://host/", "\U0001F512"}, {"davs://host/d", "\U0001F512"},
        {"ftp://host/pub", "\U0001F513"},      {"dav://host/d", "\U0001F513"}, {"/home/me", "\U0001F5A7"},
        {"smb://nas/share", "\U0001F5A7"},
    };
    for (const auto& c : cases) EXPECT_EQ(server_row_glyph(c.address), c.glyph) << c.address;
    EXPECT_FLOAT_EQ(rounded_indent(10.01f), 10.0f);
    EXPECT_FLOAT_EQ(rounded_indent(10.02f), 10.03125f);
    EXPECT_EQ(site_address_label(SavedSite{.name = "Backup", .url = "sftp://me@host/"}), "Backup");
    EXPECT_EQ(site_address_label(SavedSite{.url = "sftp://me@host/"}), "me@host");
}

// A saved search's row with its menu.
struct SearchRow final : gui::Application {
    RequestSlot<std::size_t> slot;
    bool open_menu = false;
    void update(gui::Frame&) override {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 300));
        ImGui::Begin("rows", nullptr, ImGuiWindowFlags_NoDecoration);
        if (open_menu) {
            ImGui::OpenPopup("menu");
            open_menu = false;
        }
        ImGui::SetNextWindowPos(ImVec2(100, 100));
        if (ImGui::BeginPopup("menu")) {
            remove_from_list_entry(3, slot);
            ImGui::EndPopup();
        }
        ImGui::End();
    }
    void save(SettingsStore&) override {}
};

TEST(RemoveFromThisList, RecordsThePositionOnlyWhenChosen) {
    gui::Harness harness;
    SearchRow row;
    harness.set_app(&row);
    row.open_menu = true;
    harness.frames(2);
    harness.click(350, 280);  // outside the menu: it closes, nothing recorded
    EXPECT_FALSE(row.slot);
    row.open_menu = true;
    harness.frames(2);
    harness.click(130, 112);  // the entry
    EXPECT_EQ(row.slot, 3u);
    EXPECT_FALSE(ImGui::IsPopupOpen("menu", ImGuiPopupFlags_AnyPopupId));
}

}  // namespace
}  // namespace quill
