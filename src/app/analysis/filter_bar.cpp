/*
 * Draws the controls above the map as rows of ImGui items, rebuilt every frame from the page
 * state, and writes the user's choices straight back into that state. Most rows are built as a
 * list of groups, each with a measured width and a draw closure; one fitting step decides which
 * groups stay and puts the rest behind a "…" button. The name filter box works across frames
 * instead: focus, the highlighted suggestion and the list's rectangle are stored in one frame and
 * read at the start of the next. The row count used for the bar's height is worked out separately
 * from the drawing, so the two have to change together.
 */
#include "app/analysis/filter_bar.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <functional>
#include <span>

#include <fmt/format.h>

#include "app/analysis/custom_panel.hpp"
#include "app/analysis/tree_row.hpp"
#include "app/analysis/analysis_env.hpp"
#include "app/help/window.hpp"
#include "app/shell/format.hpp"
#include "app/shell/toolbar.hpp"
#include "base/utf8.hpp"
#include "gui/fonts.hpp"
#include "gui/widgets.hpp"

namespace quill {
namespace {

ImVec4 vec(Rgba c) { return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f); }

// Each SameLine keeps the rule on the row and adds one item spacing, so with the one-point line it
// takes 2 * gap + 1, the figure fitted_row reckons with. The vertical form is only found in
// ImGui's internal header.
void separator() {
    ImGui::SameLine();
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine();
}

// A choice among several drawn as a selectable sized to its text.
bool choice(std::string_view label, bool selected, std::string_view hover) {
    // ImGui derives the item's identity from this text and the ID stack, so callers that may show
    // equal labels push an ID of their own around the call.
    const std::string text = gui::label(label);
    // The width is given because a Selectable of width 0 stretches over the rest of the line,
    // leaving no place for the choices after it. text_width measures the same gui::label text,
    // which keeps the reckoned widths equal to the drawn ones.
    const bool clicked =
        ImGui::Selectable(text.c_str(), selected, ImGuiSelectableFlags_None, ImVec2(ImGui::CalcTextSize(text.c_str()).x, 0));
    if (!hover.empty()) hover_text(hover);
    return clicked;
}

// The width a choice or a text takes.
float text_width(std::string_view text) { return ImGui::CalcTextSize(gui::label(text).c_str()).x; }

// A part of a row drawn as one: a label and its choices, or one control.
struct RowGroup {
    float width = 0;          // as drawn, without what stands before it
    bool rule_before = false;  // a vertical rule, not only a gap, before it
    // Runs either on the row or inside the "…" menu, so it must not count on a neighbour having
    // been drawn before it. Closures that capture by reference need their locals to live until
    // fitted_row returns.
    std::function<void()> draw;
};

// Draws a row's groups that fit its room, left to right, and the groups
// that don't into the menu of a "…" button at the row's end, each on its
// own line there; `drop` lists the groups in the order they leave the row.
void fitted_row(const char* id, std::vector<RowGroup>& groups, std::span<const std::size_t> drop) {
    // Measures first and draws second: the decision about all groups is made before the first one
    // is drawn, as an item can't be taken back once submitted.
    const ImGuiStyle& style = ImGui::GetStyle();
    const float gap = style.ItemSpacing.x, rule = 2 * gap + 1;
    std::vector<float> widths;
    // The first group has nothing before it; each later one carries its own gap or rule, so
    // dropping a group also takes its gap out of the sum. With a gap of 8, a group 50 wide counts
    // 58, or 67 with a rule before it.
    for (std::size_t i = 0; i < groups.size(); ++i)
        widths.push_back(groups[i].width + (i == 0 ? 0.0f : groups[i].rule_before ? rule : gap));
    // In a menu, a row may take most of the window's width.
    const bool in_menu = (ImGui::GetCurrentWindow()->Flags & ImGuiWindowFlags_Popup) != 0;
    // Outside a menu the room runs from the cursor to the right edge of the window's content. A
    // caller that has already drawn something on the line must therefore call SameLine before
    // fitted_row, or the room would be measured from the start of the next line.
    const float room = in_menu ? ImGui::GetMainViewport()->Size.x * 0.9f
                               : ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x - ImGui::GetCursorScreenPos().x;
    const std::vector<bool> kept = groups_on_row(widths, drop, room, gap + button_width(kMoreLabel));
    bool first = true, dropped = false;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (!kept[i]) {
            dropped = true;
            continue;
        }
        // Tested against what was really drawn, not against index 0: when the first group has been
        // dropped, the next one kept starts the row without a gap or rule.
        if (!first) {
            if (groups[i].rule_before) separator();
            else ImGui::SameLine();
        }
        first = false;
        groups[i].draw();
    }
    if (!dropped) return;
    if (!first) ImGui::SameLine();
    // The groups keep their drawing order in the menu, whatever order they were dropped in.
    // Without SameLine between them each starts a new line, and `rule_before` plays no part.
    more_menu(id, true, [&] {
        for (std::size_t i = 0; i < groups.size(); ++i)
            if (!kept[i]) groups[i].draw();
    });
}

