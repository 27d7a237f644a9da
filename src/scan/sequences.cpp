/*
 * Groups a folder's file names by the text before and after their last run of digits, and turns
 * each group whose numbers are regular enough into a Sequence. The tree search applies this to
 * each folder, handles subfolders in parallel through two functions that call each other, and
 * sorts all rows once at the end. A background entry point runs that search on a detached thread
 * and replies over a channel. The stop flag is shared by the starter and the workers; once a
 * folder sees it set, the whole search gives no rows. Names are handled as views while grouping,
 * so the listing or tree must stay unchanged until the rows are built.
 */
#include "scan/sequences.hpp"

#include <fmt/format.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <system_error>
#include <unordered_map>

#include "base/job_steps.hpp"
#include "base/text.hpp"
#include "base/thread.hpp"

namespace quill {

namespace {

constexpr std::uint64_t kMaxSequenceStep = 100;
constexpr std::uint64_t kDefaultMinFrames = 3;
// The largest 18-digit number, 999,999,999,999,999,999, fits in 64 bits with room to spare, so
// parsing and the range arithmetic below cannot overflow.
constexpr std::size_t kMaxFrameDigits = 18;
constexpr std::size_t kMaxExtensionLength = 10;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Empty, or "." followed by 1 to 10 ASCII letters or digits.
bool is_frame_suffix(std::string_view suffix) {
    if (suffix.empty()) return true;
    if (suffix.size() < 2 || suffix.size() > kMaxExtensionLength + 1 || suffix[0] != '.') return false;
    return std::all_of(suffix.begin() + 1, suffix.end(), is_alnum);
}

// One numbered file while a folder's names are grouped.
struct FrameEntry {
    std::uint64_t number = 0;
    std::uint64_t size = 0;
    bool padded = false;     // two or more digits, the first a "0"
    std::uint8_t width = 0;  // digits, 1 to 18
    std::size_t index = 0;   // position in the input list
};

// Both views point into the name that was split, so they are valid just as long as the caller's
// text.
struct NumberedName {
    std::string_view prefix;
    std::string_view suffix;
    FrameEntry entry;
};

// Splits a name at its last run of digits; nothing when the name is no frame.
std::optional<NumberedName> split_numbered(std::string_view name, std::uint64_t size, std::size_t index) {
    // Working from the end picks the last digit run: "shot010_comp.1001.exr" gives prefix
    // "shot010_comp.", number 1001 and suffix ".exr", and the 010 stays part of the prefix.
    std::size_t end = name.size();
    while (end > 0 && !is_digit(name[end - 1])) --end;
    if (end == 0) return std::nullopt;
    std::size_t begin = end;
    while (begin > 0 && is_digit(name[begin - 1])) --begin;
    const std::size_t width = end - begin;
    if (width > kMaxFrameDigits) return std::nullopt;
    // Text between the digits and the extension rules a name out: "take_12_final.png" leaves
    // "_final.png", which does not start with a dot, and "x1.tar.gz" leaves a second dot.
    const std::string_view suffix = name.substr(end);
    if (!is_frame_suffix(suffix)) return std::nullopt;

    // At most kMaxFrameDigits digits: always a number.
    const std::uint64_t number = parse_decimal(name.substr(begin, width)).value_or(0);
    NumberedName out;
    out.prefix = name.substr(0, begin);
    out.suffix = suffix;
    // A lone "0" does not count as padded, so a run 0, 1, ... 10 can still form one sequence of
    // varying width.
    out.entry = FrameEntry{number, size, width >= 2 && name[begin] == '0', static_cast<std::uint8_t>(width), index};
    return out;
}

struct KeyHash {
    std::size_t operator()(const std::pair<std::string_view, std::string_view>& key) const {
        const std::size_t a = std::hash<std::string_view>{}(key.first);
        const std::size_t b = std::hash<std::string_view>{}(key.second);
        // The mix depends on the order of the two parts, so swapping prefix and suffix normally
        // gives another hash. Collisions cost just time, since the map compares the full pair.
        return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
    }
};

// One sequence from the entries of one (prefix, suffix) key, or nothing when
// the numbers do not make one: fewer distinct numbers than the minimum, a step
// above 100, or numbers that cover less than a quarter of their range.
std::optional<Sequence> build_sequence(std::string_view prefix, std::string_view suffix, bool fixed_width,
                                       std::uint8_t width, std::span<const FrameEntry> entries,
                                       std::uint64_t min_count) {
    const std::uint64_t m = std::max<std::uint64_t>(min_count, 2);
    std::vector<std::uint64_t> numbers;
    numbers.reserve(entries.size());
    for (const FrameEntry& e : entries) numbers.push_back(e.number);
    std::sort(numbers.begin(), numbers.end());
    // Within one group and one width the same number means the same name, so repeats come from a
    // name listed twice. Removing them keeps every difference below above zero.
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    const std::uint64_t distinct = numbers.size();
    // At least two distinct numbers are needed here, otherwise the step would stay 0 and the
    // division below would fail.
    if (distinct < m || distinct < 2) return std::nullopt;

    std::uint64_t step = 0;
    // gcd(0, x) is x, so the first difference seeds the step. For 1001, 1003, 1007 the differences
    // 2 and 4 give step 2.
    for (std::size_t i = 1; i < numbers.size(); ++i) step = std::gcd(step, numbers[i] - numbers[i - 1]);
    if (step > kMaxSequenceStep) return std::nullopt;

    // Counts the frames a complete run would have: 1001 to 1007 by 2 has 6 / 2 + 1 = 4 slots, so
    // three files leave one missing. The numbers 1, 2, 100 have step 1 and 100 slots, and 4 × 3 is
    // below 100, so they are refused.
    const std::uint64_t slots = (numbers.back() - numbers.front()) / step + 1;
    // Numbers covering less than a quarter of their range are no sequence.
    // (distinct is at most the input size, so 4 × distinct cannot overflow.)
    if (4 * distinct < slots) return std::nullopt;

    Sequence seq;
    seq.prefix = std::string(prefix);
    seq.suffix = std::string(suffix);
    seq.fixed_width = fixed_width;
    seq.width = fixed_width ? width : 0;
    seq.first = numbers.front();
    seq.last = numbers.back();
    seq.step = step;
    seq.missing = slots - distinct;
    // A jump wider than the step is a gap, stored by its first and last missing frame: 1003 to
    // 1007 by 2 gives (1005, 1005). The loop ends once the list is full, while `missing` above
    // already covers the whole range.
    for (std::size_t i = 1; i < numbers.size() && seq.gaps.size() < kMaxStoredGaps; ++i) {
        const std::uint64_t a = numbers[i - 1], b = numbers[i];
        if (b - a > step) seq.gaps.emplace_back(a + step, b - step);
    }

    // Counts files, not distinct numbers, so it matches `members` and `total_size` even when a
    // name is repeated.
    seq.count = entries.size();
    std::vector<const FrameEntry*> order;
    order.reserve(entries.size());
    for (const FrameEntry& e : entries) {
        seq.total_size += e.size;
        order.push_back(&e);
    }
    // The input position breaks ties, which makes the order of equal numbers repeatable although
    // std::sort is not stable.
    std::sort(order.begin(), order.end(), [](const FrameEntry* a, const FrameEntry* b) {
        return a->number != b->number ? a->number < b->number : a->index < b->index;
    });
    seq.members.reserve(order.size());
    for (const FrameEntry* e : order) seq.members.push_back(e->index);
    return seq;
}

}  // namespace

std::vector<Sequence> find_sequences(std::span<const SizedName> files, std::uint64_t min_count) {
    const std::uint64_t m = std::max<std::uint64_t>(min_count, 2);
    std::vector<Sequence> result;
    if (files.size() < m) return result;

    // Keys in order of first appearance, so the result order is repeatable.
    struct Group {
        std::string_view prefix, suffix;
        std::vector<FrameEntry> entries;
    };
    std::vector<Group> groups;
    std::unordered_map<std::pair<std::string_view, std::string_view>, std::size_t, KeyHash> index_of;
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto numbered = split_numbered(files[i].name, files[i].size, i);
        if (!numbered) continue;
        // A new key is given the index its group is about to take, so the push must follow
        // directly. Indexes are kept rather than pointers because growing `groups` moves its
        // elements.
        auto [it, inserted] = index_of.try_emplace({numbered->prefix, numbered->suffix}, groups.size());
        if (inserted) groups.push_back(Group{numbered->prefix, numbered->suffix, {}});
        groups[it->second].entries.push_back(numbered->entry);
    }

