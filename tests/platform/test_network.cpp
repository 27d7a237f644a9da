// The network connections read from mount-table text, GVfs folder names
// and fstab text; unmounting and mounting through the system's programs,
// on real tmpfs mounts when run as root.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "mounts.hpp"
#include "platform/drives.hpp"
#include "platform/network.hpp"
#include "support/temp_folder.hpp"
#include "support/skip_or_fail.hpp"

namespace quill::platform {
namespace {

TEST(NetworkConnections, MountTableTable) {
    using V = std::vector<NetConnection>;
    // The first field names the case in a failure message; it isn't part of the input.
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
    // The comparison covers the order as well. The second case lists its mounts as nfs, win, ssh,
    // old, and expects them sorted by mount point: nfs, old, ssh, win. Where two mounts share a
    // point, the later line is the one kept, since it covers the earlier: b:/y, not a:/x.
    for (const auto& c : cases) EXPECT_EQ(network_connections_in(c.mountinfo), c.connections) << c.what;
}

TEST(NetworkConnections, ThisSystemsListNeverFails) {
    // What is mounted differs from machine to machine, so an empty list passes too; the check is
    // that the call returns and that no entry lacks a path.
    for (const NetConnection& c : list_network_connections()) EXPECT_FALSE(c.path.empty());
}

TEST(NetworkConnections, GvfsNamesBecomeAddresses) {
    const std::vector<std::string> names = {"smb-share:server=nas,share=media", "sftp:host=box.lan,user=ann",
                                            "dav:host=files,port=8080,ssl=true", "odd name without colon",
                                            "mtp:host=Phone"};
    const auto got = gvfs_connections_in("/run/user/1000/gvfs", names);
    // The entries are read by index below, so a wrong count has to end the test here.
    ASSERT_EQ(got.size(), 5u);
    // Sorted by name, each at its folder under the GVfs folder.
    EXPECT_EQ(got[0], (NetConnection{"/run/user/1000/gvfs/dav:host=files,port=8080,ssl=true", "davs://files:8080", false}));
    EXPECT_EQ(got[1].remote_name, "mtp:host=Phone");  // a kind not known here is listed raw
    EXPECT_EQ(got[2].remote_name, "odd name without colon");
    // The user goes in front of the host, although the folder name gives the host first.
    EXPECT_EQ(got[3].remote_name, "sftp://ann@box.lan");
    EXPECT_EQ(got[4], (NetConnection{"/run/user/1000/gvfs/smb-share:server=nas,share=media", "smb://nas/media", false}));
}

TEST(NetworkConnections, FstabEntriesNotMountedAreRemembered) {
    const std::string fstab =
        "# comment line\n"
        "UUID=1234 / ext4 defaults 0 1\n"
        "nas:/export /mnt/nfs nfs defaults 0 0\n"
        "//nas/photos /mnt/My\\040Photos cifs guest 0 0\n"
        "user@box:/srv /mnt/ssh fuse.sshfs noauto 0 0\n"
        "broken-line-with-one-field\n"
        "\n"
        "//nas/rel relative/point cifs guest 0 0\n";
    // The second argument lists the points already mounted. /mnt/nfs/ with its trailing slash
    // still matches the fstab's /mnt/nfs, so that entry is left out. The comment, the one-field
    // line, the blank line and the relative mount point are passed over too, which leaves two of
    // the entries.
    const auto got = remembered_in(fstab, {"/", "/mnt/nfs/"});
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], (NetConnection{"/mnt/My Photos", "//nas/photos", true}));
    // An entry marked noauto counts as remembered like the others.
    EXPECT_EQ(got[1], (NetConnection{"/mnt/ssh", "user@box:/srv", true}));
}

TEST(NetworkConnections, ListingJoinsMountsGvfsAndFstab) {
    testing::TempFolder dir;
    const auto mountinfo = dir.path() / "mountinfo";
    const auto fstab = dir.path() / "fstab";
    const auto gvfs = dir.path() / "gvfs";
    // A GVfs share shows up as a folder whose name carries the address, so an empty folder with
    // such a name is enough to stand for one.
    std::filesystem::create_directories(gvfs / "smb-share:server=nas,share=media");
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before the listing reads it. The same holds for the fstab below.
    std::ofstream(mountinfo) << "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n30 1 0:40 / /mnt/nfs rw - nfs4 nas:/export rw\n";
    std::ofstream(fstab) << "nas:/export /mnt/nfs nfs defaults 0 0\n//nas/old /mnt/old cifs guest 0 0\n";
    const auto got = list_network_connections(NetworkSources{mountinfo.string(), fstab.string(), gvfs.string()});
    // Three entries from four sources of the same kind: the nfs share is in both the mount table
    // and the fstab, and is listed once, as mounted. Mounts come first, then GVfs folders, then
    // remembered entries.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], (NetConnection{"/mnt/nfs", "nas:/export", false}));
    EXPECT_EQ(got[1].remote_name, "smb://nas/media");
    EXPECT_EQ(got[2], (NetConnection{"/mnt/old", "//nas/old", true}));
}

