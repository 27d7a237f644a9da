#pragma once
// What the list layouts draw of a folder: the display order with numbered
// image sequences folded into one row each, and Group By headings.
#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/files/entry_order.hpp"
#include "scan/sequences.hpp"

namespace quill {

struct GroupHeading {
    std::string label;
    std::uint32_t first = 0;  // position in the order of the group's first row
    bool operator==(const GroupHeading&) const = default;
};

struct SequenceRow {
    Sequence sequence;
    std::vector<std::uint32_t> members;  // entry indices, in frame order
    std::string name;                    // the display name
    std::int64_t newest = 0;
};

struct Arrangement {
    DisplayOrder order;
    std::vector<GroupHeading> groups;
    std::map<std::uint32_t, SequenceRow> seq_rows;  // by the representative's entry index
};

// A row's group: the key orders the groups, the label names them.
struct GroupKey {
    std::int64_t key = 0;
    std::string label;
    bool operator==(const GroupKey&) const = default;
};

// The Size group of a file of this many bytes (edges in powers of 1024).
GroupKey size_group(std::uint64_t bytes);
// The Date modified group of a time against `now`, both in the local zone,
// counted in whole calendar days.
GroupKey date_group(std::int64_t modified, std::time_t now);

// The arrangement of a folder's entries; `now` dates the Modified groups.
Arrangement group_entries(const EntryList& entries, const FolderSizes* sizes, FSort key, bool reversed,
                          bool show_hidden, std::string_view filter, FGroup group, bool sequences, std::time_t now);
// The same dated by the clock.
Arrangement group_entries(const EntryList& entries, const FolderSizes* sizes, FSort key, bool reversed,
                          bool show_hidden, std::string_view filter, FGroup group, bool sequences);

}  // namespace quill
