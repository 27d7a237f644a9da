/*
 * Draws what the user sees of a running scan, and the one-row status bar, afresh each frame from
 * counters and a folder tree that can change while they are read. The raw counters become a
 * fraction and texts first; then either a centred block is drawn, or a compact bar with the live
 * tree below it. The tree is flattened into a list of rows, of which the visible ones are painted.
 * What lasts between frames is in the page: the open folders and the last order of each open
 * folder's subfolders. Painting a row only reports a click, and the set of open folders changes
 * after the list is finished. To the scan itself this code writes nothing but the cancel flag.
 */
#include "app/analysis/scanning_view.hpp"
#include "app/analysis/tree_row.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/analysis/analysis_env.hpp"
#include "app/commands/fileop_windows.hpp"
#include "app/analysis/lifecycle.hpp"
#include "app/analysis/tree_helpers.hpp"
#include "base/path.hpp"
#include "gui/theme.hpp"
#include "gui/widgets.hpp"
#include "base/utf8.hpp"
#include "app/shell/format.hpp"
#include "gui/fonts.hpp"
#include "map/mapcolours.hpp"

namespace quill {
namespace {

// Maps each 0 to 255 channel onto the 0 to 1 that ImGui's float colours use, so 51 becomes 0.2.
ImVec4 vec(Rgba c) { return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f); }


// The most files the live tree lists under one folder; a row says how many
// more there are.
constexpr std::size_t kLiveFilesShown = 200;

// Whole seconds and the rest are converted apart, so the large nanosecond count never has to fit a
// float: 1,500,000,000 ns gives 1 + 500,000,000 / 1e9 = 1.5.
float seconds_of(std::chrono::nanoseconds d) {
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(d);
    return static_cast<float>(whole.count()) + static_cast<float>((d - whole).count()) / 1e9f;
}

// A bar across the width; a negative fraction animates a band back and forth.
void progress_bar(const ProgressFigures& f, float height) {
    const float width = ImGui::GetContentRegionAvail().x;
    const ImVec2 lo = ImGui::GetCursorScreenPos();
    const ImVec2 hi(lo.x + width, lo.y + height);
    // Drawing into the draw list doesn't move the layout cursor, so this reserves the bar's space
    // for what follows.
    ImGui::Dummy(ImVec2(width, height));
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    const ImGuiStyle& style = ImGui::GetStyle();
    draw.AddRectFilled(lo, hi, ImGui::GetColorU32(ImGuiCol_FrameBg), style.FrameRounding);
    const ImU32 fill = ImGui::GetColorU32(ImGuiCol_PlotHistogram);
    // The fill and the moving band are decided apart: a negative fraction leaves the fill out, and
    // the band depends on `animated` alone.
    if (f.fraction >= 0) {
        draw.AddRectFilled(lo, ImVec2(lo.x + width * std::min(f.fraction, 1.0f), hi.y), fill, style.FrameRounding);
    }
    if (f.animated) {
        // The phase runs from 0 to 1 in about 1.7 seconds and then starts over. In a bar 400 wide
        // the band is 100 wide and its left edge goes from -100 to 400, so it enters and leaves
        // fully hidden; the clamps below cut it at the bar's ends.
        const float t = static_cast<float>(std::fmod(ImGui::GetTime() * 0.6, 1.0));
        const float band = width * 0.25f;
        const float x = lo.x - band + (width + band) * t;
        // Over a fill the band is a faint white sheen, since the fill colour itself would not show
        // there.
        const ImU32 glow = f.fraction >= 0 ? IM_COL32(255, 255, 255, 40) : fill;
        draw.AddRectFilled(ImVec2(std::max(lo.x, x), lo.y), ImVec2(std::min(hi.x, x + band), hi.y), glow,
                           style.FrameRounding);
    }
    // The text comes last because later draw calls cover earlier ones.
    const ImVec2 ts = ImGui::CalcTextSize(f.bar_text.c_str());
    draw.AddText(ImVec2(lo.x + (width - ts.x) * 0.5f, lo.y + (height - ts.y) * 0.5f),
                 ImGui::GetColorU32(ImGuiCol_Text), f.bar_text.c_str());
}

void weak_text(const std::string& text) {
    ImGui::PushStyleColor(ImGuiCol_Text, vec(current_palette().weak_text));
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopStyleColor();
}

std::string scan_title(const RunningScan& job) { return gui::label("Scanning " + path_lossy_string(job.path)); }

}  // namespace

