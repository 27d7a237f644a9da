// Network shares through GVfs: the network form of local paths under a
// share, the texts of GIO's errors and the share addresses GVfs is given.
#include <gtest/gtest.h>

#include "platform/netshares.hpp"

namespace quill::platform {
namespace {

TEST(NetworkForm, PathsUnderSharesGiveTheirSmbAddress) {
    // After the " - " come the file system type and the source. The doubled backslash leaves the
    // four characters \040 in the text, the mount table's octal form of a blank.
    const std::string mountinfo =
        "36 25 0:32 / /mnt/render\\040farm rw,relatime shared:1 - cifs //nas/shots\\040A rw,vers=3.0\n"
        "37 25 0:33 / /mnt/render rw,relatime shared:2 - cifs //other/x rw\n"
        "38 25 0:34 / /mnt/nfs rw - nfs4 nas:/export rw\n"
        "39 25 0:35 / /srv/s3 rw - smb3 //win/media rw\n";
    const std::string gvfs = "/run/user/1000/gvfs";
    struct Case {
        std::string path;
        std::optional<std::string> network;
    };
    const Case cases[] = {
        {"/mnt/render farm", "smb://nas/shots A"},
        {"/mnt/render farm/seq/a.exr", "smb://nas/shots A/seq/a.exr"},
        {"/mnt/render/x", "smb://other/x/x"},
        {"/mnt/renderx", std::nullopt},
        {"/mnt/nfs/a", std::nullopt},
        {"/srv/s3/clip.mov", "smb://win/media/clip.mov"},
        {"/home/u/file", std::nullopt},
        {"/run/user/1000/gvfs/smb-share:server=nas,share=media/a/b", "smb://nas/media/a/b"},
        {"/run/user/1000/gvfs/smb-share:server=nas,share=media", "smb://nas/media"},
        {"/run/user/1000/gvfs/smb-share:port=4450,server=127.0.0.1,share=guest/sub", "smb://127.0.0.1:4450/guest/sub"},
        {"/run/user/1000/gvfs/sftp:host=h,user=u/a", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(unc_path_in(c.path, mountinfo, gvfs), c.network) << c.path;
}

TEST(GioErrors, TheirTexts) {
    struct Case {
        GioCode code;
        std::string text;
    };
    // The same GIO message goes in with every code, and just the plain Failed case passes it on.
    const Case cases[] = {
        {GioCode::PermissionDenied, "Access denied."},
        {GioCode::NotFound, "The server or share wasn't found."},
        {GioCode::HostNotFound, "The server or share wasn't found."},
        {GioCode::FailedHandled, "Cancelled."},
        {GioCode::Cancelled, "Cancelled."},
        {GioCode::Busy, "Files are open on it. Close them first."},
        {GioCode::Failed, "GVfs error: Connection timed out"},
    };
    for (const Case& c : cases) EXPECT_EQ(gio_error_text(static_cast<int>(c.code), "Connection timed out"), c.text);
}

TEST(ShareAddresses, NamesAreEscaped) {
    EXPECT_EQ(share_uri("nas", "media"), "smb://nas/media");
    // The colon before the port stays as it is, while the blank in the share name is escaped.
    EXPECT_EQ(share_uri("nas:445", "shots A"), "smb://nas:445/shots%20A");
    // An unescaped slash would split the share name into two path parts, and a # would begin a
    // fragment.
    EXPECT_EQ(share_uri("nas", "a/b#c"), "smb://nas/a%2Fb%23c");
}

}  // namespace
}  // namespace quill::platform
