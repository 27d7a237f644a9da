/*
 * Draws the controls around the Custom box with Dear ImGui and turns clicks and keys into new
 * filter text. The menu, the suggestion popup and the help blocks hand a chosen pattern or row
 * back to their caller, while changed options and pick_suggestion call apply_custom_filter
 * themselves. The list under the box is built by custom_suggestions, its highlight moved by
 * suggestion_keys and its rows drawn by suggestion_popup. Rows reuse fixed widget names, so the ID
 * pushed around a row is what keeps its clicks apart from its neighbours'.
 */
#include "app/analysis/custom_panel.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include <fmt/format.h>

#include "app/analysis/state.hpp"
#include "app/help/window.hpp"
#include "app/shell/format.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "gui/fonts.hpp"
#include "gui/widgets.hpp"
#include "scan/pattern.hpp"

namespace quill {

// Used twice: as the suggestions for a blank box and as the Examples of the menu. The pattern goes
// into the box exactly as written here, so it must compile; the description is only shown.
const std::array<FilterExample, 9> kFilterExamples = {{
    {"*.exr", "all EXR files"},
    {"*.exr, *.tx, *.tif", "any of several types"},
    {"*.exr, !*preview*", "EXR files, leaving out previews"},
    {"render_*", "names starting with render_"},
    {"*diffuse*", "names containing diffuse"},
    {"shot_####.exr", "four-digit frame numbers"},
    {"render.{frame}.exr", "frame numbers of any length"},
    {"render.{frame:1001-1200:04}.exr", "frames 1001\u20131200, four digits"},
    {"shot_[1001-1100].exr", "frames 1001\u20131100, any padding"},
}};

// The position in this table is the bit number in the kinds mask: kinds_menu tests and toggles bit
// i for row i. Moving or inserting a row would therefore attach a label to another category's bit,
// and the 16-bit mask has room for at most sixteen rows.
const std::array<KindRow, 10> kKindRows = {{
    {"\U0001F3B5 Audio", "mp3, wav, flac, aac, ogg, m4a, opus, \u2026"},
    {"\U0001F3AC Video", "mp4, mkv, mov, avi, webm, wmv, \u2026"},
    {"\U0001F5BC Images", "jpg, png, gif, webp, heic, raw camera files, psd, \u2026"},
    {"\U0001F52E AI models",
     "LLM and ML weights: gguf, ggml, safetensors, pt/pth, ckpt, onnx, h5, tflite, mlmodel, npz, and "
     "pytorch_model*.bin / model*.bin"},
    {"\U0001F4E6 Archives", "zip, 7z, rar, tar, gz, xz, zst, cab, \u2026"},
    {"\U0001F4C4 Documents", "pdf, Office files, txt, md, epub, \u2026"},
    {"\U0001F4BB Code", "source code and project files"},
    {"\u2699 Programs", "exe, dll, msi, so, dylib, \u2026"},
    {"\U0001F4BF Disk images", "iso, vhd/vhdx, vmdk, qcow2, vdi, dmg, img"},
    {"Other", "anything not in the groups above"},
}};

const std::string_view kSyntaxHintText =
    "Terms are separated by commas; a file matches any of them.\n"
    "  exr  .exr  *.exr     files ending in .exr\n"
    "  render_*             names starting with render_\n"
    "  *diffuse*            names containing diffuse\n"
    "  shot_????.exr        ? is exactly one character\n"
    "  shot_####.exr        # is one digit: exactly four digits here\n"
    "  {frame}              a frame number with any number of digits\n"
    "  {frame:04}           exactly four digits\n"
    "  {frame:1001-1100}    a frame number in that range, any padding\n"
    "  {frame:1001-1100:04} in that range and exactly four digits\n"
    "  [1001-1100]          short for {frame:1001-1100}\n"
    "  !*preview*           leave out names containing preview\n"
    "A frame number always takes a whole run of digits. [ ] is a range only around two whole\n"
    "numbers, and { } only around frame; otherwise they're ordinary characters; put \\ before a character to "
    "take it literally (\\#  \\*  \\,  \\!).";

// --- suggestions -------------------------------------------------------------

std::vector<Suggestion> extension_suggestions(std::span<const ExtStat> exts, std::string_view text,
                                              std::size_t prefix_offset, std::string_view prefix) {
    std::vector<Suggestion> out;
    // Only the typed side is lowered, so "EX" finds an entry stored as "exr"; an entry holding
    // capitals would not match.
    const std::string lowered = lower(prefix);
    // The part of the box's text that a completion keeps. For "render_*, *.ex" with offset 12 and
    // prefix "ex" it is "render_*, *.", and the entry "exr" gives "render_*, *.exr".
    const std::string_view head = text.substr(0, std::min(prefix_offset, text.size()));
    for (const ExtStat& e : exts) {
        // Counts the rows accepted, not the entries looked at, so a match far down the list is
        // still found while there is room.
        if (out.size() >= kMostSuggestions) break;
        // Files without an extension have nothing to complete, and an extension already typed in
        // full would only offer the text that is there.
        if (e.extension.empty() || e.extension == lowered || !e.extension.starts_with(lowered)) continue;
        out.push_back(Suggestion{"." + e.extension,
                                 fmt::format("{} \u00b7 {}", format_size(e.bytes), count_text(e.files, "file", "files")),
                                 std::string(head) + e.extension});
    }
    return out;
}

std::vector<Suggestion> custom_suggestions(std::span<const ExtStat> exts, std::string_view text) {
    std::vector<Suggestion> out;
    if (trim_unicode(text).empty()) {
        for (const FilterExample& e : kFilterExamples)
            out.push_back(Suggestion{std::string(e.pattern), std::string(e.description), std::string(e.pattern)});
        return out;
    }
    std::optional<CompletionPrefix> p = completion_prefix(text);
    // An empty prefix is a prefix of every extension, so without this check the list would fill
    // with the first entries before anything was typed.
    if (!p || p->prefix.empty()) return out;
    return extension_suggestions(exts, text, p->offset, p->prefix);
}

unsigned clamp_suggest_index(unsigned index, std::size_t count) {
    // Without rows, count - 1 would wrap to a huge number and let the index through unchanged.
    // With 3 rows, index 7 becomes 2.
    if (count == 0) return 0;
    return std::min<unsigned>(index, static_cast<unsigned>(count - 1));
}

std::optional<unsigned> suggestion_keys(const FrameKeys& keys, unsigned& suggest_index, std::size_t count) {
    if (count == 0) return std::nullopt;
    const auto n = static_cast<unsigned>(count);
    // Wraps past the last row: with 3 rows, index 2 goes to 0.
    if (keys.down) suggest_index = (suggest_index + 1) % n;
    // n is added before 1 is taken away because the index is unsigned: with 3 rows, index 0 gives
    // (3 + 0 - 1) % 3 = 2, the last row, where 0 - 1 alone would wrap round to a huge number.
    if (keys.up) suggest_index = (n + suggest_index - 1) % n;
    // Read after the arrows, so an arrow and Tab in the same frame pick the row the highlight has
    // just reached.
    if (keys.tab) return suggest_index;
    return std::nullopt;
}

void pick_suggestion(CustomFilter& custom, const Suggestion& row) {
    // The replacement is the whole new text, with the earlier terms already in it, so assigning it
    // loses nothing the user typed before the completed term.
    custom.text = row.replacement;
    custom.focus_request = true;
    custom.cursor_to_end = true;
    apply_custom_filter(custom);
}

bool suggestion_row(const Suggestion& row, bool highlighted) {
    // Taken on the press: the press moves the keyboard away from the box,
    // which hides the list before a release could land on it. The label is
    // drawn as plain text over the row, since a pattern such as
    // "shot_####.exr" holds "##", where a control's label would end.
    const ImVec2 at = ImGui::GetCursorPos();
    // The width is measured with the "##" rule switched off, so the clickable area spans the whole
    // label. "##row" is the same for every row; the caller's pushed ID tells them apart.
    const bool clicked = ImGui::Selectable(
        "##row", highlighted, ImGuiSelectableFlags_DontClosePopups | ImGuiSelectableFlags_SelectOnClick,
        ImVec2(ImGui::CalcTextSize(row.label.data(), row.label.data() + row.label.size(), false).x, 0));
    ImGui::SameLine();
    // Back to the row's start, so that the label is drawn over the selectable and not after it.
    ImGui::SetCursorPos(at);
    ImGui::TextUnformatted(row.label.data(), row.label.data() + row.label.size());
    ImGui::SameLine(0, 12);
    // Passed through "%s" so that a percent sign in the description is not read as a format.
    ImGui::TextDisabled("%s", row.description.c_str());
    return clicked;
}

std::optional<unsigned> suggestion_popup(float box_width, std::span<const Suggestion> rows, std::string_view text,
                                         unsigned suggest_index) {
    std::optional<unsigned> picked;
    // An item without height that holds the popup at least as wide as the box, however short the
    // rows are.
    ImGui::Dummy(ImVec2(box_width, 0));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        // The loop goes on after a click, so the remaining rows are still drawn in that frame.
        if (suggestion_row(rows[i], i == suggest_index)) picked = static_cast<unsigned>(i);
        ImGui::PopID();
    }
    ImGui::Separator();
    ImGui::TextDisabled("%s", gui::label(trim_unicode(text).empty()
                                             ? "Examples. Ctrl+F jumps here; the \u23F7 menu has syntax help."
                                             : "Tab or click to complete")
                                  .c_str());
    return picked;
}

