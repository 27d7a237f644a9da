/*
 * Draws the dock, a strip that shows a map of disk use beside the file list, afresh each frame
 * through Dear ImGui. dock_body is the entry: it lays out the toolbar, the information line, then
 * one of a scan card, a note or the map, and last the legend. What is shown comes from app.dock
 * (target, folder and the facts worked out for a node), the user's choices from
 * app.files_prefs.dock, and the colouring, highlight, selection and focus from app.analysis, which
 * Storage Analysis shares. Clicks change that state directly or post a request through
 * app.services. dock_map also carries map clicks back to the list, so it must run after the
 * toolbar, whose choices can reset app.dock.
 */
#include "app/browser/dock_view.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "app/analysis/filter_bar.hpp"
#include "app/analysis/lifecycle.hpp"
#include "app/analysis/map_toolbar.hpp"
#include "app/analysis/page.hpp"
#include "app/analysis/scanning_view.hpp"
#include "app/analysis/sunburst.hpp"
#include "app/analysis/treemap_widget.hpp"
#include "app/browser/browser_env.hpp"
#include "app/browser/dock.hpp"
#include "app/browser/dock_buttons.hpp"
#include "app/commands/item_commands.hpp"
#include "app/shell/format.hpp"
#include "app/shell/toolbar.hpp"
#include "base/utf8.hpp"
#include "gui/fonts.hpp"
#include "gui/frame.hpp"
#include "gui/input.hpp"
#include "gui/theme.hpp"
#include "gui/widgets.hpp"
#include "map/camera.hpp"

