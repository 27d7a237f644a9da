/*
 * Draws the scan browser for one frame and carries out what the user did in it. browser_body first
 * syncs the browser's state, then draws the tabs and the toolbar, runs the keys and draws the
 * current layout. While drawing, clicks, drops and menu commands are recorded in one
 * BrowserEvents, and apply_events runs them at the end, when nothing reads the path or the order
 * any more; a few buttons and keys act at once. Items are named by NodePath, a list of child
 * positions in the shown tree, which a filter can make smaller than the whole scan.
 */
#include "app/browser/browser_view.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sys/stat.h>

#include "app/analysis/side_tabs.hpp"
#include "app/analysis/tree_change.hpp"
#include "app/analysis/tree_row.hpp"
#include "app/analysis/tree_rows.hpp"
#include "app/browser/browser_env.hpp"
#include "app/browser/browser_keys.hpp"
#include "app/commands/fileop_start.hpp"
#include "app/analysis/node_commands.hpp"
#include "app/commands/item_commands.hpp"
#include "app/commands/item_keys.hpp"
#include "app/commands/item_menu.hpp"
#include "app/commands/undo_redo.hpp"
#include "app/shell/drop.hpp"
#include "app/shell/format.hpp"
#include "base/path.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "gui/fonts.hpp"
#include "gui/frame.hpp"
#include "gui/theme.hpp"
#include "gui/widgets.hpp"
#include "platform/trash.hpp"
#include "scan/categories.hpp"