namespace {
ImGuiID g_custom_box_id = 0;  // the Custom box's identity where it was last drawn
}

void note_custom_box_id(ImGuiID id) { g_custom_box_id = id; }

bool custom_filter_focused() {
    // ImGui's active ID is 0 when no widget is active, so without the test for 0 a box never drawn
    // would count as focused. The context is tested before GetActiveID, which reads from it.
    return g_custom_box_id != 0 && ImGui::GetCurrentContext() && ImGui::GetActiveID() == g_custom_box_id;
}

// --- the ⏷ menu --------------------------------------------------------------

bool literal_button(std::string_view text) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // Kept in a local because the measuring and the drawing below use pointers into it.
    const std::string shown = gui::label(std::string(text));
    const char* end = shown.data() + shown.size();
    // The false keeps "##" and what follows it in the measure, matching the text drawn below; the
    // padding is then added on both sides, as in a normal button.
    const ImVec2 text_size = ImGui::CalcTextSize(shown.data(), end, false);
    const ImVec2 size(text_size.x + 2 * style.FramePadding.x, text_size.y + 2 * style.FramePadding.y);
    // Text after it on the same line sits on the button's text line, as
    // after the toolkit's own buttons.
    ImGui::AlignTextToFramePadding();
    // Taken before the invisible button, which moves the cursor on; the background and the text
    // are painted at this position.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton("##literal", size);
    // A pressed button is usually hovered too, so the pressed state is tested first or its colour
    // would not show.
    const ImGuiCol fill = ImGui::IsItemActive()    ? ImGuiCol_ButtonActive
                          : ImGui::IsItemHovered() ? ImGuiCol_ButtonHovered
                                                   : ImGuiCol_Button;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(at, ImVec2(at.x + size.x, at.y + size.y), ImGui::GetColorU32(fill), style.FrameRounding);
    dl->AddText(ImVec2(at.x + style.FramePadding.x, at.y + style.FramePadding.y), ImGui::GetColorU32(ImGuiCol_Text),
                shown.data(), end);
    return clicked;
}

