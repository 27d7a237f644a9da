// A scan of a server folder as the program makes it: the server lister
// over the connection table, reaching the test backend's real folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "fsys/server_lister.hpp"
#include "scan/scanjob.hpp"
#include "support/fake_remote_fs.hpp"
#include "support/temp_folder.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;

// Returns null when no child has that name. The pointer leads into `n`, so the tree must outlive
// it.
const ScanNode* child(const ScanNode& n, std::string_view name) {
    for (const ScanNode& c : n.children)
        if (c.name == name) return &c;
    return nullptr;
}

TEST(ServerScan, WalksPastAFolderThatCantBeListed) {
    testing::TempFolder root;
    // The sizes tell the files apart in the total: 100 + 10 = 110 means that the 1000 bytes under
    // the refused folder weren't counted.
    for (auto [path, size] : {std::pair{"shots/a.exr", 100}, {"shots/locked/b.exr", 1000}, {"shots/ok/c.exr", 10}}) {
        fs::create_directories((root.path() / path).parent_path());
        std::ofstream(root.path() / path) << std::string(static_cast<std::size_t>(size), 'x');
    }
    testing::FakeServer server(root.str());
    server.install(RemoteKind::Sftp);
    const std::string address = fmt::format("sftp://u@{}/shots", testing::test_host());
    // Connecting first gives `last()` a backend on which to refuse the folder. The scan must then
    // reuse that connection, hence the single connect checked at the end.
    ASSERT_TRUE(connection_for(*parse_server_path(address)));
    server.last()->refuse_listing("/shots/locked");

    ScanProgress progress;
    const ScanNode tree = scan_remote(*server_tree_lister(address), address, progress);
    EXPECT_EQ(tree.name, "shots");
    EXPECT_EQ(tree.size, 110u);
    EXPECT_EQ(tree.files, 2u);
    ASSERT_NE(child(tree, "locked"), nullptr);
    EXPECT_TRUE(child(tree, "locked")->children.empty());
    ASSERT_NE(child(tree, "ok"), nullptr);
    EXPECT_EQ(child(tree, "ok")->size, 10u);
    EXPECT_EQ(server.connects(), 1);
    // The connector table outlives this test, so the entry made by `install` is taken out again.
    set_connector(RemoteKind::Sftp, nullptr);
}

}  // namespace
}  // namespace quill