namespace quill {

namespace {

// The dock's colours by theme.
struct DockColours {
    // The two tables in dock_colours fill these by position, so a new or moved field must be
    // placed at the same spot in both.
    Rgba panel, hover_fill, selected_fill, text, strong_text, weak_text, base, accent, warning;
};

DockColours dock_colours(bool dark) {
    if (dark)
        return {{41, 42, 47, 255},    {49, 51, 57, 255},    {44, 69, 110, 255},  {220, 221, 224, 255}, {244, 245, 247, 255},
                {150, 153, 161, 255}, {38, 39, 43, 255},    {77, 142, 247, 255}, {255, 143, 0, 255}};
    return {{247, 248, 250, 255}, {236, 238, 242, 255}, {211, 226, 251, 255}, {31, 34, 39, 255}, {11, 12, 14, 255},
            {95, 100, 109, 255},  {255, 255, 255, 255}, {31, 99, 214, 255},   {255, 100, 0, 255}};
}

ImU32 u32(Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }
// Style colours take floats from 0 to 1, while u32 packs the same bytes for draw-list calls.
ImVec4 vec(Rgba c) { return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f); }

// Each channel moved `f` of the way from a to b, rounded and kept in range.
Rgba toward(Rgba a, Rgba b, float f) {
    // The sum is done in float because y - x can be negative. From 255 toward 100 with f = 0.12
    // gives 255 - 18.6 = 236.4, stored as 236.
    auto ch = [f](std::uint8_t x, std::uint8_t y) {
        const float v = std::round(static_cast<float>(x) + (static_cast<float>(y) - static_cast<float>(x)) * f);
        return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
    };
    // Alpha is not mixed: the result is opaque whatever the alphas of a and b.
    return {ch(a.r, b.r), ch(a.g, b.g), ch(a.b, b.b), 255};
}

// Falls back to the current font when the 13-point one is not loaded, so callers can push and pop
// without a test of their own.
ImFont* small_font() { return gui::fonts().size13 ? gui::fonts().size13 : ImGui::GetFont(); }

void coloured_text(std::string_view text, Rgba colour) {
    ImGui::PushStyleColor(ImGuiCol_Text, vec(colour));
    // TextUnformatted prints the string as it is, so a file name with a percent sign is not read
    // as a format.
    ImGui::TextUnformatted(gui::label(text).c_str());
    ImGui::PopStyleColor();
}

void strong_coloured_text(std::string_view text, Rgba colour) {
    // The push and the pop hang on the same test; changing one alone would unbalance ImGui's font
    // stack.
    if (gui::fonts().strong) ImGui::PushFont(gui::fonts().strong);
    coloured_text(text, colour);
    if (gui::fonts().strong) ImGui::PopFont();
}

// A label cut with "…" to the room left on the row; the whole text shows
// on hover when it was cut.
void truncating_label(std::string_view text, Rgba colour, std::string_view hover, float room) {
    const std::string whole = gui::label(text);
    // Callers work the room out by subtraction and it can come out negative; that counts as no
    // room at all.
    room = std::max(room, 0.0f);
    std::string shown = whole;
    if (ImGui::CalcTextSize(whole.c_str()).x > room) {
        // Cutting is done on code points, not bytes, so a multi-byte character is dropped whole.
        // Each pass measures the text together with its "…", and when even that is too wide the
        // loop stops at an empty string and just "…" is shown.
        std::u32string points = to_u32(whole);
        while (!points.empty() && ImGui::CalcTextSize((from_u32(points) + "\u2026").c_str()).x > room) points.pop_back();
        shown = from_u32(points) + "\u2026";
    }
    coloured_text(shown, colour);
    // A hover text from the caller wins whether or not the label was cut; the whole label appears
    // on hover when it was cut and the caller passed none.
    if (shown != whole) hover_text(hover.empty() ? std::string_view(whole) : hover);
    else hover_text(hover);
}

// Needs an item already drawn on the line, and leaves the cursor on that line for the next one.
void dot_separator(Rgba colour) {
    ImGui::SameLine();
    coloured_text("\u00B7", colour);
    ImGui::SameLine();
}

std::optional<std::string> tab_folder(const BrowserEnv& app) {
    return app.focused_tab.tab_folder();
}

// A scan matters to the dock when either path contains the other. With the dock on /a/b, scans of
// /a and of /a/b/c both count, while a scan of /x does not. Without a folder the answer is false.
bool scan_concerns(const BrowserEnv& app, const std::optional<std::string>& folder) {
    if (!app.analysis.scanning() || !folder) return false;
    const std::string& scanned = app.analysis.scan->path;
    return path_inside(*folder, scanned) || path_inside(scanned, *folder);
}

// --- the toolbar ----------------------------------------------------------------

void dock_follow_menu(Follow current, std::optional<Follow>& chosen) {
    // `chosen` is left alone unless an entry is picked. Picking the current entry sets it too, so
    // choosing "Pinned" again pins anew.
    for (Follow f : {Follow::Folder, Follow::Pinned, Follow::Selection})
        if (radio_with_hover(follow_name(f), f == current, follow_hover(f))) chosen = f;
}

// Writes straight into the caller's mode, which is the setting shared with Storage Analysis, so
// its map changes colour as well.
void dock_colour_menu(ColourMode& mode, bool comparison_loaded) {
    if (radio_with_hover("File type", mode == ColourMode::Type)) mode = ColourMode::Type;
    if (radio_with_hover("Age (last modified)", mode == ColourMode::Age)) mode = ColourMode::Age;
    ImGui::BeginDisabled(!comparison_loaded);
    if (radio_with_hover("Change since snapshot", mode == ColourMode::Change)) mode = ColourMode::Change;
    ImGui::EndDisabled();
    // ImGui does not report hover on a disabled item by default; the flag is what lets the
    // explanation show on the greyed entry.
    if (!comparison_loaded && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        hover_text("Load a snapshot in Storage Analysis (Changes tab) to compare");
}

std::string_view colour_name(ColourMode mode) {
    switch (mode) {
        case ColourMode::Type: return "Colour: Type";
        case ColourMode::Age: return "Colour: Age";
        case ColourMode::Change: return "Colour: Change";
    }
    // Reached when the value matches no enumerator; it reads the same as Type.
    return "Colour: Type";
}

constexpr float kTipMinWidth = 26.0f;

// Gives the symbol buttons a common minimum width. dock_window_buttons adds these widths up before
// drawing.
float tip_width(std::string_view text) { return std::max(button_width(text), kTipMinWidth); }

// Puts the next `width` points at the right end of the last item's line,
// or, where the line has no room left for them, at the right end of a line
// of their own.
void same_line_at_right(float width) {
    // GetWindowContentRegionMax is relative to the window but GetItemRectMax is in screen
    // coordinates, hence the window position taken off below. With a content edge at 600 and a
    // width of 200, `right` is 400: a last item ending at 380 with spacing 4 gives 384 and stays
    // on the line, while one ending at 398 gives 402 and wraps.
    const float right = ImGui::GetWindowContentRegionMax().x - width;
    const float after = ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x + ImGui::GetStyle().ItemSpacing.x;
    if (after <= right) {
        ImGui::SameLine(right);
        return;
    }
    // Without SameLine the cursor is already at the start of the next line. The max keeps it there
    // when the width is larger than the window, instead of moving it off the left side.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right));
}

// The row is right-aligned, so its full width has to be known before the first button is drawn.
// The labels are fixed up front, which keeps the measured and the drawn symbol the same even when
// a click flips `maximised` part way through.
void dock_window_buttons(BrowserEnv& app, const gui::Frame& frame) {
    DockPrefs& prefs = app.files_prefs.dock;
    const ImGuiStyle& style = ImGui::GetStyle();
    const std::string_view max_label = prefs.maximised ? "\U0001F5D7" : "\U0001F5D6";
    const std::string_view open_label = "\u26F6";
    const std::string_view hide_label = "\u2716";
    const AnalyseLook look = analyse_look(app);
    // Text is measured in whichever font is current, so the Analyse label is measured in the small
    // font and the other three after the pop in the normal one.
    ImGui::PushFont(small_font());
    const float analyse_w = button_width(look.label);
    ImGui::PopFont();
    // The gaps must match the SameLine calls below: 4 plus the spacing after the Analyse button,
    // then the spacing twice. With the spacing of 4 set by dock_body that is 8 + 4 + 4 = 16.
    // Adding a button means adding its width and one more spacing here.
    const float total = analyse_w + 4.0f + tip_width(open_label) + tip_width(max_label) + tip_width(hide_label) +
                        3 * style.ItemSpacing.x;
    same_line_at_right(total + 6.0f);
    analyse_button(app, frame, true);
    ImGui::SameLine(0, 4.0f + style.ItemSpacing.x);
    if (tip_button(true, open_label,
                   "Open in Storage Analysis: the full workspace with the folder tree, types, duplicates\u2026 (Ctrl+3)")
            .clicked)
        app.services.post(SwitchWorkspace{Workspace::Analysis});
    note_toolbar_control("dock:open-analysis");
    ImGui::SameLine();
    if (tip_button(true, max_label, prefs.maximised ? "Restore the dock's size" : "Make the dock as tall as possible")
            .clicked)
        prefs.maximised = !prefs.maximised;
    note_toolbar_control(prefs.maximised ? "dock:restore" : "dock:maximise");
    ImGui::SameLine();
    const std::string hide_hover = fmt::format("Hide the dock ({})", gui::shortcut_text(gui::Key::J, gui::kCtrl));
    if (tip_button(true, hide_label, hide_hover).clicked) prefs.open = false;
    note_toolbar_control("dock:hide");
}

void dock_toolbar(BrowserEnv& app, const gui::Frame& frame) {
    DockPrefs& prefs = app.files_prefs.dock;
    // Copies taken on entry: the button captions and the pin test use these, so a choice made in a
    // menu below shows in the captions from the next frame.
    const Follow follow = prefs.follow;
    const ColourMode colour = app.analysis.colour_mode;
    const DockColours c = dock_colours(current_palette().dark);
    // Map style, kept apart from Storage Analysis's choice.
    section_frame([&] { dock_map_style_selector(prefs.sunburst); });
    note_toolbar_control("dock:style");
    // Follow menu.
    ImGui::SameLine();
    // OpenPopup is called once, on the click; BeginPopup then runs each frame with the same id and
    // returns true while the menu is open. Both must stay at the same level of the id stack to
    // find each other.
    if (ImGui::Button(gui::label(fmt::format("{} \u23F7", follow_name(follow))).c_str())) ImGui::OpenPopup("dock-follow");
    hover_text("What the map shows as you browse");
    note_toolbar_control("dock:follow");
    std::optional<Follow> chosen;
    if (ImGui::BeginPopup("dock-follow")) {
        dock_follow_menu(follow, chosen);
        if (chosen) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    // Applied after EndPopup, because choose_follow resets app.dock and the menu should be
    // finished with by then.
    if (chosen) choose_follow(app, *chosen);
    // The pinned folder.
    if (follow == Follow::Pinned && prefs.pinned) {
        ImGui::SameLine();
        ImGui::AlignTextToFramePadding();
        coloured_text(pin_label(*prefs.pinned), c.weak_text);
        hover_text(path_display(*prefs.pinned));
        note_toolbar_control("dock:pin");
    }
    // Colour menu.
    ImGui::SameLine();
    if (ImGui::Button(gui::label(fmt::format("{} \u23F7", colour_name(colour))).c_str())) ImGui::OpenPopup("dock-colour");
    note_toolbar_control("dock:colour");
    if (ImGui::BeginPopup("dock-colour")) {
        // The Change entry can be picked only while a comparison is loaded.
        dock_colour_menu(app.analysis.colour_mode, app.analysis.changes != nullptr);
        ImGui::EndPopup();
    }
    // Zoom buttons on the map view the dock shares with Storage Analysis.
    ImGui::SameLine();
    const bool node = app.dock.target && app.dock.target->is_node();
    MapNavModel nav = map_nav_model(app);
    // The dock has its own map style, so the flag in the shared navigation model is overwritten
    // before the buttons are drawn from it.
    nav.sunburst = prefs.sunburst;
    section_frame([&] { dock_map_buttons(node, nav, !prefs.sunburst); });
    note_toolbar_control("dock:zoom");
    // The window buttons at the right end.
    dock_window_buttons(app, frame);
}

// --- the information line ---------------------------------------------------------

void analysed_time_label(Rgba weak, std::int64_t at) {
    coloured_text(fmt::format("analysed {}", format_local_time(at)), weak);
}

// Builds one line from left to right: dot, status word, the folder's figures, then the time at the
// right end. A font and a style variable stay pushed throughout, so an early return would have to
// pop both.
void dock_info_line(BrowserEnv& app, DockStatus status, bool changed, bool skipped, const std::optional<DockTarget>& target,
                    bool scanning) {
    const DockState& dock = app.dock;
    const DockColours c = dock_colours(current_palette().dark);
    Rgba dot = c.weak_text;
    switch (status) {
        case DockStatus::Scanning: dot = c.accent; break;
        case DockStatus::NoFolder:
        case DockStatus::NotAnalysed: dot = c.weak_text; break;
        case DockStatus::Changed: dot = {214, 160, 60, 255}; break;
        case DockStatus::Filtered: dot = {110, 170, 110, 255}; break;
        case DockStatus::Analysed: dot = {90, 180, 110, 255}; break;
    }
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 0));
    ImGui::PushFont(small_font());
    // The dot.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float line = ImGui::GetTextLineHeight();
    // Draw-list shapes take up no layout space. The Dummy reserves 8 points, into which the circle
    // of radius 4 fits exactly, and gives SameLine an item to follow.
    ImGui::Dummy(ImVec2(8, line));
    ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(at.x + 4, at.y + line / 2), 4, u32(dot));
    ImGui::SameLine();
    strong_coloured_text(status_word(status), c.text);
    hover_text(status_hover(changed, skipped));
    note_toolbar_control(fmt::format("dock:status:{}", status_word(status)));
    if (target && target->is_node() && !scanning) {
        const std::shared_ptr<const ScanNode> tree = current_tree(app.analysis);
        // The facts belong to one node of one tree. Both must match what is shown now, or the
        // figures of the previous folder or analysis would appear; until they match, a spinner
        // stands in.
        const bool facts_here = dock.facts_node && *dock.facts_node == target->node && same_tree(dock.facts_tree, tree);
        if (facts_here) {
            const FolderFacts& f = dock.facts;
            dot_separator(c.weak_text);
            coloured_text(format_size(f.size), c.text);
            dot_separator(c.weak_text);
            const std::string counts = fmt::format("{} \u00B7 {}", count_text(f.files, "file", "files"),
                                                   count_text(f.folders, "folder", "folders"));
            coloured_text(counts, c.weak_text);
            note_toolbar_control("dock:counts:" + counts);
            if (f.largest_folder) {
                dot_separator(c.weak_text);
                truncating_label(fmt::format("largest folder {} ({})", f.largest_folder->name,
                                             format_size(f.largest_folder->size)),
                                 c.weak_text, "The biggest folder directly inside this one",
                                 ImGui::GetWindowContentRegionMax().x - ImGui::GetCursorPosX());
                note_toolbar_control("dock:largest-folder");
            }
            if (f.largest_file) {
                dot_separator(c.weak_text);
                // The room left on the line, less the time at its right end.
                const float room = ImGui::GetWindowContentRegionMax().x - ImGui::GetCursorPosX() - 190.0f;
                truncating_label(fmt::format("largest file {} ({})", f.largest_file->name, format_size(f.largest_file->size)),
                                 c.weak_text, "The biggest file anywhere inside this folder", room);
            }
        } else {
            dot_separator(c.weak_text);
            spinner_label("");
            note_toolbar_control("dock:facts-pending");
        }
    }
    if (!scanning) {
        const std::int64_t analysed = static_cast<std::int64_t>(app.analysis.current.analysed_at);
        // With a known folder the time comes from reference_time, which also takes the record of
        // refreshed folders; otherwise it is the time of the whole analysis.
        const std::int64_t ref = dock.folder ? reference_time(analysed, app.analysis.current.refreshed, *dock.folder) : analysed;
        // A time of zero or less counts as unknown and is left out, as it is when no tree is
        // loaded.
        if (ref > 0 && app.analysis.current.tree) {
            const std::string text = fmt::format("analysed {}", format_local_time(ref));
            // Must be measured while the small font is still pushed, as the label is drawn in it.
            const float w = ImGui::CalcTextSize(gui::label(text).c_str()).x;
            same_line_at_right(w + 10.0f);
            analysed_time_label(c.weak_text, ref);
            note_toolbar_control(text);
        }
    }
    ImGui::PopFont();
    ImGui::PopStyleVar();
}

