// Shares typed in Connect to Server: what is refused before GVfs is asked,
// the sentence when GVfs doesn't handle smb://, and the list of shares mounted again
// at start.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "app/files/netui.hpp"
#include "platform/netshares.hpp"
#include "support/main_support.hpp"
#include "support/skip_or_fail.hpp"

namespace quill {
namespace {

// Three answers, by what is wrong: a server scheme whose address can't be read, text that names no
// share at all, and a server without a share. Blanks in front and capitals in the scheme don't
// matter.
TEST(TypedShares, RefusedBeforeMounting) {
    const std::string server_words =
        "That looks like a server address, but Quillaton can't read it, and it isn't a network share. Check how it is "
        "written.";
    struct Case {
        std::string typed;
        std::string error;
    };
    const Case cases[] = {
        {"sftp://", server_words},
        {"  DAVS://x", server_words},
        {"webdav://h", server_words},
        {"render", "Type a location like smb://server/share."},
        {"/mnt/x", "Type a location like smb://server/share."},
        {"\\\\nas", "Name a share too, like smb://server/share."},
        {"smb://nas/", "Name a share too, like smb://server/share."},
    };
    // error() may be read only from a failed result, so this table can hold only entries that are
    // refused.
    for (const Case& c : cases) EXPECT_EQ(map_network_share(c.typed).error(), c.error) << c.typed;
}

TEST(TypedShares, WithoutGvfsItSaysSo) {
    // GIO's local file system only, so a desktop's running GVfs stays out
    // (read when GIO is first asked, as each test is its own process).
    const testing_support::ScopedEnv local_only("GIO_USE_VFS", "local");
    // If GIO was asked earlier in this process, the variable above comes too late to have an
    // effect, and the sentence tested here can't be produced.
    if (platform::gvfs_smb_available()) QUILL_SKIP_OR_FAIL() << "GVfs was asked before this test and handles smb:// here";
    EXPECT_EQ(map_network_share("\\\\nas\\media\\sub\\folder").error(), "Couldn't connect to smb://nas/media: GVfs doesn't handle smb:// shares here. Install gvfs-backends.");
    EXPECT_EQ(map_network_share("smb://nas/media/sub").error(), "Couldn't connect to smb://nas/media: GVfs doesn't handle smb:// shares here. Install gvfs-backends.");
}

}  // namespace
}  // namespace quill