bool preset_row(const Preset& preset, bool& remove) {
    // Sets remove to true but never to false, so the caller must start it as false for each row.
    if (ImGui::SmallButton(gui::label("\U0001F5D1").c_str())) remove = true;
    hover_text("Delete this preset");
    ImGui::SameLine();
    const bool picked = literal_button(preset.name);
    hover_text(preset.pattern);
    return picked;
}

void save_preset_row(CustomFilter& custom) {
    const bool enabled = can_save_preset(custom);
    // The name box is disabled together with the button, so a name can be typed only while the
    // Custom text could be saved. EndDisabled must run in either case to match this call.
    ImGui::BeginDisabled(!enabled);
    ImGui::SetNextItemWidth(200);
    ImGui::InputTextWithHint("##preset-name", "Preset name", &custom.preset_name);
    ImGui::SameLine();
    if (ImGui::Button("Save as preset")) save_preset(custom);
    ImGui::EndDisabled();
}

bool recent_header(CustomFilter& custom) {
    strong_text_line("Recent");
    ImGui::SameLine();
    if (ImGui::SmallButton("Clear")) {
        custom.prefs.recent.clear();
        // Tells the menu that the list has just been emptied, so it skips the rows.
        return true;
    }
    return false;
}

bool example_row(const FilterExample& example) {
    const bool picked = literal_button(example.pattern);
    ImGui::SameLine();
    ImGui::TextDisabled("%s", std::string(example.description).c_str());
    return picked;
}