    auto add = [&](const Group& group, bool fixed, std::uint8_t width, std::span<const FrameEntry> entries) {
        if (auto sequence = build_sequence(group.prefix, group.suffix, fixed, width, entries, m))
            result.push_back(std::move(*sequence));
    };
    for (const Group& group : groups) {
        // A cheap early exit on the raw file count; build_sequence checks the distinct numbers
        // again.
        if (group.entries.size() < m) continue;
        const std::uint8_t width = group.entries.front().width;
        const bool one_width = std::all_of(group.entries.begin(), group.entries.end(),
                                           [&](const FrameEntry& e) { return e.width == width; });
        const bool any_padded =
            std::any_of(group.entries.begin(), group.entries.end(), [](const FrameEntry& e) { return e.padded; });
        // Equal digit counts make a fixed-width pattern even without leading zeros, as with 1001
        // to 1100.
        if (one_width) {
            add(group, true, width, group.entries);
        } else if (!any_padded) {
            // Differing widths without padding are plain counting, such as 8, 9, 10, and stay
            // together as one sequence.
            add(group, false, 0, group.entries);
        } else {
            // Padding mixed with several widths means separate patterns, so each width is judged
            // alone, narrowest first. With a minimum of 3, the numbers 08, 09, 10, 100 give one
            // sequence of width 2, and the single three-digit file is dropped.
            std::map<std::uint8_t, std::vector<FrameEntry>> by_width;
            for (const FrameEntry& e : group.entries) by_width[e.width].push_back(e);
            for (const auto& [w, part] : by_width) {
                if (part.size() >= m) add(group, true, w, part);
            }
        }
    }
    return result;
}

