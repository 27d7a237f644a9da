/*
 * Applies a filter to a scanned tree in two ways: one walk only adds up the matching files, the
 * other builds a reduced copy of the tree with an index from its positions back to the full
 * tree's. Both carry the rest of the path down to the filter's folder, fill one result slot per
 * child, possibly in parallel, and then combine the slots in a fixed order, so the result does not
 * depend on thread timing. A walk that notices the stop flag gives up its partial result instead
 * of returning it. The index then translates paths in either direction. A separate walk, without a
 * filter, gathers the facts shown for one folder.
 */
#include "scan/filter.hpp"

#include "base/path.hpp"
#include "base/text.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <unordered_map>

#include "base/utf8.hpp"
#include "scan/categories.hpp"

namespace quill {

namespace {

// Folders with at most this many children, none of them a folder, are
// filtered without parallel overhead.
constexpr std::size_t kSequentialChildren = 64;

// Long lists of files look at the stop flag once per this many entries.
constexpr std::size_t kStopCheckMask = 4095;

// Lists shorter than this are searched directly; longer ones get a hash index.
constexpr std::size_t kIndexedFrom = 16;

// Extension totals in order of first appearance. A tree may hold thousands
// of distinct extensions, so entries are found through a hash index once the
// list grows.
class ExtTotals {
public:
    // Expects an extension already in lower case, since it compares exactly. While the index is
    // empty the list is searched from the front; the 16th distinct extension triggers indexing of
    // all entries so far, and from then on each new entry must go into both containers.
    void add(std::string_view lowered, std::uint64_t bytes) {
        if (index_.empty()) {
            for (ExtBytes& e : list_) {
                if (e.extension == lowered) {
                    e.bytes += bytes;
                    return;
                }
            }
            list_.push_back({std::string(lowered), bytes});
            if (list_.size() >= kIndexedFrom) {
                for (std::size_t i = 0; i < list_.size(); ++i) index_.emplace(list_[i].extension, i);
            }
            return;
        }
        auto it = index_.find(std::string(lowered));
        if (it != index_.end()) {
            list_[it->second].bytes += bytes;
            return;
        }
        // The index entry is made before the push, so `list_.size()` is the position the new entry
        // is about to take.
        index_.emplace(std::string(lowered), list_.size());
        list_.push_back({std::string(lowered), bytes});
    }

    // Adds in the other list's order, so extensions new to this one keep their order of first
    // appearance.
    void merge(const ExtTotals& other) {
        for (const ExtBytes& e : other.list_) add(e.extension, e.bytes);
    }

