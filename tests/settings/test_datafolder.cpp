/*
 * Runs the code that finds, migrates and tidies the program's data folder against real files in
 * temporary folders. Tests of functions that take no path point APPDATA at such a folder first, so
 * that the work stays inside it. Whole trees are turned into maps by tree_of and compared before
 * and after a call. Where a test needs a writer that is still at work or was killed, a child
 * process is stopped in the middle of its write, and the sweep then runs in the test's own
 * process.
 */
#include "settings/datafolder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "support/main_support.hpp"
#include "support/paused_child.hpp"
#include "platform/file_ops.hpp"
#include "platform/folders.hpp"
#include "platform/replace_file.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;

TEST(RoamingFolder, EnvironmentOrder) {
    struct Case {
        // An absent value and an empty text are separate rows, since both have to fall through to
        // the next variable.
        std::optional<std::string> appdata, xdg, home;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"/a/roaming", "/x/config", "/h", "/a/roaming"},
        {std::nullopt, "/x/config", "/h", "/x/config"},
        {"", "/x/config", "/h", "/x/config"},
        {std::nullopt, std::nullopt, "/h", "/h/.config"},
        {std::nullopt, "relative/config", "/h/", "/h/.config"},
        {std::nullopt, "", "/h", "/h/.config"},
    };
    for (const Case& c : cases) {
        // All three variables are given for each row, so the result doesn't depend on the
        // environment the tests run in. In the row with relative/config and /h/, the relative path
        // is passed over and the slash at the end of HOME is not doubled: /h/.config.
        ScopedEnv a("APPDATA", c.appdata), x("XDG_CONFIG_HOME", c.xdg), h("HOME", c.home);
        EXPECT_EQ(platform::roaming_app_data_folder(), c.expected);
    }
    ScopedEnv a("APPDATA", "/r");
    EXPECT_EQ(app_data_dir(), "/r/Quillaton");
    EXPECT_EQ(storage_folder(), "/r/Quillaton/data");
}

// Every entry below `root` by relative path: "d" for a folder, "l:" and the
// link text for a link, "f:" and the content for a file.
std::map<std::string, std::string> tree_of(const fs::path& root) {
    std::map<std::string, std::string> out;
    // By default the iterator doesn't descend into links to folders, so link-to-folder gives one
    // entry and the files behind it aren't listed a second time.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        std::string rel = fs::relative(it->path(), root).string();
        // The link test has to come first: is_directory follows links, so a link to a folder would
        // be noted as "d" and its link text would never be compared.
        if (it->is_symlink()) out[rel] = "l:" + fs::read_symlink(it->path()).string();
        else if (it->is_directory()) out[rel] = "d";
        else out[rel] = "f:" + read_file(it->path());
    }
    return out;
}

// An earlier folder with files, a subfolder, and links of every sort.
void make_earlier_folder(const fs::path& old) {
    write_file(old / "app.ron", "(settings)");
    write_file(old / "Templates" / "note.txt", "hello");
    // The length is given because the content starts with a zero byte, at which a plain literal
    // would end.
    write_file(old / "Templates" / "deeper" / "x.bin", std::string("\0\1\2", 3));
    fs::create_directories(old / "empty");
    fs::create_symlink("app.ron", old / "link-to-file");
    fs::create_symlink("Templates", old / "link-to-folder");
    fs::create_symlink("/nowhere/at/all", old / "dangling");
}

TEST(MigrateAppFolder, CopiesTheEarlierTreeWithLinksAsLinks) {
    TempDir dir;
    ScopedEnv a("APPDATA", dir.str());
    const fs::path old = dir.path() / "vornik";
    make_earlier_folder(old);
    const auto before = tree_of(old);

    migrate_app_folder();

    const fs::path current = dir.path() / "Quillaton";
    ASSERT_TRUE(fs::is_directory(current));
    EXPECT_EQ(tree_of(current), before);
    EXPECT_TRUE(fs::is_symlink(current / "link-to-folder"));
    EXPECT_TRUE(fs::is_symlink(current / "dangling"));
    EXPECT_EQ(tree_of(old), before) << "the earlier folder stays as it was";
    EXPECT_FALSE(fs::exists(dir.path() / ".Quillaton-migrating"));

    // A later start finds the current folder and copies nothing again.
    write_file(old / "later.txt", "new");
    migrate_app_folder();
    EXPECT_FALSE(fs::exists(current / "later.txt"));
}

TEST(MigrateAppFolder, LeftoverTemporaryFolderIsReplaced) {
    TempDir dir;
    ScopedEnv a("APPDATA", dir.str());
    write_file(dir.path() / "vornik" / "keep.txt", "keep");
    write_file(dir.path() / ".Quillaton-migrating" / "stale.txt", "stale");
    migrate_app_folder();
    // Only the earlier folder's content may arrive; stale.txt would show up here if the copy had
    // been laid over the leftover folder.
    EXPECT_EQ(read_file(dir.path() / "Quillaton" / "keep.txt"), "keep");
    EXPECT_FALSE(fs::exists(dir.path() / "Quillaton" / "stale.txt"));
}