void warning_line(std::string_view text) {
    ImGui::PushStyleColor(ImGuiCol_Text, vec(warning_colour()));
    ImGui::TextUnformatted(gui::label(text).c_str());
    ImGui::PopStyleColor();
}

// Where the suggestion list stood in the last frame, so that a click on it
// is not taken for leaving the box.
Rect g_suggest_rect{0, 0, 0, 0};

int custom_box_callback(ImGuiInputTextCallbackData* data) {
    // While the box is active ImGui edits a buffer of its own, so a change made to `custom.text`
    // from outside doesn't show there. This callback carries such a change into that buffer when
    // `cursor_to_end` asks for it.
    auto& custom = *static_cast<CustomFilter*>(data->UserData);
    // Whichever event calls first this frame (Tab calls as completion).
    if (custom.cursor_to_end) {
        // Cleared before the work, so that a second event in the same frame doesn't move the
        // cursor again.
        custom.cursor_to_end = false;
        if (std::string_view(data->Buf, static_cast<std::size_t>(data->BufTextLen)) != custom.text) {
            const std::string text = custom.text;
            data->DeleteChars(0, data->BufTextLen);
            data->InsertChars(0, text.c_str(), text.c_str() + text.size());
        }
        // Setting both selection ends to the cursor leaves nothing selected; otherwise the next
        // key typed could replace the text just put in.
        data->CursorPos = data->SelectionStart = data->SelectionEnd = data->BufTextLen;
    }
    return 0;
}

}  // namespace

// Takes groups out in `drop` order until the rest fits, stopping at the first fit. Widths 100, 60
// and 80 with drop {2, 1}, room 200 and `more` 30: the sum 240 is too wide, the button makes it
// 270, dropping group 2 gives 190, and group 1 stays. A group not named in `drop` stays even when
// the row is still too wide.
std::vector<bool> groups_on_row(std::span<const float> widths, std::span<const std::size_t> drop, float room,
                                float more) {
    std::vector<bool> kept(widths.size(), true);
    float total = 0;
    for (float w : widths) total += w;
    if (total <= room) return kept;
    // Something leaves: the "…" button takes its place at the end.
    total += more;
    for (std::size_t i : drop) {
        if (total <= room) break;
        // An index out of range or listed twice is passed over; without this a repeated one would
        // have its width subtracted twice and the row would seem to fit too early.
        if (i >= kept.size() || !kept[i]) continue;
        kept[i] = false;
        total -= widths[i];
    }
    return kept;
}

void spinner_label(std::string_view text) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float h = ImGui::GetTextLineHeight();
    // Reserves a square one text line high, since drawing on the draw list doesn't move ImGui's
    // cursor. The spinner is then centred on it: for a line height of 16 its centre lies 8 points
    // right of and below `p`.
    ImGui::Dummy(ImVec2(h, h));
    draw_spinner(*ImGui::GetWindowDrawList(), p.x + h * 0.5f, p.y + h * 0.5f, h * 0.8f, ImGui::GetColorU32(ImGuiCol_Text));
    ImGui::SameLine();
    ImGui::TextUnformatted(gui::label(text).c_str());
}

Rgba warning_colour() { return current_palette().dark ? Rgba{255, 143, 0, 255} : Rgba{210, 100, 0, 255}; }

