/*
 * Works out the rows a list draws for a folder, as entry indices in display order. group_entries
 * sorts and filters first, then folds numbered files behind one of their own, and last deals the
 * remaining rows into groups. The steps can't be swapped, since a heading holds a position in the
 * final, folded order. Size and date groups are integer keys with a label, and a smaller key comes
 * first unless the groups are reversed.
 */
#include "app/files/arrangement.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <unordered_map>

#include "base/civil.hpp"
#include "base/natural_order.hpp"
#include "base/path.hpp"
#include "base/text.hpp"
#include "scan/categories.hpp"

namespace quill {
namespace {

// The day number turns "how many days ago" and "before this Monday" into plain integer arithmetic,
// whatever the month lengths.
struct LocalDate {
    std::int64_t year = 0;
    unsigned month = 1;
    std::int64_t days = 0;  // since 1970-01-01
};

// Empty when the system can't convert the time. tm counts years from 1900 and months from 0, hence
// the two corrections.
std::optional<LocalDate> local_date(std::time_t t) {
    std::tm tm{};
    if (!::localtime_r(&t, &tm)) return std::nullopt;
    LocalDate d;
    d.year = tm.tm_year + 1900LL;
    d.month = static_cast<unsigned>(tm.tm_mon + 1);
    d.days = days_from_civil(d.year, d.month, static_cast<unsigned>(tm.tm_mday));
    return d;
}

// Far above the year keys, so undated rows form the last group, or the first when the groups are
// reversed.
constexpr std::int64_t kUnknownDateKey = std::int64_t{1} << 40;

}  // namespace

namespace {

// The Size groups' keys, largest first; 0 stays the folders'.
std::int64_t size_key(std::uint64_t bytes) {
    // A limit itself belongs to the larger group: 16,383 bytes give 6, while 16,384 give 5.
    constexpr std::uint64_t KB = 1024, MB = KB * 1024, GB = MB * 1024;
    if (bytes == 0) return 7;
    if (bytes < 16 * KB) return 6;
    if (bytes < MB) return 5;
    if (bytes < 128 * MB) return 4;
    if (bytes < GB) return 3;
    if (bytes < 4 * GB) return 2;
    return 1;
}

// Indexed directly by size_key, so the entries must follow its keys 1 to 7; slot 0 only fills the
// place, as size_key never returns 0.
constexpr std::string_view kSizeLabels[] = {"",
                                            "Gigantic (over 4 GB)",
                                            "Huge (1 to 4 GB)",
                                            "Large (128 MB to 1 GB)",
                                            "Medium (1 to 128 MB)",
                                            "Small (16 KB to 1 MB)",
                                            "Tiny (under 16 KB)",
                                            "Empty"};

// The Modified groups of many times against one day: today's date is
// worked out once, and the zone's offset once for each day of times.
class DateGroups {
public:
    // `many`: times to come by the thousand, worth a table of dates.
    DateGroups(std::time_t now, bool many) : today_(local_date(now)) {
        // Without the table slots_ stays empty, which is also how date_of knows to convert each
        // time directly.
        if (many) slots_.resize(4096);
        if (today_) {
            // Monday is 0: day 0 gives 3, a Thursday. Adding 7 before the second remainder keeps
            // days before 1970 from giving a negative weekday.
            const std::int64_t weekday = ((today_->days + 3) % 7 + 7) % 7;  // 1970-01-01 was a Thursday
            monday_ = today_->days - weekday;
            month_start_ = days_from_civil(today_->year, today_->month, 1);
            // In January the previous month is December of the year before.
            const std::int64_t prev_year = today_->month == 1 ? today_->year - 1 : today_->year;
            const unsigned prev_month = today_->month == 1 ? 12 : today_->month - 1;
            prev_month_start_ = days_from_civil(prev_year, prev_month, 1);
        }
    }

