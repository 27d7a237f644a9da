// Shares typed in Connect to Server: what is refused before GVfs is asked,
// and the sentence when GVfs isn't there.
#include <gtest/gtest.h>

#include "app/remote/netui.hpp"
#include "platform/netshares.hpp"

namespace quill {
namespace {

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
    for (const Case& c : cases) EXPECT_EQ(map_network_share(c.typed).error(), c.error) << c.typed;
}

TEST(TypedShares, WithoutGvfsItSaysSo) {
    if (platform::gvfs_smb_available()) GTEST_SKIP() << "GVfs handles smb:// here";
    EXPECT_EQ(map_network_share("\\\\nas\\media\\sub\\folder").error(), "Couldn't connect to smb://nas/media: GVfs isn't available.");
    EXPECT_EQ(map_network_share("smb://nas/media/sub").error(), "Couldn't connect to smb://nas/media: GVfs isn't available.");
}

}  // namespace
}  // namespace quill