namespace quill {
namespace {

// The kept form is the share's root: folders below it, the user name and outer blanks go,
// backslashes become slashes, and a port stays. A blank becomes %20, while a %20 already typed
// isn't encoded a second time. Without both server and share there is nothing to keep.
TEST(SharesToReconnect, OneEntryPerShareWhateverTheSpelling) {
    struct Case {
        std::string typed;
        std::optional<std::string> kept;
    };
    const Case cases[] = {
        {"smb://nas/media/sub/folder", "smb://nas/media"},
        {"\\\\nas\\media\\sub", "smb://nas/media"},
        {"  //nas/media/ ", "smb://nas/media"},
        {"smb://ana@nas/media", "smb://nas/media"},
        {"smb://127.0.0.1:4450/guest", "smb://127.0.0.1:4450/guest"},
        {"smb://nas/My%20Shots", "smb://nas/My%20Shots"},
        {"smb://nas/My Shots", "smb://nas/My%20Shots"},
        {"smb://nas/", std::nullopt},
        {"\\\\nas", std::nullopt},
        {"render", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(share_root_uri(c.typed), c.kept) << c.typed;

    std::vector<std::string> list;
    // The list holds share roots, and the spelling that came first stays: the \\NAS\Media below
    // adds no second entry.
    remember_share(list, "smb://nas/media/sub");
    remember_share(list, "\\\\NAS\\Media");  // the same share: names are not case-sensitive
    remember_share(list, "smb://nas/other");
    remember_share(list, "render");  // not a share: nothing
    EXPECT_EQ(list, (std::vector<std::string>{"smb://nas/media", "smb://nas/other"}));
    // Disconnecting a folder under a share forgets that share only.
    EXPECT_TRUE(forget_share(list, "smb://NAS/media/sub/deeper"));
    // The line above has already removed the share, so a second call finds nothing and says so
    // with false. A local path never matches.
    EXPECT_FALSE(forget_share(list, "smb://nas/media"));
    EXPECT_FALSE(forget_share(list, "/home/ana"));
    EXPECT_EQ(list, (std::vector<std::string>{"smb://nas/other"}));
}

TEST(SharesToReconnect, EveryShareIsTriedAndOneTextTellsOfTheFailures) {
    const auto mounter = [](std::vector<std::string>& tried, std::set<std::string> failing) {
        return [&tried, failing](std::string_view share) -> std::expected<std::string, std::string> {
            tried.emplace_back(share);
            if (failing.count(std::string(share)))
                return std::unexpected("Couldn't connect to " + std::string(share) + ": The server or share wasn't found.");
            return "/run/user/0/gvfs/" + std::string(share.substr(6));
        };
    };
    const std::vector<std::string> shares{"smb://a/x", "smb://b/y", "smb://c/z"};
    struct Case {
        std::set<std::string> failing;
        std::optional<std::string> text;
    };
    // Only the first failure is told in full; the others are counted. Two failures leave "1 more
    // share", three leave "2 more shares", and none gives no text.
    const Case cases[] = {
        {{}, std::nullopt},
        {{"smb://b/y"}, "Couldn't connect to smb://b/y: The server or share wasn't found."},
        {{"smb://a/x", "smb://c/z"},
         "Couldn't connect to smb://a/x: The server or share wasn't found. (1 more share couldn't be reconnected.)"},
        {{"smb://a/x", "smb://b/y", "smb://c/z"},
         "Couldn't connect to smb://a/x: The server or share wasn't found. (2 more shares couldn't be reconnected.)"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> tried;
        EXPECT_EQ(reconnect_shares(shares, mounter(tried, c.failing)), c.text);
        // All three were tried, in the order of the list: a failure doesn't keep the later shares
        // from their turn.
        EXPECT_EQ(tried, shares);
    }
}

}  // namespace
}  // namespace quill

namespace quill {
namespace {

TEST(SharesToReconnect, ThoseNotMountedAreListedAsRemembered) {
    using platform::NetConnection;
    const std::string gvfs = "/run/user/0/gvfs/";
    const std::vector<NetConnection> listed{
        {gvfs + "smb-share:server=nas,share=media", "smb://nas/media", false},
        {"/mnt/work", "//FileServer/Work", false},
        {"/mnt/later", "nas:/export", true},  // an fstab entry, not mounted
    };
    const std::vector<std::string> shares{"smb://NAS/Media", "smb://fileserver/work", "smb://nas/scratch",
                                          "smb://127.0.0.1:4450/guest"};
    const auto all = with_shares_to_reconnect(listed, shares);
    // Three listed connections and two additions: of the four shares, the first two match a
    // connection that is mounted.
    ASSERT_EQ(all.size(), 5u);
    // The listed connections keep their place and content; additions go to the end only.
    EXPECT_TRUE(std::equal(listed.begin(), listed.end(), all.begin()));
    // With no mount there is no local path, so the address stands in both places; the flag is the
    // one that the unmounted fstab entry above carries.
    EXPECT_EQ(all[3], (NetConnection{"smb://nas/scratch", "smb://nas/scratch", true}));
    EXPECT_EQ(all[4], (NetConnection{"smb://127.0.0.1:4450/guest", "smb://127.0.0.1:4450/guest", true}));
    // Listed again with the same list: nothing twice.
    EXPECT_EQ(with_shares_to_reconnect(all, shares), all);
    EXPECT_TRUE(is_share_to_reconnect("smb://nas/scratch"));
    EXPECT_FALSE(is_share_to_reconnect("/mnt/later"));
    EXPECT_FALSE(is_share_to_reconnect("smb://nas"));
}

}  // namespace
}  // namespace quill