// The empty result for Type is relied on: the colour mode may be switched to Type after filter_bar
// has decided to draw the legend, and the legend then comes out as a blank line for that frame.
std::string_view legend_title(ColourMode mode) {
    switch (mode) {
        case ColourMode::Age: return "Last changed:";
        case ColourMode::Change: return "Since the snapshot:";
        case ColourMode::Type: break;
    }
    return {};
}

std::vector<LegendEntry> legend_entries(ColourMode mode) {
    switch (mode) {
        case ColourMode::Age:
            return {{"today", {235, 64, 52, 255}},  {"week", {245, 145, 40, 255}},   {"month", {228, 205, 60, 255}},
                    {"year", {95, 185, 90, 255}},   {"3 years", {50, 150, 175, 255}}, {"10+ years", {70, 80, 175, 255}}};
        case ColourMode::Change:
            return {{"new", {235, 64, 52, 255}},
                    {"grew", {245, 150, 40, 255}},
                    {"shrank", {70, 150, 225, 255}},
                    {"unchanged", {95, 95, 95, 255}}};
        case ColourMode::Type: break;
    }
    return {};
}

// Walks down from the root, reading each step of the focus as a position among the current
// folder's children. Name d of the result stands for the first d steps, so a focus of {2, 0} gives
// up to three names; first_row relies on this to cut the focus at a clicked crumb. A null root
// gives no names.
std::vector<std::string> breadcrumb_names(const ScanNode* root, const NodePath& focus) {
    std::vector<std::string> names;
    if (!root) return names;
    names.push_back(root->name);
    const ScanNode* at = root;
    for (std::uint32_t pos : focus) {
        // A focus deeper than the tree shown stops at its deepest folder.
        if (pos >= at->children.size() || !at->children[pos].is_dir) break;
        at = &at->children[pos];
        names.push_back(at->name);
    }
    return names;
}

std::string match_count_text(std::uint64_t files, std::uint64_t bytes, std::uint64_t scan_bytes) {
    if (files == 0) return "No files match";
    // An empty scan would divide by zero, so 1 stands in for its size. Otherwise 512 matching
    // bytes in a scan of 2048 read as 25.0%.
    const double total = scan_bytes == 0 ? 1.0 : static_cast<double>(scan_bytes);
    return fmt::format("{} {} \u00b7 {} ({:.1f}% of the scan)", count_text(files, "file", "files"),
                       plural(files, "matches", "match"), format_size(bytes),
                       100.0 * static_cast<double>(bytes) / total);
}