    // The group's key; the label of a year is its number.
    std::int64_t key(std::int64_t modified) {
        // A time of zero or less counts as unknown, not as a date in or before 1970.
        const auto date = modified > 0 ? date_of(modified) : std::nullopt;
        if (!today_ || !date) return kUnknownDateKey;
        const std::int64_t d = today_->days - date->days;
        // The first match wins, so the order of the tests matters. On Wednesday 15 May 2024, the
        // 14th is Yesterday, the 13th this week, the 6th to 12th last week, the 1st to 5th this
        // month, and April last month. On a Monday, the Sunday before is Yesterday and not last
        // week.
        if (d < 0) return -1;
        if (d == 0) return 0;
        if (d == 1) return 1;
        if (date->days >= monday_) return 2;
        if (date->days >= monday_ - 7) return 3;
        if (date->days >= month_start_) return 4;
        if (date->days >= prev_month_start_) return 5;
        // Tested after the previous month, so in January a December file is still "Last month". In
        // 2024, a file of 2023 gets 11 and one of 2020 gets 14: newer years come first, and all
        // lie above the fixed keys 0 to 6.
        if (date->year != today_->year) return today_->year + 10 - date->year;
        return 6;
    }

    std::string label(std::int64_t key) const {
        switch (key) {
            case kUnknownDateKey: return "Date unknown";
            case -1: return "In the future";
            case 0: return "Today";
            case 1: return "Yesterday";
            case 2: return "Earlier this week";
            case 3: return "Last week";
            case 4: return "Earlier this month";
            case 5: return "Last month";
            case 6: return "Earlier this year";
            // Undoes the year formula in key(): in 2024, key 11 gives 2024 + 10 - 11 = 2023.
            default: return std::to_string(today_ ? today_->year + 10 - key : 0);
        }
    }

private:
    // The local date through the zone's offset from UTC, read once for
    // each UTC day at its first and last second: where the two agree the
    // offset holds all day. A day on which the clocks change is read time
    // by time.
    std::optional<LocalDate> date_of(std::int64_t modified) {
        if (slots_.empty()) return local_date(static_cast<std::time_t>(modified));
        const std::int64_t day = modified >= 0 ? modified / 86400 : (modified - 86399) / 86400;
        // Days 4096 apart share a slot and replace each other, which costs a new lookup but never
        // gives a wrong date, because the slot's day is compared before use.
        Slot& slot = slots_[static_cast<std::size_t>(day) % slots_.size()];
        // `filled` is needed beside the day, since an unused slot's day 0 would pass for
        // 1970-01-01.
        if (!slot.filled || slot.day != day) {
            slot.day = day;
            slot.filled = true;
            slot.offset = std::nullopt;
            std::tm first{}, last{};
            const std::time_t start = static_cast<std::time_t>(day * 86400), end = start + 86399;
            if (::localtime_r(&start, &first) && ::localtime_r(&end, &last) && first.tm_gmtoff == last.tm_gmtoff)
                slot.offset = first.tm_gmtoff;
        }
        if (!slot.offset) return local_date(static_cast<std::time_t>(modified));
        const std::int64_t local = modified + *slot.offset;
        // Rounds down, not towards zero: 3600 in a zone five hours behind UTC gives -14400, which
        // is day -1, 31 December 1969.
        const std::int64_t days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
        const CivilDate c = civil_from_days(days);
        return LocalDate{c.year, c.month, days};
    }