void syntax_section() {
    if (ImGui::CollapsingHeader("Syntax")) {
        const gui::Fonts& f = gui::fonts();
        // Push and pop depend on the same pointer, so they stay paired when this font is not
        // loaded and the current one is used.
        if (f.size10_5) ImGui::PushFont(f.size10_5);
        ImGui::TextUnformatted(kSyntaxHintText.data(), kSyntaxHintText.data() + kSyntaxHintText.size());
        if (f.size10_5) ImGui::PopFont();
    }
}

void find_image_sequences(AnalysisPage& page) {
    page.side_tab = SideTab::Sequences;
    if (!page.current.tree) return;
    // The running search is told to stop before its handle is replaced, since afterwards the page
    // no longer holds the flag to stop it with. Without a tree the function has already returned,
    // with just the tab changed.
    if (page.sequence_search) page.sequence_search->stop->store(true);
    page.sequence_search = start_sequence_search(page.current.tree, 3);
}

std::optional<std::string> custom_filter_menu(AnalysisPage& page, HelpState& help) {
    CustomFilter& custom = page.custom;
    std::optional<std::string> picked;
    ImGui::Dummy(ImVec2(420, 0));
    if (!custom.prefs.presets.empty()) {
        strong_text_line("Presets");
        // Deletion waits until the loop is over: erasing inside it would shift the later presets
        // under the index and skip one in this frame.
        std::optional<std::size_t> remove_at;
        for (std::size_t i = 0; i < custom.prefs.presets.size(); ++i) {
            ImGui::PushID(static_cast<int>(i));
            bool remove = false;
            // A copy of the pattern, not a reference, so it outlives a change to the presets. A
            // pick further down the menu in the same frame would replace it.
            if (preset_row(custom.prefs.presets[i], remove)) picked = custom.prefs.presets[i].pattern;
            if (remove) remove_at = i;
            ImGui::PopID();
        }
        if (remove_at) custom.prefs.presets.erase(custom.prefs.presets.begin() + static_cast<std::ptrdiff_t>(*remove_at));
        ImGui::Separator();
    }
    save_preset_row(custom);
    ImGui::Separator();
    if (!custom.prefs.recent.empty()) {
        // The named scope keeps row 0 here apart from row 0 of the presets and of the examples,
        // which push the same numbers around the same button name.
        ImGui::PushID("recent");
        if (!recent_header(custom)) {
            for (std::size_t i = 0; i < custom.prefs.recent.size(); ++i) {
                ImGui::PushID(static_cast<int>(i));
                if (literal_button(custom.prefs.recent[i])) picked = custom.prefs.recent[i];
                ImGui::PopID();
            }
        }
        ImGui::PopID();
        ImGui::Separator();
    }
    strong_text_line("Examples");
    ImGui::PushID("examples");
    for (std::size_t i = 0; i < kFilterExamples.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        if (example_row(kFilterExamples[i])) picked = std::string(kFilterExamples[i].pattern);
        ImGui::PopID();
    }
    ImGui::PopID();
    ImGui::Separator();
    strong_text_line("Options");
    bool changed = ImGui::Checkbox("Case-sensitive", &custom.prefs.case_sensitive);
    // A radio button reports a click even when it is already chosen; the second test keeps such a
    // click from compiling the pattern again.
    if (ImGui::RadioButton("Match any term (OR)", !custom.prefs.match_all) && custom.prefs.match_all) {
        custom.prefs.match_all = false;
        changed = true;
    }
    if (ImGui::RadioButton("Match all terms (AND)", custom.prefs.match_all) && !custom.prefs.match_all) {
        custom.prefs.match_all = true;
        changed = true;
    }
    hover_text("A file must match every term; ! terms still exclude");
    // One compile for all the options, after the last of them is drawn. It uses the box's current
    // text, so an edit still waiting for the typing delay is applied with it.
    if (changed) apply_custom_filter(custom);
    if (ImGui::Button(gui::label("Find image sequences\u2026").c_str())) {
        find_image_sequences(page);
        ImGui::CloseCurrentPopup();
    }
    hover_text("List numbered file sequences in the Sequences tab");
    ImGui::Separator();
    syntax_section();
    if (ImGui::Button(gui::label("\U0001F4D6 Full syntax reference\u2026").c_str())) {
        help_open_page(help, "filtering/syntax.md");
        ImGui::CloseCurrentPopup();
    }
    if (ImGui::Button(gui::label("\U0001F4D6 More examples\u2026").c_str())) {
        help_open_page(help, "filtering/examples.md");
        ImGui::CloseCurrentPopup();
    }
    return picked;
}

// --- pattern blocks ------------------------------------------------------------

