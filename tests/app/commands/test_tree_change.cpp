// Bringing the scan tree up to date after file changes, on trees built in
// memory: totals and order along the changed path only, names compared as
// bytes, the root's own updates, and the place kept across the change.
#include <gtest/gtest.h>

#include "app/analysis/lifecycle.hpp"
#include "app/analysis/tree_change.hpp"
#include "app/app.hpp"
#include "support/map_trees.hpp"

namespace quill {
namespace {

// Folders built with their totals, children in child order.
ScanNode file(std::string name, std::uint64_t size, std::int64_t t = 100) { return testing::file_node(std::move(name), size, t); }
ScanNode folder(std::string name, std::vector<ScanNode> children) { return testing::folder_node(std::move(name), std::move(children)); }

constexpr std::uint64_t MB = 1'000'000;

struct TreeChange : ::testing::Test {
    std::unique_ptr<App> app = App::create(AppStart{});
    void SetUp() override {
        // root
        //   deep (12 MB): a (12 MB): b (12 MB): big.bin 10 MB, small 2 MB
        //   mid (11 MB): x 11 MB
        //   other (1 MB): y 1 MB
        ScanNode root = folder("root", {
            folder("deep", {folder("a", {folder("b", {file("big.bin", 10 * MB, 500), file("small", 2 * MB)})})}),
            folder("mid", {file("x", 11 * MB)}),
            folder("other", {file("y", MB)}),
        });
        install_analysis(*app, Analysis{.root_path = "/r", .tree = std::make_shared<const ScanNode>(std::move(root))});
    }
    const ScanNode& tree() { return *app->analysis.current.tree; }
    std::vector<std::string> names(const ScanNode& n) {
        std::vector<std::string> out;
        for (const auto& c : n.children) out.push_back(c.name);
        return out;
    }
    void apply(std::string path, std::optional<ScanNode> node) {
        std::vector<TreeUpdate> u;
        u.push_back(TreeUpdate{std::move(path), std::move(node)});
        apply_tree_change(*app, std::move(u));
    }
};

TEST_F(TreeChange, ADeepDeleteLowersEveryAncestorAndResortsOnlyAlongItsPath) {
    ASSERT_EQ(names(tree()), (std::vector<std::string>{"deep", "mid", "other"}));
    const auto generation = app->analysis.view_generation;
    auto reader = app->analysis.current.tree;  // a background reader still holds the old tree
    apply("/r/deep/a/b/big.bin", std::nullopt);
    EXPECT_EQ(tree().size, 14 * MB);
    EXPECT_EQ(tree().files, 3u);
    EXPECT_EQ(names(tree()), (std::vector<std::string>{"mid", "deep", "other"}));
    const ScanNode& deep = tree().children[1];
    EXPECT_EQ(deep.size, 2 * MB);
    EXPECT_EQ(deep.files, 1u);
    EXPECT_EQ(deep.children[0].size, 2 * MB);
    EXPECT_EQ(deep.children[0].children[0].files, 1u);
    EXPECT_EQ(deep.children[0].children[0].newest, 100);
    EXPECT_EQ(reader->size, 24 * MB);  // unchanged for its holder
    EXPECT_GT(app->analysis.view_generation, generation);
    // The last item of a folder goes: the folder stays with nothing.
    apply("/r/deep/a/b/small", std::nullopt);
    const ScanNode* b = node_at(tree(), NodePath{2, 0, 0});
    ASSERT_TRUE(b);
    EXPECT_EQ(b->name, "b");
    EXPECT_EQ(b->size, 0u);
    EXPECT_EQ(b->files, 0u);
    EXPECT_EQ(b->newest, 0);
}

TEST_F(TreeChange, NamesThatDifferOnlyInInvalidBytesStayApart) {
    const std::string n1 = "bad\xff", n2 = "bad\xfe";
    apply("/r/other/" + n1, file(n1, 3 * MB));
    apply("/r/other/" + n2, file(n2, 4 * MB));
    const ScanNode& other = tree().children[2];
    ASSERT_EQ(other.children.size(), 3u);
    EXPECT_EQ(names(other), (std::vector<std::string>{n2, n1, "y"}));
    apply("/r/other/" + n1, std::nullopt);
    EXPECT_EQ(names(tree().children[2]), (std::vector<std::string>{n2, "y"}));
    EXPECT_EQ(tree_path_of(*app, "/r/other/" + n2), (NodePath{2, 0}));
}

TEST_F(TreeChange, UpdatesOfNewItemsFoldersForFilesAndTheRoot) {
    // Inside a folder the tree doesn't know: nothing changes.
    apply("/r/nowhere/z", file("z", 5));
    EXPECT_EQ(tree().children.size(), 3u);
    // Through a name that is a file: nothing changes.
    apply("/r/mid/x/inner", file("inner", 5));
    EXPECT_EQ(tree().children[1].children[0].children.size(), 0u);
    // A folder where the tree had a file keeps the old name text.
    apply("/r/mid/x", folder("ignored", {file("f", 20 * MB)}));
    EXPECT_EQ(tree().children[0].name, "mid");
    EXPECT_TRUE(tree().children[0].children[0].is_dir);
    EXPECT_EQ(tree().children[0].children[0].name, "x");
    // Two updates of one path in one list: the second wins.
    std::vector<TreeUpdate> twice;
    twice.push_back(TreeUpdate{"/r/other/y", file("y", 7)});
    twice.push_back(TreeUpdate{"/r/other/y", file("y", 9)});
    twice.push_back(TreeUpdate{"/elsewhere/q", file("q", 1)});
    apply_tree_change(*app, std::move(twice));
    EXPECT_EQ(tree().children[2].children[0].size, 9u);
    // The root found empty keeps its name and loses everything.
    apply("/r", std::nullopt);
    EXPECT_EQ(tree().name, "root");
    EXPECT_TRUE(tree().children.empty());
    EXPECT_EQ(tree().size, 0u);
}

TEST_F(TreeChange, SelectionFocusAndOpenFoldersFindTheirEntriesOrTheNearestAncestor) {
    app->analysis.view.selection = NodePath{0, 0, 0, 0};  // big.bin
    app->analysis.view.focus = NodePath{0, 0};             // deep/a
    app->analysis.view.expanded = {NodePath{}, NodePath{1}, NodePath{2}};
    apply("/r/deep/a/b/big.bin", std::nullopt);
    // deep moved to the second place: the selection is now its folder b.
    EXPECT_EQ(app->analysis.view.selection, (NodePath{1, 0, 0}));
    EXPECT_EQ(app->analysis.view.focus, (NodePath{1, 0}));
    EXPECT_TRUE(app->analysis.view.expanded.contains(NodePath{0}));  // mid, still open
    EXPECT_TRUE(app->analysis.view.expanded.contains(NodePath{2}));  // other
    EXPECT_TRUE(app->analysis.view.expanded.contains((NodePath{1, 0})));  // the selection's ancestors
    // The focused folder goes: the map shows its parent (now last, empty).
    apply("/r/deep/a", std::nullopt);
    EXPECT_EQ(app->analysis.view.focus, NodePath{2});
    EXPECT_EQ(app->analysis.view.selection, NodePath{2});
    EXPECT_FALSE(tree_path_of(*app, "/r/MID"));
    EXPECT_FALSE(tree_path_of(*app, "/elsewhere"));
    EXPECT_EQ(tree_path_of(*app, "/r/"), NodePath{});
}

TEST_F(TreeChange, FoundDuplicatesAndSequencesGoUntilSearchedAgain) {
    SidePanelState& side = app->analysis.side;
    side.dupe_groups.push_back(DupeGroup{.files = {}, .size = 10 * MB});
    side.dupes_searched = true;
    side.sequences.emplace();
    apply("/r/deep/a/b/big.bin", std::nullopt);
    EXPECT_TRUE(side.dupe_groups.empty());
    EXPECT_FALSE(side.dupes_searched);
    EXPECT_FALSE(side.sequences.has_value());
}

TEST(PathNames, ComponentsAsBytes) {
    EXPECT_EQ(path_names("a/b\xff/c"), (std::vector<std::string>{"a", "b\xff", "c"}));
    EXPECT_EQ(path_names("/x/./.."), (std::vector<std::string>{"/", "x", ".", ".."}));
}

}  // namespace
}  // namespace quill
