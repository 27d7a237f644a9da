/*
 * Draws the Settings window with ImGui and edits a working copy of the settings, so the applied
 * ones stay as they are until the caller commits the copy. Each frame, SettingsWindow::show draws
 * the tab strip, the current page and the bottom row. The page functions write straight into the
 * copy and return whether they changed it, and show turns that into a result code in which Apply
 * outranks Changed. open_from must fill the copy before the window is shown, effective_settings
 * gives the copy for live preview while the window is open, and apply_working_copy commits it. The
 * controls are thin wrappers that also note what they drew in the draw log. Some stored values are
 * shown rounded or capped, and these are written back only after an edit.
 */
#include "app/settings/settings_window.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "gui/draw_log.hpp"
#include "gui/fonts.hpp"
#include "gui/widgets.hpp"
#include "platform/cpu.hpp"

namespace quill {

namespace {

// The "Skip files smaller than" box accepts 0 to 2^54 units of 1024 bytes.
constexpr std::int64_t kMaxMinSizeKb = std::int64_t{1} << 54;

// Notes the last drawn item in the frame's draw log, when one is attached.
void note(std::string_view name, bool selected = false, std::string text = {}) {
    // This reads ImGui's last item, so it must come straight after the control it describes,
    // before anything else is submitted.
    gui::DrawnControl* c = gui::note_last_item(gui::DrawSource::Settings, name);
    if (!c) return;
    // The disabled flag comes from the item itself, so a control drawn inside BeginDisabled is
    // logged as not enabled without its wrapper having to know.
    c->enabled = (GImGui->LastItemData.InFlags & ImGuiItemFlags_Disabled) == 0;
    c->selected = selected;
    c->value = std::move(text);
}

// The controls of the window: the shared ones of gui/widgets.hpp, each
// noted for the control log.
bool checkbox(std::string_view label, bool& value, std::string_view hover = {}) {
    // The shared widget updates value by reference, so the state noted next is the one after a
    // click.
    const bool changed = checkbox_with_hover(label, value, hover);
    note(label, value);
    return changed;
}

// Works on any enum field: each button carries one option, and a click stores that option. The log
// gets the state the button was drawn with, so a new choice shows up there from the next frame.
// Clicking the button already chosen returns false, so it never counts as an edit.
template <typename E>
bool radio(std::string_view label, E& value, E option, std::string_view hover = {}) {
    const bool chosen = value == option;
    const bool clicked = radio_with_hover(label, chosen, hover);
    note(label, chosen);
    if (!clicked || chosen) return false;
    value = option;
    return true;
}

// A selectable button as wide as its text; picking the selected one changes nothing.
template <typename E>
bool choice(std::string_view label, E& value, E option, std::string_view hover = {}) {
    const bool selected = value == option;
    const bool clicked = selectable_with_hover(label, selected, hover);
    note(label, selected);
    if (!clicked || selected) return false;
    value = option;
    return true;
}

// The label serves both as the button's text and as its name in the log.
bool button(std::string_view label, std::string_view hover = {}) {
    const bool clicked = button_with_hover(label, hover);
    note(label);
    return clicked;
}

// A number box over a signed value, clamped into [lo, hi] once typed.
bool number_box(std::string_view name, const char* id, std::int64_t& value, std::int64_t lo, std::int64_t hi,
                const char* format, std::string_view hover = {}) {
    ImGui::SetNextItemWidth(140);
    const bool changed = ImGui::InputScalar(id, ImGuiDataType_S64, &value, nullptr, nullptr, format);
    // The clamp runs every frame, not just after typing, so a value that arrives out of range is
    // also shown in range. The return value still reports typing only, and it can be true when the
    // clamped number equals the old one, which is why callers compare with their stored field
    // before reporting a change.
    value = std::clamp(value, lo, hi);
    char shown[64];
    // Formatted again after the clamp, so the log holds the number the caller receives rather than
    // the text as typed.
    ImGui::DataTypeFormatString(shown, sizeof shown, ImGuiDataType_S64, &value, format);
    note(name, false, shown);
    if (!hover.empty()) hover_text(hover);
    return changed;
}

// Spreads the byte range 0 to 255 over 0 to 1; to_byte is the inverse and gives back the same byte
// for an untouched channel.
ImVec4 to_float(const Rgba& c) { return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f); }

std::uint8_t to_byte(float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// A colour swatch that opens ImGui's picker, alpha included. The colour is edited as four floats
// and stored as four bytes.
bool colour_button(std::string_view name, const char* id, Rgba& colour) {
    ImVec4 c = to_float(colour);
    // ColorEdit4 takes a pointer to four consecutive floats, which the x, y, z and w of an ImVec4
    // are.
    const bool changed = ImGui::ColorEdit4(id, &c.x, ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel |
                                                         ImGuiColorEditFlags_AlphaBar |
                                                         ImGuiColorEditFlags_AlphaPreviewHalf);
    note(name);
    if (!changed) return false;
    const Rgba next{to_byte(c.x), to_byte(c.y), to_byte(c.z), to_byte(c.w)};
    // A move in the picker smaller than one byte step rounds back to the same colour and is not
    // reported.
    if (next == colour) return false;
    colour = next;
    return true;
}

// A shading slider over a fraction from 0 to 1, moved and typed in whole
// percent; the value text is the nearest whole percent.
bool percent_slider(std::string_view name, const char* id, float& value) {
    float percent = value * 100.0f;
    // This text is passed to the slider as its format. It holds no percent sign, so ImGui draws it
    // as it stands. It is made before the slider moves, so during a drag both the text and the log
    // trail the value by one frame.
    const std::string shown = shading_percent_text(value);
    ImGui::SetNextItemWidth(220);
    const bool moved = ImGui::SliderFloat(id, &percent, 0.0f, 100.0f, shown.c_str(), ImGuiSliderFlags_AlwaysClamp);
    note(name, false, shown);
    if (!moved) return false;
    // Back to a fraction, clamped again so that the stored value stays within 0 to 1 whatever the
    // division gives.
    const float next = std::clamp(percent / 100.0f, 0.0f, 1.0f);
    if (next == value) return false;
    value = next;
    return true;
}

// A slider that works directly on the stored value. AlwaysClamp is always added, so a number typed
// into the slider is held to [lo, hi] as well. An empty format draws no number on it.
bool plain_slider(std::string_view name, const char* id, float& value, float lo, float hi, const char* format,
                  float width, ImGuiSliderFlags flags = 0) {
    ImGui::SetNextItemWidth(width);
    const bool moved = ImGui::SliderFloat(id, &value, lo, hi, format, flags | ImGuiSliderFlags_AlwaysClamp);
    note(name);
    return moved;
}

// A label with a box of the given number of text lines below it. The text is kept exactly as
// typed; nothing here splits or checks the patterns.
bool text_box(std::string_view label, const char* id, std::string& value, int lines, std::string_view hint,
              std::string_view hover) {
    text_line(label);
    // The frame padding above and below is added to the text height, otherwise the last line would
    // be partly cut off.
    const float height = ImGui::GetTextLineHeight() * static_cast<float>(lines) + ImGui::GetStyle().FramePadding.y * 2;
    const bool changed = ImGui::InputTextMultiline(id, &value, ImVec2(250, height));
    note(label, false, value);
    if (!hover.empty()) hover_text(hover);
    empty_box_hint(value, hint);
    return changed;
}

// A row with one selectable button per tab; clicking one makes it current.
void settings_tab_strip(SettingsTab& tab) {
    bool first = true;
    for (SettingsTab t : kSettingsTabs) {
        if (!first) ImGui::SameLine();
        first = false;
        // The result is dropped on purpose: the current tab is not a setting, so switching tabs
        // must not mark the working copy as changed.
        choice(settings_tab_title(t), tab, t);
    }
}

// --- General -------------------------------------------------------------------

bool settings_tab_general(Settings& w) {
    // The pages gather results with |= and not with ||, because || would stop calling the controls
    // after the first change and they would vanish for that frame.
    bool changed = false;
    large_heading("Appearance");
    row_label("Theme:");
    changed |= radio("Follow system", w.theme, Theme::System, "Use the light or dark mode your system is set to");
    ImGui::SameLine();
    changed |= radio("Dark", w.theme, Theme::Dark);
    ImGui::SameLine();
    changed |= radio("Light", w.theme, Theme::Light);
    row_label("Sizes:");
    changed |= radio("Binary (1 KB = 1024 bytes)", w.units, SizeUnits::Binary);
    ImGui::SameLine();
    changed |= radio("Decimal (1 kB = 1000 bytes)", w.units, SizeUnits::Decimal);
    changed |= checkbox("Striped rows in lists", w.stripes, "Shade every other row so long lists are easier to follow");

    vertical_space(8);
    large_heading("Scanning");
    changed |= checkbox("Show folders and files as they are found", w.live_tree,
                        "Fill in the folder list during a scan. Off shows only the progress.");

    vertical_space(8);
    large_heading("Updates");
    changed |= checkbox("Check for a new version when Quillaton starts", w.check_updates,
                        "At start, Quillaton asks the update service for the newest version number and shows a "
                        "notice when there is a newer one. Nothing about you or your computer is sent.");
    return changed;
}

// --- Filtering -----------------------------------------------------------------

bool skip_folders_editor(std::string& exclude_folders) {
    // Nine lines here stand beside boxes of four and three lines with a second label, so the two
    // columns come out about equally tall.
    return text_box("Folders to skip", "##exclude_folders", exclude_folders, 9, "/proc",
                    "Full paths, one per line. Each folder and everything in it is skipped.");
}

bool skip_files_editors(std::string& exclude_files, std::string& include_files) {
    bool changed = text_box("File names to skip", "##exclude_files", exclude_files, 4, "*.tmp\n~$*",
                            "Name patterns, one per line, using * and ?. Matching files are not counted.");
    changed |= text_box("Only count file names matching", "##include_files", include_files, 3, "(empty = all files)",
                        "If you enter any patterns, only files matching one of them are counted.");
    return changed;
}

// The three scan-filter text boxes: folders to skip on the left, file names
// to skip and to count on the right.
bool scan_filter_editors(Settings& w) {
    // Each column is a group, so SameLine places the second one beside the whole first column and
    // not beside its last item.
    ImGui::BeginGroup();
    bool changed = skip_folders_editor(w.exclude_folders);
    ImGui::EndGroup();
    ImGui::SameLine(0, 16);
    ImGui::BeginGroup();
    changed |= skip_files_editors(w.exclude_files, w.include_files);
    ImGui::EndGroup();
    return changed;
}

// The numbers are edited in signed local copies, since number_box works on a signed 64-bit value,
// and go back to the unsigned fields only after typing.
bool settings_tab_filtering(Settings& w) {
    bool changed = false;
    text_line("These apply to the next scan. One entry per line. Patterns use * and ?, e.g. *.tmp");
    vertical_space(4);
    changed |= scan_filter_editors(w);
    vertical_space(6);

    row_label("Skip files smaller than");
    // The box counts whole units of 1024 bytes, rounded down. A stored 1500 shows as 1 and stays
    // 1500 for as long as the box is left alone; writing it back every frame would turn it into
    // 1024.
    std::int64_t kb = min_size_box_value(w.min_file_size);
    if (number_box("Skip files smaller than", "##min_file_size", kb, 0, kMaxMinSizeKb, "%lld KB")) {
        const std::uint64_t bytes = min_size_from_box(kb);
        changed |= bytes != w.min_file_size;
        w.min_file_size = bytes;
    }
    ImGui::SameLine();
    dim_text_line("(0 = off)");

    row_label("Skip files not changed for");
    std::int64_t days = w.max_age_days;
    if (number_box("Skip files not changed for", "##max_age_days", days, 0, 36'500, "%lld days",
                   "Count only files changed within this many days")) {
        // number_box has clamped days to 0 to 36500, so the cast cannot lose anything. A larger
        // stored value, such as 40000, shows as 36500 and is kept until the box is edited.
        const auto next = static_cast<std::uint32_t>(days);
        changed |= next != w.max_age_days;
        w.max_age_days = next;
    }
    ImGui::SameLine();
    dim_text_line("(0 = off)");
    return changed;
}

// --- Folder list ---------------------------------------------------------------

bool settings_tab_folder_list(Settings& w) {
    bool changed = false;
    large_heading("Columns");
    text_line("Name and Size are always shown.");
    changed |= checkbox("Percentage of parent (with bar)", w.col_percent, "Each item's share of the folder it is in");
    changed |= checkbox("Files", w.col_files, "How many files each folder holds, counting subfolders");
    changed |= checkbox("Last change", w.col_modified, "The newest change to anything inside");
    return changed;
}

// --- Treemap -------------------------------------------------------------------

// The look presets and the values each writes; fields a preset does not
// name are kept.
enum class LookPreset : std::uint8_t { Classic, Soft, Flat };

// Only Classic sets the light direction, and only Flat touches the grid, by turning it on. Picking
// Flat and then Classic therefore leaves the grid on, and Soft keeps whatever light direction was
// set before.
void apply_look_preset(Settings& w, LookPreset preset) {
    switch (preset) {
        case LookPreset::Classic:
            w.brightness = 0.88f, w.cushion = 0.87f, w.height = 0.38f, w.scale = 0.91f;
            w.light_x = -1.0f, w.light_y = -1.0f;
            break;
        case LookPreset::Soft:
            w.brightness = 0.90f, w.cushion = 0.50f, w.height = 0.25f, w.scale = 0.85f;
            break;
        case LookPreset::Flat:
            w.brightness = 0.75f, w.cushion = 0.0f, w.height = 0.0f, w.scale = 0.0f;
            w.show_grid = true;
            break;
    }
}

// The presets "Classic", "Soft" and "Flat"; disabled unless Classic.
bool treemap_look_presets(Settings& w, bool classic) {
    ImGui::BeginDisabled(!classic);
    row_label("Presets:");
    note("Presets:");
    // Comparing with a copy from before the buttons means that pressing a preset whose values are
    // already in place reports no change.
    const Settings before = w;
    if (button("Classic")) apply_look_preset(w, LookPreset::Classic);
    ImGui::SameLine();
    if (button("Soft")) apply_look_preset(w, LookPreset::Soft);
    ImGui::SameLine();
    if (button("Flat")) apply_look_preset(w, LookPreset::Flat);
    ImGui::EndDisabled();
    return !(before == w);
}

// Has its own disabled scope because the tab calls it after closing the one around the shading
// controls.
bool grid_colour_button(bool classic, Rgba& grid_color) {
    ImGui::BeginDisabled(!classic);
    const bool changed = colour_button("Grid colour", "##grid_color", grid_color);
    ImGui::EndDisabled();
    return changed;
}

// The level is kept while the row is greyed out, so turning the lighting back on restores the
// earlier choice.
bool light_intensity_row(bool lighting, LightLevel& level) {
    ImGui::BeginDisabled(!lighting);
    row_label("Intensity");
    bool changed = choice("Subtle", level, LightLevel::Subtle);
    ImGui::SameLine();
    changed |= choice("Normal", level, LightLevel::Normal);
    ImGui::SameLine();
    changed |= choice("Strong", level, LightLevel::Strong);
    ImGui::EndDisabled();
    return changed;
}

// `right_x`: where the slider ends (window coordinates); 0 for a fixed width.
bool animation_speed_row(bool smooth_zoom, float& anim_speed, float right_x) {
    ImGui::BeginDisabled(!smooth_zoom);
    row_label("Animation speed");
    // Both positions are in window coordinates, so the difference is the room left after the
    // label. With right_x at 270 and the cursor at 120 the slider is 150 wide; with the cursor at
    // 230 only 40 would remain, and the minimum of 60 applies.
    const float width = right_x > 0 ? right_x - ImGui::GetCursorPosX() : 160.0f;
    // The logarithmic scale gives equal ratios equal lengths, so the middle of the slider is about
    // 1.12, the geometric mean of 0.5 and 2.5, and not 1.5.
    const bool changed = plain_slider("Animation speed", "##anim_speed", anim_speed, 0.5f, 2.5f, "",
                                      std::max(width, 60.0f), ImGuiSliderFlags_Logarithmic);
    ImGui::EndDisabled();
    return changed;
}

// Edits land in the working copy at once, and effective_settings hands that copy out while the
// window is open, which is what makes the live preview possible.
bool settings_tab_treemap(Settings& w) {
    bool changed = false;
    text_line("Changes preview live in the main window.");
    row_label("Tile style");
    changed |= choice("Modern", w.tile_style, TileStyle::Modern, "Soft pastel tiles with folder name tags");
    ImGui::SameLine();
    changed |= choice("Classic cushion", w.tile_style, TileStyle::Classic,
                      "Shaded cushion tiles in strong colours, tuned with the sliders below");
    // Taken after the style row, so a switch enables or greys out the rest
    // of the page in the same frame.
    const bool classic = w.tile_style == TileStyle::Classic;

    vertical_space(4);
    if (!classic) dim_text_line("The shading sliders and presets apply to the Classic cushion style.");

    // The pop must stay outside the table's if block, because the push happens whether or not
    // BeginTable succeeds.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(6, 3));
    if (ImGui::BeginTable("shading", 2, ImGuiTableFlags_SizingFixedFit)) {
        // Starts a table row, writes its label in the first column and moves on to the second, so
        // whatever is drawn next lands beside the label.
        auto row = [](std::string_view label) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            text_line(label);
            ImGui::TableNextColumn();
        };
        // This scope runs from Brightness through the grid checkbox. It has to end before the
        // Labels and Selection border rows, which stay usable in both tile styles.
        ImGui::BeginDisabled(!classic);
        row("Brightness");
        changed |= percent_slider("Brightness", "##brightness", w.brightness);
        row("Cushion shading");
        changed |= percent_slider("Cushion shading", "##cushion", w.cushion);
        row("Height");
        changed |= percent_slider("Height", "##height", w.height);
        row("Scale factor");
        changed |= percent_slider("Scale factor", "##scale", w.scale);
        row("Light from");
        changed |= plain_slider("Light x", "##light_x", w.light_x, -2.0f, 2.0f, "%.2f", 110);
        ImGui::SameLine();
        text_line("x");
        ImGui::SameLine();
        changed |= plain_slider("Light y", "##light_y", w.light_y, -2.0f, 2.0f, "%.2f", 110);
        ImGui::SameLine();
        text_line("y");
        row("Grid");
        changed |= checkbox("Show", w.show_grid);
        ImGui::EndDisabled();
        ImGui::SameLine();
        changed |= grid_colour_button(classic, w.grid_color);
        row("Labels");
        changed |= checkbox("Show file names on tiles with room for them", w.show_labels,
                            "Write names on tiles big enough to hold them");
        row("Selection border");
        changed |= colour_button("Selection border", "##selection_color", w.selection_color);
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();

    vertical_space(6);
    changed |= treemap_look_presets(w, classic);

    vertical_space(6);
    // Half of the free width after taking off one gap. With 540 free and a gap of 8, each column
    // is 266 wide and the right one starts 274 after the left.
    const float column = (ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ItemSpacing.x) / 2;
    const float left_x = ImGui::GetCursorPosX();
    const float right_x = left_x + column + ImGui::GetStyle().ItemSpacing.x;
    strong_text_line("Navigation");
    ImGui::SameLine(right_x);
    strong_text_line("Visual effects");
    // Grouped so that the visual effects column can start level with the top of this one.
    ImGui::BeginGroup();
    changed |= checkbox("Smooth zoom", w.smooth_zoom, "Animate zooming and moving around the map");
    row_label("Zoom sensitivity");
    changed |= plain_slider("Zoom sensitivity", "##zoom_sensitivity", w.zoom_sensitivity, 0.25f, 3.0f, "",
                            left_x + column - ImGui::GetCursorPosX());
    // Applies to the item just drawn, so it must stay directly after the zoom slider.
    hover_text("How far each wheel notch or pinch zooms");
    // Reads smooth_zoom after its checkbox has run, so ticking the box enables this row in the
    // same frame.
    changed |= animation_speed_row(w.smooth_zoom, w.anim_speed, left_x + column);
    ImGui::EndGroup();

    ImGui::SameLine(right_x);
    ImGui::BeginGroup();
    changed |= checkbox("Interactive lighting", w.lighting, "A soft light follows the pointer across the tiles");
    changed |= light_intensity_row(w.lighting, w.light_level);
    ImGui::BeginDisabled(!classic);
    changed |= checkbox("Block depth effect", w.depth_effect,
                        "A very slight bevel so neighbouring tiles stand apart (Classic cushion style)");
    ImGui::EndDisabled();
    ImGui::EndGroup();
    return changed;
}

// --- Advanced ------------------------------------------------------------------

// The entries of the "When Quillaton starts:" drop-down.
std::string_view admin_choice_label(AdminMode mode) {
    switch (mode) {
        case AdminMode::Always: return "Always run as administrator";
        case AdminMode::Never: return "Never (don't ask)";
        // Covers AdminMode::Ask, and any value outside the enum also reads as asking.
        default: return "Ask if it isn't";
    }
}

// True when another choice was picked.
bool admin_start_choices(AdminMode& mode) {
    bool changed = false;
    for (AdminMode m : {AdminMode::Always, AdminMode::Ask, AdminMode::Never})
        changed |= choice(admin_choice_label(m), mode, m);
    return changed;
}

// Returns whether the settings changed. The restart request travels separately through its own
// flag, which is only ever set here, so whoever acts on it has to clear it.
bool settings_tab_advanced(Settings& w, bool& restart_as_admin_request, bool is_admin) {
    bool changed = false;
    large_heading("Scanning");
    changed |= checkbox("Stay on the scanned drive (don't follow other mounted drives)", w.one_file_system,
                        "Linux and macOS: skip other drives mounted inside the folder being scanned");
    changed |= checkbox("Skip hidden files and folders", w.skip_hidden,
                        "Leave out hidden items (and dot-files on Linux and macOS). Their space is then not counted.");
    text_line("Symbolic links are never followed, so nothing is counted twice through a link.");

    vertical_space(6);
    large_heading("Performance");
    row_label("Scanner threads");
    // Capped while still unsigned, so a huge stored count cannot turn negative in the cast. A
    // stored 1000 shows as 256 and is replaced only when the box is edited.
    std::int64_t threads = static_cast<std::int64_t>(std::min<std::uint64_t>(w.threads, 256));
    if (number_box("Scanner threads", "##threads", threads, 0, 256, "%lld",
                   "How many folders are read at once. 0 picks one per CPU core.")) {
        const auto next = static_cast<std::uint64_t>(threads);
        changed |= next != w.threads;
        w.threads = next;
    }
    ImGui::SameLine();
    dim_text_line(fmt::format("(0 = automatic, {} on this PC)", platform::logical_processor_count()));
    text_line("Network drives often scan faster with more threads, e.g. 32.");

    vertical_space(6);
    large_heading("Administrator");
    // A wrap position of 0 breaks the text at the right edge of the content area, so the longer
    // message cannot run out of the page.
    ImGui::PushTextWrapPos(0);
    text_line(is_admin ? "Quillaton is running as administrator."
                  : "Quillaton is not running as administrator, so folders that need it are counted as unreadable.");
    ImGui::PopTextWrapPos();
    row_label("When Quillaton starts:");
    // Taken before the list is drawn, so in the frame of a new pick both the closed box and the
    // log still carry the old label.
    const std::string face = gui::label(admin_choice_label(w.admin));
    ImGui::SetNextItemWidth(240);
    if (ImGui::BeginCombo("##admin", face.c_str())) {
        changed |= admin_start_choices(w.admin);
        ImGui::EndCombo();
    }
    note("When Quillaton starts:", false, face);
    // Drawn only without administrator rights. Pressing it does not count as a settings change and
    // does not apply the working copy.
    if (!is_admin && button("\U0001F6E1 Restart as administrator now")) restart_as_admin_request = true;
    return changed;
}

// --- the window ----------------------------------------------------------------

// The height the page area may take in this window: what is left of the
// room a window gets (see keep_next_window_inside) once the rows above the
// page and the separator and bottom row below it have theirs, so that the
// bottom row always shows.
float settings_page_room() {
    // Must be called with the cursor where the page will start, since the height above is measured
    // from the top of the window to the cursor. With a room of 600, 70 above, a spacing of 4, a
    // frame height of 20 and a padding of 8, below is 36 and the page may take 494. In a very
    // small room the result can be negative; settings_tab_page handles that.
    const ImGuiStyle& style = ImGui::GetStyle();
    const float above = ImGui::GetCursorScreenPos().y - ImGui::GetWindowPos().y;
    const float below = style.ItemSpacing.y * 2 + ImGui::GetFrameHeight() + style.WindowPadding.y;
    return std::floor(window_room().height() - above - below);
}

// The page area with the current tab's page: at least 390 points high
// where the window has the room, else as high as it has, the page then
// scrolling inside it. True when the working copy changed.
bool settings_tab_page(SettingsTab tab, Settings& working, bool& restart_as_admin_request, bool is_admin) {
    constexpr float kMinHeight = 390;
    // The page's own height, measured when it was last drawn.
    ImGuiStorage& kept = *ImGui::GetStateStorage();
    // The help reference differs for each tab, so its hash serves as the key under which that
    // page's height is kept. Storage and key are both taken before BeginChild, because inside the
    // child they would belong to the child window.
    const std::string_view page = settings_tab_help(tab);
    const ImGuiID key = ImGui::GetID(page.data(), page.data() + page.size());
    const float natural = std::max(kept.GetFloat(key, kMinHeight), kMinHeight);
    // A page last measured at 520 gets 520 in a room of 700, but 460 with scrolling in a room of
    // 460; one measured at 300 gets the minimum of 390. The outer limit keeps at least one control
    // row when the room is tiny or negative. On a tab's first frame nothing is stored and 390 is
    // assumed.
    const float height = std::max(std::min(natural, settings_page_room()), ImGui::GetFrameHeight());
    bool changed = false;
    ImGui::BeginChild("##page", ImVec2(0, height), false);
    // The group exists to be measured: once it ends, its rectangle spans the whole page, including
    // the part scrolled out of view.
    ImGui::BeginGroup();
    switch (tab) {
        case SettingsTab::Filtering: changed = settings_tab_filtering(working); break;
        case SettingsTab::FolderList: changed = settings_tab_folder_list(working); break;
        case SettingsTab::Treemap: changed = settings_tab_treemap(working); break;
        case SettingsTab::Advanced: changed = settings_tab_advanced(working, restart_as_admin_request, is_admin); break;
        default: changed = settings_tab_general(working); break;
    }
    ImGui::EndGroup();
    const float used = ImGui::GetItemRectSize().y;  // a child without a border has no padding
    ImGui::EndChild();
    // Rounded up so that a fraction of a point does not leave the page slightly too tall for its
    // area and bring up a scrollbar. The new height takes effect on the next frame.
    kept.SetFloat(key, std::ceil(used));
    gui::note_last_item(gui::DrawSource::Settings, "page");
    return changed;
}

// "Apply" sets the result code to kSettingsApply; "Cancel" clears `open`;
// "  OK  " does both.
void settings_ok_apply_cancel(int& result, bool& open) {
    // Placed from the right edge: "Apply" rightmost, "Cancel", then "  OK  ".
    const float total =
        button_width("  OK  ") + button_width("Cancel") + button_width("Apply") + ImGui::GetStyle().ItemSpacing.x * 2;
    const float right = ImGui::GetWindowContentRegionMax().x;
    // Right-aligned unless the buttons on the left already reach further. With the right edge at
    // 552 and a total of 200 the row starts at 352, but with the cursor at 380 it starts there, so
    // the buttons never overlap.
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), right - total));
    if (button("  OK  ")) {
        result = kSettingsApply;
        open = false;
    }
    ImGui::SameLine();
    // The working copy is not rolled back. Closing is enough, because effective_settings then
    // returns the applied settings and open_from overwrites the copy before the next use.
    if (button("Cancel")) open = false;
    ImGui::SameLine();
    if (button("Apply")) result = kSettingsApply;
}

