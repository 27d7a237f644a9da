#include "app/commands/more_options.hpp"

#include <imgui.h>

#include "gui/widgets.hpp"

namespace quill {
namespace {

std::vector<ToolbarControl>* g_log = nullptr;

void note(std::string_view name) {
    if (g_log) g_log->push_back(ToolbarControl{std::string(name), last_item_rect()});
}

constexpr const char* kPopup = "##more-options";

}  // namespace

void record_more_options_controls(std::vector<ToolbarControl>* log) { g_log = log; }

Result<MoreOptionsMenu> make_more_options(std::vector<std::string> items, bool extended) {
    MoreOptionsMenu menu;
    if (!items.empty()) {
        auto apps = platform::apps_for_items(items, extended);
        if (!apps) return std::unexpected(apps.error());
        menu.apps = std::move(*apps);
    }
    menu.items = std::move(items);
    return menu;
}

std::optional<ShellMenuResult> more_options_popup(MoreOptionsMenu& menu) {
    if (menu.items.empty()) return ShellMenuResult{};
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
