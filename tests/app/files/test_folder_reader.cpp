// Reading folders on their own thread: batches, end texts, links and names
// that aren't UTF-8, archive files and folders named like them, a read that
// fails on the way, and stopping.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <new>
#include <thread>

#include "fsys/folder_reader.hpp"
#include "app/files/files_commands.hpp"
#include "fsys/archive.hpp"
#include "fsys/archive_writer.hpp"
#include "app/files/search.hpp"
#include "app/files/listing_support.hpp"
#include "app/shell/crash.hpp"
#include "base/path.hpp"
#include "support/main_support.hpp"
#include "support/temp_folder.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

std::vector<ListingMsg> read_here(const std::string& path) {
    std::atomic<bool> stop{false};
    return testing::messages_of([&](const Sender<ListingMsg>& tx) { read_folder_job(tx, path, stop); });
}

FolderReader read_to_end(std::string path) {
    FolderReader reader = start_reading(std::move(path));
    for (int i = 0; i < 5000 && !reader.done; ++i) {
        reader.poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return reader;
}

TEST(FolderReading, AnEmptyFolderSendsOnlyDone) {
    TempFolder dir;
    auto msgs = read_here(dir.str());
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].kind, ListingMsg::Kind::Done);
    EXPECT_FALSE(msgs[0].text);
    FolderReader reader = read_to_end(dir.str());
    EXPECT_TRUE(reader.done);
    EXPECT_TRUE(reader.entries().empty());
    EXPECT_FALSE(reader.error);
}

TEST(FolderReading, AThousandFilesComeInBatchesOfAtMost512) {
    TempFolder dir;
    testing::make_files(dir.path(), 1000);
    auto msgs = read_here(dir.str());
    ASSERT_GE(msgs.size(), 3u);  // two batches at least, then Done
    EXPECT_EQ(msgs.back().kind, ListingMsg::Kind::Done);
    EXPECT_FALSE(msgs.back().text);
    for (std::size_t i = 0; i + 1 < msgs.size(); ++i) {
        EXPECT_EQ(msgs[i].kind, ListingMsg::Kind::Batch);
        EXPECT_LE(msgs[i].entries.size(), 512u);
    }
    EXPECT_EQ(testing::entry_count(msgs), 1000u);
}