// Three cases: a finished count shows a full, animated bar; a known, non-zero drive use gives a
// percentage; anything else shows only the bytes so far and sets no fraction. 50 GB read of 200 GB
// used gives 0.25 and "about 25%". A drive use of 0 takes the last case, which also avoids a
// division by zero.
ProgressFigures progress_figures(std::uint64_t files, std::uint64_t folders, std::uint64_t bytes,
                                 std::uint64_t unreadable, bool done, std::optional<std::uint64_t> drive_used,
                                 std::chrono::nanoseconds elapsed_ns) {
    ProgressFigures f;
    const float elapsed = seconds_of(elapsed_ns);
    if (done) {
        f.fraction = 1.0f;
        f.animated = true;
        f.bar_text = "Sorting and building the map\u2026";
    } else if (drive_used && *drive_used != 0) {
        // The drive's use is an estimate that the bytes counted can reach or pass, so the share
        // stops at 0.99; a full bar is kept for `done`.
        f.fraction = std::min(static_cast<float>(bytes) / static_cast<float>(*drive_used), 0.99f);
        f.bar_text = fmt::format("about {:.0f}%  ({} of {})", f.fraction * 100.0f, format_size(bytes),
                                 format_size(*drive_used));
    } else {
        f.animated = true;
        f.bar_text = format_size(bytes);
    }
    // In the first half second the rate reads 0, because dividing by a tiny time would give a wild
    // figure.
    const double rate = elapsed > 0.5f ? static_cast<double>(files) / elapsed : 0.0;
    // Clamped at 0 before the cast, as converting a negative float to an unsigned integer is
    // undefined. 125.7 seconds becomes 125 and shows as 2:05; hours are not split off, so 3700
    // seconds shows as 61:40.
    const auto whole = static_cast<std::uint64_t>(std::max(0.0f, std::floor(elapsed)));
    const std::string suffix = unreadable ? fmt::format(" \u00B7 {} unreadable", group_thousands(unreadable)) : "";
    f.counters = fmt::format("{} \u00B7 {} \u00B7 {} \u00B7 {:.0f} files/s \u00B7 {}:{:02}{}",
                             count_text(files, "file", "files"), count_text(folders, "folder", "folders"),
                             format_size(bytes), rate, whole / 60, whole % 60, suffix);
    return f;
}

namespace {

// The width of the Cancel control as `cancel_control` draws it for the
// flag as it is now.
float cancel_width(bool cancelling) {
    return cancelling ? ImGui::CalcTextSize("Cancelling\u2026").x : button_width("Cancel");
}

// "Cancelling…" once the flag is set, else a "Cancel" button that sets it.
// The label stands on the button's baseline and takes the button's height,
// so nothing below moves when one replaces the other.
void cancel_control(std::atomic<bool>& cancel, bool cancelling) {
    if (cancelling) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted("Cancelling\u2026");
        return;
    }
    // Only asks for the stop. The caller read the flag before this call, so "Cancelling…" replaces
    // the button from the next frame on.
    if (ImGui::Button("Cancel")) cancel.store(true);
}

// "Scanning {}" with the Cancel control at the right end of the row; a
// title too long for the room left of the control is cut in its middle.
void scanning_path_row(const RunningScan& job) {
    // Read once and used for both the width and the control. Two reads could differ, and the row
    // would then be laid out for one form and drawn with the other.
    const bool cancelling = job.progress->cancel.load();
    const float w = cancel_width(cancelling);
    const ImGuiStyle& style = ImGui::GetStyle();
    // In window coordinates, as GetCursorPosX and SameLine use them, not in screen coordinates.
    const float right = ImGui::GetWindowContentRegionMax().x - w;
    ImGui::AlignTextToFramePadding();
    const float room = right - ImGui::GetCursorPosX() - style.ItemSpacing.x;
    ImGui::TextUnformatted(middle_ellipsis(scan_title(job), room).c_str());
    // After the title the cursor is back at the start of a line, so the larger of the two keeps
    // the control inside the window when it is narrower than the control.
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), right));
    cancel_control(job.progress->cancel, cancelling);
}

}  // namespace