namespace quill {
namespace {

// Points. An icon's button is 102 by 98, so the cell of 108 by 104 leaves 6 between neighbours.
// The layouts' child windows end kStatus above the bottom, where browser_body writes the status
// line.
constexpr float kRow = 22, kIconRow = 104, kIconCell = 108, kStatus = 20;

ImU32 col(Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }

// Null when no tree is shown or the path doesn't resolve in it, for example after the tree changed
// under a stored path; callers check for it.
const ScanNode* node_of(const BrowserEnv& app, const NodePath& path) {
    const ScanNode* root = app.analysis.shown_tree();
    return root ? node_at(*root, path) : nullptr;
}

// The position is the item's index among the folder's children, not its place in the sorted
// display.
NodePath child(const NodePath& folder, std::uint32_t pos) {
    NodePath p = folder;
    p.push_back(pos);
    return p;
}

// Empty when the node has no file-system path; paste_into refuses an empty folder for that reason.
std::string fs_of(const BrowserEnv& app, const NodePath& p) { return app.analysis.node_fs_path(p).value_or(""); }

// The selected items of the browser as file-system paths with their nodes'
// paths, when `item` is one of them; else the item alone.
std::vector<NodePath> acting_on(const BrowserEnv& app, const NodePath& item) {
    const Browser& b = app.browser;
    // The Tree layout doesn't act on multi. The test for an empty item must stand before the end()
    // - 1 and back() that follow, which need at least one element. With the folder {2}, a multi of
    // 0 and 3 and the item {2,3}, the result is {2,0} and {2,3}.
    if (b.layout() != BrowserLayout::Tree && !b.multi.empty() && !item.empty() &&
        NodePath(item.begin(), item.end() - 1) == b.path && b.multi.contains(item.back())) {
        std::vector<NodePath> all;
        for (std::uint32_t pos : b.multi) all.push_back(child(b.path, pos));
        return all;
    }
    return {item};
}

// Sizes of what a delete takes: always from the whole scan, since a folder
// goes with the files a filter hides.
std::pair<std::uint64_t, std::uint64_t> full_sizes(const BrowserEnv& app, const std::vector<std::string>& paths) {
    std::uint64_t bytes = 0, files = 0;
    const ScanNode* full = app.analysis.current.tree.get();
    for (const std::string& p : paths) {
        // The walk goes by names because positions in a filtered tree don't fit the whole scan.
        // The root's text is cut off first: with the root /home/u, the path /home/u/a/b leaves
        // /a/b. The min keeps substr from throwing on a path shorter than the root.
        auto names = path_names(std::string_view(p).substr(std::min(p.size(), app.analysis.current.root_path.size())));
        const ScanNode* node = full;
        for (const std::string& n : names) {
            if (!node || n == "/") continue;
            auto it = std::find_if(node->children.begin(), node->children.end(), [&](const ScanNode& c) { return c.name == n; });
            // A name that isn't found makes node null, the remaining names are skipped, and the
            // path adds nothing to the totals.
            node = it == node->children.end() ? nullptr : &*it;
        }
        if (node) {
            bytes += node->size;
            // A folder counts the files below it; anything else counts as one.
            files += node->is_dir ? node->files : 1;
        }
    }
    return {bytes, files};
}

bool is_absolute_existing(const std::string& line) {
    // A relative path is refused, as it would depend on the program's working directory. lstat
    // doesn't follow links, so a link whose target is gone still counts as existing.
    if (line.empty() || line.front() != '/') return false;
    struct stat st {};
    return ::lstat(line.c_str(), &st) == 0;
}

}  // namespace

float share_bar_width(float column) {
    // The widest share text ends the gap before Kind; the bar takes what is
    // left before it, at most 54 points.
    const float widest = ImGui::CalcTextSize("100.0%").x;
    // In a column of 112 with a text 40 wide, 66 less the gap is left and the bar gets at most 54
    // of it. In a column too narrow for both, the bar's width is 0 and the text stays.
    return std::clamp(column - kShareGap - widest - 6.0f, 0.0f, 54.0f);
}

BrowserColumns browser_list_columns(float width) {
    BrowserColumns c{0, 84, 112, 130, 72, 132};
    // The fixed widths add up to 530, so from a width of 750 on the name has its 220 and no column
    // goes. At 749 Items is dropped, and the space is measured again before the next one: Kind,
    // the share, then Last change. Size stays at any width.
    auto rest = [&] { return width - (c.size + c.share + c.kind + c.items + c.last_change); };
    for (float* drop : {&c.items, &c.kind, &c.share, &c.last_change})
        if (rest() < 220) *drop = 0;
    // The name keeps 160 even where that much isn't left, so in a very narrow window the columns
    // run past the edge.
    c.name = std::max(160.0f, rest());
    return c;
}

std::size_t browser_icon_columns(float width) {
    // A width of 660 gives 648 / 108 = 6 icons. The result is at least 1, because icons_layout and
    // reveal_row divide by it.
    return static_cast<std::size_t>(std::max(1.0f, std::floor((width - 12) / kIconCell)));
}

std::string browser_status_text(const BrowserEnv& app) {
    const Browser& b = app.browser;
    const ScanNode* folder = node_of(app, b.path);
    if (!folder) return {};
    const auto n = folder->children.size();
    std::string text = fmt::format("{} item{} \u00B7 {}", group_thousands(n), n == 1 ? "" : "s", format_size(folder->size));
    // An empty folder has size 0; answering 0 here avoids a division by zero in the percentages
    // below.
    auto share = [&](std::uint64_t size) {
        return folder->size == 0 ? 0.0 : 100.0 * static_cast<double>(size) / static_cast<double>(folder->size);
    };
    if (b.multi.size() < 2) {
        const auto& sel = app.analysis.view.selection;
        // The selection belongs to the whole analysis and can lie elsewhere in the tree, so it is
        // named here only when it is a direct child of the shown folder. The last test keeps a
        // position past the end from indexing the children.
        if (sel && sel->size() == b.path.size() + 1 && path_starts_with(*sel, b.path) && sel->back() < n) {
            const ScanNode& item = folder->children[sel->back()];
            text += fmt::format("  \u00B7  \u201C{}\u201D selected: {} ({:.1f}% of this folder)", escape_control_chars(item.name),
                                format_size(item.size), share(item.size));
        }
    } else {
        std::uint64_t sum = 0;
        for (auto pos : b.multi)
            if (pos < n) sum += folder->children[pos].size;
        text += fmt::format("  \u00B7  {} selected: {} ({:.1f}% of this folder)", b.multi.size(), format_size(sum), share(sum));
    }
    if (const ItemClipboard& clip = app.item_commands.clipboard; !clip.items.empty())
        text += fmt::format("  \u00B7  {} {} to paste", clip.cut ? "cut:" : "copied:", clip.items.size());
    return text;
}

// Works on the whole selection when the item is part of it, else on the item alone. The switch
// deals with what several items or the browser's own clipboard need and returns; a case that
// breaks out falls through to the single-item handling at the end.
void command_on_selection(BrowserEnv& app, const NodePath& item, ItemCommand command) {
    const std::vector<NodePath> nodes = acting_on(app, item);
    std::vector<std::string> paths;
    for (const NodePath& n : nodes)
        if (auto p = app.analysis.node_fs_path(n)) paths.push_back(*p);
    if (paths.empty()) return;
    switch (command) {
    case ItemCommand::Copy:
    case ItemCommand::Cut: {
        const bool cut = command == ItemCommand::Cut;
        // An empty path is the scan root, which can be copied but not cut.
        if (cut && std::any_of(nodes.begin(), nodes.end(), [](const NodePath& n) { return n.empty(); })) return;
        // Two clipboards are set together: the internal one remembers whether the items were cut,
        // and the pending text is the same paths for other programs. paste_from_text compares the
        // two to recognise our own items, so both must be made from the same list.
        app.item_commands.clipboard = ItemClipboard{paths, cut};
        app.item_commands.pending_clipboard = paths_text(paths);
        app.ops.status = StatusMessage{fmt::format("{} {}. Open a folder and press {} to paste.",
                                                   cut ? "Cut" : "Copied", items_label(paths), "Ctrl+V"),
                                       false};
        return;
    }
    case ItemCommand::CopyPath:
        // The internal clipboard is left alone, so items cut or copied earlier stay in it.
        app.item_commands.pending_clipboard = paths_text(paths);
        app.ops.status = StatusMessage{
            fmt::format("Copied the paths of {}", paths.size() == 1 ? std::string("1 item") : fmt::format("{} items", paths.size())),
            false};
        return;
    case ItemCommand::DeletePermanently:
    case ItemCommand::DeleteToRecycleBin: {
        // A single item goes on to the code below the switch, which also handles the filtered
        // case.
        if (nodes.size() < 2) break;
        const auto [bytes, files] = full_sizes(app, paths);
        // One request covers all the items, with their sizes and files added up.
        request_delete(app, DeleteRequest{paths, bytes, files, false, true, command});
        return;
    }
    case ItemCommand::Open:
        for (const NodePath& n : nodes) run_item_command(app, command, n);
        return;
    case ItemCommand::MoveTo:
        // The scan root never moves; several items go to one chosen folder.
        if (std::any_of(nodes.begin(), nodes.end(), [](const NodePath& n) { return n.empty(); })) return;
        if (nodes.size() < 2) break;
        // The list is moved out here, so nothing after this line may use paths.
        start_move_to(app, std::move(paths));
        return;
    case ItemCommand::OpenInNewTab: {
        const ScanNode* node = node_of(app, item);
        if (node && node->is_dir) open_in_new_browser_tab(app, paths.front());
        return;
    }
    default: break;
    }
    // One item: under Show matches only a folder's delete still counts the
    // files the filter hides, which go with it.
    if ((command == ItemCommand::DeletePermanently || command == ItemCommand::DeleteToRecycleBin) && app.analysis.view.filtered) {
        const ScanNode* node = node_of(app, item);
        const auto [bytes, files] = full_sizes(app, {fs_of(app, item)});
        DeleteRequest request{{fs_of(app, item)}, bytes, files, node && node->is_dir, true, command};
        // This node comes from the shown tree, so its count holds just the files that match, while
        // files above was counted in the whole scan. For a folder of 40 files of which 3 match,
        // the request carries 40 and 3.
        if (node && node->is_dir) request.filter_matches = node->files;
        request_delete(app, std::move(request));
        return;
    }
    run_item_command(app, command, item);
}

void paste_into(BrowserEnv& app, const std::string& folder) {
    ItemClipboard& clip = app.item_commands.clipboard;
    if (clip.items.empty() || folder.empty()) return;
    // The start must come before the reset below, which empties the list passed here. A cut is
    // spent by one paste, while copied items stay and can be pasted again.
    start_copy_move(app, clip.items, folder, !clip.cut);
    if (clip.cut) clip = ItemClipboard{};
}

void paste_from_text(BrowserEnv& app, std::string_view text) {
    const ItemClipboard& clip = app.item_commands.clipboard;
    // The lines, without CR, surrounding blanks or quotes; blank lines go.
    std::vector<std::string> lines;
    std::size_t start = 0;
    bool too_many = false;
    // Start may equal the size: a text that ends in a line break, or an empty one, gives one last
    // blank line, which is dropped. No further break is found then, and the loop ends.
    while (start <= text.size()) {
        const auto nl = text.find('\n', start);
        std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        line = trim_unicode(line);
        // Quotes go only as a pair; the length test keeps a lone quote from being taken for both
        // ends.
        if (line.size() >= 2 && line.front() == '"' && line.back() == '"') line = line.substr(1, line.size() - 2);
        if (line.starts_with("file://")) {
            // A file manager's copied items: file:///path, decoded.
            std::string_view rest = line.substr(7);
            // Nine characters are the host name without its slash, so localhost/tmp/a becomes
            // /tmp/a.
            if (rest.starts_with("localhost/")) rest.remove_prefix(9);
            auto decoded = rest.starts_with('/') ? percent_decode_strict(rest) : std::nullopt;
            // An address that can't be decoded is kept as it stands. It doesn't begin with a
            // slash, so the check further down refuses the whole paste instead of leaving this
            // line out unnoticed.
            lines.push_back(decoded ? *decoded : std::string(line));
        } else if (!line.empty()) {
            lines.emplace_back(line);
        }
        // Reading stops at the 10001st path. The check below tests too_many first, so a huge text
        // isn't looked up on disk line by line.
        if (lines.size() > 10000) {
            too_many = true;
            break;
        }
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    const std::string own = clip.items.empty() ? std::string() : paths_text(clip.items);
    std::string_view trimmed = text;
    while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.back()))) trimmed.remove_suffix(1);
    const std::string here = fs_of(app, app.browser.path);
    // Text equal to our own paths means that the clipboard still holds what was cut or copied
    // here, and the internal clipboard then decides between move and copy. After a cut of /a/x,
    // the text /a/x moves it, whereas the text /a/y is taken as another program's and copied.
    if (lines.empty() || (!own.empty() && trimmed == own)) {
        // Our own items, or nothing else on the clipboard: the internal clipboard.
        if (clip.items.empty()) {
            app.ops.status = StatusMessage{"The clipboard holds no paths to paste", false};
            return;
        }
        paste_into(app, here);
        return;
    }
    // All or nothing: one line that isn't an existing absolute path refuses the paste, so ordinary
    // text with a path somewhere in it starts no copy.
    if (too_many || !std::all_of(lines.begin(), lines.end(), is_absolute_existing)) {
        app.ops.status = StatusMessage{"The clipboard holds no paths to paste", false};
        return;
    }
    // Paths copied in another program are copied here, never moved.
    start_copy_move(app, std::move(lines), here, true);
}

