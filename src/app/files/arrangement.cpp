#include "app/files/arrangement.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "base/civil.hpp"
#include "base/natural_order.hpp"
#include "scan/categories.hpp"

namespace quill {
namespace {

struct LocalDate {
    std::int64_t year = 0;
    unsigned month = 1;
    std::int64_t days = 0;  // since 1970-01-01
};

std::optional<LocalDate> local_date(std::time_t t) {
    std::tm tm{};
    if (!::localtime_r(&t, &tm)) return std::nullopt;
    LocalDate d;
    d.year = tm.tm_year + 1900LL;
    d.month = static_cast<unsigned>(tm.tm_mon + 1);
    d.days = days_from_civil(d.year, d.month, static_cast<unsigned>(tm.tm_mday));
    return d;
}

constexpr std::int64_t kUnknownDateKey = std::int64_t{1} << 40;

}  // namespace

GroupKey size_group(std::uint64_t bytes) {
    constexpr std::uint64_t KB = 1024, MB = KB * 1024, GB = MB * 1024;
    if (bytes == 0) return {7, "Empty"};
    if (bytes < 16 * KB) return {6, "Tiny (under 16 KB)"};
    if (bytes < MB) return {5, "Small (16 KB to 1 MB)"};
    if (bytes < 128 * MB) return {4, "Medium (1 to 128 MB)"};
    if (bytes < GB) return {3, "Large (128 MB to 1 GB)"};
    if (bytes < 4 * GB) return {2, "Huge (1 to 4 GB)"};
    return {1, "Gigantic (over 4 GB)"};
}

GroupKey date_group(std::int64_t modified, std::time_t now) {
    const auto today = local_date(now);
    const auto date = modified > 0 ? local_date(static_cast<std::time_t>(modified)) : std::nullopt;
    if (!today || !date) return {kUnknownDateKey, "Date unknown"};
    const std::int64_t d = today->days - date->days;
    if (d < 0) return {-1, "In the future"};
    if (d == 0) return {0, "Today"};
    if (d == 1) return {1, "Yesterday"};
    // 1970-01-01 was a Thursday: Monday-based weekday 3.
    const std::int64_t weekday = ((today->days + 3) % 7 + 7) % 7;
    const std::int64_t monday = today->days - weekday;
    if (date->days >= monday) return {2, "Earlier this week"};
    if (date->days >= monday - 7) return {3, "Last week"};
    if (date->days >= days_from_civil(today->year, today->month, 1)) return {4, "Earlier this month"};
    const std::int64_t prev_year = today->month == 1 ? today->year - 1 : today->year;
    const unsigned prev_month = today->month == 1 ? 12 : today->month - 1;
    if (date->days >= days_from_civil(prev_year, prev_month, 1)) return {5, "Last month"};
    if (date->year != today->year) return {today->year + 10 - date->year, std::to_string(date->year)};
    return {6, "Earlier this year"};
}

Arrangement group_entries(const EntryList& entries, const FolderSizes* sizes, FSort key, bool reversed,
                          bool show_hidden, std::string_view filter, FGroup group, bool sequences, std::time_t now) {
    Arrangement out;
    out.order = sort_order(entries, sizes, key, reversed, show_hidden, filter);

    if (sequences) {
        std::vector<std::uint32_t> files;
        std::vector<SizedName> items;
        // Entry index → position in the order, for the rows that take part.
        std::vector<std::uint32_t> position(entries.size(), 0);
        for (std::size_t p = 0; p < out.order.size(); ++p) {
            const std::uint32_t i = out.order[p];
            position[i] = static_cast<std::uint32_t>(p);
            if (entries[i].is_dir) continue;
            files.push_back(i);
            items.push_back({entries[i].name, entries[i].size});
        }
        std::vector<bool> hide(entries.size(), false);
        bool hiding = false;
        for (Sequence& s : find_sequences(items, 3)) {
            SequenceRow row;
            std::uint32_t representative = files[s.members.front()];
            for (std::size_t m : s.members) {
                const std::uint32_t i = files[m];
                row.members.push_back(i);
                if (position[i] < position[representative]) representative = i;
            }
            row.newest = entries[row.members.front()].modified;
            for (std::uint32_t i : row.members) row.newest = std::max(row.newest, entries[i].modified);
            for (std::uint32_t i : row.members)
                if (i != representative) hide[i] = hiding = true;
            row.name = sequence_display_name(s);
            row.sequence = std::move(s);
            out.seq_rows.emplace(representative, std::move(row));
        }
        if (hiding) std::erase_if(out.order, [&](std::uint32_t i) { return hide[i]; });
    }

    if (group == FGroup::None || out.order.empty()) return out;
    std::unordered_map<std::uint32_t, GroupKey> keys;
    keys.reserve(out.order.size());
    for (std::uint32_t i : out.order) {
        const FolderEntry& e = entries[i];
        GroupKey k;
        switch (group) {
            case FGroup::Type: k = e.is_dir ? GroupKey{0, "Folders"} : GroupKey{1, kind_name(e.name, false)}; break;
            case FGroup::Size: k = e.is_dir ? GroupKey{0, "Folders"} : size_group(e.size); break;
            case FGroup::Modified: k = date_group(e.modified, now); break;
            case FGroup::None: break;
        }
        keys.emplace(i, std::move(k));
    }
    const bool reverse_groups = reversed && ((key == FSort::Type && group == FGroup::Type) ||
                                             (key == FSort::Modified && group == FGroup::Modified) ||
                                             (key == FSort::Size && group == FGroup::Size));
    auto compare_groups = [&](std::uint32_t a, std::uint32_t b) {
        const GroupKey& x = keys.at(a);
        const GroupKey& y = keys.at(b);
        const bool fx = x.key == 0 && group != FGroup::Modified;
        const bool fy = y.key == 0 && group != FGroup::Modified;
        if (fx != fy) return fx;
        std::strong_ordering o = x.key <=> y.key;
        if (o == 0) o = natural_cmp(x.label, y.label);
        return reverse_groups ? o > 0 : o < 0;
    };
    std::stable_sort(out.order.begin(), out.order.end(), compare_groups);
    for (std::size_t p = 0; p < out.order.size(); ++p) {
        const std::string& label = keys.at(out.order[p]).label;
        if (out.groups.empty() || out.groups.back().label != label)
            out.groups.push_back({label, static_cast<std::uint32_t>(p)});
    }
    return out;
}

Arrangement group_entries(const EntryList& entries, const FolderSizes* sizes, FSort key, bool reversed,
                          bool show_hidden, std::string_view filter, FGroup group, bool sequences) {
    return group_entries(entries, sizes, key, reversed, show_hidden, filter, group, sequences, std::time(nullptr));
}

}  // namespace quill