void dock_filter_buttons(BrowserEnv& app) {
    const float w = ImGui::CalcTextSize("Clear Filter").x + ImGui::CalcTextSize("Change\u2026").x + 24.0f;
    // Width is reserved for both buttons together, so they move to a new line as a pair when the
    // filter text leaves no room.
    same_line_at_right(w + 8.0f);
    if (ImGui::SmallButton(gui::label("Change\u2026").c_str())) app.services.post(SwitchWorkspace{Workspace::Analysis});
    hover_text("Open Storage Analysis, where the filter is set (Ctrl+3)");
    note_toolbar_control("dock:filter-change");
    ImGui::SameLine();
    if (ImGui::SmallButton("Clear Filter")) clear_dock_filter(app);
    hover_text("Show every file on the maps again");
    note_toolbar_control("dock:clear-filter");
}

void dock_filter_line(BrowserEnv& app, const FilterDescription& d) {
    const DockColours c = dock_colours(current_palette().dark);
    ImGui::Dummy(ImVec2(0, 3));
    const Rgba fill = toward(c.base, c.warning, 0.12f);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    const float height = ImGui::GetFrameHeight() + 6.0f;
    // The band is drawn before the text because a draw list paints in call order; drawn later it
    // would cover the words.
    ImGui::GetWindowDrawList()->AddRectFilled(start, ImVec2(start.x + width, start.y + height), u32(fill), 5.0f);
    ImGui::SetCursorScreenPos(ImVec2(start.x + 8, start.y + 3));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 0));
    ImGui::PushFont(small_font());
    ImGui::AlignTextToFramePadding();
    strong_coloured_text("Filtered", c.warning);
    ImGui::SameLine();
    const float buttons = ImGui::CalcTextSize("Clear Filter").x + ImGui::CalcTextSize("Change\u2026").x + 40.0f;
    // Whatever the buttons and the "Filtered" word leave goes to the description, but at least 20
    // points, so that the child below never gets a zero or negative width, which ImGui would read
    // as "use the remaining space".
    const float room = std::max(width - buttons - ImGui::GetCursorPosX() - 8.0f, 20.0f);
    // The child gives the description a content region of its own, so the cut is made at `room`
    // and not at the edge of the dock.
    ImGui::BeginChild("dock-filter-text", ImVec2(room, ImGui::GetFrameHeight()), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoInputs);
    ImGui::AlignTextToFramePadding();
    truncating_label(d.text(), c.text, "This filter is set in Storage Analysis and applies to both maps.",
                     ImGui::GetContentRegionAvail().x);
    ImGui::EndChild();
    // The child takes no mouse input, so the hover is tested here on the child as a whole, as an
    // item of the parent window.
    if (ImGui::IsItemHovered()) hover_text("This filter is set in Storage Analysis and applies to both maps.");
    note_toolbar_control("dock:filtered:" + d.text());
    dock_filter_buttons(app);
    ImGui::PopFont();
    ImGui::PopStyleVar();
    // Moves to the band's bottom edge wherever the buttons left the cursor. The empty Dummy then
    // makes ImGui count that position in the layout, which moving the cursor alone does not do.
    ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + height));
    ImGui::Dummy(ImVec2(0, 0));
}