namespace {

// The tab strip: one button a tab, ✖ with two or more, ➕ after them.
void tab_strip(BrowserEnv& app, BrowserEvents& ev) {
    Browser& b = app.browser;
    for (std::size_t i = 0; i < b.tabs.size(); ++i) {
        // Two tabs can show folders of the same name; the index keeps their buttons apart for
        // ImGui.
        ImGui::PushID(static_cast<int>(i));
        std::string label;
        if (i == b.active) {
            // The active tab's folder is read from the browser's current path, the other tabs'
            // from the folder stored with them. The hover text and the drop target below make the
            // same choice.
            const ScanNode* n = node_of(app, b.path);
            label = n ? (b.path.empty() ? path_display(app.analysis.current.root_path) : escape_control_chars(n->name)) : "";
        } else {
            label = file_name_text(b.tabs[i].folder);
            if (label.empty()) label = path_display(b.tabs[i].folder);
        }
        // Counted and cut in UTF-32, so the cut can't fall inside a character's UTF-8 bytes. A
        // label of 30 characters shows its first 24 and an ellipsis.
        if (const std::u32string wide = to_u32(label); wide.size() > 24)
            label = fmt::format("{}\u2026", from_u32(std::u32string_view(wide).substr(0, 24)));
        // The push here and the pop below test the same condition, which holds because a click
        // only records the switch and b.active stays the same throughout the loop.
        if (i == b.active) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
        if (ImGui::Button(gui::label(label).c_str()) && i != b.active) ev.switch_tab = i;
        if (i == b.active) ImGui::PopStyleColor();
        // Read straight after the tab's button, while that is still the last item; the drop target
        // needs its rectangle.
        const Rect r = last_item_rect();
        if (ImGui::IsItemHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Middle)) ev.close_tab = i;
        hover_text(path_display(i == b.active ? fs_of(app, b.path) : b.tabs[i].folder));
        // A drop on a tab goes into that tab's folder, and the tab needn't be opened for it.
        if (auto drop = drop_target(app.drop_claimed, Response{false, false, r}, i == b.active ? fs_of(app, b.path) : b.tabs[i].folder))
            ev.drop = std::move(*drop);
        if (b.tabs.size() >= 2) {
            ImGui::SameLine(0, 2);
            if (ImGui::SmallButton(gui::label("\u2716").c_str())) ev.close_tab = i;
            hover_text("Close tab (Ctrl+W)");
        }
        ImGui::SameLine();
        ImGui::PopID();
    }
    if (ImGui::SmallButton(gui::label("\u2795").c_str())) ev.new_tab = fs_of(app, b.path);
    hover_text("New tab (Ctrl+T)");
}

struct LayoutButton {
    BrowserLayout layout;
    const char* label;
    const char* hover;
};
// The toolbar draws one button for each entry, in this order, and reserves room for four of them;
// another layout needs that width changed as well.
constexpr LayoutButton kLayouts[] = {
    {BrowserLayout::Tree, "\U0001F332", "The whole scan as a folder tree"},
    {BrowserLayout::List, "\u2630", "One line per item, with sizes and dates"},
    {BrowserLayout::Icons, "\u229E", "Large icons in a grid"},
    {BrowserLayout::Columns, "\u25A5", "A column per folder, from the top of the scan down to here"},
};

// Back, Forward, Up, the crumbs, then the sort, layouts, Paste and New Folder.
void toolbar(BrowserEnv& app, BrowserEvents& ev) {
    Browser& b = app.browser;
    const BrowserTab& tab = b.tab();
    // Back, Forward and Up act at once, unlike the crumbs, which are recorded in ev.
    if (tip_button(!tab.back.empty(), "\u25C0", "Back (Alt+Left)").clicked) browser_back(app);
    ImGui::SameLine();
    if (tip_button(!tab.forward.empty(), "\u25B6", "Forward (Alt+Right)").clicked) browser_forward(app);
    ImGui::SameLine();
    if (tip_button(!b.path.empty(), "\u23F6", "Up (Backspace)").clicked) browser_up(app);
    ImGui::SameLine();
    const ImGuiStyle& style = ImGui::GetStyle();
    const float right = ImGui::GetWindowContentRegionMax().x;
    // Crumbs, from the scanned folder down; they stop where a path no longer resolves.
    // Each is shortened in its middle to the room left on the row.
    const ScanNode* node = app.analysis.shown_tree();
    NodePath prefix;
    // One crumb more than the path has steps: for {2,5} the prefixes are the root, {2} and {2,5}.
    // Node and prefix move down together, so a click or a drop on a crumb gets exactly the folder
    // that the crumb names.
    for (std::size_t i = 0; node && i <= b.path.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        if (i > 0) {
            ImGui::TextDisabled("\u203A");
            ImGui::SameLine();
        }
        const std::string label = i == 0 ? fmt::format("\U0001F5B4 {}", path_display(app.analysis.current.root_path))
                                         : escape_control_chars(node->name);
        // The room runs from the cursor to the right edge, less the button's padding and the
        // spacing after it. At least 40 is given, so a crumb keeps some text even on a full row.
        const float room = std::max(40.0f, right - ImGui::GetCursorPosX() - 2 * style.FramePadding.x - style.ItemSpacing.x);
        if (ImGui::SmallButton(middle_ellipsis(gui::label(label), room).c_str())) ev.go_to = prefix;
        if (auto drop = drop_target(app.drop_claimed, Response{false, false, last_item_rect()}, fs_of(app, prefix))) ev.drop = std::move(*drop);
        ImGui::SameLine();
        ImGui::PopID();
        // Must leave before b.path[i] is read, which at the last crumb is past the end. SameLine
        // has already run, so the cursor still stands behind the crumbs for the room test below.
        if (i == b.path.size()) break;
        const std::uint32_t pos = b.path[i];
        if (pos >= node->children.size()) break;
        node = &node->children[pos];
        prefix.push_back(pos);
    }
    // The right side, on a row of its own where the crumbs leave no room;
    // a narrow row narrows the sort menu.
    // The Tree follows its own header's order: no sort menu there, and the
    // buttons move to the right edge.
    const bool tree = b.layout() == BrowserLayout::Tree;
    // Counts 30 a button for the four layouts, Paste and New Folder, plus the spacing.
    const float buttons = 4 * 30 + 2 * 30 + 8 * style.ItemSpacing.x;
    float sort_width = 140;
    // With a spacing of 8 the buttons take 244, so together with the sort menu they go to a new
    // row when the crumbs end less than 384 before the right edge; in the Tree the limit is 244.
    if (ImGui::GetCursorPosX() + (tree ? 0 : sort_width) + buttons > right) {
        ImGui::NewLine();
        const float start = ImGui::GetCursorPosX();
        // On a row of its own the menu takes what the buttons leave, between 80 and 140. A row
        // from 8 to 300 leaves 48, so the menu gets 80 and starts at the row's left edge.
        sort_width = std::clamp(right - start - buttons, 80.0f, 140.0f);
        ImGui::SetCursorPosX(std::max(start, right - (tree ? 0 : sort_width) - buttons));
    } else {
        ImGui::SameLine(std::max(ImGui::GetCursorPosX(), right - (tree ? 0 : sort_width) - buttons));
    }
    if (!tree) {
        ImGui::SetNextItemWidth(sort_width);
        const std::string preview = fmt::format("Sort: {} {}", browser_sort_label(b.sort), b.reversed ? "\u23F6" : "\u23F7");
        if (ImGui::BeginCombo("##browser-sort", gui::label(preview).c_str())) {
            // The numbers 0 to 4 are the BrowserSort values, the same ones that list_layout's
            // headings send and apply_events accepts.
            for (std::uint8_t s = 0; s <= 4; ++s)
                if (ImGui::Selectable(browser_sort_label(static_cast<BrowserSort>(s)), b.sort == static_cast<BrowserSort>(s)))
                    ev.sort_pick = s;
            ImGui::EndCombo();
        }
        hover_text("Choose the order; pick the same one again to reverse it");
    }
    for (std::size_t i = 0; i < std::size(kLayouts); ++i) {
        const LayoutButton& l = kLayouts[i];
        // In the Tree no sort menu stands before the first button, which takes the position set
        // above.
        if (!tree || i > 0) ImGui::SameLine();
        // Set at once rather than through ev; browser_body asks for the layout after the toolbar
        // has run.
        if (tip_toggle(b.layout() == l.layout, l.label, l.hover).clicked) b.tab().layout = l.layout;
    }
    ImGui::SameLine();
    const ItemClipboard& clip = app.item_commands.clipboard;
    const bool can_paste = !clip.items.empty() && !app.ops.busy();
    const std::string paste_hover = clip.items.empty() ? std::string("Nothing to paste")
                                                       : fmt::format("Paste {} here ({})", clip.items.size(), clip.cut ? "move" : "copy");
    if (tip_button(can_paste, "\U0001F4CB", paste_hover).clicked) ev.paste = true;
    ImGui::SameLine();
    if (tip_button(!app.ops.busy(), "\U0001F5C0", fmt::format("New folder here ({})", "Ctrl+Shift+N")).clicked) ev.new_folder = true;
}