    // Moves the list out but leaves the index as it was, so the object must not be added to
    // afterwards.
    std::vector<ExtBytes> take() { return std::move(list_); }

private:
    std::vector<ExtBytes> list_;
    // Maps an extension to its position in `list_`. Positions stay valid because entries are only
    // appended. Empty as long as the list has fewer than 16 entries.
    std::unordered_map<std::string, std::size_t> index_;
};

// Where a walk stands against the filter's folder: none when the filter has
// no folder, else the rest of the path down to it (empty: this is the folder).
using BoundRest = std::optional<std::span<const std::uint32_t>>;

// The span points into the filter's own path, so the filter must outlive the walk. For folder {2,
// 0} the root gets the rest {2, 0}, enters only child 2 with {0}, then child 0 with an empty rest;
// files are tested there and no subfolder is entered.
BoundRest bound_of(const TreeFilter& filter) {
    if (!filter.folder) return std::nullopt;
    return std::span<const std::uint32_t>(*filter.folder);
}

// The files of a folder are tested only in the bound folder or when unbounded.
bool tests_files(BoundRest rest) { return !rest || rest->empty(); }

// Whether the walk goes into the subfolder at `position`, and with what rest.
bool enters(BoundRest rest, std::uint32_t position) { return !rest || (!rest->empty() && (*rest)[0] == position); }
// Call only after `enters` has agreed: a bounded rest then has at least one step, which
// `subspan(1)` needs.
BoundRest below(BoundRest rest) { return rest ? BoundRest(rest->subspan(1)) : std::nullopt; }

// What one subtree contributes: its match counts by folder and its bytes by extension.
struct Walked {
    MatchNode node;
    ExtTotals exts;
};

// Returns nothing only when stopped; a subtree without matches gives a node with count 0. Files
// are added up in this call, subfolders by recursion, and the subfolder results are merged
// afterwards.
std::optional<Walked> walk_matches(const ScanNode& folder, const TreeFilter& filter, BoundRest rest,
                                   const std::atomic<bool>& stop) {
    if (stop.load(std::memory_order_relaxed)) return std::nullopt;
    Walked out;
    std::vector<std::uint32_t> subfolders;
    const auto& children = folder.children;
    const bool test_files = tests_files(rest);
    for (std::size_t i = 0; i < children.size(); ++i) {
        const ScanNode& child = children[i];
        // A folder of millions of files still notices a stop within moments.
        if ((i & kStopCheckMask) == kStopCheckMask && stop.load(std::memory_order_relaxed)) return std::nullopt;
        if (child.is_dir) {
            if (enters(rest, static_cast<std::uint32_t>(i))) subfolders.push_back(static_cast<std::uint32_t>(i));
            continue;
        }
        if (!test_files || !filter.passes(child)) continue;
        out.node.count += 1;
        out.node.bytes += child.size;
        // Positions rise through the loop, so plain assignment leaves the last matching file's
        // position; the merge below raises it if a matching subfolder comes later.
        out.node.last_position = static_cast<std::uint32_t>(i);
        out.exts.add(lower(extension(child.name)), child.size);
    }

    std::vector<std::optional<Walked>> results(subfolders.size());
    // A lone subfolder has nothing to run beside it, so long chains of single folders recurse
    // without starting parallel work.
    if (subfolders.size() == 1) {
        results[0] = walk_matches(children[subfolders[0]], filter, below(rest), stop);
    } else if (!subfolders.empty()) {
        // Each iteration writes only its own slot of `results`, which was sized beforehand, so no
        // lock is needed.
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, subfolders.size()),
                          [&](const tbb::blocked_range<std::size_t>& r) {
                              for (std::size_t k = r.begin(); k != r.end(); ++k)
                                  results[k] = walk_matches(children[subfolders[k]], filter, below(rest), stop);
                          });
    }
    for (std::size_t k = 0; k < subfolders.size(); ++k) {
        // One stopped subfolder makes the whole sum incomplete, so it is dropped all the way up to
        // the root.
        if (!results[k]) return std::nullopt;
        Walked& sub = *results[k];
        out.exts.merge(sub.exts);
        // Subfolders without a match get no child node, so every entry in `children` leads to at
        // least one matching file.
        if (sub.node.count == 0) continue;
        out.node.count += sub.node.count;
        out.node.bytes += sub.node.bytes;
        out.node.last_position = std::max(out.node.last_position, subfolders[k]);
        out.node.children.push_back({subfolders[k], std::move(sub.node)});
    }
    // Subfolders were visited in position order, so `children` is ascending.
    return out;
}

// `files` is 1 so that a reduced folder can add up its children's counts without treating files
// separately.
ScanNode file_copy(const ScanNode& file) {
    ScanNode copy;
    copy.name = file.name;
    copy.size = file.size;
    copy.newest = file.newest;
    copy.files = 1;
    copy.is_dir = false;
    return copy;
}

}  // namespace

// The size range includes its lower end and excludes its upper: with 100 and 200, a file of 100
// bytes passes and one of 200 does not. A `max_size` of 0 means no upper limit, and a mask of 0
// means every category. The filter's folder is not looked at here; `holds` and the walks do that.
bool TreeFilter::passes(const ScanNode& file) const {
    if (file.size < min_size) return false;
    if (max_size != 0 && file.size >= max_size) return false;
    if (categories != 0 && !category_in_mask(categories, category_of(file.name))) return false;
    if (pattern && !pattern->matches(file.name)) return false;
    return true;
}

