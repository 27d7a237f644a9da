// The network connections read from mount-table text.
#include <gtest/gtest.h>

#include "platform/network.hpp"

namespace quill::platform {
namespace {

TEST(NetworkConnections, MountTableTable) {
    using V = std::vector<NetConnection>;
    struct Case {
        const char* what;
        std::string mountinfo;
        V connections;
    } cases[] = {
        {"local file systems only", "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n2 1 0:5 / /proc rw - proc proc rw\n", V{}},
        {"network types among local ones",
         "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
         "30 1 0:40 / /mnt/nfs rw - nfs4 fileserver:/export rw\n"
         "31 1 0:41 / /mnt/win rw - cifs //winbox/share rw\n"
         "32 1 0:42 / /mnt/ssh rw - fuse.sshfs user@host:/srv rw\n"
         "33 1 0:43 / /mnt/old rw - smb3 //nas/old rw\n"
         "34 1 8:2 / /home rw - ext4 /dev/sda2 rw\n",
         V{{"/mnt/nfs", "fileserver:/export", false},
           {"/mnt/old", "//nas/old", false},
           {"/mnt/ssh", "user@host:/srv", false},
           {"/mnt/win", "//winbox/share", false}}},
        {"escapes in the mount point and the source undone",
         "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
         "40 1 0:44 / /mnt/My\\040Share rw - cifs //nas/My\\040Share rw\n",
         V{{"/mnt/My Share", "//nas/My Share", false}}},
        {"a mount point listed once",
         "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
         "50 1 0:45 / /mnt/p rw - nfs a:/x rw\n"
         "51 1 0:46 / /mnt/p rw - nfs b:/y rw\n",
         V{{"/mnt/p", "b:/y", false}}},
        {"host shares of a virtual machine", "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n60 1 0:47 / /mnt/host rw - 9p hostshare rw\n",
         V{{"/mnt/host", "hostshare", false}}},
        {"unreadable text adds nothing", "not a mount table\n\n", V{}},
        {"empty text", "", V{}},
    };
    for (const auto& c : cases) EXPECT_EQ(network_connections_in(c.mountinfo), c.connections) << c.what;
}

TEST(NetworkConnections, ThisSystemsListNeverFails) {
    for (const NetConnection& c : list_network_connections()) {
        EXPECT_FALSE(c.path.empty());
        EXPECT_FALSE(c.remembered);
    }
}

}  // namespace
}  // namespace quill::platform