// The item's clicks, drag and drop, hover and menu, for an item drawn as
// the last widget.
void item_interaction(BrowserEnv& app, const NodePath& path, const ScanNode& node, BrowserEvents& ev) {
    // Must be called right after the item's button, since the ImGui questions below are about the
    // last item. The path must not be empty: its last element is read for the selection.
    const ImGuiIO& io = ImGui::GetIO();
    if (ImGui::IsItemHovered()) {
        ev.hover = path;
        if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) ev.open = path;
        else if (ImGui::IsMouseClicked(ImGuiMouseButton_Middle) && node.is_dir) ev.new_tab = fs_of(app, path);
    }
    // The second press of a double click opens the item and isn't reported as a click too; the
    // first press has already been one.
    if (ImGui::IsItemClicked(ImGuiMouseButton_Left) && !ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
        ev.click = std::pair{path, ClickMods{io.KeyAlt, io.KeyCtrl, io.KeyShift}};
    const std::string popup = "bitem-menu";
    if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) {
        const NodePath folder(path.begin(), path.end() - 1);
        // A right click on an item outside the selection selects that item alone. On a selected
        // item the selection stays, so the menu's command can act on all of it.
        if (!is_browser_selected(app, folder, path.back())) ev.click = std::pair{path, ClickMods{}};
        ImGui::OpenPopup(popup.c_str());
    }
    const Rect rect = last_item_rect();
    // Dragging a selected item takes the whole selection along; any other item is dragged alone.
    if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceNoPreviewTooltip)) {
        std::vector<std::string> paths;
        for (const NodePath& p : acting_on(app, path)) paths.push_back(fs_of(app, p));
        set_drag_paths(std::move(paths));
        ImGui::EndDragDropSource();
    }
    if (node.is_dir) {
        // A folder that is itself being dragged is no target, so a selection can't be dropped into
        // one of its own folders' rows.
        if (const DragPaths* drag = current_drag_paths(); !drag || std::find(drag->paths.begin(), drag->paths.end(), fs_of(app, path)) == drag->paths.end())
            if (auto drop = drop_target(app.drop_claimed, Response{false, false, rect}, fs_of(app, path))) {
                ev.drop = std::move(*drop);
                ev.drop_on_body = false;
            }
    }
    if (ImGui::BeginPopup(popup.c_str())) {
        ItemMenuContext c;
        const NodePath folder(path.begin(), path.end() - 1);
        // An empty multi counts as one item, since a single selected item needn't be in it.
        c.count = is_browser_selected(app, folder, path.back()) && !app.browser.multi.empty() ? app.browser.multi.size() : 1;
        c.is_folder = node.is_dir;
        c.is_root = path.empty();
        c.is_drive_root = path.empty() && app.analysis.current.root_path == "/";
        c.busy = app.ops.busy();
        c.folder_layout = true;
        c.can_paste = !app.item_commands.clipboard.items.empty();
        // Only recorded here; apply_events runs it after the drawing, since a command may change
        // what is being drawn.
        if (auto command = analysis_item_menu(c)) ev.command = std::pair{path, *command};
        ImGui::EndPopup();
    }
}

// The icon glyph of an item.
const char* item_glyph(const ScanNode& n) { return n.is_dir ? "\U0001F5C0" : "\U0001F5CB"; }

// The item's icon of its kind (the desktop's icon theme, else a drawn one in
// the kind's colour), grey when the item is greyed.
void item_icon(BrowserEnv& app, ImDrawList& draw, const Rect& box, const ScanNode& n, bool grey) {
    const Rgba colour = item_kind_colour(app.analysis, n);
    gui::icon_texture(app.icons, draw, box, n.is_dir, n.is_dir ? std::string_view() : extension(n.name),
                      grey ? dimmed_tint(colour) : colour);
}

// A share bar: blue for folders, grey for files, faded when greyed (a
// folder's only where `grey_folder`).
void share_bar(ImDrawList& draw, ImVec2 at, float width, float height, double share, bool folder, bool greyed,
               bool grey_folder = false) {
    const Palette& p = current_palette();
    draw.AddRectFilled(at, ImVec2(at.x + width, at.y + height), col(p.extreme_bg), 2);
    ImU32 fill = folder ? IM_COL32(90, 120, 210, 255) : IM_COL32(140, 140, 150, 255);
    // A greyed folder's bar changes only where the caller asks for it. list_layout does; in
    // icons_layout a greyed folder keeps its blue bar and only its icon is veiled.
    if (greyed && !folder) fill = IM_COL32(90, 90, 90, 255);
    if (greyed && folder && grey_folder) fill = IM_COL32(47, 47, 47, 255);
    // The share is capped at 1 so that the fill stays within its background. A bar 54 wide with a
    // share of 0.25 is filled for 13.5.
    if (share > 0) draw.AddRectFilled(at, ImVec2(at.x + width * static_cast<float>(std::min(1.0, share)), at.y + height), fill, 2);
}


void empty_note(const BrowserEnv& app, const NodePath& folder) {
    ImGui::Dummy(ImVec2(0, 30));
    // An order can be empty because its sorting isn't finished, so that is asked first; otherwise
    // a full folder would be called empty for a moment.
    const char* text = browser_sorting(app, folder)   ? "Sorting\u2026"
                       : app.analysis.view.filtered        ? "Nothing in this folder matches the filter"
                                                      : "This folder is empty";
    const float w = ImGui::CalcTextSize(text).x;
    ImGui::SetCursorPosX(std::max(0.0f, (ImGui::GetContentRegionAvail().x - w) / 2));
    ImGui::TextDisabled("%s", text);
}

// Scrolls so that display position k is in view when the browser asks to reveal.
void reveal_row(BrowserEnv& app, const std::vector<std::uint32_t>& order, float row_h, std::size_t per_row) {
    Browser& b = app.browser;
    // Must run inside the scrolling child window, as SetScrollY acts on the current one. The
    // request stays set until browser_body clears it after the layout.
    if (!b.reveal) return;
    const auto& sel = app.analysis.view.selection;
    // Only a direct child of the shown folder has a row here to scroll to.
    if (!sel || sel->size() != b.path.size() + 1 || !path_starts_with(*sel, b.path)) return;
    const auto it = std::find(order.begin(), order.end(), sel->back());
    if (it == order.end()) return;
    // Whole-number division gives the row: position 13 with 5 icons a row is in row 2, at 2 * 104
    // = 208.
    const float y = static_cast<float>(static_cast<std::size_t>(it - order.begin()) / per_row) * row_h;
    // Offset and height are those saved when the layout was last drawn. The list scrolls just as
    // far as needed: a row above the view goes to its top, one below to its bottom. A row at 660
    // in a view 440 high at offset 0 gives 660 + 22 - 440 = 242.
    if (y < b.scroll_offset) ImGui::SetScrollY(y);
    else if (y + row_h > b.scroll_offset + b.view_height) ImGui::SetScrollY(std::max(0.0f, y + row_h - b.view_height));
}

