// The File types tab: space per extension of the tree on the map, a click
// or the row menu highlighting one on the map, listing its files, copying
// it or adding it to the scan exclusions.
#include <imgui.h>

#include <algorithm>

#include <fmt/format.h>

#include "app/analysis/side_rows.hpp"
#include "app/analysis/side_tabs.hpp"
#include "app/analysis/size_box.hpp"
#include "app/analysis/tree_row.hpp"
#include "app/analysis/analysis_env.hpp"
#include "app/shell/format.hpp"
#include "base/text.hpp"
#include "gui/fonts.hpp"
#include "gui/widgets.hpp"
#include "scan/scanjob.hpp"

namespace quill {
namespace {

// The list and the row strips both take this height, so the range of rows the list asks for
// matches the places where the strips are drawn.
constexpr float kRowHeight = 20.0f;

// What the rows were asked during one frame, carried out only after all of them are painted, so
// the highlight can't change halfway down the list. The optionals tell "nothing asked" from the
// empty extension, which is a valid row. If two rows report in one frame, the later one wins.
struct ExtensionReport {
    std::optional<std::string> clicked;
    std::optional<std::pair<ExtensionAction, std::string>> action;
};

// The Dummy takes up the strip's space in the layout and the titles are painted over it. Their
// offsets (30 from the left; 110, 60 and 4 from the right) repeat those of the rows below, so a
// column has to be moved in both functions.
void header_strip() {
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    const ImVec2 lo = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    ImGui::Dummy(ImVec2(w, 20));
    const float yc = lo.y + 10, right = lo.x + w;
    const Rgba text = normal_text_colour();
    row_text(draw, lo.x + 30, yc, "Type", text, right);
    row_text_right(draw, right - 110, yc, "Size", text);
    row_text_right(draw, right - 60, yc, "%", text);
    row_text_right(draw, right - 4, yc, "Files", text);
}

// Paints rows `first` up to but not including `end`, cut to the list's size. `total` is a divisor
// here, so the caller must pass at least 1. Nothing but `report` is written: clicks and menu
// choices are left there for the tab to run.
void paint_extension_rows(AnalysisEnv& app, std::span<const ExtStat> exts, std::uint64_t total, std::size_t first,
                          std::size_t end, ExtensionReport& report) {
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    const Palette& pal = current_palette();
    const bool stripes = app.effective_settings().stripes;
    for (std::size_t i = first; i < end && i < exts.size(); ++i) {
        const ExtStat& e = exts[i];
        // The optional is tested first because files without an extension can be highlighted too:
        // an empty string is a highlight, an empty optional is none.
        const bool highlighted = app.analysis.view.highlight_ext && *app.analysis.view.highlight_ext == e.extension;
        const RowStrip s = row_strip(i, kRowHeight);
        if (s.hovered) hover_text("Click to highlight in the treemap, right-click for more");
        if (s.clicked) report.clicked = e.extension;
        // Every row opens a popup of the same name, so the row index on the ID stack keeps the
        // menus apart. The popup belongs to the item submitted last, so no other item may come
        // between the row strip and it.
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::BeginPopupContextItem("ext-menu")) {
            const ExtensionAction a = extension_menu(e.extension, highlighted);
            if (a != ExtensionAction::None) report.action = std::pair{a, e.extension};
            ImGui::EndPopup();
        }
        ImGui::PopID();
        const Rect& r = s.rect;
        const float yc = (r.min_y + r.max_y) * 0.5f;
        row_fill(draw, r, highlighted, s.hovered, stripes && i % 2 == 1);
        // An extension without a colour of its own on the map gets mid grey.
        auto c = app.analysis.current.ext_colours.find(e.extension);
        const std::uint32_t colour = c != app.analysis.current.ext_colours.end() ? c->second : IM_COL32(128, 128, 128, 255);
        draw.AddRectFilled(ImVec2(r.min_x + 4, yc - 6), ImVec2(r.min_x + 8, yc + 6), colour, 1.0f);
        // ImGui packs red in the lowest byte, then green, then blue. A colour of 0xff204080 gives
        // red 0x80, green 0x40 and blue 0x20; its alpha is dropped and the band is drawn opaque.
        const Rgba band{static_cast<std::uint8_t>(colour & 0xff), static_cast<std::uint8_t>((colour >> 8) & 0xff),
                        static_cast<std::uint8_t>((colour >> 16) & 0xff), 255};
        gui::icon_texture(app.icons, draw, Rect{r.min_x + 11, yc - 8, r.min_x + 27, yc + 8}, false, e.extension, band);
        const Rgba name_colour = highlighted ? pal.selection_outline : normal_text_colour();
        // The name ends 175 from the right edge, which leaves 65 for the size, right-aligned at
        // 110.
        row_text(draw, r.min_x + 30, yc, extension_label(e.extension), name_colour, r.max_x - 175);
        row_text_right(draw, r.max_x - 110, yc, format_size(e.bytes), name_colour);
        row_text_right(draw, r.max_x - 60, yc,
                       fmt::format("{:.1f}", static_cast<double>(e.bytes) * 100.0 / static_cast<double>(total)),
                       pal.weak_text);
        row_text_right(draw, r.max_x - 4, yc, group_thousands(e.files), pal.weak_text);
    }
}

}  // namespace