// Draws the progress of the running scan, compact above the live tree or
// as a centred block. Writes nothing but the cancel flag.
void scan_progress_view(const RunningScan& job, bool compact, bool heading) {
    ScanProgress& p = *job.progress;
    // Each counter is loaded on its own, so the figures of one frame can stem from slightly
    // different moments.
    const ProgressFigures f = progress_figures(p.files.load(), p.folders.load(), p.bytes.load(), p.unreadable.load(),
                                               p.done.load(), job.drive_estimate,
                                               std::chrono::steady_clock::now() - job.started);
    const std::string current = gui::label(path_lossy_string(p.current_path_copy()));
    // `heading` counts only in this form. Without it neither the title nor the Cancel control is
    // drawn here; the centred block has both regardless.
    if (compact) {
        if (heading) scanning_path_row(job);
        progress_bar(f, 18.0f);
        strong_text_line(f.counters);
        ImGui::SameLine();
        weak_text(middle_ellipsis(current, ImGui::GetContentRegionAvail().x));
        return;
    }
    // Places the block about 100 above the middle of the space left, but at least 16 down: 600
    // high gives 300 - 100 = 200.
    const float space = std::max(ImGui::GetContentRegionAvail().y * 0.5f - 100.0f, 16.0f);
    ImGui::Dummy(ImVec2(0, std::round(space * 32.0f) / 32.0f));
    const float avail = ImGui::GetContentRegionAvail().x;
    const float width = std::min(avail, 640.0f);
    // With 1000 available the block is 640 wide and moves right by 180; in a narrower page it
    // takes the full width and doesn't move.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - width) * 0.5f);
    ImGui::BeginGroup();
    ImGui::PushItemWidth(width);
    // Each line centred in the block; a path too long for it is cut in its
    // middle.
    const float left = ImGui::GetCursorPosX();
    // Counts from the block's left edge, not from the cursor, so lines don't add up their offsets.
    // Content wider than the block starts at that edge.
    auto at_centre = [&](float w) { ImGui::SetCursorPosX(left + std::max(0.0f, (width - w) * 0.5f)); };
    auto line = [&](const std::string& text, bool strong, bool weak) {
        ImFont* font = strong && gui::fonts().strong ? gui::fonts().strong : ImGui::GetFont();
        // Pushed before the text is measured, because CalcTextSize uses the current font and the
        // strong one can have other widths.
        ImGui::PushFont(font);
        const std::string shown = middle_ellipsis(text, width);
        at_centre(ImGui::CalcTextSize(shown.c_str()).x);
        if (weak) weak_text(shown);
        else ImGui::TextUnformatted(shown.c_str());
        ImGui::PopFont();
    };
    line(scan_title(job), false, false);
    ImGui::Dummy(ImVec2(width, 12));
    // The bar fills the width available to it, which here would reach beyond the block; the child
    // window limits it to the block's width.
    ImGui::BeginChild("scan-bar", ImVec2(width, 22), false, ImGuiWindowFlags_NoScrollbar);
    progress_bar(f, 22.0f);
    ImGui::EndChild();
    ImGui::Dummy(ImVec2(0, 10));
    line(gui::label(f.counters), true, false);
    ImGui::Dummy(ImVec2(0, 8));
    line(current, false, true);
    ImGui::Dummy(ImVec2(0, 12));
    const bool cancelling = p.cancel.load();
    at_centre(cancel_width(cancelling));
    cancel_control(p.cancel, cancelling);
    ImGui::PopItemWidth();
    ImGui::EndGroup();
}