std::string sequence_display_name(const Sequence& sequence) {
    std::string out = sequence.prefix;
    if (sequence.fixed_width) out.append(sequence.width, '#');
    else out += "{frame}";
    out += sequence.suffix;
    return out;
}

std::string sequence_range_text(const Sequence& sequence) {
    const std::string by = sequence.step >= 2 ? fmt::format(" by {}", sequence.step) : std::string();
    return fmt::format("{}\u2013{}{}", sequence.first, sequence.last, by);
}

namespace {

std::optional<std::vector<Sequence>> sequences_of_child_folder(const ScanNode& child, std::uint32_t position,
                                                               const NodePath& parent, std::uint64_t min_count,
                                                               const std::atomic<bool>& stop);

// Appends the sequences of a folder and of every folder below it (without
// members) to `out`, folders in parallel. False when the stop flag was seen.
bool group_sequences_in_tree(const ScanNode& folder, const NodePath& path, std::uint64_t min_count,
                             const std::atomic<bool>& stop, std::vector<Sequence>& out) {
    job_step(JobStep::SequenceFolder);
    // Checked once per folder, so a stop takes effect after the groupings already under way.
    // Relaxed order is enough because the flag guards no other data.
    if (stop.load(std::memory_order_relaxed)) return false;

    std::vector<SizedName> files;
    std::vector<std::uint32_t> subfolders;
    for (std::size_t i = 0; i < folder.children.size(); ++i) {
        const ScanNode& child = folder.children[i];
        if (child.is_dir) subfolders.push_back(static_cast<std::uint32_t>(i));
        else files.push_back(SizedName{child.name, child.size});
    }
    for (Sequence& sequence : find_sequences(files, min_count)) {
        // The member positions index the local `files` list, which leaves out subfolders and so
        // does not match the child positions in the tree; they are cleared before the row leaves
        // this function.
        sequence.folder = path;
        sequence.members = {};
        out.push_back(std::move(sequence));
    }
    if (subfolders.empty()) return true;

    // Each task writes its own slot, so no lock is needed, and the rows are later joined in child
    // order whatever order the tasks finish in.
    std::vector<std::optional<std::vector<Sequence>>> below(subfolders.size());
    tbb::parallel_for(std::size_t{0}, subfolders.size(), [&](std::size_t k) {
        const std::uint32_t position = subfolders[k];
        below[k] = sequences_of_child_folder(folder.children[position], position, path, min_count, stop);
    });
    // An empty slot means that branch was stopped. `out` may already hold this folder's rows by
    // then, and the callers discard it on false.
    for (auto& rows : below) {
        if (!rows) return false;
    }
    for (auto& rows : below) std::move(rows->begin(), rows->end(), std::back_inserter(out));
    return true;
}

// The recursion step for one child folder: its rows, or nothing when stopped.
std::optional<std::vector<Sequence>> sequences_of_child_folder(const ScanNode& child, std::uint32_t position,
                                                               const NodePath& parent, std::uint64_t min_count,
                                                               const std::atomic<bool>& stop) {
    // A copy of the path for each child, since siblings run at the same time and cannot share one
    // that grows and shrinks.
    NodePath path = parent;
    path.push_back(position);
    std::vector<Sequence> rows;
    if (!group_sequences_in_tree(child, path, min_count, stop, rows)) return std::nullopt;
    return rows;
}

}  // namespace