bool directly_in(std::span<const std::uint32_t> folder, std::span<const std::uint32_t> file_path) {
    // The length test comes first because `std::equal` reads as many steps from `file_path` as
    // `folder` has. Folder {2, 0} holds {2, 0, 5} directly, but not {2, 0, 5, 1}.
    return file_path.size() == folder.size() + 1 && std::equal(folder.begin(), folder.end(), file_path.begin());
}

bool TreeFilter::holds(std::span<const std::uint32_t> file_path) const {
    return !folder || directly_in(*folder, file_path);
}

// A folder with an empty path still counts as active: it limits matches to files directly in the
// root.
bool filter_spec_active(const TreeFilter& spec) {
    return spec.min_size != 0 || spec.max_size != 0 || spec.categories != 0 || spec.pattern != nullptr ||
           spec.folder.has_value();
}

bool same_filter(const TreeFilter& a, const TreeFilter& b) {
    if (a.min_size != b.min_size || a.max_size != b.max_size || a.categories != b.categories) return false;
    if (a.folder != b.folder) return false;
    // Covers both a shared pattern and two absent ones; past the next line both exist and are
    // compared by content.
    if (a.pattern == b.pattern) return true;
    if (!a.pattern || !b.pattern) return false;
    const Pattern& p = *a.pattern;
    const Pattern& q = *b.pattern;
    return p.text == q.text && p.case_sensitive == q.case_sensitive && p.match_all == q.match_all &&
           p.include == q.include && p.exclude == q.exclude;
}

std::optional<MatchStats> match_stats(const ScanNode& tree, const TreeFilter& filter, const std::atomic<bool>& stop) {
    std::optional<Walked> walked = walk_matches(tree, filter, bound_of(filter), stop);
    if (!walked) return std::nullopt;
    return MatchStats{std::move(walked->node), walked->exts.take()};
}

namespace {

// Declared ahead because it and `filter_subtree` call each other.
FilterOutcome filter_folder(const ScanNode& folder, const TreeFilter& filter, BoundRest rest,
                            const std::atomic<bool>& stop);

// The reduced form of one child: a folder through filter_folder, a file as a
// copy when it passes.
FilterOutcome filter_subtree(std::uint32_t position, const ScanNode& node, const TreeFilter& filter, BoundRest rest,
                             const std::atomic<bool>& stop) {
    if (node.is_dir) {
        if (!enters(rest, position)) return {};
        return filter_folder(node, filter, below(rest), stop);
    }
    FilterOutcome out;
    if (tests_files(rest) && filter.passes(node)) {
        out.kind = FilterOutcome::Kind::Kept;
        out.node = file_copy(node);
    }
    return out;
}

FilterOutcome filter_folder(const ScanNode& folder, const TreeFilter& filter, BoundRest rest,
                            const std::atomic<bool>& stop) {
    FilterOutcome out;
    if (stop.load(std::memory_order_relaxed)) {
        out.kind = FilterOutcome::Kind::Stopped;
        return out;
    }
    const auto& children = folder.children;
    // One slot per child, at the child's original position, so parallel tasks never share one and
    // a slot's index still tells where its node came from.
    std::vector<FilterOutcome> results(children.size());
    const bool has_folder = std::any_of(children.begin(), children.end(), [](const ScanNode& c) { return c.is_dir; });
    auto run = [&](std::size_t i) {
        if ((i & kStopCheckMask) == kStopCheckMask && stop.load(std::memory_order_relaxed)) {
            // Marking this single slot is enough: the loop over the results turns any stopped
            // child into a stopped folder.
            results[i].kind = FilterOutcome::Kind::Stopped;
            return;
        }
        results[i] = filter_subtree(static_cast<std::uint32_t>(i), children[i], filter, rest, stop);
    };
    if (children.size() > kSequentialChildren || has_folder) {
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, children.size()),
                          [&](const tbb::blocked_range<std::size_t>& r) {
                              for (std::size_t i = r.begin(); i != r.end(); ++i) run(i);
                          });
    } else {
        for (std::size_t i = 0; i < children.size(); ++i) run(i);
    }

    std::vector<std::uint32_t> kept;
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (results[i].kind == FilterOutcome::Kind::Stopped) {
            out.kind = FilterOutcome::Kind::Stopped;
            return out;
        }
        if (results[i].kind == FilterOutcome::Kind::Kept) kept.push_back(static_cast<std::uint32_t>(i));
    }
    if (kept.empty()) return out;  // no match

    // Filtering changes folder sizes, so the original order may no longer hold and the kept
    // children are sorted again by their reduced nodes. Ties keep their original order. This must
    // happen before the nodes are moved out of `results`.
    std::stable_sort(kept.begin(), kept.end(), [&](std::uint32_t a, std::uint32_t b) {
        return child_order(results[a].node, results[b].node);
    });

    ScanNode& reduced = out.node;
    reduced.name = folder.name;
    reduced.is_dir = true;
    reduced.children.reserve(kept.size());
    out.index.positions.reserve(kept.size());
    // Totals are rebuilt from the kept children alone. If the sort left original positions 2 and
    // 1, `positions` becomes {2, 1}: reduced child 0 is child 2 of the full tree.
    for (std::uint32_t old_position : kept) {
        FilterOutcome& r = results[old_position];
        reduced.size += r.node.size;
        reduced.files += r.node.files;
        reduced.newest = std::max(reduced.newest, r.node.newest);
        const auto new_position = static_cast<std::uint32_t>(reduced.children.size());
        // Only folders get a nested index. `new_position` grows with each turn, which keeps
        // `folders` ascending for the binary search in `child_index`.
        if (r.node.is_dir) out.index.folders.push_back({new_position, std::move(r.index)});
        out.index.positions.push_back(old_position);
        reduced.children.push_back(std::move(r.node));
    }
    out.kind = FilterOutcome::Kind::Kept;
    return out;
}

}  // namespace