// Appends the folder's own row, then, if it is open, its subfolders with all their rows, its files
// and the row for files left out. The walk is depth first, so the list is in the order shown on
// screen. `parent_size` is the size of the folder above, against which the row's share is
// measured.
void live_tree_rows(AnalysisEnv& app, const std::shared_ptr<LiveNode>& folder, std::uint16_t depth, std::uint64_t parent_size,
                    bool keep_order, std::vector<LiveRow>& rows) {
    AnalysisPage& page = analysis_page(app);
    LiveRow self;
    self.kind = LiveRow::Kind::Folder;
    self.depth = depth;
    self.folder = folder;
    self.parent_size = parent_size;
    rows.push_back(std::move(self));
    // A closed folder ends here, before its lock is taken, so the work grows with the open folders
    // and not with the whole tree.
    if (!page.live_open.contains(folder.get())) return;

    std::vector<LiveFileRow> files;
    std::vector<std::shared_ptr<LiveNode>> subfolders;
    std::size_t n = 0;
    {
        // Held just long enough to copy out the lists and their count. Sorting and the recursion
        // come after its release, so a folder's lock is never held here while a subfolder's is
        // taken.
        std::lock_guard guard(folder->lock);
        n = folder->own_files.size();
        files = largest_live_files(folder->own_files);
        subfolders = folder->subfolders;
    }
    // Loaded once, so all rows directly below are measured against the same size. Folder rows load
    // their own size later, when they are painted.
    const std::uint64_t size = folder->size.load(std::memory_order_relaxed);

    std::vector<std::shared_ptr<LiveNode>> ordered;
    auto remembered = page.live_rows_cache.find(folder.get());
    // Remembered subfolders keep their places whatever their sizes are now, and new ones go to the
    // end: with B, A remembered and C found since, the order is B, A, C even if A has outgrown B.
    if (keep_order && remembered != page.live_rows_cache.end()) {
        ordered = remembered->second;
        std::set<LiveKey> shown;
        for (const auto& s : ordered) shown.insert(s.get());
        for (auto& s : subfolders)
            if (!shown.contains(s.get())) ordered.push_back(std::move(s));
    } else {
        // The sizes are copied before sorting because they can change meanwhile, and a comparison
        // whose answers change during the sort is undefined behaviour. Equal sizes keep the order
        // in which the folder lists them.
        std::vector<std::pair<std::uint64_t, std::shared_ptr<LiveNode>>> keyed;
        keyed.reserve(subfolders.size());
        for (auto& s : subfolders) keyed.emplace_back(s->size.load(std::memory_order_relaxed), std::move(s));
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        ordered.reserve(keyed.size());
        for (auto& k : keyed) ordered.push_back(std::move(k.second));
    }
    // Stored on both paths, so new subfolders have a fixed place from now on. The recursion below
    // changes this same map, which is why it walks the local copy and `remembered` isn't used
    // again.
    page.live_rows_cache[folder.get()] = ordered;
    // `keep_order` holds for subfolders only; the files are put largest first on each call.
    std::sort(files.begin(), files.end(), [](const LiveFileRow& a, const LiveFileRow& b) { return a.size > b.size; });
    for (const auto& sub : ordered) live_tree_rows(app, sub, depth + 1, size, keep_order, rows);
    for (LiveFileRow& f : files) {
        LiveRow r;
        r.kind = LiveRow::Kind::File;
        r.depth = static_cast<std::uint16_t>(depth + 1);
        r.file = LiveFile{std::move(f.name), f.size, f.mtime};
        r.parent_size = size;
        rows.push_back(std::move(r));
    }
    // `n` is the count of all the folder's files, taken under the lock: 250 files give a row that
    // says 50 more.
    if (n > kLiveFilesShown) {
        LiveRow more;
        more.kind = LiveRow::Kind::More;
        more.depth = static_cast<std::uint16_t>(depth + 1);
        more.hidden = n - kLiveFilesShown;
        more.parent_size = size;
        rows.push_back(std::move(more));
    }
}