void list_layout(BrowserEnv& app, const ScanNode& folder, const std::vector<std::uint32_t>& order, BrowserEvents& ev) {
    Browser& b = app.browser;
    const Settings& s = app.effective_settings();
    BrowserColumns c = browser_list_columns(ImGui::GetContentRegionAvail().x);
    // The settings can only take columns away; one already dropped for lack of width stays hidden.
    // The name's width is worked out again below, so it gains the room of the columns hidden here.
    if (!s.col_files) c.items = 0;
    if (!s.col_modified) c.last_change = 0;
    if (!s.col_percent) c.share = 0;
    c.name = std::max(160.0f, ImGui::GetContentRegionAvail().x - (c.size + c.share + c.kind + c.items + c.last_change));
    // The header: a click on a heading sorts by it (the share does not sort).
    const struct {
        float width;
        const char* title;
        // A BrowserSort value, or -1 for a heading that doesn't sort.
        int sort;
    } heads[] = {{c.name, "Name", 0}, {c.size, "Size", 1}, {c.share, "% of folder", -1}, {c.kind, "Kind", 2},
                 {c.items, "Items", 3}, {c.last_change, "Last change", 4}};
    const float x0 = ImGui::GetCursorPosX();
    float x = x0;
    for (const auto& h : heads) {
        if (h.width <= 0) continue;
        // The position is set for each heading, so that headings stand over their cells whatever
        // the item spacing is.
        ImGui::SetCursorPosX(x);
        std::string title = h.title;
        if (h.sort == static_cast<int>(b.sort)) title += b.reversed ? " \u23F6" : " \u23F7";
        ImGui::PushID(h.title);
        // The Selectable comes first in the condition because the call also draws the heading;
        // with the sort test in front, the share's heading would be missing.
        if (ImGui::Selectable(gui::label(title).c_str(), false, ImGuiSelectableFlags_None, ImVec2(h.width - 6, kRow - 6)) && h.sort >= 0)
            ev.sort_pick = static_cast<std::uint8_t>(h.sort);
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", h.sort >= 0 ? "Click to sort; again to reverse" : "Share of this folder's size");
        ImGui::PopID();
        ImGui::SameLine();
        x += h.width;
    }
    ImGui::NewLine();
    if (order.empty()) {
        empty_note(app, b.path);
        return;
    }
    // The folder's path goes into the child window's ID, so ImGui keeps a scroll position for each
    // folder and a newly opened one doesn't start at the last one's offset.
    const std::uint32_t id = ImHashData(b.path.data(), b.path.size() * sizeof(std::uint32_t));
    ImGui::PushID(static_cast<int>(id));
    ImGui::BeginChild("blist", ImVec2(0, -kStatus), false);
    reveal_row(app, order, kRow, 1);
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    const Palette& p = current_palette();
    // The clipper submits just the rows in view, which keeps a folder of many thousands of items
    // quick to draw. It relies on rows of one fixed height.
    ImGuiListClipper clip;
    clip.Begin(static_cast<int>(order.size()), kRow);
    while (clip.Step()) {
        for (int row = clip.DisplayStart; row < clip.DisplayEnd; ++row) {
            const std::uint32_t pos = order[static_cast<std::size_t>(row)];
            const ScanNode& n = folder.children[pos];
            const NodePath path = child(b.path, pos);
            const bool sel = is_browser_selected(app, b.path, pos);
            const bool grey = is_greyed(app, path, n);
            // The ID is the child's position, not its row, so it stays with the item when the
            // order changes.
            ImGui::PushID(static_cast<int>(pos));
            const ImVec2 at = ImGui::GetCursorScreenPos();
            const float w = ImGui::GetContentRegionAvail().x;
            // Backgrounds are drawn before the icon and the texts, which would otherwise be
            // covered. The selection is faint while the browser doesn't have the keys.
            if (sel) draw.AddRectFilled(at, ImVec2(at.x + w, at.y + kRow), col(b.has_keys ? p.selection_fill : p.faint_bg));
            else if (s.stripes && row % 2 == 1) draw.AddRectFilled(at, ImVec2(at.x + w, at.y + kRow), col(p.faint_bg));
            ImGui::InvisibleButton("brow", ImVec2(w, kRow));
            item_interaction(app, path, n, ev);
            ImU32 text = grey ? IM_COL32(128, 128, 128, 255) : ImGui::GetColorU32(ImGuiCol_Text);
            const float ty = at.y + (kRow - ImGui::GetTextLineHeight()) / 2;
            item_icon(app, draw, Rect{at.x + 8, at.y + kRow / 2 - 8, at.x + 24, at.y + kRow / 2 + 8}, n, grey);
            // A name too long for its column is cut in its middle, with "…".
            const std::string name = middle_ellipsis(gui::label(escape_control_chars(n.name)), std::max(0.0f, c.name - 36));
            // In a very narrow column the right edge could fall left of the text's start; the max
            // turns that into an empty rectangle instead of an inverted one.
            draw.PushClipRect(ImVec2(at.x + 30, at.y), ImVec2(std::max(at.x + 30, at.x + c.name - 6), at.y + kRow), true);
            draw.AddText(ImVec2(at.x + 30, ty), text, name.c_str());
            draw.PopClipRect();
            float cx = at.x + c.name;
            // Draws at the running position cx and moves it on by the column's width. A hidden
            // column has width 0 and returns before that, so the next one closes the gap.
            // Right-aligned text ends 10 before the column's end: in 84 points, a text 40 wide
            // starts at 34.
            auto cell = [&](float width, const std::string& t, bool right) {
                if (width <= 0) return;
                const float tw = ImGui::CalcTextSize(t.c_str()).x;
                draw.PushClipRect(ImVec2(cx, at.y), ImVec2(cx + width - 6, at.y + kRow), true);
                draw.AddText(ImVec2(right ? cx + width - 10 - tw : cx, ty), text, t.c_str());
                draw.PopClipRect();
                cx += width;
            };
            cell(c.size, format_size(n.size), true);
            // Bar and text share this column, so it doesn't go through cell and has to move cx on
            // itself.
            if (c.share > 0) {
                const double share = folder.size ? static_cast<double>(n.size) / static_cast<double>(folder.size) : 0.0;
                share_bar(draw, ImVec2(cx, at.y + 7), share_bar_width(c.share), kRow - 14, share, n.is_dir, grey, true);
                const std::string t = fmt::format("{:.1f}%", share * 100);
                draw.AddText(ImVec2(cx + c.share - kShareGap - ImGui::CalcTextSize(t.c_str()).x, ty), text, t.c_str());
                cx += c.share;
            }
            // A folder the scan couldn't list says so where its kind stands.
            if (n.is_dir && app.analysis.unreadable_reason_at(path)) {
                // The lambda reads text by reference, so changing the colour here colours this one
                // cell; it is put back for the cells that follow.
                const ImU32 normal = text;
                text = col(p.warning_text);
                cell(c.kind, "\u26A0 Couldn't be read", false);
                text = normal;
            } else {
                cell(c.kind, kind_name(n.name, n.is_dir), false);
            }
            cell(c.items, n.is_dir ? group_thousands(n.files) : std::string(), true);
            cell(c.last_change, n.newest > 0 ? format_local_time(n.newest) : std::string(), false);
            ImGui::PopID();
        }
    }
    // Saved before EndChild, while the list is still the current window. reveal_row uses both
    // values in the next frame, and browser_body takes the height to work out chrome_height.
    b.scroll_offset = ImGui::GetScrollY();
    b.view_height = ImGui::GetWindowHeight();
    // A press on the space beside or below the rows drops the multiple selection; over a row an
    // item is hovered and this stays out.
    if (ImGui::IsWindowHovered() && !ImGui::IsAnyItemHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) browser_clear_multi(app);
    ImGui::EndChild();
    ImGui::PopID();
}