// Writes the mode itself and also reports the choice. first_row ignores the result, because it
// compares the mode before and after its whole row.
bool colour_by_change_item(bool changes_exist, ColourMode& mode) {
    ImGui::BeginDisabled(!changes_exist);
    const bool clicked = choice("Change", mode == ColourMode::Change, changes_exist ? "" : "");
    ImGui::EndDisabled();
    // ImGui reports a disabled item as not hovered unless this flag is given, and the reason for
    // the disabling has to be readable exactly then.
    if (!changes_exist && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", std::string(kChangeDisabledHover).c_str());
    if (clicked && changes_exist) {
        mode = ColourMode::Change;
        return true;
    }
    return false;
}

namespace {

// The first row: the crumbs, then the hint, View and Color by while they
// fit; `below`, the rows that go into its menu whole.
void first_row(AnalysisEnv& app, const ScanNode* shown, std::vector<RowGroup> below) {
    AnalysisPage& page = app.analysis;
    // The crumbs stand closer together than other items. The style is popped again before `gap` is
    // read below, as the groups' widths have to be reckoned with the normal spacing.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, ImGui::GetStyle().ItemSpacing.y));
    const std::vector<std::string> crumbs = breadcrumb_names(shown, page.view.focus);
    std::optional<std::size_t> cut;
    for (std::size_t d = 0; d < crumbs.size(); ++d) {
        // Nested folders can share a name; the depth as ID keeps their crumbs apart.
        ImGui::PushID(static_cast<int>(d));
        if (d > 0) {
            ImGui::SameLine();
            ImGui::TextUnformatted("\u203a");
            ImGui::SameLine();
        }
        const std::string text = d == 0 ? "\U0001F3E0 " + path_lossy_string(crumbs[d]) : path_lossy_string(crumbs[d]);
        if (choice(text, false, "")) cut = d;
        ImGui::PopID();
    }
    ImGui::PopStyleVar();
    // Crumb d keeps the first d steps: with a focus of three steps, clicking crumb 1 leaves one
    // and clicking the root leaves none. Clicking the crumb of the full focus changes nothing,
    // which the size test sees to, since resize would otherwise lengthen a shorter path.
    if (cut && *cut < page.view.focus.size()) page.view.focus.resize(*cut);
    // The crumbs stay; the hint, View and Color by follow while they fit.
    const float gap = ImGui::GetStyle().ItemSpacing.x;
    constexpr std::string_view kHint = "Wheel to zoom, drag to pan, right-click to zoom out.";
    std::vector<RowGroup> groups;
    groups.push_back({text_width(kHint) + gap + button_width("?"), false, [&] {
                          ImGui::TextDisabled("%s", kHint.data());
                          ImGui::SameLine();
                          if (help_button("Moving around the map"))
                              help_open_page(app.help,
                                             page.treemap.sunburst ? "views/sunburst.md" : "views/treemap-navigation.md");
                      }});
    groups.push_back({text_width("View:") + text_width(kViewTreemapLabel) + text_width(kViewSunburstLabel) + 2 * gap, true,
                      [&] {
                          ImGui::TextUnformatted("View:");
                          ImGui::SameLine();
                          // The same choice as the dock's, under the same identity.
                          ImGui::PushID("dock-map-style");
                          if (choice(kViewTreemapLabel, !page.treemap.sunburst,
                                     "Rectangles sized by space used; zoom and pan freely"))
                              page.treemap.sunburst = false;
                          ImGui::SameLine();
                          if (choice(kViewSunburstLabel, page.treemap.sunburst,
                                     "Rings: the centre is the folder, each ring one level deeper"))
                              page.treemap.sunburst = true;
                          ImGui::PopID();
                      }});
    // Kept because the mode can change from the row or from inside the menu; the comparison after
    // fitted_row catches both.
    const ColourMode before = page.colour_mode;
    groups.push_back({text_width("Color by:") + text_width("Type") + text_width("Age") + text_width("Change") + 3 * gap, true,
                      [&] {
                          ImGui::TextUnformatted("Color by:");
                          ImGui::SameLine();
                          if (choice("Type", page.colour_mode == ColourMode::Type,
                                     "A colour per file type, as in the File types list"))
                              page.colour_mode = ColourMode::Type;
                          ImGui::SameLine();
                          if (choice("Age", page.colour_mode == ColourMode::Age, "How long since each file last changed"))
                              page.colour_mode = ColourMode::Age;
                          ImGui::SameLine();
                          colour_by_change_item(page.changes != nullptr, page.colour_mode);
                      }});
    // The rows below first, then the hint, Color by and View.
    std::vector<std::size_t> drop;
    for (RowGroup& row : below) {
        // Wider than any room, so that these rows go into the menu even in a very wide window. The
        // width they came with is overwritten.
        row.width = 1e6f;
        drop.push_back(groups.size());
        groups.push_back(std::move(row));
    }
    // Groups 0, 1 and 2 are the hint, View and Color by. With three rows below, the order is {3,
    // 4, 5, 0, 2, 1}, so View is the last to leave. The numbers follow the order of the push_back
    // calls above and must change with it.
    drop.insert(drop.end(), {0, 2, 1});
    // Goes back to the crumbs' line before fitted_row measures, so the room it finds is what the
    // crumbs left over.
    ImGui::SameLine(0, 12);
    fitted_row("view-row", groups, drop);
    if (page.colour_mode != before) {
        // A new colour mode makes what was built with the old colours stale: the generation moves
        // on and the sunburst's cache is dropped. Leaving the mode as it was keeps both.
        ++page.view_generation;
        page.sunburst.cache.drop();
    }
}

}  // namespace

void map_view_selectors(AnalysisEnv& app, const ScanNode* shown) { first_row(app, shown, {}); }

void colour_legend(ColourMode mode) {
    ImGui::TextUnformatted(std::string(legend_title(mode)).c_str());
    for (const LegendEntry& e : legend_entries(mode)) {
        ImGui::SameLine();
        const ImVec2 p = ImGui::GetCursorScreenPos();
        // Centres the swatch, 10 points high, on the text line: a line height of 16 puts it 3
        // points down. In a lower line it starts at the top rather than above it.
        const float dy = std::max(0.0f, (ImGui::GetTextLineHeight() - 10.0f) * 0.5f);
        ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(p.x, p.y + dy), ImVec2(p.x + 14, p.y + dy + 10),
                                                  IM_COL32(e.colour.r, e.colour.g, e.colour.b, 255), 2.0f);
        // The rectangle only goes to the draw list; this item takes up its room so that the word
        // lands beside it.
        ImGui::Dummy(ImVec2(14, ImGui::GetTextLineHeight()));
        ImGui::SameLine();
        ImGui::TextUnformatted(std::string(e.word).c_str());
        // An empty item 6 points on, so that the next entry's SameLine adds its own spacing to
        // that and entries stand further apart than a swatch and its word.
        ImGui::SameLine(0, 6);
        ImGui::Dummy(ImVec2(0, 0));
    }
}