TEST(NetworkDisconnect, CommandByKindOfMount) {
    const std::string mountinfo =
        "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
        "30 1 0:40 / /mnt/nfs rw - nfs4 nas:/export rw\n"
        "32 1 0:42 / /mnt/a\\040b;c rw - fuse.sshfs user@host:/srv rw\n";
    using V = std::vector<std::string>;
    // A path under the GVfs folder goes to gio, and its trailing slash is dropped. Other paths are
    // looked up in the mount table, where a FUSE type picks fusermount3 and nfs4 gets plain
    // umount.
    EXPECT_EQ(disconnect_command("/run/user/0/gvfs/smb-share:server=nas,share=media/", mountinfo, "/run/user/0/gvfs"),
              (V{"gio", "mount", "-u", "/run/user/0/gvfs/smb-share:server=nas,share=media"}));
    // A mount point with a blank and a ";" is one argument, never split.
    EXPECT_EQ(disconnect_command("/mnt/a b;c", mountinfo, std::nullopt), (V{"fusermount3", "-u", "/mnt/a b;c"}));
    EXPECT_EQ(disconnect_command("/mnt/nfs", mountinfo, "/run/user/0/gvfs"), (V{"umount", "/mnt/nfs"}));
}

TEST(NetworkDisconnect, FailureGivesTheProgramsReason) {
    // Both lines of the error output come back, without the last line break, and the exit status 3
    // isn't mentioned because the program gave its own reason.
    auto r = run_and_wait({"sh", "-c", "echo 'first line' >&2; echo 'it is busy' >&2; exit 3"});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "first line\nit is busy");
    // With no error output to quote, the message falls back to the program's name and its status.
    auto quiet = run_and_wait({"false"});
    ASSERT_FALSE(quiet);
    EXPECT_EQ(quiet.error().message, "false ended with status 1");
    EXPECT_FALSE(run_and_wait({"no-such-program-here"}));
    EXPECT_TRUE(run_and_wait({"true"}));
}

// Reads the kernel's table afresh on each call, so it can be asked before and after an unmount.
// The path is compared as text: it must be spelled as the kernel lists it, without a trailing
// slash or a symbolic link in it.
bool is_mount_point(const std::filesystem::path& p) {
    std::ifstream in("/proc/self/mountinfo");
    // Read to the end through iterators, since files under /proc report a size of zero and can't
    // be read by their length.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const MountEntry& e : parse_mountinfo(text))
        if (e.mount_point == p.string()) return true;
    return false;
}

TEST(NetworkDisconnect, RealMountBusyThenUnmounted) {
    if (!testing::may_mount()) QUILL_SKIP_OR_FAIL() << "mounting a tmpfs needs root";
    testing::TempFolder dir;
    // The blank and the semicolon show that the path reaches the unmounting program as a single
    // argument.
    const auto point = dir.path() / "share a;b";
    auto mount = testing::ScopedMount::tmpfs(point, 1 << 20);
    if (!mount) QUILL_SKIP_OR_FAIL() << "this system refused a tmpfs mount";
    ASSERT_TRUE(is_mount_point(point));
    // A process working inside keeps the mount busy: the reason comes back
    // and the mount stays.
    std::ofstream(point / "f") << "x";
    pid_t pid = ::fork();
    // The child's working folder is what holds the mount. It lives five seconds at most, and
    // leaves through _exit so that it doesn't run the parent's test code, destructors or exit
    // handlers.
    if (pid == 0) {
        if (::chdir(point.c_str()) == 0) ::sleep(5);
        ::_exit(0);
    }
    // Gives the child time to change into the mount before the unmount is tried.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto busy = disconnect_network_drive(point.string());
    ::kill(pid, SIGKILL);
    // The signal alone doesn't mean the child is gone. Waiting makes sure its hold on the mount
    // has ended before the second disconnect, and clears its process entry.
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_FALSE(busy);
    // rfind with position 0 tests just the start of the text, so this asks whether the message
    // begins with the prefix.
    EXPECT_EQ(busy.error().message.rfind("Couldn't disconnect " + point.string() + ": ", 0), 0u) << busy.error().message;
    // Some reason must follow the prefix; its wording belongs to the system's program and isn't
    // fixed here.
    EXPECT_GT(busy.error().message.size(), ("Couldn't disconnect " + point.string() + ": ").size());
    EXPECT_TRUE(is_mount_point(point));
    // Once nothing is inside, the same call unmounts it.
    auto done = disconnect_network_drive(point.string());
    EXPECT_TRUE(done) << (done ? "" : done.error().message);
    EXPECT_FALSE(is_mount_point(point));
}