TEST(FolderReading, FoldersThatCantBeReadEndWithTheirSentence) {
    TempFolder dir;
    testing::write_file(dir.path() / "plain.txt", 3);
    testing::write_file(dir.path() / "real.zip" / "inside.txt", 1);
    testing::write_file(dir.path() / "damaged.zip", 10);
    testing::write_file(dir.path() / "real.zip" / "inner.tar", 10);
    const struct {
        std::string path;
        std::optional<std::string> text;
        std::size_t entries;
    } cases[] = {
        {dir.str() + "/missing", "This folder doesn't exist (any more).", 0},
        {dir.str() + "/plain.txt", "This is a file, not a folder.", 0},
        // A real folder whose name ends in .zip is read as a folder.
        {dir.str() + "/real.zip", std::nullopt, 2},
        // A file with an archive ending goes to the archive reader, which
        // this build doesn't have: its sentence, no items.
        {dir.str() + "/damaged.zip",
         "This archive couldn't be read: archives can't be opened in this version.", 0},
        // So does a folder inside it, also where the path reaches the
        // archive through a real folder whose name ends like one.
        {dir.str() + "/damaged.zip/docs",
         "This archive couldn't be read: archives can't be opened in this version.", 0},
        {dir.str() + "/real.zip/inner.tar/docs",
         "This archive couldn't be read: archives can't be opened in this version.", 0},
        // No archive file there: no folder either.
        {dir.str() + "/gone.zip/docs", "This folder doesn't exist (any more).", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        FolderReader reader = read_to_end(c.path);
        ASSERT_TRUE(reader.done);
        EXPECT_EQ(reader.error, c.text);
        EXPECT_EQ(reader.entries().size(), c.entries);
    }
}

// A read that runs out of memory fails that listing alone: the reader ends
// with the failure's sentence (not as an empty folder), and the program,
// which goes on, writes no crash report.
TEST(FolderReadingDeathTest, AReadThatRunsOutOfMemoryEndsWithItsErrorAndNoCrashReport) {
    TempFolder home;
    testing_support::ScopedEnv appdata{"APPDATA", home.str()};
    testing_support::ScopedEnv display{"DISPLAY", std::nullopt};
    testing_support::ScopedEnv wayland{"WAYLAND_DISPLAY", std::nullopt};
    TempFolder dir;
    testing::write_file(dir.path() / "big.zip", 10);
    const std::string zip = (dir.path() / "big.zip").string();
    EXPECT_EXIT(
        {
            install_crash_hook();
            listing_sources().list_archive_folder = [](const std::string&, const std::string&,
                                                       const std::atomic<bool>&) -> Result<std::vector<FolderEntry>> {
                throw std::bad_alloc();
            };
            FolderReader reader = read_to_end(zip);
            std::fprintf(stderr, "done %d, %zu items, error: %s\n", reader.done ? 1 : 0, reader.entries().size(),
                         reader.error.value_or("none").c_str());
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "done 1, 0 items, error: Couldn't read " + zip + ": not enough memory\n");
    EXPECT_FALSE(fs::exists(home.path() / "Quillaton" / "data" / "crash.log"));
}

TEST(FolderReading, ItemsThatCantBeLookedAtAreCountedInTheNote) {
    for (int count : {1, 2}) {
        TempFolder dir;
        testing::open_up(dir.path());
        const fs::path locked = dir.path() / "locked";
        fs::create_directory(locked);
        for (int i = 0; i < count; ++i) testing::write_file(locked / ("item" + std::to_string(i)));
        // Names can be read, entries can't be looked at.
        ::chmod(locked.c_str(), 0444);
        const std::string text = testing::as_unprivileged([&] {
            auto msgs = read_here(locked.string());
            if (msgs.empty() || !msgs.back().text) return std::string("no note");
            return *msgs.back().text + (msgs.back().note ? " (note)" : "") + " entries " +
                   std::to_string(testing::entry_count(msgs));
        });
        ::chmod(locked.c_str(), 0755);
        EXPECT_EQ(text, count == 1 ? "1 item couldn't be read. (note) entries 0"
                                   : "2 items couldn't be read. (note) entries 0");
    }
}

TEST(FolderReading, LinksHiddenItemsAndNamesThatArentUtf8) {
    TempFolder dir;
    fs::create_directory(dir.path() / "target");
    testing::write_file(dir.path() / "file.bin", 1234);
    testing::write_file(dir.path() / ".hidden", 5);
    fs::create_directory_symlink(dir.path() / "target", dir.path() / "to-folder");
    fs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling");
    fs::create_symlink(dir.path() / "file.bin", dir.path() / "to-file");
    const std::string odd = "caf\xE9-\xFF.txt";  // Latin-1 bytes, not UTF-8
    testing::write_file(dir.path() / odd, 7);
    FolderReader reader = read_to_end(dir.str());
    ASSERT_TRUE(reader.done);
    EXPECT_FALSE(reader.error);
    std::map<std::string, FolderEntry> by_name;
    for (const auto& e : reader.entries()) by_name[e.name] = e;
    ASSERT_EQ(by_name.size(), 7u);
    const struct {
        std::string name;
        std::uint64_t size;
        bool is_dir, is_link, hidden;
    } expected[] = {
        {"target", 0, true, false, false},   {"file.bin", 1234, false, false, false},
        {".hidden", 5, false, false, true},  {"to-folder", 0, true, true, false},
        {"dangling", 0, false, true, false}, {"to-file", 0, false, true, false},
        {odd, 7, false, false, false},
    };
    for (const auto& x : expected) {
        SCOPED_TRACE(x.name);
        ASSERT_TRUE(by_name.contains(x.name));
        const FolderEntry& e = by_name[x.name];
        EXPECT_EQ(e.size, x.size);
        EXPECT_EQ(e.is_dir, x.is_dir);
        EXPECT_EQ(e.is_link, x.is_link);
        EXPECT_EQ(e.hidden, x.hidden);
        EXPECT_GT(e.modified, 0);
    }
    // The bytes are kept: the path built from the name reaches the file.
    EXPECT_TRUE(fs::exists(quill::join(dir.str(), by_name[odd].name)));
}

// A listing inside a bzip2 bomb (64 MiB of zeros before the next entry)
// whose tab leaves the folder while it decompresses ends within a step or
// two of data and sends nothing.
TEST(FolderReading, LeavingAFolderInsideAnArchiveStopsItsListing) {
    TempFolder dir;
    const fs::path archive = dir.path() / "bomb.tar.bz2";
    testing::write_archive(archive, testing::Format::TarBz2,
                           {testing::zeros("zeros.bin", 64u << 20), testing::file("after.txt", "after")});
    install_archive_listing();
    std::atomic<bool> stop{false};
    std::uint64_t most = 0;
    set_archive_test_hooks({.after_passing = [&](std::uint64_t passed) {
        stop = true;  // what the tab's reader does when the tab leaves
        most = std::max(most, passed);
    }});
    auto msgs = testing::messages_of([&](const Sender<ListingMsg>& tx) { read_folder_job(tx, archive.string(), stop); });
    set_archive_test_hooks({});
    EXPECT_TRUE(msgs.empty());
    EXPECT_GE(most, 1u << 20);
    EXPECT_LE(most, 3u << 20);
}

TEST(FolderReading, AStopEndsTheThreadMidFolderWithoutDone) {
    TempFolder dir;
    testing::make_files(dir.path(), 30000);
    // A stop asked for before the first item: nothing at all is sent.
    {
        std::atomic<bool> stop{true};
        auto msgs = testing::messages_of([&](const Sender<ListingMsg>& tx) { read_folder_job(tx, dir.str(), stop); });
        EXPECT_TRUE(msgs.empty());
    }
    // Dropping the reader after its first batch: the thread ends early.
    auto [tx, rx] = make_channel<ListingMsg>();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    std::thread job([tx = std::move(tx), stop, path = dir.str()] { read_folder_job(tx, path, *stop); });
    std::size_t received = 0;
    bool done = false;
    {
        FolderReader reader(std::move(rx), stop);
        while (reader.entries().empty() && !reader.done) reader.poll();
        received = reader.entries().size();
        done = reader.done;
    }  // dropped here: the stop flag is set
    job.join();
    EXPECT_TRUE(stop->load());
    EXPECT_FALSE(done);
    EXPECT_LT(received, 30000u);
}

TEST(FolderReading, OnePollTakesEverythingWaitingAsOneGeneration) {
    auto [tx, rx] = make_channel<ListingMsg>();
    FolderReader reader(std::move(rx), std::make_shared<std::atomic<bool>>(false));
    EXPECT_FALSE(reader.poll());
    EXPECT_EQ(reader.generation, 0u);
    tx.send(ListingMsg::batch({FolderEntry{"a"}}));
    tx.send(ListingMsg::batch({FolderEntry{"b"}}));
    tx.send(ListingMsg::done("1 item couldn't be read."));
    EXPECT_TRUE(reader.poll());
    EXPECT_EQ(reader.generation, 1u);
    EXPECT_EQ(reader.entries().size(), 2u);
    EXPECT_TRUE(reader.done);
    EXPECT_FALSE(reader.poll());
    EXPECT_EQ(reader.generation, 1u);
}

TEST(FolderReading, ASnapshotStaysAsItWasWhileBatchesArrive) {
    auto [tx, rx] = make_channel<ListingMsg>();
    FolderReader reader(std::move(rx), std::make_shared<std::atomic<bool>>(false));
    tx.send(ListingMsg::batch({FolderEntry{"a"}}));
    reader.poll();
    EntrySnapshot held = reader.snapshot();
    tx.send(ListingMsg::batch({FolderEntry{"b"}}));
    reader.poll();
    EXPECT_EQ(held->size(), 1u);
    EXPECT_EQ(reader.entries().size(), 2u);
}

TEST(FolderReading, AThreadThatEndsWithoutDoneLeavesTheReaderDone) {
    auto [tx, rx] = make_channel<ListingMsg>();
    FolderReader reader(std::move(rx), std::make_shared<std::atomic<bool>>(false));
    { auto gone = std::move(tx); }
    EXPECT_TRUE(reader.poll());
    EXPECT_TRUE(reader.done);
    EXPECT_FALSE(reader.error);
}

}  // namespace
}  // namespace quill
