/*
 * Checks the steps between the system's mount table and a list of drives: parsing the table,
 * picking the real drives, finding their labels and space, and ordering and filtering the result.
 * Much of it runs on fixture texts, a temporary folder and made-up numbers; the tests that ask the
 * running system leave room for other programs writing meanwhile. A space probe can hang on a dead
 * mount, so the timing tests hold both sides: giving up at the time limit, and not waiting for it
 * once the answers are in.
 */
#include <sys/statvfs.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <sstream>
#include <thread>

#include "support/channel_wait.hpp"
#include "scan/drives.hpp"
#include "platform/drives.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;
using platform::DriveMount;
using platform::MountEntry;

// A fixture that can't be opened gives an empty text here and no error, so the failure shows up in
// the caller's checks. QUILL_SOURCE_DIR has to be defined by the build.
std::string read_fixture(const std::string& name) {
    std::ifstream in(std::string(QUILL_SOURCE_DIR) + "/tests/fixtures/drives/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(MountTable, ParsesFieldsAndUndoesEscapes) {
    const auto entries = platform::parse_mountinfo(read_fixture("mountinfo-mixed.txt"));
    // Two lines are not mounts: one without fields, one without the separator.
    ASSERT_EQ(entries.size(), 21u);
    // Positions count the parsed entries, not the lines of the fixture: the two rejected lines
    // take no place. A mount added further up in the fixture shifts these indexes.
    const MountEntry& disk = entries[6];
    EXPECT_EQ(disk.mount_point, "/media/user/My Disk");
    EXPECT_EQ(disk.fs_type, "vfat");
    EXPECT_EQ(disk.source, "/dev/sdb1");
    EXPECT_EQ(disk.fs_root, "/");
    EXPECT_EQ(disk.major, 8u);
    EXPECT_EQ(disk.minor, 17u);
    const MountEntry& bind = entries[8];
    EXPECT_EQ(bind.fs_root, "/user/share");
    EXPECT_EQ(bind.mount_point, "/srv/share");

    // Escapes in every field, a tab and a backslash among them; a backslash
    // that starts no escape stays.
    const auto odd = platform::parse_mountinfo(
        "50 28 8:1 /a\\134b /mnt/tab\\011here rw - ext4 /dev/dis\\040k rw\n"
        "51 28 8:2 / /mnt/plain\\x rw - ext4 /dev/sda2 rw");
    // The escapes are octal: \134 is a backslash, \011 a tab and \040 a space. The doubled
    // backslashes in the literals leave a single one for the parser.
    ASSERT_EQ(odd.size(), 2u);
    EXPECT_EQ(odd[0].fs_root, "/a\\b");
    EXPECT_EQ(odd[0].mount_point, "/mnt/tab\there");
    EXPECT_EQ(odd[0].source, "/dev/dis k");
    EXPECT_EQ(odd[1].mount_point, "/mnt/plain\\x");
}

TEST(MountTable, OnlyRealDrivesAreListedOnceInMountPointOrder) {
    const auto entries = platform::parse_mountinfo(read_fixture("mountinfo-mixed.txt"));
    std::vector<std::string> got;
    for (const DriveMount& m : platform::drive_mounts(entries))
        got.push_back(fmt::format("{} {}{}", m.mount_point, m.source, m.is_remote ? " remote" : ""));
    const std::vector<std::string> expected = {
        "/ /dev/vda1",
        "/home /dev/vda2",  // not again as the bind mount /srv/share
        "/media/user/My Disk /dev/sdb1",
        "/mnt/nfs fileserver:/export/projects remote",
        "/mnt/ntfs /dev/sde1",
        "/mnt/rc gdrive: remote",
        "/mnt/remote user@host:/srv remote",
        "/mnt/stack /dev/sdd1",  // the later mount hides the earlier one
        "/mnt/win //winbox/share remote",
        "/tank tank/data",
    };
    EXPECT_EQ(got, expected);
}

TEST(MountTable, TheRootIsADriveWhateverItsFileSystem) {
    // A container's root is an overlay; it is still where the files are.
    const auto entries = platform::parse_mountinfo(
        "1 0 0:50 / / rw - overlay overlay rw,lowerdir=/x\n"
        "2 1 0:51 / /proc rw - proc proc rw\n"
        "3 1 0:52 / /var/lib/docker/overlay2/z/merged rw - overlay overlay rw\n");
    const auto drives = platform::drive_mounts(entries);
    // The root and the container's merged folder are both overlays, yet only the first is kept:
    // being mounted at / outweighs the type of the file system.
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(drives[0].mount_point, "/");
    EXPECT_FALSE(drives[0].is_remote);
}

TEST(MountTable, BindMountOfTheRootDeviceKeepsTheRoot) {
    const auto entries = platform::parse_mountinfo(
        "5 1 8:1 /srv/data /data rw - ext4 /dev/sda1 rw\n"
        "4 0 8:1 / / rw - ext4 /dev/sda1 rw\n");
    const auto drives = platform::drive_mounts(entries);
    // Both mounts are of device 8:1, so one drive is left. The bind mount stands first in the
    // text, which shows that the order of the lines does not decide.
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(drives[0].mount_point, "/");
}

TEST(DriveSpace, AnAnswerLateOrMissingLeavesThePathOut) {
    // The probe for /hung may still be waiting when volume_spaces gives up on it, so it holds its
    // own copy of the shared future and refers to no local variable of this test.
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    auto probe = [released](const std::string& path) -> std::optional<platform::VolumeSpace> {
        if (path == "/hung") released.wait();  // a dead network mount
        if (path == "/failing") return std::nullopt;
        return platform::VolumeSpace{1000, 400};
    };
    const auto start = std::chrono::steady_clock::now();
    const auto spaces =
        platform::volume_spaces({"/a", "/hung", "/failing", "/b"}, std::chrono::milliseconds(300), probe);
    const auto waited = std::chrono::steady_clock::now() - start;
    // Released only after the time is taken: the path has to stay hung during the whole call.
    release->set_value();

    ASSERT_EQ(spaces.size(), 4u);
    EXPECT_TRUE(spaces[0]);
    EXPECT_FALSE(spaces[1]);
    EXPECT_FALSE(spaces[2]);
    ASSERT_TRUE(spaces[3]);
    EXPECT_EQ(spaces[3]->total, 1000u);
    EXPECT_EQ(spaces[3]->free, 400u);
    // /hung gives no answer, so the call has to use up its 300 ms; 250 leaves a margin below that,
    // and 5 s one for a busy machine.
    EXPECT_GE(waited, std::chrono::milliseconds(250));
    EXPECT_LT(waited, std::chrono::seconds(5));
}

// The total is the file system's size and free what a user can write (the
// blocks kept for the administrator left out), as `df` gives Size and Avail.
TEST(DriveSpace, FreeIsWhatTheUserCanWrite) {
    struct Case {
        const char* name;
        std::uint64_t blocks, free_blocks, available_blocks, unit, total, free;
    };
    // free is the smallest of the three block counts times the unit: 1000, 300 and 250 blocks of
    // 4096 bytes give 250 * 4096 = 1024000, and 100, 10 and 20 blocks of 1 give 10. The last two
    // rows hold contradictory counts, which must not push free above the free blocks or the total.
    const Case cases[] = {
        {"blocks kept back", 1000, 300, 250, 4096, 1000 * 4096, 250 * 4096},
        {"none kept back", 1000, 300, 300, 1, 1000, 300},
        {"full for the user", 1000, 50, 0, 512, 1000 * 512, 0},
        {"more available than free", 100, 10, 20, 1, 100, 10},
        {"free above blocks", 10, 20, 20, 1, 10, 10},
    };
    for (const Case& c : cases) {
        const auto space = platform::space_from_blocks(c.blocks, c.free_blocks, c.available_blocks, c.unit);
        EXPECT_EQ(space.total, c.total) << c.name;
        EXPECT_EQ(space.free, c.free) << c.name;
    }

    // The real call gives the same as the system's own counts, here where
    // the root file system keeps blocks back.
    struct statvfs before {};
    ASSERT_EQ(::statvfs("/tmp", &before), 0);
    const auto space = platform::volume_space("/tmp");
    struct statvfs after {};
    ASSERT_EQ(::statvfs("/tmp", &after), 0);
    ASSERT_TRUE(space);
    const std::uint64_t unit = before.f_frsize;
    const std::uint64_t low = std::min<std::uint64_t>(before.f_bavail, after.f_bavail);
    const std::uint64_t high = std::max<std::uint64_t>(before.f_bavail, after.f_bavail);
    // Free space may change between the calls, so the range between the two counts is widened by
    // 1024 blocks. The inner min keeps the subtraction from wrapping: with low at 500 it gives 500
    // - 500 = 0, where an unsigned 500 - 1024 would be huge.
    EXPECT_GE(space->free, (low - std::min<std::uint64_t>(low, 1024)) * unit);
    EXPECT_LE(space->free, (high + 1024) * unit);
    EXPECT_EQ(space->total, std::uint64_t(before.f_blocks) * unit);
}

TEST(DriveSpace, AnsweredAtOnceWhenEveryPathAnswers) {
    const auto start = std::chrono::steady_clock::now();
    const auto spaces = platform::volume_spaces({"/", "/no/such/folder/anywhere"}, std::chrono::seconds(30));
    // Far below the 30 s allowed, so the call came back once the answers were in. A path that
    // doesn't exist counts as answered too, with no space.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_TRUE(spaces[0]);
    EXPECT_FALSE(spaces[1]);
}

class Labels : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        // The random name keeps runs at the same time apart. Empty files take the place of
        // devices, and relative links lead to them from by-label; the \x20 in a link's name is an
        // escaped space.
        dir_ = fs::temp_directory_path() / fmt::format("quill-labels-{:08x}{:08x}", rd(), rd());
        fs::create_directories(dir_ / "by-label");
        for (const char* dev : {"sdz8", "sdz9"}) std::ofstream(dir_ / dev) << "";
        fs::create_symlink("../sdz9", dir_ / "by-label" / "My\\x20Data");
        fs::create_symlink("../sdz8", dir_ / "by-label" / "Backup");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path dir_;
};