// Each kind is one bit of `kinds`, and 0 means all kinds rather than none. A click flips its bit:
// from 0b0101, kind 1 gives 0b0111. Switching off the last kind set thus comes back to All. The
// mask has 16 bits, so a kind at index 16 or above would have no bit to hold it.
void category_row(AnalysisEnv& app) {
    CustomFilter& custom = app.analysis.custom;
    std::uint16_t& kinds = custom.filter.categories;
    const float gap = ImGui::GetStyle().ItemSpacing.x;
    // "Show:" and All stay; the kinds follow while they fit, the last first
    // to go, and Custom after them.
    std::vector<RowGroup> groups;
    std::vector<std::size_t> drop;
    groups.push_back({text_width("Show:") + gap + text_width("All"), false, [&] {
                          ImGui::TextUnformatted("Show:");
                          ImGui::SameLine();
                          ImGui::PushID("kinds");
                          if (choice("All", kinds == 0, "")) kinds = 0;
                          ImGui::PopID();
                      }});
    for (unsigned i = 0; i < kKindRows.size(); ++i) {
        // `i` is captured by value, since the closure runs after the loop has moved on; `kinds`
        // refers to the filter itself, so the click is stored there.
        groups.push_back({text_width(kKindRows[i].label), false, [&kinds, i] {
                              ImGui::PushID("kinds");
                              ImGui::PushID(static_cast<int>(i));
                              if (choice(kKindRows[i].label, (kinds >> i) & 1u, kKindRows[i].hover))
                                  kinds = static_cast<std::uint16_t>(kinds ^ (1u << i));
                              ImGui::PopID();
                              ImGui::PopID();
                          }});
        // Inserting at the front makes the last kind the first to leave. With three kinds the list
        // becomes {3, 2, 1}, and Custom is added after it as 4. Group 0 is never listed, so
        // "Show:" and All stay.
        drop.insert(drop.begin(), groups.size() - 1);
    }
    const std::string toggle = custom_toggle_label(custom);
    groups.push_back({text_width(toggle), true, [&] {
                          // Stays lit for a hidden box while its pattern still filters, so that
                          // the filter can be seen to be on.
                          const bool selected = custom.filter.pattern != nullptr || custom.show_request;
                          ImGui::PushID("custom-toggle");
                          if (choice(toggle, selected, "Filter by file name, extension or frame number (Ctrl+F)")) {
                              custom.show_request = !custom.show_request;
                              // Opening the box also asks for the keyboard focus; closing it
                              // withdraws a request not yet served.
                              custom.focus_request = custom.show_request;
                          }
                          ImGui::PopID();
                      }});
    drop.push_back(groups.size() - 1);
    fitted_row("kinds-row", groups, drop);
}