// The filter's folder path is counted from the node passed here, so that node must be the root the
// path was made for.
FilterOutcome filter_tree(const ScanNode& folder, const TreeFilter& filter, const std::atomic<bool>& stop) {
    return filter_folder(folder, filter, bound_of(filter), stop);
}

// Nothing means stopped. A finished walk without matches gives a childless folder with the tree's
// name instead, so callers can tell the two apart.
std::optional<ReducedTree> reduced_tree(const ScanNode& tree, const TreeFilter& filter, const std::atomic<bool>& stop) {
    FilterOutcome r = filter_tree(tree, filter, stop);
    switch (r.kind) {
        case FilterOutcome::Kind::Stopped:
            return std::nullopt;
        case FilterOutcome::Kind::NoMatch: {
            ReducedTree empty;
            empty.tree.name = tree.name;
            empty.tree.is_dir = true;
            return empty;
        }
        case FilterOutcome::Kind::Kept:
            break;
    }
    return ReducedTree{std::move(r.node), std::move(r.index)};
}

namespace {

// Null when the reduced child is a file, as files have no entry. The pointer refers into `index`
// and lasts no longer than it does.
const FilteredIndex* child_index(const FilteredIndex& index, std::uint32_t reduced_position) {
    auto it = std::lower_bound(index.folders.begin(), index.folders.end(), reduced_position,
                               [](const FilteredFolder& f, std::uint32_t p) { return f.position < p; });
    if (it == index.folders.end() || it->position != reduced_position) return nullptr;
    return &it->index;
}

}  // namespace

// An empty path gives an empty path, the root in both trees. The result is nothing when a step is
// out of range or the path continues below a file.
std::optional<NodePath> full_path_of(const FilteredIndex& index, std::span<const std::uint32_t> reduced) {
    NodePath full;
    full.reserve(reduced.size());
    const FilteredIndex* at = &index;
    for (std::size_t i = 0; i < reduced.size(); ++i) {
        if (!at || reduced[i] >= at->positions.size()) return std::nullopt;
        full.push_back(at->positions[reduced[i]]);
        // Goes down only if another step follows, so the last step may name a file.
        if (i + 1 < reduced.size()) at = child_index(*at, reduced[i]);
    }
    return full;
}