namespace {

// Draws rows first..last-1; a clicked folder row's node goes to `clicked`.
void paint_live_rows(const std::vector<LiveRow>& rows, std::size_t first, std::size_t last, AnalysisEnv& app,
                     LiveKey& clicked) {
    AnalysisPage& page = analysis_page(app);
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    const bool classic = app.effective_settings().tile_style == TileStyle::Classic;
    const float width = ImGui::GetContentRegionAvail().x;
    for (std::size_t i = first; i < last && i < rows.size(); ++i) {
        const LiveRow& row = rows[i];
        // The buttons all share the label "row", so the row's index tells them apart.
        ImGui::PushID(static_cast<int>(i));
        const ImVec2 lo = ImGui::GetCursorScreenPos();
        const bool pressed = ImGui::InvisibleButton("row", ImVec2(width, kTreeRowHeight));
        const bool hovered = ImGui::IsItemHovered();
        const Rect rect{lo.x, lo.y, lo.x + width, lo.y + kTreeRowHeight};
        // Goes by the index in the whole list, not among the visible rows, so stripes stay with
        // their rows while scrolling.
        const bool striped = i % 2 == 1;
        switch (row.kind) {
            case LiveRow::Kind::Folder: {
                TreeRow t;
                t.name = row.folder->name;
                t.size = row.folder->size.load(std::memory_order_relaxed);
                t.parent_size = row.parent_size;
                t.files = row.folder->files.load(std::memory_order_relaxed);
                t.modified = row.folder->newest.load(std::memory_order_relaxed);
                t.colour = Rgba{160, 160, 160, 255};
                t.depth = row.depth;
                t.is_dir = true;
                t.expanded = page.live_open.contains(row.folder.get());
                // The folder counts as busy until its own `done` is set, apart from the scan's
                // `done`.
                t.busy = !row.folder->done.load(std::memory_order_acquire);
                paint_tree_row(app, draw, rect, t, false, hovered, striped);
                // Only noted here, since opening or closing a folder now would change the set that
                // the rows still to be painted look up. File rows ignore the press.
                if (pressed) clicked = row.folder.get();
                break;
            }
            case LiveRow::Kind::File: {
                TreeRow t;
                t.name = row.file.name;
                t.size = row.file.size;
                t.parent_size = row.parent_size;
                t.files = 1;
                t.modified = row.file.mtime;
                t.colour = palette_colour(unicode_lower(extension(row.file.name)), SIZE_MAX, classic);
                t.depth = row.depth;
                paint_tree_row(app, draw, rect, t, false, hovered, striped);
                break;
            }
            case LiveRow::Kind::More: {
                // This row doesn't go through `paint_tree_row`, so it draws its own stripe.
                if (striped && app.effective_settings().stripes)
                    draw.AddRectFilled(lo, ImVec2(rect.max_x, rect.max_y), packed(current_palette().faint_bg));
                const std::string text = fmt::format("\u2026 and {} smaller files", group_thousands(row.hidden));
                ImFont* font = gui::fonts().size13 ? gui::fonts().size13 : ImGui::GetFont();
                // The text starts 39 from the left plus 16 for each level, so at depth 2 it starts
                // at 71.
                draw.AddText(font, 13.0f, ImVec2(lo.x + 39.0f + 16.0f * row.depth, lo.y + (kTreeRowHeight - 13.0f) * 0.5f - 1.0f),
                             packed(current_palette().weak_text), text.c_str());
                break;
            }
        }
        ImGui::PopID();
    }
}

}  // namespace

void scanning_view(AnalysisEnv& app) {
    AnalysisPage& page = analysis_page(app);
    if (!page.scan) return;
    const RunningScan& job = *page.scan;
    // Once counting is done the live tree gives way to the centred block, even with the setting
    // on.
    const bool live = !job.progress->done.load() && app.effective_settings().live_tree;
    scan_progress_view(job, live);
    if (!live) return;
    ImGui::Dummy(ImVec2(0, 6));
    const auto columns = column_title(app.effective_settings(), ImGui::GetContentRegionAvail().x);
    list_header(columns);
    ImGui::BeginChild("live-tree", ImVec2(0, 0), false);
    // Asked inside the child window, so it is about the list alone: while the pointer is over it,
    // folders don't change places under the pointer.
    const bool keep = ImGui::IsWindowHovered();
    std::vector<LiveRow> rows;
    // The top folder has none above it, so it is measured against its own size.
    live_tree_rows(app, job.root, 0, job.root->size.load(), keep, rows);
    LiveKey clicked = nullptr;
    ImGuiListClipper clipper;
    // The height must match what a painted row takes up, the button plus the item spacing after
    // it; otherwise the clipper would pick the wrong rows for a scroll position.
    clipper.Begin(static_cast<int>(rows.size()), kTreeRowHeight + ImGui::GetStyle().ItemSpacing.y);
    while (clipper.Step())
        paint_live_rows(rows, static_cast<std::size_t>(clipper.DisplayStart), static_cast<std::size_t>(clipper.DisplayEnd),
                        app, clicked);
    ImGui::EndChild();
    // Toggles the folder after the list is complete, so its rows appear or vanish in the next
    // frame.
    if (clicked) {
        auto it = page.live_open.find(clicked);
        if (it != page.live_open.end()) {
            page.live_open.erase(it);
        } else {
            // The click carries a bare pointer, so the row is looked up again for its shared
            // pointer. Rows of files and of the files left out have no folder, hence the null
            // test.
            for (const LiveRow& r : rows)
                if (r.folder && r.folder.get() == clicked) page.live_open.emplace(clicked, r.folder);
        }
    }
}

std::string totals_line(const std::string& root, std::uint64_t bytes, std::uint64_t files, float secs) {
    return fmt::format("{}: {} in {}, scanned in {:.1f}s. {}", path_lossy_string(root), format_size(bytes),
                       count_text(files, "file", "files"), secs,
                       "Click a tile to select, double-click to open a folder, right-click to zoom out.");
}