// "Reset all", "❓ Help", then "  OK  ", "Cancel" and "Apply" at the right.
void settings_bottom_row(Settings& working, int& result, bool& open, bool& help_pressed) {
    if (button("Reset all", "Restore every setting to its default")) {
        // Compared before the copy is overwritten, so a reset that alters nothing reports no
        // change. The defaults go into the working copy only and still need Apply or OK.
        const bool differs = !(working == Settings::defaults());
        working = Settings::defaults();
        if (differs && result < kSettingsApply) result = kSettingsChanged;
    }
    ImGui::SameLine();
    if (button("\u2753 Help", "What each setting on this tab does (F1)")) help_pressed = true;
    ImGui::SameLine();
    settings_ok_apply_cancel(result, open);
}

// The window's contents: tab strip, page, bottom row.
void window_body(SettingsWindow& window, bool is_admin, int& result, bool& help_pressed) {
    // The strip comes first, so a click on a tab shows the new page in the same frame.
    settings_tab_strip(window.tab);
    ImGui::Separator();
    // The page call must stay on the left of &&, since on the right it could be skipped and the
    // page would not be drawn. The bottom row runs later and can raise the result to Apply, so an
    // edit and an Apply in one frame come out as Apply.
    if (settings_tab_page(window.tab, window.working, window.restart_as_admin_request, is_admin) && result < kSettingsApply)
        result = kSettingsChanged;
    ImGui::Separator();
    settings_bottom_row(window.working, result, window.open, help_pressed);
}

}  // namespace