TEST(MigrateAppFolder, NothingHappensWhenBlockedOrNothingToCarry) {
    struct Case {
        const char* what;
        void (*prepare)(const fs::path&);
    };
    const Case cases[] = {
        {"a file named Quillaton",
         [](const fs::path& d) {
             write_file(d / "vornik" / "a", "a");
             write_file(d / "Quillaton", "file");
         }},
        {"a dangling link named Quillaton",
         [](const fs::path& d) {
             write_file(d / "vornik" / "a", "a");
             // exists() follows links and reports false for this one, yet the name is taken; the
             // link itself has to block the migration.
             fs::create_symlink("missing", d / "Quillaton");
         }},
        {"vornik is a file", [](const fs::path& d) { write_file(d / "vornik", "file"); }},
        {"no vornik", [](const fs::path&) {}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        ScopedEnv a("APPDATA", dir.str());
        c.prepare(dir.path());
        // Taken of the whole parent folder, so a leftover temporary folder would count as a change
        // too.
        const auto before = tree_of(dir.path());
        migrate_app_folder();
        EXPECT_EQ(tree_of(dir.path()), before) << c.what;
    }
}

TEST(MigrateAppFolder, FailedCopyLeavesNoCurrentFolder) {
    TempDir dir;
    ScopedEnv a("APPDATA", dir.str());
    write_file(dir.path() / "vornik" / "a.txt", "a");
    // A pipe cannot be copied as a file, also not by root.
    ASSERT_EQ(::mkfifo((dir.path() / "vornik" / "pipe").c_str(), 0600), 0);
    // The order in which a folder lists its entries isn't fixed, so the copy may meet the pipe
    // before or after the ordinary files. The outcome must be the same either way.
    write_file(dir.path() / "vornik" / "z.txt", "z");
    migrate_app_folder();
    EXPECT_FALSE(fs::exists(dir.path() / "Quillaton"));
    EXPECT_FALSE(fs::exists(dir.path() / ".Quillaton-migrating"));
    EXPECT_TRUE(fs::exists(dir.path() / "vornik" / "a.txt"));
}

TEST(CopyDirRecursive, ErrorsNameTheItem) {
    TempDir dir;
    auto missing = copy_dir_recursive((dir.path() / "missing").string(), (dir.path() / "to").string());
    ASSERT_FALSE(missing.has_value());
    EXPECT_NE(missing.error().message.find("missing"), std::string::npos) << missing.error().message;

    // A link over an existing file at the target replaces it.
    write_file(dir.path() / "from" / "f", "data");
    fs::create_symlink("f", dir.path() / "from" / "l");
    write_file(dir.path() / "to" / "l", "old file");
    auto copied = copy_dir_recursive((dir.path() / "from").string(), (dir.path() / "to").string());
    ASSERT_TRUE(copied.has_value()) << copied.error().message;
    EXPECT_TRUE(fs::is_symlink(dir.path() / "to" / "l"));
    EXPECT_EQ(read_file(dir.path() / "to" / "f"), "data");
}

// A save by another process, stopped while it writes: the part file is
// there and locked until the save is let go on (or the process is killed).
testing::PausedChild::Body save_in_another_process(const fs::path& target, std::string text) {
    // Captures by value, because the returned body runs after this function's parameters are gone.
    // The inner lambda can capture by reference, as it is handed to replace_file within the body's
    // own run.
    return [=](const std::function<void()>& pause) {
        auto saved = platform::replace_file(target.string(), [&](std::FILE* file) -> std::error_code {
            std::fwrite(text.data(), 1, text.size(), file);
            // Stops inside the writer, before replace_file has put the new content under the
            // target's name; StaleSaves relies on the old content still being readable at this
            // point.
            pause();
            return {};
        });
        return saved ? 0 : 1;
    };
}

// Goes by the name alone, so a folder or a name with a malformed ending is listed as well. The
// result is sorted because directory order isn't fixed and a test compares it with a fixed list.
std::vector<std::string> part_files_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().find(".vornik-save-") != std::string::npos)
            out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(StaleSaves, AbandonedPartFilesGoAndThoseBeingWrittenStay) {
    TempDir dir;
    ScopedEnv a("APPDATA", dir.str());
    const fs::path program = dir.path() / "Quillaton", data = program / "data";
    write_file(data / "store", "old");
    // Left by earlier runs: planted, and one of a save killed while it wrote.
    write_file(data / ".store.vornik-save-0badf00d", "half a store");
    write_file(program / ".marks.vornik-save-12345678", "half the marks");
    {
        testing::PausedChild killed(save_in_another_process(data / "crash.log", "report"));
        ASSERT_TRUE(killed.paused());
        killed.kill();
    }
    // Not ours to remove: other names, and part files of other kinds.
    write_file(data / ".notes.txt.vornik-part", "a transfer to resume");
    write_file(data / ".store.vornik-save-xyz", "not a part file name");
    fs::create_directories(data / ".folder.vornik-save-00000000");
    // Written in sorted order, as it is compared with the sorted list at the end.
    const auto others = std::vector<std::string>{".folder.vornik-save-00000000", ".store.vornik-save-xyz"};
    // The four are the planted store part, the one left by the killed crash.log save, the
    // malformed name and the folder. The transfer's file has another marker in its name and isn't
    // counted.
    ASSERT_EQ(part_files_in(data).size(), 4u);

    testing::PausedChild running(save_in_another_process(data / "store", "new"));
    ASSERT_TRUE(running.paused());
    const auto with_running = part_files_in(data);
    ASSERT_EQ(with_running.size(), 5u);

    remove_stale_saves();

    auto left = part_files_in(data);
    // Of five, the planted part file and the killed run's are gone. With the two in others taken
    // out, the one that remains must be the running save's.
    ASSERT_EQ(left.size(), 3u) << ::testing::PrintToString(left);
    std::erase_if(left, [&](const std::string& n) { return std::find(others.begin(), others.end(), n) != others.end(); });
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left[0].starts_with(".store.vornik-save-")) << left[0];
    // The running save and the planted file belong to the same store and share the prefix, so the
    // full name is needed to tell that the right one stayed.
    EXPECT_NE(left[0], ".store.vornik-save-0badf00d");
    EXPECT_TRUE(part_files_in(program).empty());
    EXPECT_EQ(read_file(data / ".notes.txt.vornik-part"), "a transfer to resume");
    EXPECT_EQ(read_file(data / "store"), "old");

    // The running save goes on to the end, undisturbed.
    EXPECT_TRUE(running.finish());
    EXPECT_EQ(read_file(data / "store"), "new");
    EXPECT_EQ(part_files_in(data), others);
}