void dock_status(BrowserEnv& app, const std::optional<DockTarget>& target, bool scanning) {
    const auto& settings = app.analysis.current.scan_settings;
    // A scan limited by size or age left files out, which the status has to tell. Missing settings
    // count as nothing skipped.
    const bool skipped = settings && (settings->min_file_size != 0 || settings->max_age_days != 0);
    const bool changed = dock_changed_flag(app, target);
    const DockStatus status = dock_status_of(scanning, target, changed, skipped);
    dock_info_line(app, status, changed, skipped, target, scanning);
    if (target && target->is_node() && !scanning) {
        const FilterDescription d = describe_filter(app);
        // The filter line appears only above a map: not during a scan that concerns the folder,
        // nor for a folder without a node, nor when the filter has no parts.
        if (!d.parts.empty()) dock_filter_line(app, d);
    }
}

// --- the note instead of a map ----------------------------------------------------

void dock_placeholder(std::string_view symbol, std::string_view message, std::optional<std::string> detail) {
    const DockColours c = dock_colours(current_palette().dark);
    const float avail_h = ImGui::GetContentRegionAvail().y;
    ImGui::Dummy(ImVec2(0, placeholder_top_space(avail_h)));
    const float width = ImGui::GetContentRegionAvail().x;
    auto centred = [&](std::string_view text, Rgba colour, float scale) {
        // The scale must be set before measuring, since CalcTextSize follows it, and put back
        // afterwards because it stays on the window for later text.
        ImGui::SetWindowFontScale(scale);
        const std::string l = gui::label(text);
        const float w = ImGui::CalcTextSize(l.c_str()).x;
        // Text wider than the area starts at the left edge, as the shift never goes below zero.
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max((width - w) / 2, 0.0f));
        coloured_text(text, colour);
        ImGui::SetWindowFontScale(1.0f);
        ImGui::Dummy(ImVec2(0, 6));
    };
    // The scales multiply the current font size: 34/14 makes the symbol about 2.4 times as large,
    // and 12/14 makes the detail slightly smaller than normal.
    centred(symbol, toward(c.base, c.weak_text, 0.45f), 34.0f / 14.0f);
    centred(message, c.text, 15.0f / 14.0f);
    note_toolbar_control(fmt::format("dock:note:{}", message));
    if (detail) {
        centred(*detail, c.weak_text, 12.0f / 14.0f);
        note_toolbar_control(fmt::format("dock:detail:{}", *detail));
    }
    ImGui::Dummy(ImVec2(0, 4));
}