// --- tabs --------------------------------------------------------------------

std::string_view settings_tab_title(SettingsTab tab) {
    switch (tab) {
        case SettingsTab::Filtering: return "Filtering";
        case SettingsTab::FolderList: return "Folder list";
        case SettingsTab::Treemap: return "Treemap";
        case SettingsTab::Advanced: return "Advanced";
        default: return "General";
    }
}

// Besides naming the help section, these strings are the keys for the remembered page heights, so
// they must stay different from tab to tab.
std::string_view settings_tab_help(SettingsTab tab) {
    switch (tab) {
        case SettingsTab::Filtering: return "settings/reference.md#filtering";
        case SettingsTab::FolderList: return "settings/reference.md#folder-list";
        case SettingsTab::Treemap: return "settings/reference.md#treemap";
        case SettingsTab::Advanced: return "settings/reference.md#advanced";
        default: return "settings/reference.md#general";
    }
}

// --- the window ----------------------------------------------------------------

void SettingsWindow::open_from(const Settings& applied) {
    // Starts from a fresh copy, so edits left over from a cancelled session are dropped. Calling
    // it while the window is open discards the edits in progress too.
    working = applied;
    open = true;
}

// Returns a reference to one of its two arguments, not a copy. Ask again after the window opens or
// closes, because a reference kept from before still points to the earlier choice.
const Settings& effective_settings(const Settings& applied, const SettingsWindow& window) {
    return window.open ? window.working : applied;
}

