/*
 * Checks how a filter is applied to a scanned tree held in memory, with no files on disk. A
 * TreeFilter decides about single files by size, category, pattern and folder; match_stats walks a
 * tree and sums up what passes, while reduced_tree builds a smaller tree plus an index that
 * translates paths in both directions. folder_facts, which takes no filter, summarises one folder.
 * Positions in the expected values refer to child order, largest first, and not to the order in
 * which a test writes the children down.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>

#include "scan/categories.hpp"
#include "scan/filter.hpp"
#include "support/map_trees.hpp"

namespace quill {
namespace {

constexpr std::uint64_t kMB = 1024 * 1024;

using testing::file_node;
using testing::folder_node;

// Leaves all but the pattern at its defaults, which let every file through, so a test can add one
// more limit at a time. The check is an EXPECT because ASSERT can't be used in a function that
// returns a value.
TreeFilter pattern_filter(std::string_view text) {
    TreeFilter f;
    auto p = Pattern::compile(text, false, false);
    EXPECT_TRUE(p.has_value()) << text;
    f.pattern = std::make_shared<const Pattern>(*p);
    return f;
}

// A stop flag that is never set, for the runs that must reach their end.
const std::atomic<bool> kGo{false};

// A shot tree: renders, previews, a folder without matches, and a wide
// folder that is filtered in parallel.
ScanNode shot_tree() {
    std::vector<ScanNode> wide;
    // Every third file is an exr, 50 of the 150. The sizes 100 to 249 add up to 26,175 bytes,
    // which makes this folder the root's largest child, ahead of renders with 12,003.
    for (int i = 0; i < 150; ++i) wide.push_back(file_node(fmt::format("f{:04}.{}", i, i % 3 == 0 ? "exr" : "txt"), 100 + i, i));
    return folder_node("shot", {
        file_node("beauty.1001.exr", 5000, 10),
        file_node("beauty.1002.EXR", 5000, 12),
        file_node("notes.txt", 40),
        folder_node("renders", {
            file_node("depth.1001.exr", 3000, 20),
            file_node("depth_tmp.1001.exr", 9000, 21),
            folder_node("deep", {file_node("x.exr", 1, 30), file_node("readme", 2)}),
        }),
        folder_node("docs", {file_node("a.pdf", 700), file_node("b.pdf", 800)}),
        folder_node("wide", std::move(wide)),
        folder_node("empty", {}),
    });
}

TEST(TreeFilter, SizeLimitsAreInclusiveAtTheBottomExclusiveAtTheTop) {
    TreeFilter f;
    f.min_size = 1 * kMB;
    f.max_size = 2 * kMB;
    struct Case {
        std::uint64_t size;
        bool passes;
    };
    // One byte on each side of both limits: exactly the minimum passes, exactly the maximum
    // doesn't.
    for (Case c : {Case{1 * kMB - 1, false}, Case{1 * kMB, true}, Case{2 * kMB - 1, true}, Case{2 * kMB, false}})
        EXPECT_EQ(f.passes(file_node("a", c.size)), c.passes) << c.size;
    // A maximum of 0 means no upper limit, so even the largest 64-bit size passes.
    f.max_size = 0;
    EXPECT_TRUE(f.passes(file_node("a", ~std::uint64_t{0})));
}

TEST(TreeFilter, CategoryMaskAndPattern) {
    TreeFilter other;
    other.categories = category_bit(FileCategory::Other);
    for (const char* name : {"README", "x.unknownext", "data.bin"}) EXPECT_TRUE(other.passes(file_node(name, 1))) << name;
    // The name model.bin is not in this category though data.bin is, so the extension alone
    // doesn't settle it.
    for (const char* name : {"a.jpg", "b.mp4", "model.bin"}) EXPECT_FALSE(other.passes(file_node(name, 1))) << name;

    // Both conditions must hold: beauty.txt fails on the category and depth.exr on the pattern.
    // BEAUTY.mov passes because the pattern ignores case.
    TreeFilter both = pattern_filter("*beauty*");
    both.categories = category_bit(FileCategory::Image) | category_bit(FileCategory::Video);
    EXPECT_TRUE(both.passes(file_node("beauty.exr", 1)));
    EXPECT_TRUE(both.passes(file_node("BEAUTY.mov", 1)));
    EXPECT_FALSE(both.passes(file_node("beauty.txt", 1)));
    EXPECT_FALSE(both.passes(file_node("depth.exr", 1)));
}

TEST(MatchStats, CountsBytesPositionsAndExtensionsInWalkOrder) {
    const ScanNode tree = shot_tree();
    // Commas separate the parts, and a part with "!" takes away: depth_tmp.1001.exr fits the first
    // part but is dropped by the second.
    TreeFilter f = pattern_filter("*.exr, !*_tmp*");
    auto stats = match_stats(tree, f, kGo);
    ASSERT_TRUE(stats);
    // Root children in child order: wide, renders, beauty.1001, beauty.1002, docs, notes, empty.
    ASSERT_EQ(tree.children[0].name, "wide");
    ASSERT_EQ(tree.children[1].name, "renders");
    const MatchNode& root = stats->root;
    std::uint64_t wide_count = 50, wide_bytes = 0;
    // Steps over the exr files only: 50 * 100 + (0 + 3 + ... + 147) = 8,675 bytes.
    for (int i = 0; i < 150; i += 3) wide_bytes += 100 + i;
    // Two beauty frames, two files below renders (one of them in deep), and the 50 in wide.
    EXPECT_EQ(root.count, 2 + 2 + wide_count);
    EXPECT_EQ(root.bytes, 10000 + 3001 + wide_bytes);
    EXPECT_EQ(root.last_position, 3u);  // beauty.1002.EXR
    // Only folders with a match below them get a node. The folders docs and empty have none, and
    // matching files show up just in the totals and in last_position.
    ASSERT_EQ(root.children.size(), 2u);
    // Positions count among all children of the full tree, so they can be used there directly.
    EXPECT_EQ(root.children[0].position, 0u);
    EXPECT_EQ(root.children[1].position, 1u);
    const MatchNode& renders = root.children[1].node;
    EXPECT_EQ(renders.count, 2u);
    EXPECT_EQ(renders.bytes, 3001u);
    // renders: depth_tmp (9000), depth (3000), deep (3): deep holds the last match.
    EXPECT_EQ(renders.last_position, 2u);
    ASSERT_EQ(renders.children.size(), 1u);
    EXPECT_EQ(renders.children[0].position, 2u);
    // The root's own files come first, then its subfolders' in position order;
    // EXR and exr are one entry.
    EXPECT_EQ(stats->extensions, (std::vector<ExtBytes>{{"exr", 10000 + wide_bytes + 3001}}));
}

TEST(MatchStats, OnlyTheFirstChildMatchesOrNothingDoes) {
    const ScanNode tree = folder_node("r", {file_node("big.mov", 100), file_node("a.txt", 5), file_node("b.txt", 4)});
    auto first = match_stats(tree, pattern_filter("*.mov"), kGo);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->root.count, 1u);
    // Position 0 is a valid last match, so whether anything matched at all has to be read from the
    // count.
    EXPECT_EQ(first->root.last_position, 0u);

    auto none = match_stats(tree, pattern_filter("*.zip"), kGo);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->root.count, 0u);
    EXPECT_TRUE(none->root.children.empty());
    EXPECT_TRUE(none->extensions.empty());
}

TEST(MatchStats, ThousandsOfDistinctExtensionsKeepFirstAppearanceOrder) {
    // Sizes fall with the number, so child order is number order.
    std::vector<ScanNode> own, sub_a, sub_b;
    for (int i = 0; i < 3000; ++i) own.push_back(file_node(fmt::format("f.e{}", i), 10000 - i));
    // Numbers 2990 to 2999 also occur in `own`, here with a capital E, so ten extensions must
    // merge across folders and across case. That leaves 3,000 + 1,000 = 4,000 distinct ones.
    for (int i = 2990; i < 4000; ++i) sub_a.push_back(file_node(fmt::format("g.E{}", i), 5000 - (i - 2990)));
    for (int i = 0; i < 5; ++i) sub_b.push_back(file_node(fmt::format("h.e{}", i), 100));
    const ScanNode tree = folder_node("r", {folder_node("a", std::move(sub_a)), folder_node("b", std::move(sub_b)), folder_node("c", std::move(own))});
    // Folder order by size: c, a, b.
    auto stats = match_stats(tree, TreeFilter{}, kGo);
    ASSERT_TRUE(stats);
    const auto& exts = stats->extensions;
    ASSERT_EQ(exts.size(), 4000u);
    EXPECT_EQ(exts[0], (ExtBytes{"e0", 10000 + 100}));
    // The bytes come from two folders: 10,000 - 2,990 = 7,010 in c and 5,000 in a. The sum is
    // larger than that of e0, yet the entry stays at place 2990, because the order is that of
    // first appearance, not of size.
    EXPECT_EQ(exts[2990], (ExtBytes{"e2990", 7010 + 5000}));
    EXPECT_EQ(exts[2999], (ExtBytes{"e2999", 7001 + 4991}));
    // The first extension that c doesn't have, so it follows all of c's: 5,000 - 10 = 4,990 bytes.
    EXPECT_EQ(exts[3000], (ExtBytes{"e3000", 4990}));
    EXPECT_EQ(exts[3999], (ExtBytes{"e3999", 3991}));
}

// Every node of the reduced tree with its reduced path.
void each_node(const ScanNode& node, NodePath& path, const std::function<void(const ScanNode&, const NodePath&)>& fn) {
    fn(node, path);
    for (std::uint32_t i = 0; i < node.children.size(); ++i) {
        // One path serves the whole walk: each step is pushed before the call and popped after it,
        // so the path is right only during the callback. A callback that wants to keep it must
        // copy it.
        path.push_back(i);
        each_node(node.children[i], path, fn);
        path.pop_back();
    }
}

TEST(ReducedTree, EveryReducedPathMapsBackToTheSameNode) {
    const ScanNode tree = shot_tree();
    // The patterns cover an exclusion, everything, matches in two separate folders, and part of
    // one wide folder (f0100 to f0149, 50 files).
    for (const char* text : {"*.exr, !*_tmp*", "*", "*.pdf, readme", "f01*"}) {
        auto reduced = reduced_tree(tree, pattern_filter(text), kGo);
        ASSERT_TRUE(reduced) << text;
        std::size_t visited = 0;
        NodePath path;
        each_node(reduced->tree, path, [&](const ScanNode& node, const NodePath& rpath) {
            ++visited;
            auto full = full_path_of(reduced->index, rpath);
            // Inside a lambda, ASSERT leaves only this one call. It guards the lines below it, but
            // the walk goes on with the next node.
            ASSERT_TRUE(full) << text;
            const ScanNode* original = node_at(tree, *full);
            ASSERT_NE(original, nullptr) << text;
            EXPECT_EQ(original->name, node.name) << text;
            EXPECT_EQ(original->is_dir, node.is_dir) << text;
            // Folders are left out here because their size counts only the kept files and so may
            // differ from the full tree.
            if (!node.is_dir) {
                EXPECT_EQ(original->size, node.size);
                EXPECT_EQ(original->newest, node.newest);
            }
            EXPECT_EQ(reduced_path_of(reduced->index, *full), rpath) << text;
        });
        // The root is always visited, so a count above 1 shows that the pattern kept something and
        // the checks weren't empty.
        EXPECT_GT(visited, 1u) << text;
        // Totals hold for the kept files only; children stand in child order.
        std::function<void(const ScanNode&)> check = [&](const ScanNode& n) {
            if (!n.is_dir) return;
            std::uint64_t size = 0, files = 0;
            for (std::size_t i = 0; i < n.children.size(); ++i) {
                size += n.children[i].size;
                files += n.children[i].files;
                if (i > 0) {
                    // Asks that a child doesn't belong before its left neighbour, which allows
                    // ties such as the two beauty frames of 5,000 bytes.
                    EXPECT_FALSE(child_order(n.children[i], n.children[i - 1]));
                }
                check(n.children[i]);
            }
            EXPECT_EQ(n.size, size);
            EXPECT_EQ(n.files, files);
            // A folder stays only if something below it was kept. Even "*" drops the folder named
            // empty.
            EXPECT_FALSE(n.children.empty());
        };
        check(reduced->tree);
    }
}

TEST(ReducedTree, FilteredOutNodesHaveNoReducedPath) {
    const ScanNode tree = shot_tree();
    auto reduced = reduced_tree(tree, pattern_filter("*.pdf"), kGo);
    ASSERT_TRUE(reduced);
    // Full positions: wide 0, renders 1, beauty 2, beauty 3, docs 4.
    EXPECT_EQ(reduced_path_of(reduced->index, NodePath{4}), NodePath{0});
    EXPECT_EQ(reduced_path_of(reduced->index, NodePath{1}), std::nullopt);
    // The folder is kept but has just two children, so position 5 leads nowhere and gives nothing
    // instead of a wrong node.
    EXPECT_EQ(reduced_path_of(reduced->index, NodePath{4, 5}), std::nullopt);
    EXPECT_EQ(full_path_of(reduced->index, NodePath{1}), std::nullopt);
    // The path goes on below a file, which has no children.
    EXPECT_EQ(full_path_of(reduced->index, NodePath{0, 0, 0}), std::nullopt);
    // The empty path is the root, which is there in both trees.
    EXPECT_EQ(full_path_of(reduced->index, NodePath{}), NodePath{});
    // The reduced docs folder keeps both its files in their full places.
    EXPECT_EQ(full_path_of(reduced->index, NodePath{0, 0}), (NodePath{4, 0}));
    EXPECT_EQ(full_path_of(reduced->index, NodePath{0, 1}), (NodePath{4, 1}));
    EXPECT_EQ(full_path_of(reduced->index, NodePath{0, 2}), std::nullopt);
}

TEST(ReducedTree, ShrunkenFolderMovesBehindASmallerMatch) {
    std::vector<ScanNode> big;
    big.push_back(file_node("keep.exr", 10));
    for (int i = 0; i < 5; ++i) big.push_back(file_node(fmt::format("drop{}.txt", i), 1000));
    const ScanNode tree = folder_node("r", {folder_node("big", std::move(big)), file_node("small.exr", 50), file_node("x.txt", 20)});
    // The folder comes first at 5,010 bytes. Once only its 10-byte file is left, it has to go
    // behind small.exr with 50, so the reduced order can't simply be copied from the full one.
    ASSERT_EQ(tree.children[0].name, "big");
    auto reduced = reduced_tree(tree, pattern_filter("*.exr"), kGo);
    ASSERT_TRUE(reduced);
    const ScanNode& root = reduced->tree;
    ASSERT_EQ(root.children.size(), 2u);
    EXPECT_EQ(root.children[0].name, "small.exr");
    EXPECT_EQ(root.children[1].name, "big");
    EXPECT_EQ(root.children[1].size, 10u);
    EXPECT_EQ(root.size, 60u);
    EXPECT_EQ(root.files, 2u);
    // The place in the list is the reduced position and the value the full one: small.exr was
    // child 1, big was child 0.
    EXPECT_EQ(reduced->index.positions, (std::vector<std::uint32_t>{1, 0}));
    ASSERT_EQ(reduced->index.folders.size(), 1u);
    // This position is the folder's place in the reduced tree, where it is now second, and not its
    // full position 0.
    EXPECT_EQ(reduced->index.folders[0].position, 1u);
    // In the full folder keep.exr stands behind the five files of 1,000 bytes, at position 5.
    EXPECT_EQ(reduced->index.folders[0].index.positions, (std::vector<std::uint32_t>{5}));
}

TEST(ReducedTree, NoMatchGivesTheNamedEmptyRoot) {
    const ScanNode tree = shot_tree();
    auto reduced = reduced_tree(tree, pattern_filter("*.nothing"), kGo);
    ASSERT_TRUE(reduced);
    // No match is a result and not a failure: the optional holds a root that keeps its name, so a
    // caller can tell it from a stopped run.
    EXPECT_EQ(reduced->tree.name, "shot");
    EXPECT_TRUE(reduced->tree.is_dir);
    EXPECT_TRUE(reduced->tree.children.empty());
    EXPECT_EQ(reduced->tree.size, 0u);
    EXPECT_EQ(reduced->tree.files, 0u);
    EXPECT_TRUE(reduced->index.positions.empty());
}

TEST(ReducedTree, SizeLimitsInclusiveAtTheBottomExclusiveAtTheTop) {
    const ScanNode tree = folder_node("r", {file_node("at_min", 1 * kMB), file_node("below", 1 * kMB - 1), file_node("at_max", 2 * kMB),
                                    file_node("inside", 2 * kMB - 1)});
    TreeFilter f;
    f.min_size = 1 * kMB;
    f.max_size = 2 * kMB;
    auto reduced = reduced_tree(tree, f, kGo);
    ASSERT_TRUE(reduced);
    ASSERT_EQ(reduced->tree.children.size(), 2u);
    EXPECT_EQ(reduced->tree.children[0].name, "inside");
    EXPECT_EQ(reduced->tree.children[1].name, "at_min");
}

TEST(Filters, StopSetBeforeTheStartGivesNothing) {
    const ScanNode tree = shot_tree();
    std::atomic<bool> stop{true};
    EXPECT_FALSE(match_stats(tree, TreeFilter{}, stop).has_value());
    EXPECT_FALSE(reduced_tree(tree, TreeFilter{}, stop).has_value());
    // Here a stop is a kind of outcome of its own, where the two calls above return an empty
    // optional.
    EXPECT_EQ(filter_tree(tree, TreeFilter{}, stop).kind, FilterOutcome::Kind::Stopped);
}

TEST(FolderFacts, ExtensionsLargestItemsAndCounts) {
    std::vector<ScanNode> many;
    for (int i = 0; i < 15; ++i) many.push_back(file_node(fmt::format("f.x{:02}", i), 100 + i));
    const ScanNode tree = folder_node("r", {
        folder_node("many", std::move(many)),
        folder_node("photos", {file_node("a.JPG", 500), file_node("b.jpg", 400), folder_node("inner", {folder_node("deeper", {})})}),
        folder_node("same", {file_node("a.JPG", 900)}),
        file_node("tie_first", 900),
    });
    FolderFacts facts = folder_facts(tree);
    EXPECT_EQ(facts.size, tree.size);
    EXPECT_EQ(facts.files, tree.files);
    // Counts many, photos, inner, deeper and same: all levels, folders without files too, but not
    // the root itself.
    EXPECT_EQ(facts.folders, 5u);
    // There are 18 different extensions, 15 in many plus JPG, jpg and none, and the list is cut to
    // the 12 with the most bytes.
    ASSERT_EQ(facts.top_extensions.size(), 12u);
    // Case is kept here, unlike in match_stats: JPG takes 500 + 900 from two folders while jpg
    // stays apart. A file without an extension goes under the empty name.
    EXPECT_EQ(facts.top_extensions[0], (ExtBytes{"JPG", 1400}));
    EXPECT_EQ(facts.top_extensions[1], (ExtBytes{"", 900}));
    EXPECT_EQ(facts.top_extensions[2], (ExtBytes{"jpg", 400}));
    EXPECT_EQ(facts.top_extensions[3], (ExtBytes{"x14", 114}));
    // Equal sizes: the folder last in child order, the file met first.
    // Child order of the root: many (1605), photos (900), same (900), tie_first (900).
    ASSERT_TRUE(facts.largest_folder);
    EXPECT_EQ(*facts.largest_folder, (NamedSize{"many", 1605}));
    ASSERT_TRUE(facts.largest_file);
    // Ties with the 900-byte a.JPG in the folder same. A folder's own files are looked at before
    // its subfolders, so the root's file is met first though it is the last child.
    EXPECT_EQ(*facts.largest_file, (NamedSize{"tie_first", 900}));

    const ScanNode twins = folder_node("t", {folder_node("a", {file_node("x", 5)}), folder_node("b", {file_node("y", 5)})});
    // Both folders hold 5 bytes, and the later one wins the tie.
    EXPECT_EQ(folder_facts(twins).largest_folder->name, "b");

    FolderFacts empty = folder_facts(folder_node("e", {}));
    EXPECT_FALSE(empty.largest_file);
    EXPECT_FALSE(empty.largest_folder);
    EXPECT_EQ(empty.folders, 0u);
    EXPECT_TRUE(empty.top_extensions.empty());
}

TEST(FolderFacts, JobSendsForALivePathAndNothingForAStaleOne) {
    auto tree = std::make_shared<const ScanNode>(shot_tree());
    {
        auto [tx, rx] = make_channel<FolderFacts>();
        folder_facts_job(std::move(tx), NodePath{1}, tree);
        // The job has finished when the call returns, so the result can be taken without waiting.
        auto facts = rx.try_recv();
        ASSERT_TRUE(facts);
        EXPECT_EQ(facts->files, tree->children[1].files);
    }
    {
        auto [tx, rx] = make_channel<FolderFacts>();
        // One past the last child, like a path from an older tree that had more children.
        folder_facts_job(std::move(tx), NodePath{static_cast<std::uint32_t>(tree->children.size())}, tree);
        EXPECT_FALSE(rx.try_recv());
        // The job owned the sender and dropped it without sending, so a receiver can see that no
        // answer will come.
        EXPECT_TRUE(rx.disconnected());
    }
}

}  // namespace
}  // namespace quill

namespace quill {
namespace {

// Two shots with frames of the same name, and frames of that name one
// folder deeper: a filter bound to one folder takes only that folder's own
// files.
TEST(TreeFilter, AFolderBoundTakesOnlyTheFilesDirectlyInIt) {
    const ScanNode tree = folder_node("job", {
        folder_node("shotA", {file_node("shot_1001.dpx", 10), file_node("shot_1002.dpx", 10),
                              file_node("shot_1003.dpx", 10), folder_node("old", {file_node("shot_1001.dpx", 7)})}),
        folder_node("shotB", {file_node("shot_1001.dpx", 20), file_node("shot_1002.dpx", 20),
                              file_node("shot_1003.dpx", 20), file_node("shot_1004.dpx", 20)}),
        file_node("shot_1001.dpx", 1),
    });
    // Looks children up by name because their order depends on size: shotB with 80 bytes comes
    // before shotA with 37. Both returns must have the same type, hence 0u.
    auto position = [](const ScanNode& in, std::string_view name) {
        for (std::uint32_t i = 0; i < in.children.size(); ++i)
            if (in.children[i].name == name) return i;
        ADD_FAILURE() << name;
        return 0u;
    };
    struct Case {
        const char* what;
        std::optional<NodePath> folder;
        std::uint64_t count, bytes;
    };
    const std::uint32_t a = position(tree, "shotA"), b = position(tree, "shotB");
    const std::uint32_t old = position(tree.children[a], "old");
    // No folder means anywhere, while an empty path means the root itself and takes only its one
    // direct file. Anywhere gives 3 + 1 + 4 + 1 = 9 files and 30 + 7 + 80 + 1 = 118 bytes. Path 7
    // names no child of the root, which gives no matches rather than an error.
    for (const Case& c : {Case{"anywhere", std::nullopt, 9, 118}, Case{"shotA", NodePath{a}, 3, 30},
                          Case{"shotB", NodePath{b}, 4, 80}, Case{"the top", NodePath{}, 1, 1},
                          Case{"shotA/old", NodePath{a, old}, 1, 7}, Case{"gone", NodePath{7}, 0, 0}}) {
        TreeFilter f = pattern_filter("shot_####.dpx");
        f.folder = c.folder;
        auto stats = match_stats(tree, f, kGo);
        ASSERT_TRUE(stats) << c.what;
        EXPECT_EQ(stats->root.count, c.count) << c.what;
        EXPECT_EQ(stats->root.bytes, c.bytes) << c.what;
        auto reduced = reduced_tree(tree, f, kGo);
        ASSERT_TRUE(reduced) << c.what;
        EXPECT_EQ(reduced->tree.files, c.count) << c.what;
        EXPECT_EQ(reduced->tree.size, c.bytes) << c.what;
    }
    TreeFilter bound;
    bound.folder = NodePath{a};
    // A folder alone makes a filter active, and it takes part in the comparison. Otherwise, moving
    // the filter to another folder would look like no change.
    EXPECT_TRUE(filter_spec_active(bound));
    EXPECT_FALSE(same_filter(bound, TreeFilter{}));
    TreeFilter other = bound;
    other.folder = NodePath{b};
    EXPECT_FALSE(same_filter(bound, other));
    other.folder = NodePath{a};
    EXPECT_TRUE(same_filter(bound, other));
    // Takes the path of a file and asks whether its parent is exactly the bound folder. A file in
    // shotA/old is one level too deep, and without a bound any path is held.
    EXPECT_TRUE(bound.holds(NodePath{a, 0}));
    EXPECT_FALSE(bound.holds(NodePath{b, 0}));
    EXPECT_FALSE(bound.holds(NodePath{a, old, 0}));
    EXPECT_TRUE(TreeFilter{}.holds(NodePath{b, 0}));
}

}  // namespace
}  // namespace quill