// After the file operation, the first that applies wins: the running scan, the hover text, the
// hint when there is no tree, or the totals with their additions. `rescan` is cleared on each call
// and is true only in the frame in which the button is pressed, so the caller must act on it at
// once.
void status_bar(AnalysisEnv& app, bool& rescan, const std::optional<std::string>& hover) {
    rescan = false;
    AnalysisPage& page = analysis_page(app);
    // One row as high as a button, its texts centred on the buttons'.
    ImGui::AlignTextToFramePadding();
    // The second SameLine keeps whatever is drawn next on the row, so call this only when
    // something follows.
    auto separator = [] {
        ImGui::SameLine();
        ImGui::TextDisabled("|");
        ImGui::SameLine();
    };
    // The running or last file operation comes first.
    if (file_op_status_group(app.ops, &app.item_commands.undo_clicked)) separator();
    if (page.scan) {
        line_spinner();
        const std::string line = gui::label("Scanning " + path_lossy_string(page.scan->path) + "\u2026");
        ImGui::TextUnformatted(middle_ellipsis(line, ImGui::GetContentRegionAvail().x).c_str());
        return;
    }
    if (hover) {
        // A hover text of several lines goes on the one row.
        std::string line = *hover;
        std::replace(line.begin(), line.end(), '\n', ' ');
        ImGui::TextUnformatted(middle_ellipsis(gui::label(line), ImGui::GetContentRegionAvail().x).c_str());
        return;
    }
    if (!app.analysis.current.tree) {
        ImGui::TextUnformatted("Pick a folder and press Scan.");
        return;
    }
    ImGui::TextUnformatted(gui::label(totals_line(app.analysis.current.root_path, app.analysis.current.tree->size, app.analysis.current.tree->files, page.current.scan_secs)).c_str());
    if (const std::string warn = unreadable_warning(app.analysis.current.unreadable_count()); !warn.empty()) {
        ImGui::SameLine();
        // Passed through "%s", because a percent sign in the text would otherwise be read as a
        // format.
        ImGui::TextColored(vec(current_palette().warning_text), "%s", warn.c_str());
        hover_text(unreadable_places_text(app.analysis.current, 10) +
                   "\n\nFolders or files Quillaton wasn't allowed to open (or that vanished during the scan). Their "
                   "space isn't counted. Press F1 for why and what to do.");
    }
    if (const auto& message = app.analysis.side.status_message) {
        separator();
        // The pair's second value marks the message as a warning.
        if (message->second) ImGui::TextColored(vec(current_palette().warning_text), "%s", gui::label(message->first).c_str());
        else ImGui::TextUnformatted(gui::label(message->first).c_str());
    }
    if (app.analysis.view.filtered && app.analysis.view.filtered->tree) {
        separator();
        const std::uint64_t shown = app.analysis.view.filtered->tree->files;
        ImGui::Text("Showing %s (%s)", count_text(shown, "matching file", "matching files").c_str(),
                    format_size(app.analysis.view.filtered->tree->size).c_str());
    }
    // Without recorded scan settings there is nothing to compare, and no rescan is offered.
    if (app.analysis.current.scan_settings && scan_settings_differ(*app.analysis.current.scan_settings, app.settings)) {
        separator();
        ImGui::TextColored(vec(current_palette().warning_text), "Scan settings changed.");
        ImGui::SameLine();
        rescan = ImGui::SmallButton("Rescan");
    }
    if (app.analysis.view.selection) {
        // A selection whose node yields no path adds nothing, not even the separator.
        if (auto path = app.analysis.node_fs_path(*app.analysis.view.selection)) {
            separator();
            // Shown on the one row: control characters as their pictures,
            // the folders giving way to the room left before the name does.
            const std::string line = gui::label(escape_control_chars(path_lossy_string(*path)));
            // The texts before it can use up the row, so at least 40 is assumed as room. The
            // measuring function passes both ends of the text, as a string_view need not end in a
            // null character.
            ImGui::TextUnformatted(path_ellipsis(line, std::max(40.0f, ImGui::GetContentRegionAvail().x),
                                                 [](std::string_view t) { return ImGui::CalcTextSize(t.data(), t.data() + t.size()).x; })
                                       .c_str());
        }
    }
}

}  // namespace quill