bool apply_working_copy(Settings& applied, const Settings& working,
                        const std::function<void(AdminMode)>& write_admin_mode) {
    // Must be compared before applied is overwritten, or the two modes would always be equal. The
    // callback may be empty, and the change is still returned then. If the callback throws,
    // applied keeps its old values.
    const bool admin_changed = working.admin != applied.admin;
    if (admin_changed && write_admin_mode) write_admin_mode(working.admin);
    applied = working;
    return admin_changed;
}

// Draws one frame and returns its result code. When OK closes the window, the working copy is left
// intact, so the caller can still commit it after this returns.
int SettingsWindow::show(bool is_admin) {
    if (!open) {
        // A closed window covers nothing, so the rectangle of its last frame must not linger.
        last_rect.reset();
        return kSettingsUnchanged;
    }
    const SettingsTab tab_at_start = tab;
    // Cleared by the title bar's close button, which then closes the window just as Cancel does,
    // without applying anything.
    bool still_open = true;
    bool help_pressed = false;
    int result = kSettingsUnchanged;

    const ImGuiViewport* screen = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(screen->WorkPos.x + screen->WorkSize.x * 0.5f,
                                   screen->WorkPos.y + screen->WorkSize.y * 0.5f),
                            ImGuiCond_FirstUseEver, ImVec2(0.5f, 0.5f));
    // Equal minimum and maximum widths fix the window at 560, while the height follows the
    // contents. This and the placement calls must come before Begin, as they act on the next
    // window.
    ImGui::SetNextWindowSizeConstraints(ImVec2(560, 0), ImVec2(560, FLT_MAX));
    // Inside the main window, however small it is or wherever the window was.
    keep_next_window_inside("Settings");
    // Stays empty when Begin reports that the contents are not visible, so last_rect holds a
    // rectangle only for a window whose body was drawn.
    std::optional<Rect> drawn;
    if (ImGui::Begin("Settings", &still_open,
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize)) {
        window_body(*this, is_admin, result, help_pressed);
        const ImVec2 p = ImGui::GetWindowPos(), s = ImGui::GetWindowSize();
        if (s.x > 0 && s.y > 0) drawn = Rect{p.x, p.y, p.x + s.x, p.y + s.y};
    }
    // ImGui requires End after every Begin, even one that returned false, so it stands outside the
    // if block.
    ImGui::End();
    last_rect = drawn;
    if (help_pressed) help_request = std::string(settings_tab_help(tab_at_start));
    if (!still_open) open = false;
    return result;
}