// The order here matters: keys for the suggestions are taken before the input is submitted, the
// input's state is read right after it, and the list is drawn last, from the rows worked out at
// the top.
void custom_filter_box(AnalysisEnv& app, gui::Frame& frame) {
    AnalysisPage& page = app.analysis;
    CustomFilter& custom = page.custom;
    // The suggestions, while the box had the focus, with the keys they take
    // before the box sees them.
    const bool had_focus = custom.focused;
    std::vector<Suggestion> rows;
    if (had_focus) rows = custom_suggestions(page.current.ext_stats, custom.text);
    // The list can be shorter than last frame, so the index is brought back into range before it
    // is used.
    custom.suggest_index = clamp_suggest_index(custom.suggest_index, rows.size());
    bool picked = false;
    // With no suggestions the arrows and Tab aren't consumed and stay available to others.
    if (!rows.empty()) {
        FrameKeys keys;
        keys.down = frame.input->consume(gui::Key::Down, gui::kNoMods) > 0;
        keys.up = frame.input->consume(gui::Key::Up, gui::kNoMods) > 0;
        keys.tab = frame.input->consume(gui::Key::Tab, gui::kNoMods) > 0;
        if (auto i = suggestion_keys(keys, custom.suggest_index, rows.size())) {
            pick_suggestion(custom, rows[*i]);
            picked = true;
        }
    }
    const ImGuiIO& io = ImGui::GetIO();
    // The rectangle is reset only in a frame that starts without focus, so it can be out of date
    // while the box has focus but no suggestions. Testing `rows` as well keeps a click there from
    // counting as one on the list.
    const bool click_on_list = had_focus && !rows.empty() && io.MouseClicked[0] &&
                               g_suggest_rect.contains(io.MousePos.x, io.MousePos.y);
    ImGui::TextUnformatted("Custom:");
    ImGui::SameLine();
    if (custom.focus_request) {
        custom.focus_request = false;
        // Applies to the next item submitted, so it has to come just before the input. A box that
        // already has the focus is left alone.
        if (!custom_filter_focused()) ImGui::SetKeyboardFocusHere();
    }
    // The box takes what the row's buttons leave, up to 300 points.
    const float gap = ImGui::GetStyle().ItemSpacing.x;
    float rest = button_width("\u2716") + button_width("Aa") + button_width("\u23F7") + button_width("?") + 4 * gap;
    if (custom.filter.folder) rest += button_width("in " + custom.folder_label + " \u2716") + gap;
    // With a gap of 8 and `rest` at 130, 500 points available leave 362 and the box takes 300; 200
    // available leave 62 and it still takes 80, its least usable width.
    ImGui::SetNextItemWidth(std::clamp(ImGui::GetContentRegionAvail().x - gap - rest, 80.0f, 300.0f));
    const bool edited = ImGui::InputTextWithHint(
        "##custom-filter-input", "*.exr, shot_####.exr, !*preview*", &custom.text,
        ImGuiInputTextFlags_CallbackAlways | ImGuiInputTextFlags_CallbackCompletion | ImGuiInputTextFlags_CallbackHistory,
        custom_box_callback, &custom);
    // The identity, rectangle and active state are those of the last item submitted, so these
    // reads must come before anything else is drawn.
    note_custom_box_id(ImGui::GetItemID());
    const Rect box = last_item_rect();
    custom.focused = ImGui::IsItemActive();
    // A pick changes the text too, but it isn't typing, so it isn't noted as an edit.
    if (edited && !picked) note_custom_edit(custom, frame.now);
    // The folder the pattern is bound to, with the way back to every folder.
    if (custom.filter.folder) {
        ImGui::SameLine();
        ImGui::PushID("filter-folder");
        if (tip_button(true, "in " + custom.folder_label + " \u2716",
                       "Only files directly in this folder match. Click to match in every folder")
                .clicked)
            clear_filter_folder(custom);
        ImGui::PopID();
    }
    if (ImGui::IsItemDeactivated() && !click_on_list) {
        const bool enter = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter)) ||
                           ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter));
        if (enter) {
            apply_custom_filter(custom);
            remember_recent_pattern(custom);
        } else if (!custom.edited_at) {
            remember_recent_pattern(custom);
        }
    }
    ImGui::SameLine();
    ImGui::BeginDisabled(custom.text.empty());
    if (tip_button(!custom.text.empty(), "\u2716", "Clear the custom filter").clicked) clear_custom_text(custom);
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (tip_toggle(custom.prefs.case_sensitive, "Aa", "Match upper/lower case exactly").clicked) {
        custom.prefs.case_sensitive = !custom.prefs.case_sensitive;
        apply_custom_filter(custom);
    }
    ImGui::SameLine();
    if (ImGui::Button("\u23F7")) ImGui::OpenPopup("custom-menu");
    std::optional<std::string> chosen;
    if (ImGui::BeginPopup("custom-menu")) {
        chosen = custom_filter_menu(page, app.help);
        ImGui::EndPopup();
    }
    // The choice is applied only after the popup has been closed off with EndPopup.
    if (chosen) set_custom_filter(custom, *chosen);
    ImGui::SameLine();
    if (help_button("Filter syntax: wildcards, frame numbers, ranges")) help_open_page(app.help, "filtering/syntax.md");
    if (custom.error) {
        ImGui::SameLine();
        warning_line("\u26A0 " + *custom.error);
    }
    // The list under the box, in a window of its own that never takes the
    // keyboard from the box.
    if (had_focus && !rows.empty() && !picked) {
        ImGui::SetNextWindowPos(ImVec2(box.min_x, box.max_y));
        constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                            ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize |
                                            ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                            ImGuiWindowFlags_NoNav;
        if (ImGui::Begin("##custom-filter-input/suggest", nullptr, kFlags)) {
            // The window never takes focus, which is what would normally raise it, so it is
            // brought to the front each time it is drawn.
            ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
            if (auto i = suggestion_popup(box.max_x - box.min_x, rows, custom.text, custom.suggest_index))
                pick_suggestion(custom, rows[*i]);
            // Read after the contents are in and stored for the next frame's click test.
            const ImVec2 p = ImGui::GetWindowPos(), s = ImGui::GetWindowSize();
            g_suggest_rect = Rect{p.x, p.y, p.x + s.x, p.y + s.y};
        }
        ImGui::End();
    } else if (!had_focus) {
        g_suggest_rect = Rect{0, 0, 0, 0};
    }
}