bool analyse_this_folder_button() {
    const std::string l = gui::label("\u26A1 Analyse This Folder");
    // Room for the text plus 14, but at least 170: a 120-point label gives 134 and so 170, a
    // 180-point one gives 194. With 500 points available, a 170-point button is shifted by 165 to
    // sit in the middle.
    const float w = std::max(ImGui::CalcTextSize(l.c_str()).x + 14.0f, 170.0f);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max((ImGui::GetContentRegionAvail().x - w) / 2, 0.0f));
    const bool clicked = ImGui::Button(l.c_str(), ImVec2(w, 28));
    hover_text("Scan it and show its treemap here. You can keep browsing while it runs.");
    note_toolbar_control("dock:analyse-this");
    return clicked;
}

// --- the tile menu ----------------------------------------------------------------

void dock_tile_menu(BrowserEnv& app, const Rect& area, const std::string& path, bool folder, const DockItemMenu& item_menu) {
    // Splits at the last slash: "/a/b.txt" gives the name "b.txt" and the parent "/a". A path
    // without a slash is used whole as the name.
    const auto slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    strong_text_line(name);
    ImGui::Separator();
    if (icon_menu_item(true, folder ? "Open in List" : "Show in List", "")) {
        if (folder) {
            app.services.post(OpenLocation{Location::folder(path), false, std::vector<std::string>{}});
        } else {
            std::string parent = slash == std::string::npos ? std::string() : path.substr(0, slash);
            // For "/b.txt" the slash is at 0 and the part before it is empty, so the root has to
            // be put in by hand.
            if (slash == 0) parent = "/";
            // The list shows folders, so a file is reached by opening its parent, with the file's
            // name passed along.
            app.services.post(OpenLocation{Location::folder(parent), false, std::vector<std::string>{name}});
        }
        ImGui::CloseCurrentPopup();
    }
    note_toolbar_control("dock:tile-open");
    // The caller's extra entries are optional; an empty item_menu leaves the menu at the entry
    // above.
    if (item_menu) item_menu(area, path, folder);
}

// --- the legend -------------------------------------------------------------------