void icons_layout(BrowserEnv& app, const ScanNode& folder, const std::vector<std::uint32_t>& order, BrowserEvents& ev) {
    Browser& b = app.browser;
    if (order.empty()) {
        empty_note(app, b.path);
        return;
    }
    // Kept in the browser because browser_body uses it as the step of Up and Down in the next
    // frame, before this layout is drawn again.
    b.icons_per_row = browser_icon_columns(ImGui::GetContentRegionAvail().x);
    const std::size_t per = b.icons_per_row;
    const std::uint32_t id = ImHashData(b.path.data(), b.path.size() * sizeof(std::uint32_t));
    ImGui::PushID(static_cast<int>(id));
    ImGui::BeginChild("bicons", ImVec2(0, -kStatus), false);
    reveal_row(app, order, kIconRow, per);
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    const Palette& p = current_palette();
    ImGuiListClipper clip;
    // The clipper counts rows of icons, rounded up: 13 items at 5 a row give (13 + 4) / 5 = 3.
    clip.Begin(static_cast<int>((order.size() + per - 1) / per), kIconRow);
    while (clip.Step()) {
        for (int row = clip.DisplayStart; row < clip.DisplayEnd; ++row) {
            const ImVec2 start = ImGui::GetCursorScreenPos();
            for (std::size_t k = 0; k < per; ++k) {
                const std::size_t at_pos = static_cast<std::size_t>(row) * per + k;
                // The last row may be only partly filled.
                if (at_pos >= order.size()) break;
                const std::uint32_t pos = order[at_pos];
                const ScanNode& n = folder.children[pos];
                const NodePath path = child(b.path, pos);
                const bool sel = is_browser_selected(app, b.path, pos);
                const bool grey = is_greyed(app, path, n);
                // Placed from the row's start rather than from the icon before it: the third icon,
                // with k = 2, stands 6 + 216 = 222 to the right.
                const ImVec2 at(start.x + 6 + static_cast<float>(k) * kIconCell, start.y);
                ImGui::SetCursorScreenPos(at);
                ImGui::PushID(static_cast<int>(at_pos));
                ImGui::InvisibleButton("bicon", ImVec2(102, 98));
                item_interaction(app, path, n, ev);
                if (sel) draw.AddRectFilled(at, ImVec2(at.x + 102, at.y + 98), col(b.has_keys ? p.selection_fill : p.faint_bg), 7);
                const ImU32 text = grey ? IM_COL32(128, 128, 128, 255) : ImGui::GetColorU32(ImGuiCol_Text);
                const Rect icon{at.x + 51 - 21, at.y + 7, at.x + 51 + 21, at.y + 49};
                item_icon(app, draw, icon, n, grey);
                // The panel's own colour at half strength over the icon fades it together with the
                // grey tint.
                if (grey) {
                    Rgba veil = p.panel_fill;
                    veil.a = 128;
                    draw.AddRectFilled(ImVec2(icon.min_x, icon.min_y), ImVec2(icon.max_x, icon.max_y), col(veil));
                }
                const double share = folder.size ? static_cast<double>(n.size) / static_cast<double>(folder.size) : 0.0;
                share_bar(draw, ImVec2(at.x + 16, at.y + 52), 70, 3, share, n.is_dir, grey);
                const std::string name = middle_ellipsis(escape_control_chars(n.name), 96);
                const float nw = ImGui::CalcTextSize(name.c_str()).x;
                draw.AddText(ImVec2(at.x + (102 - nw) / 2, at.y + 58), text, name.c_str());
                const std::string size = format_size(n.size);
                const float sw = ImGui::CalcTextSize(size.c_str()).x;
                draw.AddText(ImVec2(at.x + (102 - sw) / 2, at.y + 76), ImGui::GetColorU32(ImGuiCol_TextDisabled), size.c_str());
                ImGui::PopID();
            }
            // Returns to the left edge one row further down. The empty Dummy makes ImGui count the
            // new position in the height of the content, which setting the cursor alone doesn't
            // do.
            ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + kIconRow));
            ImGui::Dummy(ImVec2(0, 0));
        }
    }
    b.scroll_offset = ImGui::GetScrollY();
    b.view_height = ImGui::GetWindowHeight();
    if (ImGui::IsWindowHovered() && !ImGui::IsAnyItemHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) browser_clear_multi(app);
    ImGui::EndChild();
    ImGui::PopID();
}

// The details of a selected file in the last column.
void file_details(BrowserEnv& app, const NodePath& path, const ScanNode& n, const ScanNode& folder) {
    ImGui::TextUnformatted(gui::label(fmt::format("\U0001F5CB {}", escape_control_chars(n.name))).c_str());
    ImGui::TextDisabled("%s", fmt::format("{} \u00B7 {}", kind_name(n.name, n.is_dir), format_size(n.size)).c_str());
    if (ImGui::BeginTable("bpreview", 2, ImGuiTableFlags_SizingFixedFit)) {
        auto row = [](const char* k, const std::string& v) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::TextDisabled("%s", k);
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(v.c_str());
        };
        row("Size", fmt::format("{} ({} bytes)", format_size(n.size), group_thousands(n.size)));
        // A time below 1 means that none is known, and the line is left out.
        if (n.newest >= 1) row("Last change", format_local_time(n.newest));
        if (folder.size > 0)
            row("Of folder", fmt::format("{:.1f}%", 100.0 * static_cast<double>(n.size) / static_cast<double>(folder.size)));
        ImGui::EndTable();
    }
    if (ImGui::Button("Open")) run_item_command(app, ItemCommand::Open, path);
    ImGui::SameLine();
    if (ImGui::Button("Show in File Manager")) run_item_command(app, ItemCommand::ShowInExplorer, path);
}

void columns_layout(BrowserEnv& app, BrowserEvents& ev) {
    Browser& b = app.browser;
    const ScanNode* root = app.analysis.shown_tree();
    if (!root) return;
    std::vector<NodePath> columns;
    // One column for each folder from the root to the shown one: the path {2,5} gives the root,
    // {2} and {2,5}.
    for (std::size_t i = 0; i <= b.path.size(); ++i) columns.emplace_back(b.path.begin(), b.path.begin() + static_cast<std::ptrdiff_t>(i));
    std::optional<NodePath> details;
    // A single selected child adds something to the right: a folder one more column with its
    // content, a file its details. With several selected there is no one item to show.
    if (b.multi.size() < 2 && app.analysis.view.selection) {
        const NodePath& sel = *app.analysis.view.selection;
        if (sel.size() == b.path.size() + 1 && path_starts_with(sel, b.path)) {
            if (const ScanNode* n = node_at(*root, sel)) {
                if (n->is_dir) columns.push_back(sel);
                else details = sel;
            }
        }
    }
    ImGui::BeginChild("bcols", ImVec2(0, -kStatus), false, ImGuiWindowFlags_HorizontalScrollbar);
    const Palette& p = current_palette();
    for (std::size_t ci = 0; ci < columns.size(); ++ci) {
        const NodePath& cf = columns[ci];
        const ScanNode* folder = node_at(*root, cf);
        // Stops at the first folder that no longer resolves; nothing has been pushed for this
        // column yet, so the ID stack stays balanced.
        if (!folder) break;
        const bool last = ci + 1 == columns.size();
        ImGui::PushID(static_cast<int>(ci));
        // The path makes the name, bcol2/5 for {2,5}, so each folder's column keeps its own scroll
        // position.
        const std::string id = fmt::format("bcol{}", fmt::join(cf, "/"));
        ImGui::BeginChild(id.c_str(), ImVec2(250, 0), true);
        const auto order = browser_order(app, cf);
        if (order->empty()) empty_note(app, cf);
        ImDrawList& draw = *ImGui::GetWindowDrawList();
        for (std::uint32_t pos : *order) {
            const ScanNode& n = folder->children[pos];
            const NodePath path = child(cf, pos);
            // The item whose content the next column shows. It is marked faintly, to tell the way
            // down from the selection itself.
            const bool on_chain = ci + 1 < columns.size() && columns[ci + 1] == path;
            const bool sel = on_chain || is_browser_selected(app, cf, pos);
            ImGui::PushID(static_cast<int>(pos));
            const ImVec2 at = ImGui::GetCursorScreenPos();
            const float w = ImGui::GetContentRegionAvail().x;
            if (sel) draw.AddRectFilled(at, ImVec2(at.x + w, at.y + kRow), col(on_chain ? p.faint_bg : p.selection_fill));
            ImGui::InvisibleButton("bcrow", ImVec2(w, kRow));
            // Collected separately because a click means something else in an earlier column: it
            // also makes that column's folder the shown one. The other events are passed on as
            // they are.
            BrowserEvents local;
            item_interaction(app, path, n, local);
            if (local.click && !last) ev.column_click = std::pair{cf, path};
            else if (local.click) ev.click = local.click;
            if (local.open) ev.open = local.open;
            if (local.hover) ev.hover = local.hover;
            if (local.drop) ev.drop = local.drop;
            if (local.command) ev.command = local.command;
            if (local.new_tab) ev.new_tab = local.new_tab;
            const std::string name = gui::label(fmt::format("{} {}", item_glyph(n), escape_control_chars(n.name)));
            draw.PushClipRect(at, ImVec2(at.x + w - 16, at.y + kRow), true);
            draw.AddText(ImVec2(at.x + 4, at.y + (kRow - ImGui::GetTextLineHeight()) / 2), ImGui::GetColorU32(ImGuiCol_Text), name.c_str());
            draw.PopClipRect();
            if (n.is_dir) draw.AddText(ImVec2(at.x + w - 12, at.y + (kRow - ImGui::GetTextLineHeight()) / 2),
                                       ImGui::GetColorU32(ImGuiCol_TextDisabled), "\u203A");
            ImGui::PopID();
        }
        // Once the child window has ended, the column itself is the last item, and the drop target
        // below reads that rectangle. A row's own drop has been recorded by then and wins.
        ImGui::EndChild();
        // A drop on a column's background goes into its folder.
        if (!ev.drop)
            if (auto drop = drop_target(app.drop_claimed, Response{false, false, last_item_rect()}, fs_of(app, cf))) ev.drop = std::move(*drop);
        ImGui::PopID();
        ImGui::SameLine();
    }
    if (details) {
        // Both the file and its folder are looked up again, since file_details takes references
        // and neither may be null.
        if (const ScanNode* n = node_at(*root, *details); n && node_at(*root, b.path)) {
            ImGui::BeginChild("bdetails", ImVec2(300, 0), true);
            file_details(app, *details, *n, *node_at(*root, b.path));
            ImGui::EndChild();
        }
    }
    ImGui::EndChild();
}

