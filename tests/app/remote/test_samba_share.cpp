// A Samba guest share on loopback, mounted through GVfs as Connect to
// Server mounts one: it mounts, its folder opens and lists, the network
// listing shows it with its address, and it disconnects; the start's
// reconnect mounts it again. Run by tests/servers/samba_gvfs.sh, which
// starts the server and a private GVfs session.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "app/files/netui.hpp"
#include "platform/network.hpp"
#include "platform/netshares.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::set<std::string> names_in(const std::string& folder) {
    std::set<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) out.insert(e.path().filename().string());
    return out;
}

bool listed(const std::string& remote) {
    const auto list = platform::list_network_connections();
    return std::any_of(list.begin(), list.end(), [&](const platform::NetConnection& c) { return c.remote_name == remote; });
}

class SambaShare : public testing::Test {
protected:
    void SetUp() override {
        port = env("QUILL_SMB_PORT");
        if (port.empty()) GTEST_SKIP() << "run through tests/servers/samba_gvfs.sh";
        ASSERT_TRUE(platform::gvfs_smb_available()) << "GVfs doesn't handle smb:// in this session";
        uri = "smb://127.0.0.1:" + port + "/guest";
    }
    std::string port, uri;
};

TEST_F(SambaShare, MountsOpensListsAndDisconnects) {
    // Typed with a folder below the share: the share itself mounts.
    auto folder = map_network_share(uri + "/sub");
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(names_in(*folder), (std::set<std::string>{"a.txt", "sub"}));
    // What the server's folder holds reads through the mount.
    std::ifstream in(fs::path(*folder) / "a.txt");
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "hello");
    // The listing names it by its address, and a path under it has its
    // network form.
    EXPECT_TRUE(listed(uri));
    EXPECT_EQ(platform::unc_path(*folder + "/sub"), uri + "/sub");
    EXPECT_EQ(share_root_uri(*platform::unc_path(*folder)), uri);
    // Mounting what is mounted already is fine and opens the same folder.
    auto again = map_network_share(uri);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, *folder);
    // Disconnected: gone from the listing.
    auto done = platform::disconnect_network_drive(*folder);
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_FALSE(listed(uri));
}

TEST_F(SambaShare, AShareThatIsNotThereSaysSo) {
    auto folder = map_network_share("smb://127.0.0.1:" + port + "/nosuch");
    ASSERT_FALSE(folder);
    EXPECT_TRUE(folder.error().starts_with("Couldn't connect to smb://127.0.0.1:" + port + "/nosuch: ")) << folder.error();
}

TEST_F(SambaShare, TheStartsReconnectMountsTheSavedShares) {
    std::vector<std::string> saved;
    remember_share(saved, uri);
    const std::string missing = "smb://127.0.0.1:" + port + "/nosuch";
    remember_share(saved, missing);
    auto outcome = reconnect_shares(saved, map_network_share);
    // The missing share is the one failure; the good one is mounted.
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->starts_with("Couldn't connect to " + missing + ": ")) << *outcome;
    EXPECT_TRUE(listed(uri));
    const auto list = platform::list_network_connections();
    for (const auto& c : list)
        if (c.remote_name == uri) {
            EXPECT_TRUE(platform::disconnect_network_drive(c.path));
        }
    EXPECT_FALSE(listed(uri));
}

}  // namespace
}  // namespace quill