std::optional<std::vector<Sequence>> sequences_of_tree(const ScanNode& root, std::uint64_t min_frames,
                                                       const std::atomic<bool>& stop) {
    std::vector<Sequence> rows;
    if (!group_sequences_in_tree(root, {}, std::max<std::uint64_t>(min_frames, 2), stop, rows)) return std::nullopt;

    // Light sort keys: the display name is built once per row instead of in every comparison, and
    // `row` leads back to the full record, which is moved once.
    struct Keyed {
        std::uint64_t total_size;
        std::string name;
        std::size_t row;
    };
    std::vector<Keyed> keys;
    keys.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) keys.push_back({rows[i].total_size, sequence_display_name(rows[i]), i});
    // Rows equal in size and name keep their tree order, a folder before its subfolders, so
    // repeated searches of one tree agree.
    std::stable_sort(keys.begin(), keys.end(), [](const Keyed& a, const Keyed& b) {
        if (a.total_size != b.total_size) return a.total_size > b.total_size;
        return a.name < b.name;  // byte order
    });
    std::vector<Sequence> sorted;
    sorted.reserve(rows.size());
    for (const Keyed& key : keys) sorted.push_back(std::move(rows[key.row]));
    return sorted;
}

void sequence_search_thread(std::shared_ptr<const ScanNode> tree, std::uint64_t min_frames,
                            std::shared_ptr<std::atomic<bool>> stop, Sender<std::vector<Sequence>> reply) {
    auto rows = sequences_of_tree(*tree, min_frames, *stop);
    if (rows) reply.send(std::move(*rows));  // dropped when nobody waits any more
}

SequenceSearch start_sequence_search(std::shared_ptr<const ScanNode> tree, std::uint64_t min_frames) {
    // Just 0 selects the default; a minimum of 1 passes through and is raised to 2 by the search.
    if (min_frames == 0) min_frames = kDefaultMinFrames;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto [tx, rx] = make_channel<std::vector<Sequence>>();
    try {
        // The lambda is mutable so that it can move its captures into the call; the thread's hold
        // on the tree and the sender then ends when that function returns.
        spawn_detached("vornik-seq", [tree = std::move(tree), min_frames, stop, tx = std::move(tx)]() mutable {
            sequence_search_thread(std::move(tree), min_frames, std::move(stop), std::move(tx));
        });
    } catch (const std::system_error&) {
        // No thread could be started: the reply channel is left without a
        // sender, so the search shows as ended without a result.
    }
    return SequenceSearch{std::move(stop), std::move(rx)};
}

}  // namespace quill