void legend(BrowserEnv& app, const Rect& row) {
    const DockState& dock = app.dock;
    const std::shared_ptr<const ScanNode> tree = current_tree(app.analysis);
    // dock_body has tested the target already, but dock_map can run dock_upkeep in between, so it
    // is tested again before use.
    if (!dock.target || !dock.target->is_node()) return;
    // The same match of node and tree as on the information line: no chips are drawn from facts
    // that belong to something else.
    if (!dock.facts_node || *dock.facts_node != dock.target->node || !same_tree(dock.facts_tree, tree)) return;
    const DockColours c = dock_colours(current_palette().dark);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    float x = row.min_x;
    const float y = row.min_y;
    ImGui::PushFont(small_font());
    const auto& types = dock.facts.top_extensions;
    const std::size_t n = std::min<std::size_t>(types.size(), 10);
    // A reference into the shared view, so setting or clearing it acts on the map directly. One
    // extension at most is highlighted at a time.
    std::optional<std::string>& highlight = app.analysis.view.highlight_ext;
    for (std::size_t i = 0; i < n; ++i) {
        const std::string& ext = types[i].extension;
        const std::string text = gui::label(legend_chip_text(ext, types[i].bytes));
        const float tw = ImGui::CalcTextSize(text.c_str()).x;
        // The text starts 20 points in, after the swatch, which leaves 6 at the right.
        const float w = tw + 26.0f;
        // Stops at the first chip that does not fit and does not try narrower ones after it, so
        // the chips shown are the first entries of the list without gaps.
        if (x + w > row.max_x) break;
        ImGui::SetCursorScreenPos(ImVec2(x, y));
        // Each button is named "chip"; the index keeps their ids apart, without which ImGui would
        // mix up their clicks.
        ImGui::PushID(static_cast<int>(i));
        const bool clicked = ImGui::InvisibleButton("chip", ImVec2(w, 20));
        const bool hovered = ImGui::IsItemHovered();
        ImGui::PopID();
        const bool on = highlight && *highlight == ext;
        if (on) dl->AddRectFilled(ImVec2(x, y), ImVec2(x + w, y + 20), u32(c.selected_fill), 4);
        else if (hovered) dl->AddRectFilled(ImVec2(x, y), ImVec2(x + w, y + 20), u32(c.hover_fill), 4);
        // Grey stands in for an extension that has no colour in the current analysis.
        std::uint32_t swatch = IM_COL32(128, 128, 128, 255);
        if (auto it = app.analysis.current.ext_colours.find(ext); it != app.analysis.current.ext_colours.end()) swatch = it->second;
        dl->AddRectFilled(ImVec2(x + 10 - 4.5f, y + 10 - 4.5f), ImVec2(x + 10 + 4.5f, y + 10 + 4.5f), swatch, 2);
        dl->AddText(ImVec2(x + 20, y + (20 - ImGui::GetTextLineHeight()) / 2), u32(on ? c.strong_text : c.text),
                    text.c_str());
        hover_text(on ? "Click to stop highlighting" : "Click to highlight these files on the map");
        note_toolbar_control("dock:chip:" + legend_chip_text(ext, types[i].bytes));
        if (clicked) {
            // `on` was read before the click, so a second click on the same chip switches the
            // highlight off and a click on another chip moves it there.
            if (on) highlight.reset();
            else highlight = ext;
        }
        x += w + 4.0f;
    }
    // Shown for any highlight, also one whose extension has no chip in this row, which could not
    // be switched off by a chip.
    if (highlight) {
        ImGui::SetCursorScreenPos(ImVec2(x, y));
        if (ImGui::SmallButton("Clear")) highlight.reset();
        note_toolbar_control("dock:legend-clear");
    }
    ImGui::PopFont();
}

// --- the map ----------------------------------------------------------------------

void dock_map(BrowserEnv& app, gui::Frame& frame, const Rect& content, const DockItemMenu& item_menu,
              const DockFollowed& followed) {
    DockState& dock = app.dock;
    DockPrefs& prefs = app.files_prefs.dock;
    // Taken before drawing, since the map can change the focus; the comparison further down finds
    // a folder opened in this frame.
    const NodePath focus_before = app.analysis.view.focus;
    const bool sunburst_before = app.analysis.treemap.sunburst;
    app.analysis.treemap.in_dock = true;
    // The treemap state is shared with Storage Analysis, so the dock's style is lent to it just
    // for the drawing and put back after EndChild. A return in between would leave the dock's
    // style behind there.
    app.analysis.treemap.sunburst = prefs.sunburst;
    ImGui::SetCursorScreenPos(ImVec2(content.min_x, content.min_y));
    std::optional<MapResponse> resp;
    // Sizes are kept at 1 or more because ImGui gives zero and negative sizes a different meaning.
    // EndChild is called whatever BeginChild returned, as ImGui requires for child windows.
    if (ImGui::BeginChild("dock-map", ImVec2(std::max(content.width(), 1.0f), std::max(content.height(), 1.0f)), false,
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
        TreemapModel model = treemap_model(app);
        describe_file_manager(app.browser, model);
        model.browser_selection = dock.outlined;
        if (prefs.sunburst) {
            SunburstModel sm = sunburst_model(model, app.analysis.treemap, current_palette().dark,
                                              [&app](const NodePath& p) { return app.analysis.node_fs_path(p); });
            draw_sunburst(sm, app.analysis.sunburst, frame);
        } else {
            // `resp` is filled by the treemap alone; with the sunburst it stays empty, and so the
            // tile menu is not opened from it.
            resp = draw_treemap(model, app.analysis.treemap, app.analysis.map_view, frame);
        }
    }
    ImGui::EndChild();
    note_toolbar_control("dock:map");
    app.analysis.treemap.in_dock = false;
    app.analysis.treemap.sunburst = sunburst_before;

    // A tile clicked selects the list item that holds it.
    const std::optional<NodePath> clicked = app.analysis.view.selection;
    // An optional inside an optional: the outer one is empty until a selection has been noted, the
    // inner one when nothing is selected. Comparing them makes each change of selection count
    // once, not on each frame.
    if (!dock.list_focus_node || *dock.list_focus_node != clicked) {
        dock.list_focus_node = clicked;
        const auto folder = tab_folder(app);
        if (clicked && folder) {
            // The tile must lie strictly inside the open folder. The folder itself has no row in
            // its own list, and a tile elsewhere cannot be found there.
            if (auto path = app.analysis.node_fs_path(*clicked); path && path_inside(*path, *folder) &&
                                                                 !same_path(*path, *folder)) {
                std::string_view rest(*path);
                std::string_view base(*folder);
                while (base.size() > 1 && base.back() == '/') base.remove_suffix(1);
                // With the folder "/home/a/" and the tile "/home/a/b/c.txt", the base becomes
                // "/home/a", the rest "/b/c.txt" and then "b/c.txt", so the list item is "b". The
                // size test in the trimming loop keeps the root "/" from becoming empty.
                rest.remove_prefix(base.size());
                while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
                const std::string first(rest.substr(0, rest.find('/')));
                followed.select_only(first);
                dock.key.reset();
                // Brings the dock up to date with the list's new selection at once, within this
                // frame.
                dock_upkeep(app, frame, followed);
                // Set again after dock_upkeep so that the clicked tile stays selected whatever the
                // upkeep did, and noted below so that the next frame does not take it for a new
                // click.
                app.analysis.view.selection = clicked;
                dock.list_focus_node = clicked;
            }
        }
    }
    // A folder opened on the map opens in the list, or moves the pin.
    if (app.analysis.view.focus != focus_before || (dock.shown_node && *dock.shown_node != app.analysis.view.focus)) {
        // Noted before acting, so the same focus is handled once. The second half of the condition
        // also catches a focus that was changed outside this drawing.
        dock.shown_node = app.analysis.view.focus;
        if (auto path = app.analysis.node_fs_path(app.analysis.view.focus)) {
            if (prefs.follow == Follow::Pinned) {
                // When pinned, the list stays where it is and the pin moves to the opened folder.
                prefs.pinned = *path;
            } else if (!same_opt_path(tab_folder(app), std::optional<std::string>(*path))) {
                // Posted only if the tab is not there already; otherwise a focus set because the
                // tab moved would open the same folder again.
                app.services.post(OpenLocation{Location::folder(*path)});
            }
        }
    }
    // The tile menu (the sunburst's right click goes up a level instead).
    if (resp && !prefs.sunburst) {
        if (resp->secondary_clicked && app.analysis.treemap.hover_path) {
            // The tile is remembered because the menu stays open over many frames, while
            // hover_path follows the pointer.
            dock.menu_node = app.analysis.treemap.hover_path;
            ImGui::OpenPopup("dock-tile-menu");
        }
    }
    if (dock.menu_node && ImGui::BeginPopup("dock-tile-menu")) {
        const NodePath node = *dock.menu_node;
        const ScanNode* tree = app.analysis.shown_tree();
        // The node is looked up anew each frame, since the tree can change while the menu is open.
        // A node no longer found is treated as a file, and one without a path gets no entries.
        const ScanNode* n = tree ? node_at(*tree, node) : nullptr;
        if (auto path = app.analysis.node_fs_path(node)) dock_tile_menu(app, content, *path, n && n->is_dir, item_menu);
        ImGui::EndPopup();
    }
}

}  // namespace