// A copy of an earlier run, killed while it wrote under a hidden name: the
// next start removes that part file and starts a journal of its own.
TEST(AbandonedCopies, TheNextStartRemovesAKilledRunsPartFile) {
    TempDir dir;
    ScopedEnv a("APPDATA", dir.str());
    const fs::path folder = dir.path() / "downloads", journals = dir.path() / "Quillaton" / "data" / "part-folders";
    write_file(folder / "keep.txt", "not ours");
    {
        testing::PausedChild killed([&](const std::function<void()>& pause) {
            // With the hook set, the unfinished file gets a name in the folder; a file without a
            // name would vanish with the process and leave nothing to sweep.
            platform::set_file_op_test_hooks({.without_tmpfile = true});
            // The sweep goes first since it also starts this process's journal, by which a later
            // run can find the part file.
            sweep_abandoned_copies();
            const int into = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            auto file = platform::PendingFile::make(into, "big.iso", 0644);
            if (!file) return 1;
            pause();
            return 0;
        });
        ASSERT_TRUE(killed.paused());
        killed.kill();
    }
    ASSERT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);

    sweep_abandoned_copies();

    EXPECT_EQ(tree_of(folder), (std::map<std::string, std::string>{{"keep.txt", "f:not ours"}}));
    EXPECT_EQ(std::distance(fs::directory_iterator(journals), fs::directory_iterator()), 1) << "this run's own";
}

TEST(HeldFiles, WrittenWholeNeverReplacingAndTakenOnlyOnceLetGo) {
    TempDir dir;
    const std::string path = (dir.path() / "work.journal").string();
    auto held = platform::write_held_file(path, "the plan");
    ASSERT_TRUE(held);
    EXPECT_EQ(read_file(path), "the plan");
    EXPECT_TRUE(part_files_in(dir.path()).empty());
    // Another file at the name is never replaced.
    auto again = platform::write_held_file(path, "another plan");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().code, std::errc::file_exists);
    EXPECT_EQ(read_file(path), "the plan");
    EXPECT_TRUE(part_files_in(dir.path()).empty());
    // Held, it isn't anybody's to take; let go of, it is, once.
    EXPECT_FALSE(platform::take_abandoned_file(path));
    *held = platform::HeldFile();
    auto taken = platform::take_abandoned_file(path);
    ASSERT_TRUE(taken);
    EXPECT_FALSE(platform::take_abandoned_file(path));
    EXPECT_EQ(taken->read(100), "the plan");
    // The limit refuses a longer file and doesn't cut it: the text has 8 bytes, so 100 is enough
    // and 3 is an error.
    EXPECT_EQ(taken->read(3).error(), std::errc::file_too_large);
    EXPECT_FALSE(platform::take_abandoned_file((dir.path() / "nothing").string()));
    taken->remove();
    EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace quill
