// The Trash on real temporary folders: the home trash, the trash at the top
// of another mount (a tmpfs), info files percent-encoded byte for byte,
// putting items back without replacing anything, and the lookup that passes
// over hostile info files.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/text.hpp"
#include "platform/mounts.hpp"
#include "platform/trash.hpp"
#include "support/main_support.hpp"

namespace quill::platform {
namespace {

namespace fs = std::filesystem;
using testing::file_text;
using testing::put_file;
using testing::ScopedMount;
using testing::TempFolder;
using testing_support::ScopedEnv;

// Sends real files to the trash, looks them up by their old path and puts them back, checking
// folders, info files and error texts on the way. The fixture points XDG_DATA_HOME into a
// temporary folder, so home trash entries land under its data/Trash; the mount test adds a fresh
// tmpfs for each case. The entry that move_to_trash returns is what find_in_recycle_bin must come
// up with again from the path and a time, and what restore_from_trash takes. The effective user id
// ends the name of a mount's trash folder.
const std::string kUid = std::to_string(::geteuid());

// A home of its own: XDG_DATA_HOME points into the temporary folder.
struct TrashTest : ::testing::Test {
    // The order of these members matters: the initialiser of data reads temp.path(), so temp has
    // to be built first, and it is destroyed last.
    TempFolder temp;
    ScopedEnv data{"XDG_DATA_HOME", (temp.path() / "data").string()};
    fs::path home_trash() const { return temp.path() / "data/Trash"; }
};

TEST_F(TrashTest, ANameWithSpacesAndNonAsciiBytesGoesAndComesBack) {
    // The space, the two-byte letter and the bare percent sign have to come out in the info file
    // as %20, %C3%BC and %25, while the names in the trash folders keep the raw bytes.
    const fs::path item = temp.path() / "docs/a b ü%.txt";
    put_file(item, "contents");
    // The lookup's lower bound lies a few seconds back because deletion dates hold whole seconds
    // and file times can lag the clock a little; a bound of exactly now could shut out the new
    // entry.
    const auto before = std::chrono::system_clock::now() - std::chrono::seconds(5);
    auto entry = move_to_trash(item.string());
    ASSERT_TRUE(entry) << entry.error().message;
    EXPECT_EQ(entry->data_file, (home_trash() / "files/a b ü%.txt").string());
    EXPECT_EQ(entry->info_file, (home_trash() / "info/a b ü%.txt.trashinfo").string());
    EXPECT_FALSE(fs::exists(item));
    EXPECT_EQ(file_text(entry->data_file), "contents");

    const std::string info = file_text(entry->info_file);
    EXPECT_NE(info.find("Path=" + percent_encode(item.string()) + "\n"), std::string::npos) << info;
    // Spelled out by hand, since the check above uses percent_encode for its expected text and
    // would miss a fault shared by both sides.
    EXPECT_NE(info.find("a%20b%20%C3%BC%25.txt"), std::string::npos) << info;
    auto parsed = parse_trashinfo(info);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->path, item.string());
    // The window is only seconds wide, so a date written in one time zone and read in another
    // would fall outside it.
    EXPECT_GE(parsed->deleted, before - std::chrono::seconds(1));
    EXPECT_LE(parsed->deleted, std::chrono::system_clock::now() + std::chrono::seconds(1));
    EXPECT_EQ(find_in_recycle_bin(item.string(), before), *entry);

