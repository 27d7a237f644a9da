#pragma once
// The order of a folder's entries in every list: which entries take part
// (hidden items, the name filter), the sort key with its direction and
// tie-breaks, and folders always first.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "fsys/folder_reader.hpp"
#include "saved/enums.hpp"

namespace quill {

// Child folder name → (bytes, files) as the loaded scan counted them.
using FolderSizes = std::unordered_map<std::string, std::pair<std::uint64_t, std::uint64_t>>;

using DisplayOrder = std::vector<std::uint32_t>;

// Indices first..end (rising) of the entries that are shown (not hidden, or
// hidden items shown) and pass the filter text.
DisplayOrder matching_entry_indices(const EntryList& entries, std::size_t first, std::size_t end, bool show_hidden,
                                    std::string_view filter);
// The same without a name filter.
DisplayOrder visible_entry_indices(const EntryList& entries, std::size_t first, std::size_t end, bool show_hidden);
// Appends the matching indices from `first` to the end, unsorted.
void append_matching_entries(DisplayOrder& order, const EntryList& entries, std::size_t first, bool show_hidden,
                             std::string_view filter);

// What compare_entries reads.
struct EntryOrderContext {
    const EntryList& entries;
    FSort key = FSort::Name;
    bool reversed = false;
    const FolderSizes* sizes = nullptr;            // none, or the folder-size table
    const std::vector<std::string>* kinds = nullptr;  // for Type: a kind text per entry
};

// True when entry a comes before entry b.
bool compare_entries(const EntryOrderContext& context, std::uint32_t a, std::uint32_t b);

// The display order: the matching entries sorted stably by compare_entries.
DisplayOrder sort_order(const EntryList& entries, const FolderSizes* sizes, FSort key, bool reversed, bool show_hidden,
                        std::string_view filter);

}  // namespace quill
