#pragma once
// Analyses kept after a new one replaced them, so that going back to a
// folder inside one can put it back at once instead of scanning again. At
// most two are kept, newest first, each of at most two million files; what
// leaves the list (or is never taken in) is freed on a short-lived thread of
// its own, because letting go of a tree of millions of nodes takes a while
// and must not stall the interface.
#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/release.hpp"
#include "scan/scan.hpp"

namespace quill {

// How many analyses are kept.
inline constexpr std::size_t kKeepMaxAnalyses = 2;

// What the kept list needs of an analysis record: the root path it was
// scanned from and its shared tree. Every other field travels along.
template <class A>
concept KeptRecord = std::movable<A> && requires(const A& a) {
    { a.root_path } -> std::convertible_to<std::string_view>;
    { a.tree.get() } -> std::convertible_to<const ScanNode*>;
};

// The dock's records that describe the analysis on show (a folder path
// with a number each); retiring that analysis empties them.
struct DockCaches {
    std::vector<std::pair<std::string, std::uint64_t>> folders;
    void clear() { folders.clear(); }
};

// True when `root` is `folder` or one of its ancestors, compared component
// by component ("/a/b" leads "/a/b/c" but not "/a/bc"); repeated and
// trailing slashes do not count. An empty root leads nothing.
bool leads_path(std::string_view root, std::string_view folder);

// Whether an analysis of this tree may be kept (at most two million files,
// a non-empty root path).
bool keepable(const ScanNode* tree, std::string_view root_path);

// Hands the outgoing analysis to the kept list before an analysis of
// `incoming_root` is installed. Kept entries of the same root as either are
// dropped; the outgoing one goes to the front when it may be kept; the list
// is cut to kKeepMaxAnalyses; the dock caches are emptied. Everything that
// is dropped, the outgoing analysis included when it is not kept, is freed
// on one short-lived background thread, never on the caller.
template <KeptRecord A, class Caches>
void retire_analysis(std::vector<A>& kept, Caches& caches, A outgoing, std::string_view incoming_root);

// The dock's take-back: removes and gives the first kept analysis whose
// root path leads `folder`, or nothing.
template <KeptRecord A>
std::optional<A> take_kept_analysis(std::vector<A>& kept, std::string_view folder);

// --- templates ---------------------------------------------------------------

template <KeptRecord A, class Caches>
void retire_analysis(std::vector<A>& kept, Caches& caches, A outgoing, std::string_view incoming_root) {
    std::vector<A> dropped;
    const std::string outgoing_root(outgoing.root_path);
    for (auto it = kept.begin(); it != kept.end();) {
        const std::string_view root(it->root_path);
        if (root == outgoing_root || root == incoming_root) {
            dropped.push_back(std::move(*it));
            it = kept.erase(it);
        } else {
            ++it;
        }
    }
    if (keepable(outgoing.tree.get(), outgoing_root)) {
        kept.insert(kept.begin(), std::move(outgoing));
    } else {
        dropped.push_back(std::move(outgoing));
    }
    while (kept.size() > kKeepMaxAnalyses) {
        dropped.push_back(std::move(kept.back()));
        kept.pop_back();
    }
    caches.clear();
    if (!dropped.empty()) free_off_thread(std::move(dropped));
}

template <KeptRecord A>
std::optional<A> take_kept_analysis(std::vector<A>& kept, std::string_view folder) {
    for (auto it = kept.begin(); it != kept.end(); ++it) {
        if (leads_path(std::string_view(it->root_path), folder)) {
            A taken = std::move(*it);
            kept.erase(it);
            return taken;
        }
    }
    return std::nullopt;
}

}  // namespace quill