    // A filled slot without an offset records that its day must be converted time by time, so the
    // two end points aren't read again while it stays.
    struct Slot {
        std::int64_t day = 0;
        bool filled = false;
        std::optional<long> offset;  // seconds east of UTC all that day
    };
    std::optional<LocalDate> today_;
    std::int64_t monday_ = 0, month_start_ = 0, prev_month_start_ = 0;
    std::vector<Slot> slots_;
};

// Type groups come from the extension alone, except where the category
// reads the whole name.
bool type_from_extension(std::string_view ext) {
    // The length is tested first so that other extensions skip the lower-casing.
    return !(ext.size() == 3 && (lower(ext) == "bin" || lower(ext) == "sys"));
}

}  // namespace

GroupKey size_group(std::uint64_t bytes) {
    const std::int64_t k = size_key(bytes);
    return {k, std::string(kSizeLabels[k])};
}

// One time isn't worth the table, so the date is converted directly.
GroupKey date_group(std::int64_t modified, std::time_t now) {
    DateGroups groups(now, false);
    const std::int64_t k = groups.key(modified);
    return {k, groups.label(k)};
}

Arrangement group_entries(const EntryList& entries, const FolderSizes* sizes, FSort key, bool reversed,
                          bool show_hidden, std::string_view filter, FGroup group, bool sequences, std::time_t now) {
    Arrangement out;
    out.order = sort_order(entries, sizes, key, reversed, show_hidden, filter);

    if (sequences) {
        std::vector<std::uint32_t> files;
        // Runs in step with `files`: a sequence's members are positions in `items`, and `files`
        // turns them back into entry indices.
        std::vector<SizedName> items;
        // Entry index → position in the order, for the rows that take part.
        std::vector<std::uint32_t> position(entries.size(), 0);
        // Only rows that passed the sort's filter are offered, so a filtered-out file is never
        // counted in a sequence.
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
            // The member that comes first in the display order stands for all, so the folded row
            // sits where the sequence would begin. With 001 to 003 sorted backwards, that is 003.
            std::uint32_t representative = files[s.members.front()];
            for (std::size_t m : s.members) {
                const std::uint32_t i = files[m];
                row.members.push_back(i);
                if (position[i] < position[representative]) representative = i;
            }
            // Starts from a real member and not from 0, so that times before 1970 still give the
            // right maximum.
            row.newest = entries[row.members.front()].modified;
            for (std::uint32_t i : row.members) row.newest = std::max(row.newest, entries[i].modified);
            for (std::uint32_t i : row.members)
                if (i != representative) hide[i] = hiding = true;
            // The name has to be made before the sequence is moved away on the next line.
            row.name = sequence_display_name(s);
            row.sequence = std::move(s);
            out.seq_rows.emplace(representative, std::move(row));
        }
        // Removed in one go after the loop, because `position` describes the unfolded order and
        // the loop still reads it. The rest keep their order.
        if (hiding) std::erase_if(out.order, [&](std::uint32_t i) { return hide[i]; });
    }