// Type-ahead: letters typed within a second of each other form a prefix.
void type_ahead(BrowserEnv& app, const std::string& typed, double now) {
    Browser& b = app.browser;
    // With d typed and o 0.3 seconds later the prefix is do; after 1.5 seconds it is just o.
    if (now - b.last_typed > 1.0) b.type_ahead.clear();
    b.last_typed = now;
    b.type_ahead += unicode_lower(typed);
    const ScanNode* folder = node_of(app, b.path);
    if (!folder) return;
    const auto order = browser_order(app, b.path);
    // Searches in display order from the top, so the first matching row wins wherever the
    // selection is. Both sides are lowercased. Without a match the selection stays, and the prefix
    // is kept for the next letter.
    for (std::size_t k = 0; k < order->size(); ++k)
        if (unicode_lower(folder->children[(*order)[k]].name).starts_with(b.type_ahead)) {
            browser_jump(app, static_cast<std::int64_t>(k));
            return;
        }
}

void run_key(BrowserEnv& app, const BrowserKey& key, double now, BrowserEvents& ev) {
    Browser& b = app.browser;
    using Kind = BrowserKey::Kind;
    // The selection, provided that it is a direct child of the shown folder; one elsewhere in the
    // tree isn't what the user sees here.
    auto selected_item = [&]() -> std::optional<NodePath> {
        const auto& sel = app.analysis.view.selection;
        if (sel && sel->size() == b.path.size() + 1 && path_starts_with(*sel, b.path)) return *sel;
        return std::nullopt;
    };
    switch (key.kind) {
    case Kind::None: break;
    case Kind::Move: browser_move(app, key.amount); break;
    case Kind::Jump: browser_jump(app, key.amount); break;
    case Kind::Up: browser_up(app); break;
    case Kind::Into:
        if (auto sel = selected_item()) {
            const ScanNode* n = node_of(app, *sel);
            // A folder without children isn't entered, as it would have no first item to select.
            if (n && n->is_dir && !n->children.empty()) {
                // The path has to change first, because the jump to position 0 is meant for the
                // new folder's list. Focus and seen_focus are set to the same path, as
                // apply_events does for a click in a column.
                set_browser_path(app, *sel);
                app.analysis.view.focus = *sel;
                b.seen_focus = *sel;
                browser_jump(app, 0);
            }
        }
        break;
    case Kind::Open:
        if (auto sel = selected_item()) open_node(app, *sel);
        break;
    case Kind::Back: browser_back(app); break;
    case Kind::Forward: browser_forward(app); break;
    case Kind::SelectAll: browser_select_all(app); break;
    case Kind::NewTab: ev.new_tab = fs_of(app, b.path); break;
    case Kind::CloseTab: ev.close_tab = b.active; break;
    case Kind::CycleTab:
        // Going back adds size - 1 instead of subtracting 1, which keeps the unsigned sum from
        // going below zero. With three tabs, back from tab 0 gives (0 + 3 + 2) % 3 = 2, and
        // forward from tab 2 gives (2 + 3 + 1) % 3 = 0.
        ev.switch_tab = (b.active + b.tabs.size() + static_cast<std::size_t>(key.amount > 0 ? 1 : b.tabs.size() - 1)) % b.tabs.size();
        break;
    case Kind::NewFolder: ev.new_folder = true; break;
    // Goes by the text of the system clipboard, unlike the Paste button and menu entry, which use
    // the internal clipboard.
    case Kind::Paste: paste_from_text(app, key.text); break;
    case Kind::Undo: start_undo_redo(app, false); break;
    case Kind::Redo: start_undo_redo(app, true); break;
    case Kind::TypeAhead: type_ahead(app, key.text, now); break;
    }
}

void apply_events(BrowserEnv& app, BrowserEvents& ev) {
    Browser& b = app.browser;
    // A value above 4 means that no order was picked. Picking the current order reverses it; a new
    // one starts unreversed.
    if (ev.sort_pick <= 4) {
        const auto pick = static_cast<BrowserSort>(ev.sort_pick);
        if (pick == b.sort) b.reversed = !b.reversed;
        else {
            b.sort = pick;
            b.reversed = false;
        }
    }
    if (ev.column_click) {
        // The column's folder becomes the shown one before its item is selected, since the
        // selection is made in the shown folder.
        set_browser_path(app, ev.column_click->first);
        app.analysis.view.focus = ev.column_click->first;
        b.seen_focus = ev.column_click->first;
        select_in_browser(app, ev.column_click->second);
    }
    if (ev.click) browser_click(app, ev.click->first, ev.click->second);
    if (ev.go_to) go_to_node(app, *ev.go_to);
    if (ev.open) {
        // Selected first, so that the item opened is also the selected one.
        select_in_browser(app, *ev.open);
        open_node(app, *ev.open);
    }
    if (ev.command) {
        const auto& [path, command] = *ev.command;
        const NodePath folder = path.empty() ? NodePath{} : NodePath(path.begin(), path.end() - 1);
        // An item outside the selection is selected alone before its command runs; for one inside,
        // the selection stays and command_on_selection takes all of it.
        if (path.empty() || !is_browser_selected(app, folder, path.back())) select_in_browser(app, path);
        if (command == ItemCommand::ToggleFolder) open_node(app, path);
        else command_on_selection(app, path, command);
        b.seen_selected = app.analysis.view.selection;
    }
    if (ev.drop) start_copy_move(app, ev.drop->paths, ev.drop->target, ev.drop->copy);
    if (ev.new_tab) open_in_new_browser_tab(app, *ev.new_tab);
    if (ev.switch_tab) switch_browser_tab(app, *ev.switch_tab);
    if (ev.close_tab) close_browser_tab(app, *ev.close_tab);
    // The toolbar and the menu disable New Folder during an operation, but the key sets the event
    // without asking, so it is tested here.
    if (ev.new_folder && !app.ops.busy()) start_new_folder(app, fs_of(app, b.path));
    if (ev.paste) paste_into(app, fs_of(app, b.path));
}

}  // namespace

