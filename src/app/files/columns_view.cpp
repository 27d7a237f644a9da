/*
 * Shows one folder as a column of rows, drawn from a cache that lives across frames.
 * column_listing finds the folder's entry or starts a reader for it, polls that reader and returns
 * the best order it has at once; a large folder is sorted by a worker whose result a later call
 * picks up from a channel. columns_view draws from that view and hands on just the rows in sight.
 * Nothing here waits, so progress depends on further frames, which is why reading and sorting both
 * ask for repaints.
 */
#include "app/files/columns_view.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <system_error>
#include <thread>

#include "app/files/files_env.hpp"
#include "app/files/list_geometry.hpp"
#include "app/files/file_list.hpp"
#include "app/files/list_items.hpp"
#include "app/files/search.hpp"

namespace quill {
namespace {

// Sorts on a short-lived thread of its own; false when none could start.
bool spawn_sort(const ColumnStarters& starters, std::function<void()> body) {
    // A supplied starter counts as success because it has no way to report failure; false comes
    // from the std::thread path alone.
    if (starters.spawn_worker) {
        starters.spawn_worker(std::move(body));
        return true;
    }
    try {
        std::thread(std::move(body)).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace

// The returned pointers lead into the cache's std::maps, whose elements stay put while others are
// added, so a view holds until its own entry is erased.
ColumnView column_listing(ColumnsCache& cache, const std::function<void(double seconds)>& repaint_after,
                          const std::string& folder, FSort sort, bool reversed, bool show_hidden) {
    auto repaint = [&](double s) {
        if (repaint_after) repaint_after(s);
    };
    auto it = cache.entries.find(folder);
    if (it == cache.entries.end()) {
        FolderReader reader = cache.starters.read ? cache.starters.read(folder) : start_reading(folder);
        it = cache.entries.emplace(folder, ColumnListing{std::move(reader), {}, {}, 0}).first;
    }
    ColumnListing& listing = it->second;
    listing.last_used = cache.frame;
    listing.reader.poll();
    if (!listing.reader.done) repaint(0.05);

    const ColumnSortKey key{sort, reversed, show_hidden};
    ColumnOrder& o = listing.orders[key];
    if (o.job) {
        if (auto result = o.job->try_recv()) {
            // Each way of sorting keeps its own order, so a result always
            // belongs to the settings it was started with.
            o.order = std::move(*result);
            // This is the generation the job started from, not the reader's present one: if
            // entries came in meanwhile, the check below fails and a new sort starts.
            o.generation = o.job_generation;
            o.sorted = true;
            o.made = true;
            o.job.reset();
        } else if (o.job->disconnected()) {
            // The worker ended without sending a result. Dropping the job lets this same call make
            // the order again.
            o.job.reset();
        } else {
            repaint(0.03);
        }
    }
    const std::uint64_t generation = listing.reader.generation;
    const ColumnView view{&listing, &o.order};
    // An order is current when it matches the reader's generation and is sorted, or reading still
    // goes on. The second part makes a large folder's listing order give way to a sort once
    // reading ends, even if the generation stayed the same.
    if (o.made && o.generation == generation && (o.sorted || !listing.reader.done)) return view;
    if (o.job) return view;

    const EntryList& entries = listing.reader.entries();
    if (entries.size() <= kColumnSortInlineLimit) {
        o.order = sort_order(entries, nullptr, sort, reversed, show_hidden, "");
        o.sorted = true;
    } else if (!listing.reader.done) {
        o.order = visible_entry_indices(entries, 0, entries.size(), show_hidden);
        o.sorted = false;
    } else {
        auto [tx, rx] = make_channel<DisplayOrder>();
        EntrySnapshot snapshot = listing.reader.snapshot();
        // The worker holds its own snapshot and a copy of the key, so it touches neither the
        // reader nor the cache, which this thread goes on changing.
        const bool started = spawn_sort(cache.starters, [tx = std::move(tx), snapshot, key] {
            tx.send(sort_order(*snapshot, nullptr, key.sort, key.reversed, key.show_hidden, ""));
        });
        if (started) {
            o.job = std::move(rx);
            o.job_generation = generation;
            repaint(0.03);
            if (!o.made) o.order = visible_entry_indices(entries, 0, entries.size(), show_hidden);
            o.made = true;
            o.sorted = false;
            return view;
        }
        // No thread to sort on: the listing order for now, another try on the next batch.
        o.order = visible_entry_indices(entries, 0, entries.size(), show_hidden);
        // Counted as sorted so that the check above accepts it; otherwise each frame would try for
        // a thread again.
        o.sorted = true;
    }
    o.generation = generation;
    o.made = true;
    return view;
}

void columns_view(FilesEnv& app, std::size_t pane_index, const Rect& rect, const std::string& folder,
                  const std::optional<std::string>& highlight, PaneRequests& requests) {
    FilesState& files = app.files;
    if (pane_index >= files.panes.size() || rect.width() < 1.0f || rect.height() < 1.0f) return;
    const Pane& pane = files.panes[pane_index];
    const ListColours colours = current_list_colours();
    const float h = row_height(files.prefs.density);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(ImVec2(rect.min_x, rect.min_y), ImVec2(rect.max_x, rect.max_y), packed_colour(colours.background));
    draw->AddLine(ImVec2(rect.max_x - 0.5f, rect.min_y), ImVec2(rect.max_x - 0.5f, rect.max_y),
                  packed_colour(colours.heading_line));

    const auto repaint = files.columns_cache.repaint;
    ColumnView view = column_listing(
        files.columns_cache,
        [repaint](double s) {
            if (repaint) repaint->request_after(std::chrono::milliseconds(static_cast<long>(s * 1000.0 + 0.5)));
        },
        folder, pane.sort, pane.reversed, files.prefs.show_hidden);
    ColumnListing& listing = *view.listing;
    const DisplayOrder& order = *view.order;

    const ImVec2 saved_cursor = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(rect.min_x, rect.min_y + 2.0f));
    ImGui::PushID("fcol");
    // BeginChild takes a height of zero or less as relative to the room left, so a 3-pixel rect
    // must give 1 here, not -1.
    const ImVec2 size(rect.width() - 1.0f, std::max(rect.height() - 4.0f, 1.0f));
    if (order.empty()) {
        ImGui::BeginChild(ImGui::GetID(folder.data(), folder.data() + folder.size()), size, false,
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoBackground);
        ImGui::Dummy(ImVec2(0, 24.0f));
        column_empty_message(ColumnRead{listing.reader.done, listing.reader.error, listing.reader.entries().size()},
                             colours.weak_text);
        ImGui::EndChild();
    } else {
        ImGui::PushID("fcol-scroll");
        // Scrolls once for each new highlight. A name not read yet leaves last_highlight alone, so
        // later frames look again. The row is centred: row 40 at height 20 in a 300-pixel column
        // scrolls to 800 - 150 = 650, and row 3 is held at 0.
        if (highlight && listing.last_highlight != highlight) {
            const EntryList& entries = listing.reader.entries();
            for (std::size_t i = 0; i < order.size(); ++i) {
                if (order[i] < entries.size() && entries[order[i]].name == *highlight) {
                    ImGui::SetNextWindowScroll(ImVec2(-1.0f, std::max(0.0f, static_cast<float>(i) * h - size.y / 2.0f)));
                    listing.last_highlight = highlight;
                    break;
                }
            }
        }
        // Without spacing, rows follow each other at exactly h, which the clipper and the scroll
        // position above both count on.
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
        ImGui::BeginChild(ImGui::GetID(folder.data(), folder.data() + folder.size()), size, false,
                          ImGuiWindowFlags_NoBackground);
        ColumnRowsContext context;
        context.folder = folder;
        context.entries = &listing.reader.entries();
        context.order = &order;
        context.highlight = highlight;
        context.colours = colours;
        context.row_height = h;
        context.icons = &app.icons;
        std::vector<DropTarget> drops;
        ImGuiListClipper clipper;
        clipper.Begin(static_cast<int>(order.size()), h);
        while (clipper.Step())
            column_rows(context, static_cast<std::size_t>(clipper.DisplayStart),
                        static_cast<std::size_t>(clipper.DisplayEnd), requests, drops);
        take_drops(app, drops, requests);
        ImGui::EndChild();
        ImGui::PopStyleVar();
        ImGui::PopID();
    }
    ImGui::PopID();
    ImGui::SetCursorScreenPos(saved_cursor);
}

}  // namespace quill
