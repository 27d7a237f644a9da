#pragma once
// The subfolder and tag search: a thread walks a folder and the folders
// below it and reports every matching item, named by its path below the
// searched folder, through the same reader and messages as a folder read.
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "fsys/folder_reader.hpp"
#include "base/path_key.hpp"

namespace quill {

// Full paths that carry a tag, compared component by component (a trailing
// "/" and repeated "/" make no difference; letter case counts).
class TagPathSet {
public:
    TagPathSet() = default;
    explicit TagPathSet(const std::vector<std::string>& paths);
    bool contains(std::string_view path) const;
    bool empty() const { return keys_.empty(); }

private:
    std::unordered_set<std::string> keys_;
};

// The search limit: once reached, the search ends after the folder it was in.
inline constexpr std::uint64_t kSearchResultLimit = 100000;

// Starts a "vornik-search" thread. When no thread can be started the reader
// is done at once with "Couldn't start searching: {}".
FolderReader start_searching(std::string folder, std::string query, bool show_hidden, bool descend,
                             std::shared_ptr<const TagPathSet> tags = nullptr);

// The thread body. Links are never entered; hidden folders only when hidden
// items are shown; a search that starts above /proc, /sys or /dev leaves
// them out.
void search_folder_job(const Sender<ListingMsg>& out, const std::string& folder, const std::string& query,
                       bool show_hidden, bool descend, const TagPathSet* tags, const std::atomic<bool>& stop);



}  // namespace quill