TEST_F(Labels, LabelsComeFromTheLinkLeadingToTheDevice) {
    const platform::VolumeLabels labels((dir_ / "by-label").string());
    auto mount = [&](std::string source, bool remote = false) {
        return DriveMount{"/mnt/x", std::move(source), 0, 0, remote};
    };
    EXPECT_EQ(labels.label_of(mount((dir_ / "sdz9").string())), "My Data");
    // The path goes through by-label/.. and still names sdz8, so it has to be resolved before it
    // is compared with the link's target.
    EXPECT_EQ(labels.label_of(mount((dir_ / "by-label" / ".." / "sdz8").string())), "Backup");
    EXPECT_EQ(labels.label_of(mount((dir_ / "sdz7").string())), "");  // a volume without a label
    EXPECT_EQ(labels.label_of(mount((dir_ / "sdz9").string(), true)), "");
    // A missing label folder: every drive without a label.
    const platform::VolumeLabels none((dir_ / "missing").string());
    EXPECT_EQ(none.label_of(mount((dir_ / "sdz9").string())), "");
}

TEST(DriveList, TheRootIsListedWithItsSpace) {
    const auto drives = list_drives();
    const auto root = std::find_if(drives.begin(), drives.end(), [](const Drive& d) { return d.root == "/"; });
    ASSERT_NE(root, drives.end());
    const fs::space_info space = fs::space("/");
    // Other tests write beside this one, so the free space may move a little.
    constexpr double kMoves = 512.0 * 1024 * 1024;
    // What the user can write, and the file system's size as the whole.
    EXPECT_NEAR(static_cast<double>(root->free), static_cast<double>(space.available), kMoves);
    EXPECT_EQ(root->total, space.capacity);
    EXPECT_LE(root->free, root->total);
    EXPECT_FALSE(root->is_remote);
    // Strictly less, so this checks the order and also that no root is listed twice.
    for (std::size_t i = 1; i < drives.size(); ++i) EXPECT_LT(drives[i - 1].root, drives[i].root);
}