// The reverse lookup; nothing when any step was filtered out.
std::optional<NodePath> reduced_path_of(const FilteredIndex& index, std::span<const std::uint32_t> full) {
    NodePath reduced;
    reduced.reserve(full.size());
    const FilteredIndex* at = &index;
    for (std::size_t i = 0; i < full.size(); ++i) {
        if (!at) return std::nullopt;
        // Searched from the front because `positions` follows the reduced order and need not be
        // ascending.
        auto it = std::find(at->positions.begin(), at->positions.end(), full[i]);
        if (it == at->positions.end()) return std::nullopt;
        const auto position = static_cast<std::uint32_t>(it - at->positions.begin());
        reduced.push_back(position);
        if (i + 1 < full.size()) at = child_index(*at, position);
    }
    return reduced;
}

FolderFacts folder_facts(const ScanNode& folder) {
    const std::atomic<bool> never{false};
    // The flag is never set, so the other overload always returns a value to dereference.
    return *folder_facts(folder, never);
}

std::optional<FolderFacts> folder_facts(const ScanNode& folder, const std::atomic<bool>& stop) {
    FolderFacts facts;
    facts.size = folder.size;
    facts.files = folder.files;

    // The largest folder is chosen among direct children only, while the largest file below comes
    // from the whole subtree.
    for (const ScanNode& child : folder.children) {
        // Between equal sizes the one that comes last in child order.
        if (child.is_dir && (!facts.largest_folder || child.size >= facts.largest_folder->size))
            facts.largest_folder = NamedSize{child.name, child.size};
    }

    std::unordered_map<std::string, std::uint64_t> totals;
    // An explicit stack instead of recursion, so a deep tree cannot exhaust the call stack. The
    // pointers refer to nodes of the tree, which must stay unchanged during the walk.
    std::vector<const ScanNode*> stack{&folder};
    std::size_t since_look = 0;
    while (!stack.empty()) {
        since_look += 1;
        // Counts folders taken from the stack, not files, so the flag is read once per 1024
        // folders.
        if (since_look >= 1024) {
            since_look = 0;
            if (stop.load(std::memory_order_relaxed)) return std::nullopt;
        }
        const ScanNode* at = stack.back();
        stack.pop_back();
        for (const ScanNode& child : at->children) {
            if (child.is_dir) {
                stack.push_back(&child);
                facts.folders += 1;
                continue;
            }
            if (!facts.largest_file || child.size > facts.largest_file->size)
                facts.largest_file = NamedSize{child.name, child.size};
            totals[std::string(extension(child.name))] += child.size;
        }
    }

    facts.top_extensions.reserve(totals.size());
    for (auto& [ext, bytes] : totals) facts.top_extensions.push_back({ext, bytes});
    // The hash map yields its entries in no fixed order; breaking ties by name makes both the
    // order and the cut below repeatable.
    std::sort(facts.top_extensions.begin(), facts.top_extensions.end(), [](const ExtBytes& a, const ExtBytes& b) {
        if (a.bytes != b.bytes) return a.bytes > b.bytes;
        return a.extension < b.extension;
    });
    constexpr std::size_t kTopExtensions = 12;
    if (facts.top_extensions.size() > kTopExtensions) facts.top_extensions.resize(kTopExtensions);
    return facts;
}

// Holds its own share of the tree, so the nodes stay alive for the whole walk. With no tree, or a
// path that leads to no node, it returns without sending.
void folder_facts_job(Sender<FolderFacts> tx, NodePath path, std::shared_ptr<const ScanNode> tree) {
    if (!tree) return;
    const ScanNode* node = node_at(*tree, path);
    if (!node) return;
    tx.send(folder_facts(*node));
}

}  // namespace quill