// True only in the frame in which the left, right or middle button goes down inside the rectangle,
// edges included. It looks at the mouse and not at an item, so a press counts wherever it lands in
// the area, unless something above has taken it.
bool pointer_pressed_in(const Rect& r) {
    const ImGuiIO& io = ImGui::GetIO();
    if (!ImGui::IsMousePosValid()) return false;
    bool pressed = false;
    for (int b = 0; b < 3; ++b) pressed = pressed || ImGui::IsMouseClicked(b);
    if (!pressed || press_taken_above()) return false;
    const ImVec2 p = io.MousePos;
    return p.x >= r.min_x && p.x <= r.max_x && p.y >= r.min_y && p.y <= r.max_y;
}

std::string_view follow_name(Follow follow) {
    switch (follow) {
        case Follow::Folder: return "Follow folder";
        case Follow::Pinned: return "Pinned";
        case Follow::Selection: return "Follow selection";
    }
    return "Follow folder";
}

std::string_view follow_hover(Follow follow) {
    switch (follow) {
        case Follow::Folder: return "Show the folder open in the list (and in the active tab)";
        case Follow::Pinned: return "Keep showing one folder while you browse elsewhere";
        case Follow::Selection: return "Show the folder selected in the list; a selected file is outlined";
    }
    return {};
}

void choose_follow(BrowserEnv& app, Follow chosen) {
    DockPrefs& prefs = app.files_prefs.dock;
    // Pins what the dock shows now, or the tab's folder when it shows none; with neither, the pin
    // is cleared. This must come before the reset below, which acts on the same dock state. The
    // other modes leave the stored pin alone.
    if (chosen == Follow::Pinned) prefs.pinned = app.dock.folder ? app.dock.folder : tab_folder(app);
    prefs.follow = chosen;
    app.dock.reset();
}

float placeholder_top_space(float available_height) {
    // Starts the note 70 points above the middle, never less than 4 from the top, then rounds to
    // 1/32 of a point. A height of 300 gives 80; a height of 100 gives -20 and so 4.
    const float v = std::max(available_height * 0.5f - 70.0f, 4.0f);
    return std::round(v * 32.0f) / 32.0f;
}

std::string pin_label(std::string_view pinned) {
    // last_name, not base/path's name: a pinned server root shows its "user@host:port".
    const std::string last = last_name(pinned);
    // A path without a last name is shown in full, so the pin never stands without a label.
    if (last.empty()) return "\U0001F4CC " + path_display(std::string(pinned));
    return "\U0001F4CC " + last;
}

std::string legend_chip_text(std::string_view extension, std::uint64_t bytes) {
    // Files without an extension get "(none)", so their chip still has a name to show.
    return fmt::format("{}  {}", extension.empty() ? std::string_view("(none)") : extension, format_size(bytes));
}

