// The scan-tree navigation of the Storage Analysis workspace: file-system
// paths of nodes, revealing a node, the tree panel's rows in their order and
// carrying paths across a filtered view.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/analysis/lifecycle.hpp"
#include "app/app.hpp"
#include "scan/filter.hpp"

namespace quill {
namespace {
// Builds a small scan tree by hand, installs it in a real App and checks how node paths, which are
// lists of child indexes from the root, turn into file-system paths, table rows and selections.
// The fixture creates a fresh App for each test; the tests then set fields of app_->analysis
// directly, call one of its functions and read the same fields back. The expected paths rest on
// the stored child order of sample_tree, so reordering its nodes moves them.
ScanNode file(std::string name, std::uint64_t size, std::int64_t newest) {
    return ScanNode{.name = std::move(name), .size = size, .files = 1, .newest = newest};
}

// root: Beta/ (c1 30, sub/ (d 20)), alpha 40, Zed 10 — stored by size.
std::shared_ptr<ScanNode> sample_tree() {
    // The totals are written out, as nothing here sums them: sub holds 20, Beta 30 + 20 = 50 and
    // root 50 + 40 + 10 = 100.
    ScanNode sub{.children = {file("d", 20, 5)}, .name = "sub", .size = 20, .files = 1, .newest = 5, .is_dir = true};
    ScanNode beta{.children = {file("c1", 30, 10), sub}, .name = "Beta", .size = 50, .files = 2, .newest = 10,
                  .is_dir = true};
    // The position in this list is the node's index in a path: Beta is {0}, alpha {1} and Zed {2}.
    ScanNode root{.children = {beta, file("alpha", 40, 30), file("Zed", 10, 20)}, .name = "root", .size = 100,
                  .files = 4, .newest = 30, .is_dir = true};
    return std::make_shared<ScanNode>(std::move(root));
}

class Navigation : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/quill-nav-test-XXXXXX";
        // mkdtemp replaces the X's in place, so the template must be a writable array. APPDATA is
        // set before App::create, so a read of it during start-up gets this folder.
        dir_ = ::mkdtemp(tmpl);
        ::setenv("APPDATA", dir_.c_str(), 1);
        app_ = App::create(AppStart{});
        install_analysis(*app_, Analysis{.root_path = "/data/scan", .tree = sample_tree(), .scan_settings = app_->settings});
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::vector<NodePath> rows() {
        std::vector<NodePath> out;
        // The walk starts with an empty path, the root, and appends each row's path to out.
        NodePath p;
        app_->analysis.visible_tree_rows(*app_->analysis.shown_tree(), p, out);
        return out;
    }
    std::string dir_;
    std::unique_ptr<App> app_;
};

TEST_F(Navigation, NodePathsBecomeFileSystemPaths) {
    EXPECT_EQ(app_->analysis.node_fs_path({}), "/data/scan");
    EXPECT_EQ(app_->analysis.node_fs_path({0}), "/data/scan/Beta");
    EXPECT_EQ(app_->analysis.node_fs_path({0, 1, 0}), "/data/scan/Beta/sub/d");
    // Beta has two children, so there is no index 7 and the result is empty rather than a path cut
    // short.
    EXPECT_EQ(app_->analysis.node_fs_path({0, 7}), std::nullopt);  // leaves the tree: callers refuse
}

TEST_F(Navigation, ExpandToNodeOpensTheAncestorsOnly) {
    app_->analysis.view.expanded.clear();
    app_->analysis.expand_to_node({0, 1, 0});
    // The node itself isn't opened, only {}, {0} and {0, 1} above it. The root has nothing above
    // it, so further down the set stays empty while the selection and the scroll request are still
    // set.
    EXPECT_EQ(app_->analysis.view.expanded, (std::set<NodePath>{{}, {0}, {0, 1}}));
    EXPECT_EQ(app_->analysis.view.selection, (NodePath{0, 1, 0}));
    app_->analysis.view.expanded.clear();
    app_->analysis.scroll_to_selection = false;
    app_->analysis.expand_to_node({});
    EXPECT_TRUE(app_->analysis.view.expanded.empty());
    EXPECT_EQ(app_->analysis.view.selection, NodePath{});
    EXPECT_TRUE(app_->analysis.scroll_to_selection);
}

TEST_F(Navigation, TreeRowsFollowTheSortColumnAndDirection) {
    struct Case {
        TreeSort column;
        bool descending;
        std::vector<NodePath> rows;
    };
    // The rows expect the state right after the install, with the root open and Beta closed. By
    // last change alpha (30) comes before Zed (20) and Beta (10).
    const Case cases[] = {
        {TreeSort::Size, true, {{}, {0}, {1}, {2}}},
        {TreeSort::Size, false, {{}, {2}, {1}, {0}}},
        {TreeSort::Name, false, {{}, {1}, {0}, {2}}},  // alpha, Beta, Zed
        {TreeSort::Name, true, {{}, {2}, {0}, {1}}},   // Zed first
        {TreeSort::Files, true, {{}, {0}, {1}, {2}}},  // equal counts keep stored order
        {TreeSort::LastChange, true, {{}, {1}, {2}, {0}}},
    };
    for (const Case& c : cases) {
        app_->analysis.sort_column = c.column;
        app_->analysis.sort_descending = c.descending;
        EXPECT_EQ(rows(), c.rows) << static_cast<int>(c.column) << c.descending;
    }
    // A closed folder hides its open descendants.
    app_->analysis.sort_column = TreeSort::Size;
    app_->analysis.sort_descending = true;
    app_->analysis.view.expanded = {{}, {0, 1}};
    EXPECT_EQ(rows(), (std::vector<NodePath>{{}, {0}, {1}, {2}}));
    // With Beta open, the open state that sub kept while hidden counts at once, so d at {0, 1, 0}
    // shows too.
    app_->analysis.view.expanded.insert({0});
    EXPECT_EQ(rows(), (std::vector<NodePath>{{}, {0}, {0, 0}, {0, 1}, {0, 1, 0}, {1}, {2}}));
}

TEST_F(Navigation, FilteredViewCarriesPathsAcrossAndBack) {
    // Files of at least 25 bytes: c1 and alpha stay; sub and Zed go.
    TreeFilter f;
    f.min_size = 25;
    std::atomic<bool> stop{false};
    // The reduced tree numbers its children afresh; its index translates between those paths and
    // the full tree's.
    auto reduced = reduced_tree(*app_->analysis.current.tree, f, stop);
    ASSERT_TRUE(reduced);
    auto beta = reduced_path_of(reduced->index, NodePath{0});
    ASSERT_TRUE(beta);
    ASSERT_FALSE(reduced_path_of(reduced->index, NodePath{0, 1}));

    // The focus is on sub, which the filter drops, and the selection on Zed, which it drops too.
    // The focus moves up to Beta, but the selection is cleared, not moved to a parent.
    app_->analysis.view.focus = {0, 1};
    app_->analysis.view.selection = NodePath{2};
    app_->analysis.view.expanded = {{0}, {0, 1}};
    auto gen = app_->analysis.view_generation;
    FilteredView view{std::make_shared<ScanNode>(reduced->tree), std::make_shared<FilteredIndex>(reduced->index)};
    app_->analysis.install_filtered_view(view);
    EXPECT_EQ(app_->analysis.view.focus, *beta);  // the deepest ancestor still shown
    EXPECT_EQ(app_->analysis.view.selection, std::nullopt);
    EXPECT_EQ(app_->analysis.view.expanded, (std::set<NodePath>{{}, *beta}));
    EXPECT_EQ(app_->analysis.view_generation, gen + 1);
    EXPECT_EQ(app_->analysis.node_fs_path(*beta), "/data/scan/Beta");

    app_->analysis.view.selection = *beta;
    // Taking the filter away translates the paths back, so Beta is {0} of the full tree again.
    app_->analysis.install_filtered_view(std::nullopt);
    EXPECT_EQ(app_->analysis.view.focus, (NodePath{0}));
    EXPECT_EQ(app_->analysis.view.selection, (NodePath{0}));
    EXPECT_TRUE(app_->analysis.view.expanded.contains(NodePath{}));
    EXPECT_FALSE(app_->analysis.view.filtered);
}

}  // namespace
}  // namespace quill