    if (group == FGroup::None || out.order.empty()) return out;
    // Each row's group is worked out once, as an index into the few
    // distinct groups; the groups are put in order among themselves, and
    // the rows are then dealt into them keeping their order (a counting
    // sort, so the order within a group stays the sort's).
    std::vector<GroupKey> distinct;
    // The label is part of the key because all Type groups share the number 1 and differ by label
    // alone.
    std::map<std::pair<std::int64_t, std::string>, std::uint32_t> index_of;
    auto group_index = [&](std::int64_t k, std::string label) {
        auto [it, added] = index_of.try_emplace({k, label}, static_cast<std::uint32_t>(distinct.size()));
        if (added) distinct.push_back({k, std::move(label)});
        return it->second;
    };
    std::unordered_map<std::string_view, std::uint32_t> by_extension;
    // One slot for each size key, with UINT32_MAX meaning that no group has been made for it yet.
    std::uint32_t by_size[8];
    std::fill(std::begin(by_size), std::end(by_size), UINT32_MAX);
    std::unordered_map<std::int64_t, std::uint32_t> by_date;
    std::optional<DateGroups> dates;
    // The last branch of the loop below dereferences this unchecked, so another FGroup value would
    // need a branch of its own.
    if (group == FGroup::Modified) dates.emplace(now, true);
    std::optional<std::uint32_t> folders;
    // Read in the listing's own order (the sorted order would visit the
    // entries at random, a cache miss each).
    std::vector<std::uint32_t> entry_group(entries.size());
    // Covers entries that are filtered out or folded too, so a group may end up with no rows; the
    // headings skip those.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const FolderEntry& e = entries[i];
        std::uint32_t g = 0;
        // By type or size, folders share one group; by date they are grouped like files.
        if (e.is_dir && group != FGroup::Modified) {
            if (!folders) folders = group_index(0, "Folders");
            g = *folders;
        } else if (group == FGroup::Type) {
            const std::string_view ext = extension(e.name);
            if (type_from_extension(ext)) {
                auto it = by_extension.find(ext);
                // Spellings such as "JPG" and "jpg" get an entry each here, but group_index gives
                // both the same group if their labels agree.
                if (it == by_extension.end()) it = by_extension.emplace(ext, group_index(1, kind_name(e.name, false))).first;
                g = it->second;
            } else {
                g = group_index(1, kind_name(e.name, false));
            }
        } else if (group == FGroup::Size) {
            const std::int64_t k = size_key(e.size);
            if (by_size[k] == UINT32_MAX) by_size[k] = group_index(k, std::string(kSizeLabels[k]));
            g = by_size[k];
        } else {
            const std::int64_t k = dates->key(e.modified);
            auto it = by_date.find(k);
            if (it == by_date.end()) it = by_date.emplace(k, group_index(k, dates->label(k))).first;
            g = it->second;
        }
        entry_group[i] = g;
    }
    // The groups turn round only when rows are sorted by what they are grouped by. Reversed by
    // size, Empty leads and Gigantic ends; reversed by another key, the Size groups stay put.
    const bool reverse_groups = reversed && ((key == FSort::Type && group == FGroup::Type) ||
                                             (key == FSort::Modified && group == FGroup::Modified) ||
                                             (key == FSort::Size && group == FGroup::Size));
    std::vector<std::uint32_t> ranked(distinct.size());
    for (std::uint32_t g = 0; g < ranked.size(); ++g) ranked[g] = g;
    std::sort(ranked.begin(), ranked.end(), [&](std::uint32_t a, std::uint32_t b) {
        const GroupKey& x = distinct[a];
        const GroupKey& y = distinct[b];
        // Key 0 means folders except under Modified, where it is Today. Folders are compared
        // before the reversal applies, so they stay on top either way.
        const bool fx = x.key == 0 && group != FGroup::Modified;
        const bool fy = y.key == 0 && group != FGroup::Modified;
        if (fx != fy) return fx;
        std::strong_ordering o = x.key <=> y.key;
        if (o == 0) o = natural_cmp(x.label, y.label);
        return reverse_groups ? o > 0 : o < 0;
    });
    // The inverse of `ranked`: from a group's index to its place among the headings.
    std::vector<std::uint32_t> rank(distinct.size());
    for (std::uint32_t r = 0; r < ranked.size(); ++r) rank[ranked[r]] = r;
    // Counts go one slot up, so that the running sum leaves each group's first position: groups of
    // 2 and 3 rows give 0, 2, 3 and then 0, 2, 5.
    std::vector<std::uint32_t> start(distinct.size() + 1, 0);
    for (std::uint32_t i : out.order) ++start[rank[entry_group[i]] + 1];
    for (std::size_t r = 1; r < start.size(); ++r) start[r] += start[r - 1];
    // Must come before the dealing loop, which moves the start positions forward as it places
    // rows.
    for (std::uint32_t r = 0; r < ranked.size(); ++r)
        if (start[r + 1] > start[r]) out.groups.push_back({distinct[ranked[r]].label, start[r]});
    DisplayOrder dealt(out.order.size());
    // Each row takes its group's next free position; going through the sorted order keeps that
    // order inside the group.
    for (std::uint32_t i : out.order) dealt[start[rank[entry_group[i]]]++] = i;
    out.order = std::move(dealt);
    return out;
}

Arrangement group_entries(const EntryList& entries, const FolderSizes* sizes, FSort key, bool reversed,
                          bool show_hidden, std::string_view filter, FGroup group, bool sequences) {
    return group_entries(entries, sizes, key, reversed, show_hidden, filter, group, sequences, std::time(nullptr));
}

}  // namespace quill
