#include "app/files/entry_order.hpp"

#include <algorithm>
#include <cstring>

#include <tbb/parallel_sort.h>

#include "app/files/name_filter.hpp"
#include "base/natural_order.hpp"
#include "scan/categories.hpp"

namespace quill {

DisplayOrder matching_entry_indices(const EntryList& entries, std::size_t first, std::size_t end, bool show_hidden,
                                    std::string_view filter) {
    DisplayOrder order;
    append_matching_entries(order, entries, first, show_hidden, filter);
    if (end < entries.size())
        std::erase_if(order, [end](std::uint32_t i) { return i >= end; });
    return order;
}

DisplayOrder visible_entry_indices(const EntryList& entries, std::size_t first, std::size_t end, bool show_hidden) {
    DisplayOrder order;
    end = std::min(end, entries.size());
    for (std::size_t i = first; i < end; ++i)
        if (show_hidden || !entries[i].hidden) order.push_back(static_cast<std::uint32_t>(i));
    return order;
}

void append_matching_entries(DisplayOrder& order, const EntryList& entries, std::size_t first, bool show_hidden,
                             std::string_view filter) {
    const NameFilter compiled(filter);
    const bool all = compiled.passes_all();
    for (std::size_t i = first; i < entries.size(); ++i) {
        const FolderEntry& e = entries[i];
        if (!show_hidden && e.hidden) continue;
        if (!all && !compiled.matches(e.name, e.is_dir)) continue;
        order.push_back(static_cast<std::uint32_t>(i));
    }
}

namespace {

// Lists from this long are sorted on all cores.
constexpr std::size_t kParallelSortFrom = 20000;

std::uint64_t size_for_order(const EntryOrderContext& c, const FolderEntry& e) {
    if (!e.is_dir) return e.size;
    if (!c.sizes || c.sizes->empty()) return 0;
    auto it = c.sizes->find(e.name);
    return it == c.sizes->end() ? 0 : it->second.first;
}

std::strong_ordering flip(std::strong_ordering o, bool reversed) { return reversed ? 0 <=> o : o; }

// The three-way form: folders first, then the key with its direction and
// the name as tie-break.
std::strong_ordering entry_order(const EntryOrderContext& c, std::uint32_t a, std::uint32_t b) {
    const FolderEntry& x = c.entries[a];
    const FolderEntry& y = c.entries[b];
    if (x.is_dir != y.is_dir) return x.is_dir ? std::strong_ordering::less : std::strong_ordering::greater;
    std::strong_ordering o = std::strong_ordering::equal;
    switch (c.key) {
        case FSort::Name:
            break;
        case FSort::Size: {
            const std::uint64_t sx = size_for_order(c, x), sy = size_for_order(c, y);
            o = sy <=> sx;  // larger first
            break;
        }
        case FSort::Type:
            if (c.kinds) o = std::string_view((*c.kinds)[a]).compare((*c.kinds)[b]) <=> 0;
            break;
        case FSort::Modified:
            o = y.modified <=> x.modified;  // newer first
            break;
    }
    if (o == 0) o = natural_cmp(x.name, y.name);
    return flip(o, c.reversed);
}

}  // namespace

bool compare_entries(const EntryOrderContext& c, std::uint32_t a, std::uint32_t b) { return entry_order(c, a, b) < 0; }

namespace {

// One entry as the sort sees it, in one contiguous array: short names are
// kept inside the record, so the sort's passes over the array don't jump
// through the whole entry list on every comparison.
struct SortRecord {
    std::uint64_t key = 0;  // larger first: the size, or the time with its sign bit flipped
    const char* long_name = nullptr;
    std::uint32_t length = 0;
    std::uint32_t index = 0;
    char short_name[22] = {};
    bool is_dir = false;

    std::string_view name() const {
        return length <= sizeof short_name ? std::string_view(short_name, length) : std::string_view(long_name, length);
    }
};

SortRecord record_of(const EntryOrderContext& c, std::uint32_t i) {
    const FolderEntry& e = c.entries[i];
    SortRecord r;
    r.index = i;
    r.is_dir = e.is_dir;
    r.length = static_cast<std::uint32_t>(e.name.size());
    if (r.length <= sizeof r.short_name)
        std::memcpy(r.short_name, e.name.data(), r.length);
    else
        r.long_name = e.name.data();
    if (c.key == FSort::Size) r.key = size_for_order(c, e);
    if (c.key == FSort::Modified) r.key = static_cast<std::uint64_t>(e.modified) ^ (std::uint64_t{1} << 63);
    return r;
}

// The same order as entry_order for the Name, Size and Modified keys, the
// index breaking ties.
bool record_before(const SortRecord& x, const SortRecord& y, bool reversed) {
    if (x.is_dir != y.is_dir) return x.is_dir;
    std::strong_ordering o = y.key <=> x.key;
    if (o == 0) o = natural_cmp(x.name(), y.name());
    if (reversed) o = 0 <=> o;
    return o != 0 ? o < 0 : x.index < y.index;
}

template <class It, class Less>
void sort_range(It first, It last, Less less) {
    if (last - first >= static_cast<std::ptrdiff_t>(kParallelSortFrom))
        tbb::parallel_sort(first, last, less);
    else
        std::sort(first, last, less);
}

}  // namespace

DisplayOrder sort_order(const EntryList& entries, const FolderSizes* sizes, FSort key, bool reversed, bool show_hidden,
                        std::string_view filter) {
    DisplayOrder order = matching_entry_indices(entries, 0, entries.size(), show_hidden, filter);
    // Entries that compare equal keep the order of the list: the index breaks
    // the tie, which makes any sort stable and lets large lists sort on
    // every core.
    if (key != FSort::Type) {
        const EntryOrderContext context{entries, key, reversed, sizes, nullptr};
        std::vector<SortRecord> records;
        records.reserve(order.size());
        for (std::uint32_t i : order) records.push_back(record_of(context, i));
        sort_range(records.begin(), records.end(),
                   [reversed](const SortRecord& x, const SortRecord& y) { return record_before(x, y, reversed); });
        for (std::size_t p = 0; p < records.size(); ++p) order[p] = records[p].index;
        return order;
    }
    std::vector<std::string> kinds;
    kinds.reserve(entries.size());
    for (const FolderEntry& e : entries) kinds.push_back(kind_name(e.name, e.is_dir));
    const EntryOrderContext context{entries, key, reversed, sizes, &kinds};
    sort_range(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const auto o = entry_order(context, a, b);
        return o != 0 ? o < 0 : a < b;
    });
    return order;
}

}  // namespace quill