TEST(DriveList, NoLinuxDistributionsHere) { EXPECT_TRUE(wsl_distributions().empty()); }

TEST(DriveList, TheListingThreadSendsOneMessage) {
    Receiver<DriveList> older = start_drive_listing();
    Receiver<DriveList> pending = start_drive_listing();
    // Dropping this receiver while its thread may still be listing must not disturb the second
    // listing, whose message is awaited next.
    older = Receiver<DriveList>();  // replaced: its thread's send then fails
    const auto list = testing::wait_for_message(pending);
    ASSERT_TRUE(list);
    EXPECT_TRUE(std::any_of(list->drives.begin(), list->drives.end(), [](const Drive& d) { return d.root == "/"; }));
    EXPECT_TRUE(list->wsl.empty());
    EXPECT_EQ(pending.try_recv(), std::nullopt);
}

TEST(DriveList, LowercaseOrder) {
    struct Case {
        std::string_view a, b;
        bool less;
    };
    // The second row tells lower-cased order from raw bytes: U comes before d, but u after d, so
    // the answer is false.
    const Case cases[] = {
        {"\\\\wsl.localhost\\debian", "\\\\wsl.localhost\\Ubuntu-22.04", true},
        {"Ubuntu", "debian", false},
        {"abc", "ABCD", true},    // a prefix first
        {"ABC", "abc", false},    // equal once lower-cased
        {"zebra", "\xc3\x84rger", true},  // "ärger" after "zebra" by bytes
        {"a\xff", "a\xc3\xa9", false},   // invalid bytes turn into U+FFFD, which sorts after é
    };
    for (const Case& c : cases) EXPECT_EQ(lowercase_text_less(c.a, c.b), c.less) << c.a << " < " << c.b;
}

