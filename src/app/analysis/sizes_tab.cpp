// The Sizes tab: the files below the folder on the map over nine size
// ranges, counted off the interface thread for large folders; a click on a
// range sets the filter bar's size range to it (again: no range).
#include <imgui.h>

#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>

#include <algorithm>

#include <fmt/format.h>

#include "app/analysis/filter_bar.hpp"
#include "app/analysis/side_rows.hpp"
#include "app/analysis/side_tabs.hpp"
#include "app/analysis/tree_row.hpp"
#include "app/analysis/analysis_env.hpp"
#include "app/commands/fileops.hpp"
#include "app/commands/item_commands.hpp"
#include "app/shell/format.hpp"
#include "base/job_steps.hpp"
#include "base/thread.hpp"
#include "gui/fonts.hpp"
#include "gui/widgets.hpp"

namespace quill {

std::string size_bucket_text(std::uint64_t files, std::uint64_t bytes) {
    return fmt::format("{} \u00b7 {}", file_count_text(files), format_size(bytes));
}

namespace {

constexpr Rgba kSpaceColour{90, 140, 225, 255};
constexpr Rgba kCountColour{150, 150, 150, 255};
// Folders with fewer files than this are counted at once, larger ones on a
// worker while the tab says "Counting…".
constexpr std::uint64_t kCountInline = 10'000;

// Indexed like kSizeBucketFrom, so a changed bound needs its label changed here as well.
constexpr std::string_view kRangeLabels[9] = {
    "under 1 KB",    "1 \u2013 10 KB", "10 \u2013 100 KB", "100 KB \u2013 1 MB", "1 \u2013 10 MB",
    "10 \u2013 100 MB", "100 MB \u2013 1 GB", "1 \u2013 10 GB", "over 10 GB",
};

// Gives an owning pointer to the tree on show, preferring the reduced tree, so that a worker can
// keep the nodes alive while it counts.
std::shared_ptr<const ScanNode> shown_shared(const AnalysisPage& page) {
    if (page.view.filtered && page.view.filtered->tree) return page.view.filtered->tree;
    return page.current.tree;
}

void size_legend(Rgba space, Rgba count) {
    // Draws a 10-point square centred on the text line. Shapes in the draw list take no room in
    // the layout, so the Dummy reserves it.
    auto swatch = [](Rgba c) {
        const ImVec2 p = ImGui::GetCursorScreenPos();
        const float dy = (ImGui::GetTextLineHeight() - 10) * 0.5f;
        ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(p.x, p.y + dy), ImVec2(p.x + 10, p.y + dy + 10), packed(c));
        ImGui::Dummy(ImVec2(10, ImGui::GetTextLineHeight()));
        ImGui::SameLine();
    };
    swatch(space);
    ImGui::TextUnformatted("space used");
    ImGui::SameLine(0, 8);
    swatch(count);
    ImGui::TextUnformatted("number of files");
    ImGui::SameLine(0, 8);
    ImGui::NewLine();
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> size_histogram_rows(const SizeBuckets& buckets,
                                                                            std::uint64_t most_bytes,
                                                                            std::uint64_t most_files, Rgba space,
                                                                            Rgba count, std::uint64_t min_size,
                                                                            std::uint64_t max_size) {
    // Stays empty unless a row is clicked in this frame. Both maxima are divisors below, so the
    // caller must pass at least 1.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> out;
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    const Palette& pal = current_palette();
    for (std::size_t i = 0; i < buckets.size(); ++i) {
        // The row height and the offsets below belong together: text in the upper part, the space
        // bar from 22 to 31 and the count bar from 33 to 38.
        const RowStrip s = row_strip(i, 42);
        const Rect& r = s.rect;
        const auto [lo, hi] = size_range_bounds(i);
        // Both bounds must match exactly, as in size_range_click, so the marked row is the one
        // whose click clears the range. A filter of 1024 to 5000 marks no row.
        const bool selected = min_size == lo && max_size == hi && (lo != 0 || hi != 0);
        if (selected) draw.AddRectFilled(ImVec2(r.min_x, r.min_y), ImVec2(r.max_x, r.max_y), packed(pal.selection_fill), 3);
        else if (s.hovered)
            draw.AddRectFilled(ImVec2(r.min_x, r.min_y), ImVec2(r.max_x, r.max_y), packed(pal.hovered.weak_fill), 3);
        const Rgba text = selected ? pal.selection_outline : normal_text_colour();
        const float yc = r.min_y + 4 + 7.5f;
        row_text(draw, r.min_x + 6, yc, kRangeLabels[i], text, r.max_x - 6);
        row_text_right(draw, r.max_x - 6, yc,
                       size_bucket_text(buckets[i].files, buckets[i].bytes),
                       text);
        // Leaves 6 points at each side; a panel narrower than 12 gives 0 rather than a negative
        // width.
        const double inner = std::max(0.0f, r.width() - 12);
        // Each bar has its own linear scale, full width being the largest range. In a row 212
        // wide, inner is 200, so a range with half of most_bytes gets a bar of 100. Converting to
        // double first keeps the product from overflowing 64 bits.
        const float bytes_w = static_cast<float>(static_cast<double>(buckets[i].bytes) * inner / static_cast<double>(most_bytes));
        const float files_w = static_cast<float>(static_cast<double>(buckets[i].files) * inner / static_cast<double>(most_files));
        if (bytes_w > 0)
            draw.AddRectFilled(ImVec2(r.min_x + 6, r.min_y + 22), ImVec2(r.min_x + 6 + bytes_w, r.min_y + 31), packed(space), 2);
        if (files_w > 0)
            draw.AddRectFilled(ImVec2(r.min_x + 6, r.min_y + 33), ImVec2(r.min_x + 6 + files_w, r.min_y + 38), packed(count), 2);
        if (s.clicked) out = size_range_click(i, min_size, max_size);
    }
    return out;
}

// The histogram of a large folder, its large subfolders counted in parallel;
// a part only once `stop` is set.
SizeBuckets parallel_size_histogram(const ScanNode& folder, std::uint16_t kinds, const std::atomic<bool>& stop) {
    // Subtrees below this many files are counted serially in one go, where splitting them would
    // gain little. That part doesn't look at stop, so a cancelled count ends only after the
    // subtrees in progress.
    constexpr std::uint64_t kSerialBelow = 20'000;
    if (folder.files < kSerialBelow || !folder.is_dir) {
        SizeBuckets b{};
        size_histogram(folder, kinds, b);
        return b;
    }
    job_step(JobStep::SizeFolder);
    return tbb::parallel_reduce(
        tbb::blocked_range<std::size_t>(0, folder.children.size()), SizeBuckets{},
        [&](const tbb::blocked_range<std::size_t>& r, SizeBuckets b) {
            // Checked before each child. Relaxed order is enough, as the flag only ends the loop
            // and no other data is read on the strength of it.
            for (std::size_t i = r.begin(); i != r.end() && !stop.load(std::memory_order_relaxed); ++i) {
                // Large subfolders split again in the nested call, while small ones and single
                // files return through the serial branch. The result is added to b, which may
                // already hold the sums of an earlier block.
                const SizeBuckets part = parallel_size_histogram(folder.children[i], kinds, stop);
                for (std::size_t k = 0; k < b.size(); ++k) {
                    b[k].files += part[k].files;
                    b[k].bytes += part[k].bytes;
                }
            }
            return b;
        },
        [](SizeBuckets a, const SizeBuckets& b) {
            for (std::size_t i = 0; i < a.size(); ++i) {
                a[i].files += b[i].files;
                a[i].bytes += b[i].bytes;
            }
            return a;
        });
}

// The histogram of the key, counted now for a small folder, else on a worker.
void refresh_histogram(AnalysisEnv& app, const ScanNode& folder, SizeHistogramKey key) {
    SidePanelState& side = app.analysis.side;
    // A matching key returns even while its count is still running, so calling this every frame
    // doesn't start the work again.
    if (side.size_hist && side.size_hist->key == key) return;
    SizeHistogramCache cache{key, std::nullopt, std::nullopt};
    if (folder.files < kCountInline) {
        SizeBuckets b{};
        size_histogram(folder, key.kinds, b);
        cache.buckets = b;
        side.size_hist = std::move(cache);
        return;
    }
    auto [tx, rx] = make_channel<SizeBuckets>();
    cache.job = std::move(rx);
    // Stored before the worker starts, because the worker takes its stop flag from the stored
    // cache.
    side.size_hist = std::move(cache);
    try {
        // The folder is a plain pointer into the shown tree; the captured shared pointer keeps
        // that tree alive if the page replaces it during the count. The folder must therefore
        // belong to the tree that shown_shared returns.
        spawn_detached("vornik-sizes", [tree = shown_shared(app.analysis), folder = &folder, kinds = key.kinds,
                                        stop = side.size_hist->stop, tx = std::move(tx), repaint = app.analysis.repaint] {
            const SizeBuckets counted = parallel_size_histogram(*folder, kinds, *stop);
            // A stopped count may cover only part of the folder, so it is dropped instead of sent.
            if (stop->load()) return;
            tx.send(counted);
            // Asks for a frame, so that the result needn't wait for the next user input to be
            // noticed.
            if (repaint) repaint->request();
        });
    } catch (...) {
        // Without a worker the folder is counted here, which holds up this frame but still fills
        // the tab. The job is then reset, since nothing will be sent to it.
        SizeBuckets b{};
        size_histogram(folder, key.kinds, b);
        side.size_hist->buckets = b;
        side.size_hist->job.reset();
    }
}

}  // namespace

std::string root_entry_name(const AnalysisEnv& app) { return last_name(app.analysis.current.root_path); }

std::string_view size_range_label(std::size_t range) { return kRangeLabels[std::min<std::size_t>(range, 8)]; }

std::pair<std::uint64_t, std::uint64_t> size_range_bounds(std::size_t range) {
    range = std::min<std::size_t>(range, 8);
    // Range 2 gives (10240, 102400), and the last range gives (10737418240, 0), as no bound
    // follows it.
    return {kSizeBucketFrom[range], range + 1 < kSizeBucketFrom.size() ? kSizeBucketFrom[range + 1] : 0};
}

std::pair<std::uint64_t, std::uint64_t> size_range_click(std::size_t range, std::uint64_t min_size,
                                                         std::uint64_t max_size) {
    const auto bounds = size_range_bounds(range);
    // With the filter at (1024, 10240), a click on range 1 gives (0, 0), while a click on range 2
    // moves the filter to (10240, 102400).
    if (bounds.first == min_size && bounds.second == max_size && (min_size != 0 || max_size != 0)) return {0, 0};
    return bounds;
}

void prepare_size_histogram(AnalysisEnv& app) {
    AnalysisPage& page = app.analysis;
    const ScanNode* root = page.shown_tree();
    const ScanNode* folder = root ? node_at(*root, page.view.focus) : nullptr;
    // The same key as in sizes_tab, so the tab finds this count, finished or running, when it
    // opens.
    if (folder) refresh_histogram(app, *folder, SizeHistogramKey{root, page.view.focus, page.custom.filter.categories});
}

void sizes_tab(AnalysisEnv& app) {
    AnalysisPage& page = app.analysis;
    const ScanNode* root = page.shown_tree();
    if (!root) return;
    const ScanNode* folder = node_at(*root, page.view.focus);
    if (!folder) return;
    FilterSpec& spec = page.custom.filter;
    const std::uint16_t kinds = spec.categories;
    // The size range isn't part of the key: picking a bar doesn't by itself cause a new count,
    // whereas another tree, folder or set of kinds does.
    refresh_histogram(app, *folder, SizeHistogramKey{root, page.view.focus, kinds});
    const std::string name = page.view.focus.empty() ? root_entry_name(app) : folder->name;
    strong_text_line(fmt::format("File sizes in {}", path_lossy_string(name)));
    if (kinds != 0) text_line("Only the kinds picked under Show.");
    text_line("Click a bar to show only that size range on the map.");
    size_legend(kSpaceColour, kCountColour);
    vertical_space(4);
    // refresh_histogram has filled size_hist by now on each of its paths, so it can be
    // dereferenced; only the buckets may still be absent.
    const SizeHistogramCache& cache = *page.side.size_hist;
    if (!cache.buckets) {
        spinner_label("Counting\u2026");
        return;
    }
    const SizeBuckets buckets = *cache.buckets;
    std::uint64_t most_bytes = 0, most_files = 0;
    for (const SizeBucket& b : buckets) {
        most_bytes = std::max(most_bytes, b.bytes);
        most_files = std::max(most_files, b.files);
    }
    std::optional<std::pair<std::uint64_t, std::uint64_t>> picked;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 2));
    if (ImGui::BeginChild("size-rows", ImVec2(0, 0), false)) {
        // At least 1, since a folder without files, or with only empty ones, would otherwise make
        // the bar widths divide by zero.
        picked = size_histogram_rows(buckets, std::max<std::uint64_t>(most_bytes, 1), std::max<std::uint64_t>(most_files, 1),
                                     kSpaceColour, kCountColour, spec.min_size, spec.max_size);
    }
    ImGui::EndChild();
    // Popped after EndChild, so the tighter spacing covers the rows and ends with them.
    ImGui::PopStyleVar();
    // Applied after the rows are drawn, so that all of them were compared with the same range in
    // this frame.
    if (picked) {
        spec.min_size = picked->first;
        spec.max_size = picked->second;
    }
}

}  // namespace quill