void filter_mode_row(AnalysisEnv& app, std::uint64_t scan_bytes) {
    AnalysisPage& page = app.analysis;
    CustomFilter& custom = page.custom;
    const ImGuiStyle& style = ImGui::GetStyle();
    // Clear filters stays; "File names on tiles" goes first into the "…"
    // menu, then the match count, then Highlight and Show matches only.
    std::vector<RowGroup> groups;
    if (filter_spec_active(custom.filter) || custom.error)
        groups.push_back({button_width("Clear filters"), false, [&] {
                              if (ImGui::Button("Clear filters")) clear_all_filters(custom);
                          }});
    // Where these groups land depends on which ones exist, so their positions are noted for the
    // drop list. An active filter with a count gives Clear filters 0, modes 1, count 2, checkbox 3
    // and drop {3, 2, 1}; with only an error it is the button at 0, the checkbox at 1 and drop
    // {1}.
    std::optional<std::size_t> modes, count;
    if (filter_spec_active(custom.filter)) {
        FilterMode& mode = custom.prefs.mode;
        modes = groups.size();
        groups.push_back({text_width("Highlight") + style.ItemSpacing.x + text_width("Show matches only"), true, [&] {
                              if (choice("Highlight", mode == FilterMode::Highlight,
                                         "Keep the layout; dim everything that doesn't match"))
                                  mode = FilterMode::Highlight;
                              ImGui::SameLine();
                              if (choice("Show matches only", mode == FilterMode::Only,
                                         "Rebuild the maps and folder list from the matching files alone"))
                                  mode = FilterMode::Only;
                          }});
        std::string counted;
        // The stored count is read only if it belongs to the present filter; a count for an
        // earlier one would show wrong numbers.
        if (count_current(page, custom.filter)) {
            const MatchCount& c = *page.filter_work.match_count;
            counted = c.files == 0 ? std::string("No files match") : match_count_text(c.files, c.bytes, scan_bytes);
        }
        const std::string_view pending = !filter_pending(page)         ? std::string_view()
                                         : mode == FilterMode::Only ? "Filtering\u2026"
                                                                    : "Counting\u2026";
        float width = 0;
        if (!counted.empty()) width += text_width(counted) + style.ItemSpacing.x;
        if (!pending.empty()) width += ImGui::GetTextLineHeight() + style.ItemSpacing.x + text_width(pending);
        // With neither a count nor pending work there is no group at all, which avoids a rule with
        // nothing after it.
        if (width > 0) {
            count = groups.size();
            // Compares with the very text set above, so the two strings must stay the same for the
            // warning colour to appear.
            const bool none = counted == "No files match";
            // Captured by value: these locals end with the enclosing block, before fitted_row
            // calls the closure.
            groups.push_back({width, true, [counted, pending, none] {
                                  bool first = true;
                                  if (!counted.empty()) {
                                      if (none) warning_line(counted);
                                      else ImGui::TextUnformatted(counted.c_str());
                                      first = false;
                                  }
                                  if (!pending.empty()) {
                                      if (!first) ImGui::SameLine();
                                      spinner_label(pending);
                                  }
                              }});
        }
    }
    const float box = ImGui::GetFrameHeight() + style.ItemInnerSpacing.x + text_width("File names on tiles");
    groups.push_back({box, !groups.empty(), [&] {
                          bool labels = app.settings.show_labels;
                          if (ImGui::Checkbox("File names on tiles", &labels)) {
                              app.settings.show_labels = labels;
                              // An open settings window holds a working copy of the settings;
                              // without this line that copy would keep the old value.
                              if (app.settings_window.open) app.settings_window.working.show_labels = labels;
                          }
                      }});
    std::vector<std::size_t> drop = {groups.size() - 1};
    if (count) drop.push_back(*count);
    if (modes) drop.push_back(*modes);
    fitted_row("mode-row", groups, drop);
}