std::string extension_label(std::string_view extension) {
    return extension.empty() ? std::string("(none)") : "." + std::string(extension);
}

// The extension becomes one line of the exclusion list, so a line break would split it into two
// patterns. A "*" or "?" in it would act as a wildcard: "t*" would give "*.t*", which takes in far
// more than that one extension. The empty extension has no pattern of this form.
bool exclusion_allowed(std::string_view extension) {
    return !extension.empty() && extension.find_first_of("\r\n*?") == std::string_view::npos;
}

// Runs inside an open popup and returns None on every frame but the one in which an item is
// chosen. The empty Dummy only sets the menu's least width.
ExtensionAction extension_menu(std::string_view extension, bool highlighted) {
    ExtensionAction out = ExtensionAction::None;
    ImGui::Dummy(ImVec2(220, 0));
    const std::string find = extension.empty() ? std::string("Find All files without an extension")
                                               : fmt::format("Find All .{} files", extension);
    if (ImGui::MenuItem(gui::label(find).c_str())) out = ExtensionAction::FindAll;
    if (ImGui::MenuItem(highlighted ? "Clear Highlight" : "Highlight in Map")) out = ExtensionAction::ToggleHighlight;
    ImGui::Separator();
    if (ImGui::MenuItem("Copy Extension", nullptr, false, !extension.empty())) out = ExtensionAction::CopyExtension;
    if (ImGui::MenuItem("Add to Exclusion Filter", nullptr, false, exclusion_allowed(extension)))
        out = ExtensionAction::AddToExclusion;
    hover_text(fmt::format("Skip *.{} files from the next scan on", extension));
    return out;
}

// Shared by clicks and the row menu. It checks its own preconditions again rather than relying on
// the menu having greyed an item out, so an action that doesn't apply does nothing.
void run_extension_action(AnalysisEnv& app, ExtensionAction action, const std::string& extension) {
    AnalysisPage& page = app.analysis;
    switch (action) {
    case ExtensionAction::ToggleHighlight:
        // An unset highlight compares unequal to any extension, even the empty one, so choosing
        // the highlighted extension clears it and any other choice replaces it.
        if (page.view.highlight_ext == extension) page.view.highlight_ext.reset();
        else page.view.highlight_ext = extension;
        break;
    case ExtensionAction::FindAll: {
        // Searches the whole scan tree and not the filtered one the tab may be showing, so the
        // window can list more files than the row counts.
        if (!page.current.tree) break;
        std::vector<ExtensionFile> found;
        paths_with_extension(*page.current.tree, extension, NodePath{}, found);
        // Stable, so files of equal size stay in the order the tree walk found them.
        std::stable_sort(found.begin(), found.end(), [](const ExtensionFile& a, const ExtensionFile& b) { return a.size > b.size; });
        FindAllList list{extension, {}, 0};
        list.files.reserve(found.size());
        for (ExtensionFile& f : found) {
            list.total += f.size;
            list.files.emplace_back(std::move(f.path), f.size);
        }
        page.side.find_all = std::move(list);
        break;
    }
    case ExtensionAction::AddToExclusion: {
        if (!exclusion_allowed(extension)) break;
        const std::string pattern = "*." + extension;
        add_line_once(app.settings.exclude_files, pattern);
        page.side.status_message =
            std::pair{fmt::format("Added {} to the exclusion filter. Rescan to apply it.", pattern), false};
        break;
    }
    case ExtensionAction::CopyExtension:
        if (!extension.empty()) ImGui::SetClipboardText(("." + extension).c_str());
        break;
    case ExtensionAction::None:
        break;
    }
}

void file_types_tab(AnalysisEnv& app) {
    AnalysisPage& page = app.analysis;
    const ScanNode* root = page.shown_tree();
    if (!root) return;
    // A tree of size 0 would make the percentages divide by zero; with 1 they come out as 0.0.
    const std::uint64_t total = std::max<std::uint64_t>(root->size, 1);
    const bool filtered = page.view.filtered && page.view.filtered->tree;
    if (filtered) text_line("Matching files only");
    if (page.view.highlight_ext && ImGui::Button("Clear highlight")) page.view.highlight_ext.reset();
    header_strip();
    // The rows have to come from the same tree as `total`, or the percentages wouldn't refer to
    // what is shown.
    const std::vector<ExtStat>& exts = filtered ? page.view.filtered->exts : page.current.ext_stats;
    ExtensionReport report;
    // Without vertical spacing the rows touch, so their pitch is exactly kRowHeight. The pop after
    // the list must be reached on every path.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    row_list("exts", kRowHeight, exts.size(), [&](std::size_t first, std::size_t end) {
        paint_extension_rows(app, exts, total, first, end, report);
    });
    ImGui::PopStyleVar();
    if (report.clicked) run_extension_action(app, ExtensionAction::ToggleHighlight, *report.clicked);
    if (report.action) run_extension_action(app, report.action->first, report.action->second);
}

}  // namespace quill
