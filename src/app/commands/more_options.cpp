/*
 * Looks the applications up once, then draws the menu from that stored list on each frame. An
 * empty optional from more_options_popup means the menu is still open; a value means it is over,
 * and a chosen application has by then been started or has failed to start. Rename is only
 * reported, for the caller to carry out.
 */
#include "app/commands/more_options.hpp"

#include <imgui.h>

#include "gui/draw_log.hpp"
#include "gui/widgets.hpp"

namespace quill {
namespace {

// The entries the menu draws, by their text, for the frame's draw log.
void note(std::string_view name) { gui::note_last_item(gui::DrawSource::MoreOptions, name); }

constexpr const char* kPopup = "##more-options";

}  // namespace

Result<MoreOptionsMenu> make_more_options(std::vector<std::string> items, bool extended) {
    MoreOptionsMenu menu;
    if (!items.empty()) {
        auto apps = platform::apps_for_items(items, extended);
        if (!apps) return std::unexpected(apps.error());
        menu.apps = std::move(*apps);
    }
    // Moved last, since the lookup above still reads the items.
    menu.items = std::move(items);
    return menu;
}

std::optional<ShellMenuResult> more_options_popup(MoreOptionsMenu& menu) {
    if (menu.items.empty()) return ShellMenuResult{};
    // Opened once only: a popup that is no longer open on a later frame then counts as dismissed
    // instead of coming back.
    if (!menu.opened) {
        ImGui::OpenPopup(kPopup);  // at the pointer
        menu.opened = true;
    }
    if (!ImGui::BeginPopup(kPopup)) return ShellMenuResult{};
    std::optional<ShellMenuResult> result;
    for (const auto& app : menu.apps) {
        const bool chosen = icon_menu_item(true, app.name, "");
        note(app.name);
        if (chosen && !result) {
            auto started = platform::launch_app(app.id, menu.items);
            result = started ? ShellMenuResult{ShellMenuResult::Kind::Ran, {}}
                             : ShellMenuResult{ShellMenuResult::Kind::Failed, started.error().message};
        }
    }
    if (!menu.apps.empty()) ImGui::Separator();
    const bool rename = icon_menu_item(true, "Rename", "");
    note("Rename");
    if (rename && !result) result = ShellMenuResult{ShellMenuResult::Kind::Rename, {}};
    if (result) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return result;
}

}  // namespace quill