TEST(DriveList, WholeDriveEstimate) {
    // The estimate is total minus free: 1000 - 300 = 700, while 50 - 60 must not wrap around. The
    // path is normalised before it is matched, so a trailing slash or a /./ still finds the drive;
    // a folder above or below a drive's root gets no estimate.
    const std::vector<Drive> drives = {{"/", "", 1000, 300, false}, {"/mnt/odd", "", 50, 60, false}};
    EXPECT_EQ(whole_drive_estimate(drives, "/"), 700u);
    EXPECT_EQ(whole_drive_estimate(drives, "/mnt/odd/"), 0u);  // floored at 0
    EXPECT_EQ(whole_drive_estimate(drives, "/mnt/./odd"), 0u);
    EXPECT_EQ(whole_drive_estimate(drives, "/mnt"), std::nullopt);
    EXPECT_EQ(whole_drive_estimate(drives, "/mnt/odd/sub"), std::nullopt);
}

TEST(LocalDrives, Table) {
    const Drive root{"/", "System", 100, 40, false};
    const Drive share{"/mnt/share", "", 900, 300, true};
    const Drive data{"/mnt/data", "Data", 50, 5, false};
    struct Case {
        std::vector<Drive> drives, local;
    } cases[] = {
        {{root, share}, {root}},               // a local and a network drive: only the local one
        {{share, data, root}, {data, root}},   // order kept, records copied whole
        {{share}, {}},
        {{}, {}},
    };
    // Comparing whole records also catches a drive whose label or sizes were lost on the way.
    for (const auto& c : cases) EXPECT_EQ(local_drives(c.drives), c.local) << c.drives.size();
}

}  // namespace
}  // namespace quill