// --- values of the controls --------------------------------------------------

std::int64_t min_size_box_value(std::uint64_t min_file_size) {
    // The division comes before the cap and the cast, so the result always fits the signed box.
    // The largest 64-bit size gives 2^54 - 1, just below the cap.
    return static_cast<std::int64_t>(std::min<std::uint64_t>(min_file_size / 1024, kMaxMinSizeKb));
}

std::uint64_t min_size_from_box(std::int64_t kb) {
    if (kb <= 0) return 0;
    constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();
    const auto n = static_cast<std::uint64_t>(kb);
    // Tested before multiplying, because 2^54 times 1024 is 2^64, which would wrap to 0 and switch
    // the filter off. The top value of the box therefore means the largest size that can be
    // stored, while 2^54 - 1 is still multiplied exactly.
    return n > kLargest / 1024 ? kLargest : n * 1024;
}

// Rounds to the nearest whole percent, halves away from zero: 0.874 gives 87 and 0.875 gives 88.
// No percent sign may be added, since percent_slider uses this text as a format string.
std::string shading_percent_text(float v) {
    const double p = std::round(static_cast<double>(v) * 100.0);
    // Converting a NaN or an infinity to an integer is undefined, so these are printed as
    // floating-point text instead.
    if (!std::isfinite(p)) return fmt::format("{}", p);
    return fmt::format("{}", static_cast<long long>(p));
}

}  // namespace quill