void dock_body(BrowserEnv& app, gui::Frame& frame, const Rect& area, const DockItemMenu& item_menu,
               const DockFollowed& followed) {
    DockState& dock = app.dock;
    // 1: a press in the dock takes the keys from the list.
    if (pointer_pressed_in(area)) followed.release_keys();
    // 2: spacing.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, 0));
    // These two style variables stay pushed for the whole dock and are popped together at the end;
    // the branches below must pop what they push themselves.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(7, 3));
    // 3: the toolbar.
    ImGui::SetCursorScreenPos(ImVec2(area.min_x + 8, area.min_y + 5));
    // The group makes the toolbar's left edge the line start, so buttons that wrap line up with it
    // rather than with the window's edge.
    ImGui::BeginGroup();
    dock_toolbar(app, frame);
    ImGui::EndGroup();
    ImGui::Dummy(ImVec2(0, 3));
    // 4, 5: the information line.
    const bool scanning = scan_concerns(app, dock.folder);
    ImGui::SetCursorScreenPos(ImVec2(area.min_x + 10, ImGui::GetCursorScreenPos().y));
    ImGui::BeginGroup();
    ImGui::PushItemWidth(area.width() - 20);
    dock_status(app, dock.target, scanning);
    ImGui::PopItemWidth();
    ImGui::EndGroup();
    ImGui::Dummy(ImVec2(0, 4));
    // 6, 7: the legend's strip and the content.
    const bool node = dock.target && dock.target->is_node();
    // The chips name file types, so their strip is kept free only when a map coloured by type is
    // shown; otherwise the content gets that height.
    const float legend_h = app.analysis.colour_mode == ColourMode::Type && !scanning && node ? 24.0f : 0.0f;
    const float top = ImGui::GetCursorScreenPos().y;
    // With area.max_y at 400, the content ends at 400 - 6 - 24 = 370 when there is a legend and at
    // 394 when not. In a very low dock it is still 1 point high, never inverted.
    const Rect content{area.min_x + 8, top, area.max_x - 8, std::max(area.max_y - 6 - legend_h, top + 1)};
    ImGui::SetCursorScreenPos(ImVec2(content.min_x, content.min_y));
    if (scanning) {
        const DockColours c = dock_colours(current_palette().dark);
        ImGui::PushStyleColor(ImGuiCol_ChildBg, vec(c.panel));
        ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 6);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(12, 12));
        // A child without a border ignores WindowPadding unless AlwaysUseWindowPadding is given.
        if (ImGui::BeginChild("dock-scan-card", ImVec2(content.width(), content.height()), false,
                              ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoScrollbar)) {
            scan_progress_view(*app.analysis.scan, true, false);
            note_toolbar_control("dock:scan-card");
        }
        ImGui::EndChild();
        ImGui::PopStyleVar(2);
        ImGui::PopStyleColor();
    } else if (!dock.target || dock.target->kind == DockTarget::Kind::NoFolder) {
        ImGui::BeginChild("dock-note", ImVec2(content.width(), content.height()), false, ImGuiWindowFlags_NoScrollbar);
        dock_placeholder("\u229E", tab_folder(app) ? "Nothing to show" : "Open a drive or folder to see where its space goes",
                         std::nullopt);
        ImGui::EndChild();
    } else if (dock.target->kind == DockTarget::Kind::NotAnalysed) {
        ImGui::BeginChild("dock-note", ImVec2(content.width(), content.height()), false, ImGuiWindowFlags_NoScrollbar);
        const std::string shown = dock.folder ? path_display(*dock.folder) : std::string();
        // The wording depends on whether an analysis is loaded: the folder lies outside it, or
        // there is none yet.
        std::string detail = app.analysis.current.tree
                                 ? fmt::format("{} isn't part of the current analysis ({}).", shown,
                                               path_display(app.analysis.current.root_path))
                                 : fmt::format("{} hasn't been analysed yet.", shown);
        dock_placeholder("\u229E", "Not analysed", std::move(detail));
        // The button comes first in the test so that it is drawn even without a folder; a click
        // then does nothing.
        if (analyse_this_folder_button() && dock.folder) app.services.post(AnalyseFolder{*dock.folder});
        // Offered only while no scan runs anywhere, not just one that concerns this folder.
        if (dock.restorable_root && !app.analysis.scanning()) {
            ImGui::Dummy(ImVec2(0, 6));
            const std::string text = fmt::format("Switch to the analysis of {}", path_display(*dock.restorable_root));
            const float w = button_width(text);
            ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max((ImGui::GetContentRegionAvail().x - w) / 2, 0.0f));
            if (ImGui::Button(gui::label(text).c_str())) {
                restore_kept_analysis(app, *dock.folder);
                dock.reset();
            }
            hover_text("The current analysis is too large to keep in memory and will be let go.");
            note_toolbar_control("dock:switch-analysis");
        }
        ImGui::EndChild();
    } else {
        dock_map(app, frame, content, item_menu, followed);
    }
    // 12: the legend.
    if (legend_h > 0) legend(app, Rect{area.min_x + 10, content.max_y + 2, area.max_x - 10, content.max_y + 22});
    // 13: the rest of the strip is taken.
    ImGui::SetCursorScreenPos(ImVec2(area.min_x, area.max_y - 1));
    // An item of 1 by 1 ending exactly at area.max_y makes the surrounding window count the full
    // height of the dock, even when the content stopped short of it.
    ImGui::Dummy(ImVec2(1, 1));
    ImGui::PopStyleVar(2);
}

}  // namespace quill
