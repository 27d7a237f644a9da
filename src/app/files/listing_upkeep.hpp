#pragma once
// Keeping a pane's current tab in step with its folder, once a frame: which
// read or search fills it, re-reads after changes on disk, the folder sizes
// from the loaded scan, and the arrangement, made at once for small folders
// and on a worker for large ones while the previous one stays on screen.
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/files/files_state.hpp"
#include "app/files/search.hpp"

namespace quill {

// Up to this many entries are arranged on the interface thread.
inline constexpr std::size_t kArrangeInlineLimit = 3000;

// The threads the upkeep starts; tests put scripted ones in their place.
struct ListingStarters {
    std::function<FolderReader(std::string path)> read = start_reading;
    std::function<FolderReader(std::string folder, std::string query, bool show_hidden, bool descend,
                               std::shared_ptr<const TagPathSet> tags)>
        search = start_searching;
    // Runs one arrangement on a thread of its own.
    std::function<void(std::function<void()> body)> spawn_worker;
};

// What one pass reads besides the pane.
struct ListingInputs {
    bool show_hidden = false;
    bool sequences = true;
    // The loaded scan's identity (0: none) and the sizes of a folder's child
    // folders as it counted them (empty when it doesn't cover the folder).
    std::uintptr_t scan = 0;
    std::function<FolderSizes(const std::string& folder)> folder_sizes;
    // The paths whose colour-mark records carry a tag (any letter case).
    std::function<std::vector<std::string>(std::string_view tag)> tagged_paths;
    double now = 0.0;  // interface time in seconds
    std::function<void(double seconds)> repaint_after;
    std::function<std::time_t()> wall_clock;  // dates the Modified groups; the system clock when empty
    ListingStarters starters;
};

// The display filter of a pane: empty while a search is shown, else the
// filter as typed with the kind-mask prefix.
std::string display_filter(const Pane& pane, bool searching);

// The wait before a re-read of a folder of n entries: 0.25 s plus 1 s per
// 20,000 entries, at most 5.25 s.
double reread_delay(std::size_t entries);

// One pass over the pane's current tab.
void update_listing(Pane& pane, const ListingInputs& in);

}  // namespace quill