float pattern_block_button_width(std::string_view language) { return language == "filter" ? 210.0f : 70.0f; }

float pattern_block_code_width(std::string_view language, float available) {
    // With 500 available, a "filter" block gets 290 for its text and any other block 430. With
    // 300, a "filter" block would be left with 90 and gets 120 instead, so the buttons then reach
    // past the available width.
    return std::max(120.0f, available - pattern_block_button_width(language));
}

void pattern_block_text(std::string_view text, float width) {
    const gui::Fonts& f = gui::fonts();
    if (f.size13) ImGui::PushFont(f.size13);
    // The wrap position is counted from the window's left edge, not from the cursor, so the
    // cursor's own position is added to the width.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    if (f.size13) ImGui::PopFont();
}

PatternBlockButtons pattern_block_buttons(bool filter_block) {
    PatternBlockButtons b;
    b.copy = ImGui::SmallButton("Copy");
    hover_text("Copy to the clipboard");
    if (filter_block) {
        ImGui::SameLine();
        b.use = ImGui::SmallButton("Use in Custom filter");
        hover_text("Apply this pattern to the map now");
    }
    return b;
}

std::optional<std::string> pattern_block(std::string_view language, std::string_view text,
                                         const std::function<void(const std::string&)>& copy) {
    const float code = pattern_block_code_width(language, ImGui::GetContentRegionAvail().x);
    // The buttons are named alike in every block, so the block's text serves as their ID scope.
    ImGui::PushID(text.data(), text.data() + text.size());
    // The group makes a text of several lines count as one item, so the SameLine after it puts the
    // buttons beside its first line and not its last.
    ImGui::BeginGroup();
    pattern_block_text(text, code);
    ImGui::EndGroup();
    // An explicit offset instead of the end of the text, so the buttons of short and long blocks
    // stand in one column.
    ImGui::SameLine(code + ImGui::GetStyle().ItemSpacing.x);
    const PatternBlockButtons b = pattern_block_buttons(language == "filter");
    ImGui::PopID();
    // An empty std::function would throw when called, so Copy does nothing without a handler.
    if (b.copy && copy) copy(std::string(text));
    if (b.use) return std::string(trim_unicode(text));
    return std::nullopt;
}

// --- kinds menu ----------------------------------------------------------------

std::uint16_t kinds_after_click(std::uint16_t mask, std::optional<unsigned> kind) {
    if (!kind) return 0;
    // Flips one bit and leaves the rest: mask 5 (kinds 0 and 2) becomes 7 after a click on kind 1,
    // and 1 after a click on kind 2. Turning off the last kind gives 0, the same mask as "All".
    // The cast is needed because the arithmetic is done in a wider type.
    return static_cast<std::uint16_t>(mask ^ (1u << *kind));
}

namespace {

// A selectable whose label is drawn as a two-part label, so the glyphs of
// a column stand one above the other.
bool icon_selectable(std::string_view label, bool selected) {
    const IconLabel parts = icon_label(label);
    ImGui::PushID(label.data(), label.data() + label.size());
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::Selectable("##kind", selected, ImGuiSelectableFlags_None,
                                           ImVec2(kGlyphBoxWidth + 6 + ImGui::CalcTextSize(parts.text.text.c_str()).x +
                                                      ImGui::GetStyle().ItemSpacing.x,
                                                  0));
    // Remembered because drawing the label moves the cursor back up into this row; restoring it
    // puts the next row below this one.
    const ImVec2 after = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(at);
    draw_icon_label(parts);
    ImGui::SetCursorScreenPos(after);
    ImGui::PopID();
    return clicked;
}

}  // namespace

std::optional<std::uint16_t> kinds_menu(std::uint16_t mask) {
    std::optional<std::uint16_t> out;
    // Mask 0 means no restriction, so "All" is shown as selected exactly when no kind's bit is
    // set.
    if (icon_selectable("All", mask == 0)) out = kinds_after_click(mask, std::nullopt);
    ImGui::Separator();
    for (unsigned i = 0; i < kKindRows.size(); ++i) {
        if (icon_selectable(kKindRows[i].label, (mask >> i) & 1u)) out = kinds_after_click(mask, i);
        hover_text(kKindRows[i].hover);
    }
    ImGui::Separator();
    ImGui::TextDisabled("%s",
                        gui::label("Pick several to show them all.\nWith \U0001F5D0 on, subfolders are searched too.")
                            .c_str());
    return out;
}

}  // namespace quill