    ASSERT_TRUE(restore_from_trash(*entry, item.string()));
    EXPECT_EQ(file_text(item), "contents");
    EXPECT_FALSE(fs::exists(entry->info_file));
    // symlink_status doesn't follow links, so even a dangling link left under this name would
    // count as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(entry->data_file)));
}

TEST_F(TrashTest, SameNamesGetTheirOwnEntriesAndRestoreNeverReplaces) {
    put_file(temp.path() / "one/report.txt", "first");
    put_file(temp.path() / "two/report.txt", "second");
    auto first = move_to_trash((temp.path() / "one/report.txt").string());
    auto second = move_to_trash((temp.path() / "two/report.txt").string());
    ASSERT_TRUE(first && second);
    // The first report.txt keeps its name; the number for the second goes before the extension.
    EXPECT_EQ(second->data_file, (home_trash() / "files/report.2.txt").string());

    // A new file now holds the original path. The refused restore must leave both it and the
    // trashed data as they were.
    put_file(temp.path() / "one/report.txt", "made since");
    auto onto_taken = restore_from_trash(*first, (temp.path() / "one/report.txt").string());
    ASSERT_FALSE(onto_taken);
    EXPECT_EQ(onto_taken.error().message,
              "There's already something at " + (temp.path() / "one/report.txt").string() + ".");
    EXPECT_EQ(file_text(temp.path() / "one/report.txt"), "made since");
    EXPECT_EQ(file_text(first->data_file), "first");

    // Only the data file goes and its info file stays, so the restore has an entry with nothing
    // behind it. The message names the place asked for, not the path inside the trash.
    fs::remove(second->data_file);
    auto gone = restore_from_trash(*second, (temp.path() / "two/report.txt").string());
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().message, (temp.path() / "two/report.txt").string() + " isn't in the Trash any more.");
}

TEST_F(TrashTest, RefusalsAreOneSentence) {
    auto missing = move_to_trash((temp.path() / "not-there").string());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "Couldn't move it to the Trash: No such file or directory");
}