bool browser_takes_keys(const BrowserEnv& app) {
    // False during a scan, without a tree, and in the Tree layout, whose keys aren't handled here.
    return app.workspace() == Workspace::Analysis && app.analysis.current.tree && !app.analysis.scanning() &&
           app.browser.has_keys && app.browser.layout() != BrowserLayout::Tree;
}

void browser_item_keys(BrowserEnv& app, gui::Frame& frame) {
    if (!browser_takes_keys(app) || !frame.input) return;
    // While a question is open or text is being typed, Enter and the other keys belong to that.
    if (app.ops.blocks_workspace_keys() || ImGui::GetIO().WantTextInput) return;
    const auto& sel = app.analysis.view.selection;
    const ScanNode* n = sel ? node_of(app, *sel) : nullptr;
    // Enter on a selected folder opens it here rather than on the desktop;
    // Alt+Enter is left to the item keys (Properties).
    if (n && n->is_dir && folder_list_enter(*frame.input)) {
        if (!gui::key_acted("The folder list", std::string("Open the selected folder in the list"))) open_node(app, *sel);
        return;
    }
    // With several selected, the item keys act on all of them.
    if (app.browser.multi.empty() || !sel) return;
    if (auto command = analysis_item_keys(*frame.input)) {
        if (gui::key_acted("Storage Analysis", *command)) return;
        if (!item_key_refused(*command, app.ops.busy(), false, false)) command_on_selection(app, *sel, *command);
    }
}

float browser_height_for_rows(const Browser& b, int rows) {
    // The height around the rows is known once the List or Icons layout has been drawn; until then
    // the answer is 0.
    if (b.chrome_height <= 0) return 0;
    // A row's pitch is its height and the spacing under it.
    const float pitch = (b.layout() == BrowserLayout::Icons ? kIconRow : kRow) + ImGui::GetStyle().ItemSpacing.y;
    // With 150 around the rows and a spacing of 4, ten list rows need 150 + 10 * 26 = 410.
    return b.chrome_height + static_cast<float>(rows) * pitch;
}

void browser_body(BrowserEnv& app, gui::Frame& frame) {
    Browser& b = app.browser;
    const ImGuiIO& io = ImGui::GetIO();
    const ImVec2 wp = ImGui::GetWindowPos(), ws = ImGui::GetWindowSize();
    // A press that a question or a menu above takes reaches neither the list
    // nor the map, so it doesn't move the keys between them.
    const bool taken_above = press_taken_above();
    std::optional<std::pair<float, float>> pressed;
    for (int k = 0; k < 3; ++k)
        if (io.MouseClicked[k] && ImGui::IsMousePosValid() && !taken_above)
            pressed = std::pair{io.MousePos.x, io.MousePos.y};
    // Comes before all drawing, so that the tabs, toolbar and layout of this frame start from the
    // synced state.
    sync_browser(app, Rect{wp.x, wp.y, wp.x + ws.x, wp.y + ws.y}, pressed);
    BrowserEvents ev;
    tab_strip(app, ev);
    toolbar(app, ev);
    ImGui::Separator();
    // The Tree draws and handles its own rows, so this frame ends here, without the keys, the
    // background's menu and the status line below. What the tabs and toolbar recorded still has to
    // be applied.
    if (b.layout() == BrowserLayout::Tree) {
        analysis_tree_panel(app);
        apply_events(app, ev);
        return;
    }
    // Keys and the mouse's side buttons while the browser has the keys.
    const bool dialog = app.ops.blocks_workspace_keys() || io.WantTextInput;
    if (b.has_keys && !dialog && frame.input) {
        // Each press counts, so two presses of a side button in one frame go back two steps.
        for (int n = frame.input->consume_extra(gui::MouseExtra::Back); n > 0; --n) browser_back(app);
        for (int n = frame.input->consume_extra(gui::MouseExtra::Forward); n > 0; --n) browser_forward(app);
        const std::int64_t step = b.layout() == BrowserLayout::Icons ? static_cast<std::int64_t>(b.icons_per_row) : 1;
        const std::string clip = frame.host ? frame.host->clipboard() : std::string();
        const BrowserKey key = browser_keys(*frame.input, step, b.layout(), clip);
        const double now = std::chrono::duration<double>(frame.now.time_since_epoch()).count();
        const bool acted = key.kind != BrowserKey::Kind::None && key.kind != BrowserKey::Kind::TypeAhead;
        if (!acted || !gui::key_acted("The folder list", key)) run_key(app, key, now, ev);
    }
    // Looked up after the keys, which may have changed the path; a node found earlier could be the
    // wrong folder.
    const ScanNode* folder = node_of(app, b.path);
    if (folder) {
        const auto order = browser_order(app, b.path);
        const float top = ImGui::GetCursorScreenPos().y;
        switch (b.layout()) {
        case BrowserLayout::List: list_layout(app, *folder, *order, ev); break;
        case BrowserLayout::Icons: icons_layout(app, *folder, *order, ev); break;
        case BrowserLayout::Columns: columns_layout(app, ev); break;
        case BrowserLayout::Tree: break;
        }
        // What the window holds besides the rows: 600 high with a list of 450 gives 150. The
        // Columns layout doesn't set view_height, so it is left out.
        if (b.layout() == BrowserLayout::List || b.layout() == BrowserLayout::Icons) b.chrome_height = ws.y - b.view_height;
        // The body's background: a menu, and drops on the folder itself.
        const Rect body{wp.x, top, wp.x + ws.x, wp.y + ws.y - kStatus};
        // Rows and columns come first; the background takes a drop that none of them has recorded.
        if (!ev.drop)
            if (auto drop = drop_target(app.drop_claimed, Response{false, false, body}, fs_of(app, b.path))) {
                ev.drop = std::move(*drop);
                ev.drop_on_body = true;
            }
        // With no item under the mouse, the press is on the background. The rows lie in a child
        // window, so hovering has to count the child windows too.
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Right) && !ev.hover &&
            ImGui::IsMouseHoveringRect(ImVec2(body.min_x, body.min_y), ImVec2(body.max_x, body.max_y)) &&
            ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows))
            ImGui::OpenPopup("fm-body");
        if (ImGui::BeginPopup("fm-body")) {
            const bool can_paste = !app.ops.busy() && !app.item_commands.clipboard.items.empty();
            if (ImGui::MenuItem("Paste", "Ctrl+V", false, can_paste)) ev.paste = true;
            if (ImGui::MenuItem("New Folder", "Ctrl+Shift+N", false, !app.ops.busy())) ev.new_folder = true;
            if (ImGui::MenuItem("Open in New Tab", "Ctrl+T")) ev.new_tab = fs_of(app, b.path);
            ImGui::EndPopup();
        }
        // The status line.
        ImGui::SetCursorScreenPos(ImVec2(wp.x + 10, wp.y + ws.y - kStatus + (kStatus - ImGui::GetTextLineHeight()) / 2));
        // Written through a plain format, because the text can contain a percent sign, which a
        // format string would try to read.
        ImGui::TextDisabled("%s", gui::label(browser_status_text(app)).c_str());
    }
    // Cleared once the layout has used it and before apply_events, so that a request made by an
    // event lasts into the next frame, which the last line then asks for.
    b.reveal = false;
    // Sorting goes on between frames; looking again after 30 milliseconds shows the result without
    // waiting for the user to move the mouse.
    if (!b.order_cache.sorting.empty()) frame.request_repaint_after(std::chrono::milliseconds(30));
    // Stands after all the drop targets above, which set drop_claimed when the drag is over them;
    // earlier, this label would show there as well.
    if (const DragPaths* drag = current_drag_paths(); drag && !app.drop_claimed)
        drag_label(fmt::format("{}: drop on a folder  (Ctrl copies, Shift moves)", items_label(drag->paths)), false);
    // Read before the events run, since a command or a change of folder could make the hovered
    // path stale.
    if (ev.hover) hover_text(node_tooltip(app, *ev.hover));
    apply_events(app, ev);
    if (b.reveal) frame.request_repaint();
}

}  // namespace quill
