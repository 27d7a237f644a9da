/*
 * Draws one pane's filter controls and works out the texts and sizes they need. The helpers
 * compute from their arguments alone, while filter_box measures the row, draws the buttons and
 * writes what the user does straight into the Pane: the filter text, the kind mask and the
 * subfolder flag. A click on the star appends to the list of saved searches, the same list
 * star_offer reads to tell whether an equal search is already there.
 */
#include "app/files/filter_box.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>
#include <fmt/format.h>

#include <array>
#include <bit>

#include "app/files/files_env.hpp"
#include "app/files/history.hpp"
#include "app/files/list_geometry.hpp"
#include "app/files/list_items.hpp"
#include "base/text.hpp"
#include "gui/fonts.hpp"
#include "gui/input.hpp"
#include "gui/widgets.hpp"

namespace quill {
namespace {

// The categories of the Show button by their bit.
constexpr std::array<std::string_view, 10> kKindLabels{
    "\U0001F3B5 Audio",  "\U0001F3AC Video",     "\U0001F5BC Images",      "\U0001F52E AI models", "\U0001F4E6 Archives",
    "\U0001F4C4 Documents", "\U0001F4BB Code", "\u2699 Programs", "\U0001F4BF Disk images", "Other"};

}  // namespace

// A room of exactly 50 still gets a box, 42 wide, so that is the smallest width given.
std::optional<float> filter_box_width(float room) {
    if (room < 50.0f) return std::nullopt;
    return room - 8.0f;
}

std::string filter_hint(float width) {
    if (width < 130.0f) return "\U0001F50D Filter";
    return fmt::format("\U0001F50D Filter ({})", gui::shortcut_text(gui::Key::F, gui::kCtrl));
}

// Only the low ten bits count, one for each entry of kKindLabels, so the lookup stays inside the
// array. Mask 0x004 has one bit set at position 2 and gives the Images label; 0x005 gives "2
// kinds"; an empty mask gives plain "Show".
std::string kinds_label(std::uint16_t mask) {
    const int chosen = std::popcount(static_cast<unsigned>(mask & 0x3FF));
    if (chosen == 0) return "Show \u23F7";
    if (chosen == 1) return fmt::format("{} \u23F7", kKindLabels[std::countr_zero(static_cast<unsigned>(mask & 0x3FF))]);
    return fmt::format("{} kinds \u23F7", chosen);
}

// No offer is made for a blank filter, since only the trimmed text counts, or for the computer
// view, which has no folder to search. "*.exr" in /shots/a is named "*.exr in a"; at the root the
// displayed path stands in for the missing folder name.
std::optional<StarOffer> star_offer(const FilesPanes& files, std::size_t pane, bool subfolders_at_start) {
    if (pane >= files.panes.size() || !subfolders_at_start) return std::nullopt;
    const Pane& p = files.panes[pane];
    const Location& place = p.tab().place();
    std::string query = std::string(trim(p.filter));
    if (query.empty() || place.is_computer()) return std::nullopt;
    StarOffer offer;
    offer.folder = *place.dir;
    std::string name = last_part(offer.folder);
    if (name.empty() || name == "/") name = path_display(offer.folder);
    offer.name = fmt::format("{} in {}", query, name);
    offer.query = std::move(query);
    for (const SavedSearch& s : files.prefs.searches)
        if (s.query == offer.query && same_path(s.dir, offer.folder)) offer.already = true;
    return offer;
}

void filter_box(FilesEnv& app, std::size_t pane_index, bool focused, bool show_text_box, float box_width) {
    FilesState& files = app.files;
    if (pane_index >= files.panes.size()) return;
    Pane& pane = files.panes[pane_index];
    const bool subfolders_at_start = pane.search_subfolders;
    ImGui::PushID("files-filter-box");
    ImGui::PushID(static_cast<int>(pane_index));

    // Laid out from the right edge: the box there, then 🗐, Show and ☆ to
    // its left, so the box keeps its place as the buttons come and go.
    const std::optional<StarOffer> offer = star_offer(files, pane_index, subfolders_at_start);
    const float gap = ImGui::GetStyle().ItemSpacing.x;
    const std::string kinds = kinds_label(pane.kind_mask);
    // The sum has to match what is drawn below, with one gap for each optional part; a control
    // added to the row needs its width here too, or the group no longer ends at the right edge.
    float total = button_width("\U0001F5D0") + gap + button_width(kinds);
    if (show_text_box) total += gap + box_width;
    if (offer) total += std::max(26.0f, button_width("\u2606")) + gap;
    const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
    // When the group is wider than the room, it starts at the cursor and runs over on the right
    // instead of covering what was drawn before it.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - total));

    if (offer) {
        if (tip_button(!offer->already, "\u2606",
                       offer->already ? "This search is in the sidebar" : "Save this search in the sidebar")
                .clicked &&
            !offer->already)
            files.prefs.searches.push_back(SavedSearch{offer->name, offer->folder, offer->query});
        ImGui::SameLine();
    }

    std::optional<std::uint16_t> picked;
    kinds_button(kinds, pane.kind_mask, picked);
    // The label was built from the old mask, so a new choice shows on the button from the next
    // frame.
    if (picked) pane.kind_mask = *picked;
    ImGui::SameLine();

    if (tip_toggle(pane.search_subfolders, "\U0001F5D0",
                   "Search subfolders too: the filter and Show look in this folder and every folder below it")
            .clicked) {
        pane.search_subfolders = !pane.search_subfolders;
        pane.subfolders_before_tag.reset();  // the toggle is the user's again
    }

    if (show_text_box) {
        ImGui::SameLine();
        // Only the focused pane takes the request, and only while its box is drawn; until then it
        // stays pending. The focus call acts on the next widget, so it must come before the input.
        if (focused && files.filter_focus_request) {
            files.filter_focus_request = false;
            ImGui::SetKeyboardFocusHere();
        }
        ImGui::SetNextItemWidth(box_width);
        const std::string id = fmt::format("##files-filter{}", pane_index);
        // The input edits pane.filter in place. The checks after it ask about the last item, so no
        // other widget may come between.
        ImGui::InputTextWithHint(id.c_str(), gui::label(filter_hint(box_width)).c_str(), &pane.filter);
        // Escape gives the keyboard up; the text it leaves is emptied.
        if (ImGui::IsItemDeactivated() && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false))
            pane.filter.clear();
        hover_text("Show only items whose names contain this text. * and ? work as wildcards (*.exr, shot_??.png).");
    }
    ImGui::PopID();
    ImGui::PopID();
}

}  // namespace quill