// An item on another mount goes to the trash at that mount's top, never
// copied to the home trash; a .Trash that is a link, or a .Trash-$uid that
// is a link, is passed over.
TEST_F(TrashTest, ItemsOnAnotherMountUseItsTopFolder) {
    QUILL_NEED_MOUNTS();
    struct Case {
        const char* name;
        std::function<void(const fs::path& top, const fs::path& elsewhere)> prepare;
        const char* expected_root;  // relative to the mount; empty: refused
    };
    const std::vector<Case> cases = {
        {"no shared trash", [](const fs::path&, const fs::path&) {}, ".Trash-"},
        {"a real sticky .Trash",
         [](const fs::path& top, const fs::path&) {
             // The mode is set by a separate chmod because create_directory gives no sticky bit
             // and its permissions are cut by the umask.
             fs::create_directory(top / ".Trash");
             ::chmod((top / ".Trash").c_str(), 01777);
         },
         ".Trash/"},
        {".Trash not sticky",
         [](const fs::path& top, const fs::path&) { fs::create_directory(top / ".Trash"); }, ".Trash-"},
        {"a symlinked .Trash",
         [](const fs::path& top, const fs::path& elsewhere) {
             // The link's target gets the same sticky mode as a good .Trash, so being a link is
             // the only reason left to pass it over.
             fs::create_directories(elsewhere);
             ::chmod(elsewhere.c_str(), 01777);
             fs::create_directory_symlink(elsewhere, top / ".Trash");
         },
         ".Trash-"},
        {"a symlinked .Trash-$uid and nothing else",
         [](const fs::path& top, const fs::path& elsewhere) {
             // With no .Trash and the per-user name taken by a link, no folder on this mount will
             // do, and the move is refused.
             fs::create_directories(elsewhere);
             fs::create_directory_symlink(elsewhere, top / (".Trash-" + kUid));
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder outer;
        const fs::path top = outer.path() / "mnt", elsewhere = outer.path() / "elsewhere";
        // The mount is declared after outer, so it is destroyed before the folder it sits in.
        auto mount = ScopedMount::tmpfs(top, 1 << 20);
        ASSERT_TRUE(mount);
        // This has to follow the mount: anything put in the folder earlier would be hidden beneath
        // the tmpfs.
        c.prepare(top, elsewhere);
        const fs::path item = top / "dir/a b ü%.txt";
        put_file(item, "on the mount");
        const auto before = std::chrono::system_clock::now() - std::chrono::seconds(5);
        auto entry = move_to_trash(item.string());
        if (std::string(c.expected_root).empty()) {
            ASSERT_FALSE(entry);
            EXPECT_TRUE(entry.error().message.starts_with("Couldn't move it to the Trash: "));
            EXPECT_EQ(file_text(item), "on the mount");
        } else {
            ASSERT_TRUE(entry) << entry.error().message;
            // For user id 1000 this gives .Trash-1000 or .Trash/1000 under the mount's top.
            const std::string root = (top / (std::string(c.expected_root) + kUid)).string();
            EXPECT_EQ(entry->data_file, root + "/files/a b ü%.txt");
            EXPECT_EQ(file_text(entry->data_file), "on the mount");
            // The path is recorded relative to the mount's top.
            EXPECT_NE(file_text(entry->info_file).find("Path=dir/a%20b%20%C3%BC%25.txt\n"), std::string::npos);
            // The lookup is given the absolute path, so it has to search this mount's trash and
            // join the relative Path to the mount's top.
            EXPECT_EQ(find_in_recycle_bin(item.string(), before), *entry);
            ASSERT_TRUE(restore_from_trash(*entry, item.string()));
            EXPECT_EQ(file_text(item), "on the mount");
        }
        // Only the symlink cases create this folder; finding it empty shows that nothing was
        // written through the link.
        if (fs::exists(elsewhere)) {
            EXPECT_TRUE(fs::is_empty(elsewhere));
        }
        EXPECT_FALSE(fs::exists(home_trash() / "files/a b ü%.txt"));
    }
}

TEST(TrashText, PercentEncodingKeepsEveryByte) {
    std::string all;
    // NUL is left out because no path can hold it. The counter is an int, as a char could never
    // reach 256.
    for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
    const std::string encoded = percent_encode(all);
    EXPECT_EQ(encoded.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~/%"),
              std::string::npos);
    EXPECT_EQ(percent_decode_strict(encoded), all);
    // One bad escape refuses the whole text: a cut-off one, one with a digit that isn't
    // hexadecimal, and one that would decode to NUL.
    EXPECT_EQ(percent_decode_strict("%2"), std::nullopt);
    EXPECT_EQ(percent_decode_strict("%G1"), std::nullopt);
    EXPECT_EQ(percent_decode_strict("a%00b"), std::nullopt);
}

// The lookup over a trash written by hand: which info files it takes and
// which it passes over.
TEST_F(TrashTest, FindInRecycleBinTable) {
    const fs::path info = home_trash() / "info";
    fs::create_directories(info);
    // This folder stays empty throughout, so the rows that are found show that the lookup doesn't
    // ask for the data file to exist.
    fs::create_directories(home_trash() / "files");
    const auto now = std::chrono::system_clock::now();
    const std::string today = [] {
        std::time_t t = std::time(nullptr);
        std::tm local {};
        ::localtime_r(&t, &local);
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
        return std::string(text);
    }();
    const std::string folder = temp.path().string();
    auto info_text = [&](const std::string& path, const std::string& date) {
        return "[Trash Info]\nPath=" + percent_encode(path) + "\nDeletionDate=" + date + "\n";
    };
    struct Row {
        const char* case_name;
        std::string item;            // the path looked for
        std::string info_name;       // its info file in the fixture trash
        std::string info;            // the info file's text
        int age_seconds;             // how long ago the info file was written
        bool found;
    };
    // Some rows look for the path a laxer reader would arrive at: bad%G1.txt with its escape left
    // as it stands, and nul, which is what remains if the decoded NUL cuts the path short.
    const std::vector<Row> rows = {
        {"plain", folder + "/plain.txt", "plain.txt.trashinfo", info_text(folder + "/plain.txt", today), 0, true},
        {"letter case differs", folder + "/Case.txt", "case.txt.trashinfo", info_text(folder + "/case.txt", today), 0,
         false},
        {"written before since", folder + "/old.txt", "old.txt.trashinfo", info_text(folder + "/old.txt", today), 3600,
         false},
        {"no header", folder + "/nohead.txt", "nohead.txt.trashinfo",
         "Path=" + percent_encode(folder + "/nohead.txt") + "\nDeletionDate=" + today + "\n", 0, false},
        {"bad escape", folder + "/bad%G1.txt", "bad.txt.trashinfo",
         "[Trash Info]\nPath=" + folder + "/bad%G1.txt\nDeletionDate=" + today + "\n", 0, false},
        {"an escaped NUL", folder + "/nul", "nul.trashinfo",
         "[Trash Info]\nPath=" + folder + "/nul%00x\nDeletionDate=" + today + "\n", 0, false},
        {"two paths", folder + "/twice.txt", "twice.txt.trashinfo",
         info_text(folder + "/twice.txt", today) + "Path=" + percent_encode(folder + "/twice.txt") + "\n", 0,
         false},
        {"no date", folder + "/nodate.txt", "nodate.txt.trashinfo",
         "[Trash Info]\nPath=" + percent_encode(folder + "/nodate.txt") + "\n", 0, false},
        {"a date that isn't one", folder + "/baddate.txt", "baddate.txt.trashinfo",
         info_text(folder + "/baddate.txt", "2024-13-45T99:00:00"), 0, false},
        {"too long to be ours", folder + "/huge.txt", "huge.txt.trashinfo",
         info_text(folder + "/huge.txt", today) + std::string(100000, '#'), 0, false},
        {"raw bytes that aren't UTF-8", folder + "/raw\xff\xfe.txt", "raw.trashinfo",
         info_text(folder + "/raw\xff\xfe.txt", today), 0, true},
        {"not ending in .trashinfo", folder + "/ending.txt", "ending.txt.info", info_text(folder + "/ending.txt", today),
         0, false},
    };
    // All the files are written before the first lookup, so a good entry has to be found among the
    // bad ones.
    for (const Row& row : rows) {
        put_file(info / row.info_name, row.info);
        const auto written = now - std::chrono::seconds(row.age_seconds);
        // The access time is left alone and the modification time is set. The row aged 3600
        // seconds carries today's deletion date, so only its file time puts it before the bound of
        // 60 seconds.
        const timespec times[2] = {{0, UTIME_OMIT},
                                   {std::chrono::system_clock::to_time_t(written), 0}};
        ::utimensat(AT_FDCWD, (info / row.info_name).c_str(), times, 0);
    }
    // Neither a FIFO nor a link is opened as an info file.
    ASSERT_EQ(::mkfifo((info / "fifo.txt.trashinfo").c_str(), 0600), 0);
    // The target is a well-formed info file outside the trash, so only the link keeps its path
    // from being found.
    put_file(temp.path() / "elsewhere.trashinfo", info_text(folder + "/linked.txt", today));
    fs::create_symlink(temp.path() / "elsewhere.trashinfo", info / "linked.txt.trashinfo");

    const auto since = now - std::chrono::seconds(60);
    for (const Row& row : rows) {
        const auto entry = find_in_recycle_bin(row.item, since);
        EXPECT_EQ(entry.has_value(), row.found) << row.case_name;
        if (entry) {
            EXPECT_EQ(entry->info_file, (info / row.info_name).string()) << row.case_name;
            // Ten is the length of ".trashinfo". The data file is named after the info file, not
            // after Path: raw.trashinfo stands for files/raw.
            const std::string stored = row.info_name.substr(0, row.info_name.size() - 10);
            EXPECT_EQ(entry->data_file, (home_trash() / "files" / stored).string()) << row.case_name;
        }
    }
    EXPECT_FALSE(find_in_recycle_bin(folder + "/linked.txt", since));
    // A blocking open of the FIFO would wait for a writer and hang the test here.
    EXPECT_FALSE(find_in_recycle_bin(folder + "/fifo.txt", since));

    // The same path trashed twice: the later deletion is the one found.
    put_file(info / "same.txt.trashinfo", info_text(folder + "/same.txt", "2020-01-01T10:00:00"));
    // The dates are years before the bound, yet the files were written just now and so qualify:
    // the file time decides what is considered, the deletion date which one wins. 10:00:05 is the
    // latest, and it is neither the first nor the last written.
    put_file(info / "same.2.txt.trashinfo", info_text(folder + "/same.txt", "2020-01-01T10:00:05"));
    put_file(info / "same.3.txt.trashinfo", info_text(folder + "/same.txt", "2020-01-01T09:59:00"));
    const auto newest = find_in_recycle_bin(folder + "/same.txt", since);
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->info_file, (info / "same.2.txt.trashinfo").string());
}

}  // namespace
}  // namespace quill::platform