float filter_bar_height(const AnalysisEnv& app) {
    const AnalysisPage& page = app.analysis;
    int rows = 3;  // view selectors, kinds, mode row
    if (page.colour_mode != ColourMode::Type) ++rows;
    // Replaces the count so far, so it must come before the Custom box is added: the box is drawn
    // under the first row in both layouts and never goes into the menu.
    if (page.filter_rows_in_menu) rows = 1;  // the others in its menu
    if (page.custom.show_request) ++rows;
    const ImGuiStyle& style = ImGui::GetStyle();
    // The spacings number one more than the rows, as filter_bar puts an empty item 2 points high
    // above and below them; the 4 is those two together. With a legend and the Custom box outside
    // the menu that makes 5 rows, 6 spacings and 4 points.
    return static_cast<float>(rows) * ImGui::GetFrameHeight() + static_cast<float>(rows + 1) * style.ItemSpacing.y + 4;
}

// Builds the lower rows as groups so that the same closures serve both layouts: handed to
// first_row for its menu, or drawn here one under another.
void filter_bar(AnalysisEnv& app, gui::Frame& frame) {
    AnalysisPage& page = app.analysis;
    ImGui::Dummy(ImVec2(0, 2));
    const std::uint64_t scan_bytes = page.current.tree ? page.current.tree->size : 0;
    std::vector<RowGroup> below;
    // No width is needed: first_row sets one for the menu, and the other layout calls the closures
    // directly.
    if (page.colour_mode != ColourMode::Type) below.push_back({0, true, [&] { colour_legend(page.colour_mode); }});
    below.push_back({0, true, [&] { category_row(app); }});
    below.push_back({0, true, [&] { filter_mode_row(app, scan_bytes); }});
    if (page.filter_rows_in_menu) {
        first_row(app, page.shown_tree(), std::move(below));
    } else {
        first_row(app, page.shown_tree(), {});
        for (RowGroup& row : below) {
            // The mode row is always the last in `below`, so the box comes between the kinds and
            // the mode row, with or without a legend.
            if (&row == &below.back() && page.custom.show_request) custom_filter_box(app, frame);
            row.draw();
        }
    }
    // The box refreshes `focused` only when it is drawn. A hidden box would otherwise keep its old
    // focus, and the first frame after reopening would offer suggestions and take keys for it.
    if (!page.custom.show_request) page.custom.focused = false;
    else if (page.filter_rows_in_menu) custom_filter_box(app, frame);
    ImGui::Dummy(ImVec2(0, 2));
}

}  // namespace quill