TEST(NetworkDisconnect, MountFailureNamesThePoint) {
    testing::TempFolder dir;
    const auto point = dir.path() / "nowhere";
    // The folder itself exists, so the failure comes from the mounting: a fresh temporary path has
    // no fstab entry to say what belongs there.
    std::filesystem::create_directories(point);
    auto r = mount_remembered(point.string());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message.rfind("Couldn't mount " + point.string() + ": ", 0), 0u) << r.error().message;
}

}  // namespace
}  // namespace quill::platform

namespace quill::platform {
namespace {

// Trailing line breaks and blanks are cut, so that "2222\n" can serve as a port argument or be
// turned into a number. A file that can't be read gives an empty string.
std::string read_all(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

// An sshfs mount of a loopback sshd: listed as a network connection, and
// unmounted by Disconnect, a mount point with " " and ";" passed whole.
TEST(NetworkDisconnect, RealSshfsMountIsListedAndUnmounted) {
    if (!testing::may_mount()) QUILL_SKIP_OR_FAIL() << "FUSE mounts here need root";
    if (!std::filesystem::exists("/dev/fuse")) QUILL_SKIP_OR_FAIL() << "no /dev/fuse";
    if (!std::filesystem::exists("/usr/sbin/sshd") || !std::filesystem::exists("/usr/bin/sshfs"))
        QUILL_SKIP_OR_FAIL() << "needs openssh-server and sshfs";
    testing::TempFolder dir;
    const auto server = dir.path() / "server";
    // The script leaves the server's pid, port and user key in this folder. The steps below read
    // all three, so a failed start ends the test here.
    ASSERT_TRUE(run_and_wait({std::string(QUILL_SOURCE_DIR) + "/tests/servers/sshd_loopback.sh", server.string()}));
    const std::string pid = read_all(server / "pid");
    // Ends the server on every way out of the test, including a failed ASSERT or a skip. It is
    // declared after the temporary folder and so destroyed before it.
    struct Stop {
        std::string pid;
        ~Stop() { ::kill(std::stoi(pid), SIGTERM); }
    } stop{pid};
    const auto shared = dir.path() / "shared";
    std::filesystem::create_directories(shared);
    std::ofstream(shared / "hello.txt") << "hi";
    const auto point = dir.path() / "my share;x";
    std::filesystem::create_directories(point);
    // BatchMode makes ssh fail instead of waiting for a typed answer. The other two options accept
    // the server's key without a question and keep it out of the user's known hosts.
    auto mounted = run_and_wait({"sshfs", "-p", read_all(server / "port"), "-o",
                                 "IdentityFile=" + (server / "user_key").string() +
                                     ",StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,BatchMode=yes",
                                 "root@127.0.0.1:" + shared.string(), point.string()});
    if (!mounted) QUILL_SKIP_OR_FAIL() << "sshfs could not mount here: " << mounted.error().message;
    // The file was written on the server's side, so seeing it here shows that the mount really
    // works.
    EXPECT_TRUE(std::filesystem::exists(point / "hello.txt"));
    const auto listed = list_network_connections();
    // The machine may have other network mounts, so the list is searched for this one instead of
    // being compared whole.
    const bool found = std::any_of(listed.begin(), listed.end(), [&](const NetConnection& c) {
        return c.path == point.string() && c.remote_name == "root@127.0.0.1:" + shared.string() && !c.remembered;
    });
    EXPECT_TRUE(found);
    // Another test process walking the temporary folders can hold the mount
    // busy for a moment; the disconnect then says so and works once it left.
    auto done = disconnect_network_drive(point.string());
    // At most 50 tries 100 ms apart, about five seconds. The loop also ends when the mount is gone
    // although the last call reported an error.
    for (int i = 0; i < 50 && !done && is_mount_point(point); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        done = disconnect_network_drive(point.string());
    }
    EXPECT_TRUE(done) << (done ? "" : done.error().message);
    EXPECT_FALSE(is_mount_point(point));
    // After a failed check the mount would otherwise still be there when the temporary folder is
    // removed.
    if (is_mount_point(point)) run_and_wait({"fusermount3", "-u", point.string()});
}

}  // namespace
}  // namespace quill::platform
