#pragma once
// The Columns layout's other folder columns: the folders above the shown one
// and the focused folder's contents, each read once into a cache shared by
// every pane and kept sorted in each way a pane asks for it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "app/files/entry_order.hpp"
#include "fsys/folder_reader.hpp"
#include "base/channel.hpp"
#include "base/geometry.hpp"
#include "base/repaint.hpp"
#include "saved/enums.hpp"

namespace quill {

struct FilesEnv;
struct PaneRequests;

// Up to this many entries a column is sorted while the frame is drawn.
inline constexpr std::size_t kColumnSortInlineLimit = 3000;

// What an order was made for.
struct ColumnSortKey {
    FSort sort = FSort::Name;
    bool reversed = false;
    bool show_hidden = false;
    bool operator==(const ColumnSortKey&) const = default;
    auto operator<=>(const ColumnSortKey&) const = default;
};

// One order of a column's folder, for the reader's generation it was made from.
struct ColumnOrder {
    DisplayOrder order;
    std::uint64_t generation = 0;
    bool sorted = false;  // false while a large folder is still read: listing order
    // A sort worker running for it, with the generation it started from.
    std::optional<Receiver<DisplayOrder>> job;
    std::uint64_t job_generation = 0;
    bool made = false;  // an order exists at all
};

struct ColumnListing {
    FolderReader reader;
    // One order per way of sorting, so panes that sort the same folder
    // differently keep their own and do not restart each other's workers.
    std::map<ColumnSortKey, ColumnOrder> orders;
    std::optional<std::string> last_highlight;
    std::uint64_t last_used = 0;
};

// The threads the cache starts; tests put scripted ones in their place.
struct ColumnStarters {
    std::function<FolderReader(std::string path)> read = start_reading;
    // Runs one sort on a thread of its own; empty: a detached std::thread.
    std::function<void(std::function<void()> body)> spawn_worker;
};

struct ColumnsCache {
    std::map<std::string, ColumnListing> entries;
    std::uint64_t frame = 0;  // raised once in each frame that shows a file-manager workspace
    ColumnStarters starters;
    // Asked for frames while columns are read or sorted; none: no repaints.
    std::shared_ptr<Repainter> repaint;
};

// The folder's listing and its order for these settings (made now for up to
// 3,000 entries, in listing order while a larger folder is read, on a
// worker once it is read); `repaint_after` asks for another frame.
struct ColumnView {
    ColumnListing* listing = nullptr;
    const DisplayOrder* order = nullptr;
};
ColumnView column_listing(ColumnsCache& cache, const std::function<void(double seconds)>& repaint_after,
                          const std::string& folder, FSort sort, bool reversed, bool show_hidden);

// Draws one folder column in `rect` of the current window, scrolled once to
// the highlighted child; a drop on one of its folder rows goes into
// `requests`.
void columns_view(FilesEnv& app, std::size_t pane, const Rect& rect, const std::string& folder,
                  const std::optional<std::string>& highlight, PaneRequests& requests);

}  // namespace quill
