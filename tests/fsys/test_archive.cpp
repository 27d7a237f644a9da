// Archives as read-only folders: names, splitting, the entry index, folder
// listings and copying out, on real zip, 7z and tar.gz files written here.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "fsys/archive.hpp"
#include "fsys/archive_writer.hpp"
#include "support/temp_folder.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;
using testing::Format;

TEST(ArchiveNames, KindsStemsAndSplits) {
    EXPECT_EQ(archive_kind("A.ZIP"), ArchiveKind::Zip);
    EXPECT_EQ(archive_kind("b.tar.gz"), ArchiveKind::TarGz);
    EXPECT_EQ(archive_kind("b.tgz"), ArchiveKind::TarGz);
    EXPECT_EQ(archive_kind("x.tbz2"), ArchiveKind::TarBz2);
    EXPECT_EQ(archive_kind(".zip"), ArchiveKind::Zip);
    EXPECT_FALSE(archive_kind("b.gz"));
    EXPECT_FALSE(archive_kind(""));

    EXPECT_EQ(archive_stem("x.tar.gz"), "x");
    EXPECT_EQ(archive_stem("Shots.TAR.GZ"), "Shots");
    EXPECT_EQ(archive_stem("backup.tbz2"), "backup");
    EXPECT_EQ(archive_stem(".zip"), ".zip");
    EXPECT_EQ(archive_stem(".tar.gz"), ".tar.gz");
    EXPECT_EQ(archive_stem("a.gz"), "a.gz");

    EXPECT_EQ(split_archive("/x/A.ZIP/b"), (ArchivePath{"/x/A.ZIP", "b"}));
    EXPECT_EQ(split_archive("/x/b.tgz/"), (ArchivePath{"/x/b.tgz", ""}));
    EXPECT_EQ(split_archive("/a/b.zip/c.7z/d"), (ArchivePath{"/a/b.zip", "c.7z/d"}));
    EXPECT_EQ(split_archive("/x/a.zip/../b"), (ArchivePath{"/x/a.zip", "../b"}));
    EXPECT_FALSE(split_archive("/a/b.gz/c"));
    EXPECT_FALSE(split_archive("sftp://u@h/srv/a.zip"));
}

TEST(ArchiveNames, EntryNamesAreCleanedOrLeftOut) {
    EXPECT_EQ(clean_entry_name("./a//b/"), "a/b");
    EXPECT_EQ(clean_entry_name("a\\b"), "a/b");
    EXPECT_EQ(clean_entry_name("/x"), "x");
    EXPECT_FALSE(clean_entry_name("../evil.txt"));
    EXPECT_FALSE(clean_entry_name("a/../../b"));
    EXPECT_FALSE(clean_entry_name("./"));
    EXPECT_TRUE(join_entry_name("/out", "a/b"));
    EXPECT_EQ(*join_entry_name("/out", "a/b"), "/out/a/b");
    EXPECT_FALSE(join_entry_name("/out", "a/../b"));
}

class ArchiveFiles : public ::testing::TestWithParam<Format> {};

std::string ending(Format f) {
    switch (f) {
        case Format::Zip: return ".zip";
        case Format::SevenZip: return ".7z";
        case Format::Tar: return ".tar";
        case Format::TarGz: return ".tar.gz";
    }
    return "";
}

TEST_P(ArchiveFiles, ListsImplicitFoldersAndCopiesOutEverythingOrOneFolder) {
    quill::testing::TempFolder dir;
    const fs::path archive = dir.path() / ("pack" + ending(GetParam()));
    testing::write_archive(archive, GetParam(),
                           {testing::file("a/b/c.txt", "hello"), testing::folder("empty"), testing::file("top.txt", "t")});
    auto index = read_archive(archive.string());
    ASSERT_TRUE(index) << index.error().message;
    std::vector<std::string> names;
    for (const auto& e : (*index)->entries) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "a/b", "a/b/c.txt", "empty", "top.txt"}));

    auto root = list_archive_folder(archive.string(), "");
    ASSERT_TRUE(root);
    ASSERT_EQ(root->size(), 3u);
    EXPECT_TRUE((*root)[0].is_dir);
    auto inner = list_archive_folder(archive.string(), "a/b");
    ASSERT_TRUE(inner);
    ASSERT_EQ(inner->size(), 1u);
    EXPECT_EQ((*inner)[0].name, "c.txt");
    EXPECT_EQ((*inner)[0].size, 5u);
    auto missing = list_archive_folder(archive.string(), "top.txt");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "top.txt isn't a folder in this archive.");

    TransferControl control;
    const fs::path all = dir.path() / "all";
    ASSERT_TRUE(copy_out_of_archive(archive.string(), all.string(), control));
    EXPECT_EQ(testing::read_text(all / "a/b/c.txt"), "hello");
    EXPECT_TRUE(fs::is_directory(all / "empty"));
    EXPECT_EQ(control.bytes_done.load(), 6u);

    const fs::path part = dir.path() / "only-a";
    ASSERT_TRUE(copy_out_of_archive((archive / "a").string(), part.string(), control));
    EXPECT_TRUE(fs::exists(part / "b/c.txt"));
    EXPECT_FALSE(fs::exists(part / "top.txt"));

    // An existing destination folder is not written into.
    auto again = copy_out_of_archive(archive.string(), all.string(), control);
    EXPECT_FALSE(again);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ArchiveFiles, ::testing::Values(Format::Zip, Format::SevenZip, Format::TarGz));

TEST(ArchiveSafety, NothingIsWrittenOutsideTheDestination) {
    quill::testing::TempFolder dir;
    const fs::path sandbox = dir.path() / "sandbox";
    const fs::path outside = dir.path() / "outside";
    fs::create_directories(sandbox);
    fs::create_directories(outside);
    const fs::path archive = sandbox / "evil.tar";
    testing::write_archive(archive, Format::Tar,
                           {testing::file("../evil.txt", "x"), testing::file("/abs.txt", "y"),
                            testing::link("link", outside.string()), testing::file("link/through.txt", "z"),
                            testing::file("ok.txt", "fine")});
    TransferControl control;
    const fs::path out = sandbox / "out";
    auto copied = copy_out_of_archive(archive.string(), out.string(), control);
    ASSERT_TRUE(copied) << copied.error().message;
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_FALSE(fs::exists(dir.path() / "evil.txt"));
    EXPECT_FALSE(fs::exists("/abs.txt"));
    EXPECT_EQ(testing::read_text(out / "ok.txt"), "fine");
    EXPECT_EQ(testing::read_text(out / "abs.txt"), "y");
    // The link member is never made, so the file behind it lands in a
    // plain folder of the output.
    EXPECT_FALSE(fs::is_symlink(out / "link"));
    EXPECT_EQ(testing::read_text(out / "link/through.txt"), "z");
}

TEST(ArchiveFailures, DamagedAndMissingArchivesSayWhy) {
    quill::testing::TempFolder dir;
    const fs::path archive = dir.path() / "cut.tar.gz";
    std::string big(200000, 'q');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + (i * 7919) % 26);
    testing::write_archive(archive, Format::TarGz, {testing::file("big.txt", big), testing::file("b.txt", big)});
    testing::truncate_file(archive, fs::file_size(archive) / 2);
    auto read = read_archive(archive.string());
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().message.starts_with("This archive couldn't be read: ")) << read.error().message;

    auto absent = read_archive((dir.path() / "none.zip").string());
    ASSERT_FALSE(absent);
    EXPECT_FALSE(read_archive((dir.path() / "plain.txt").string()));

    TransferControl control;
    EXPECT_EQ(copy_out_of_archive((dir.path() / "plain").string(), (dir.path() / "o").string(), control).error().message,
              "not in an archive");
}

TEST(ArchiveStop, AStopEndsTheCopyWithTheStopError) {
    quill::testing::TempFolder dir;
    const fs::path archive = dir.path() / "stop.zip";
    testing::write_archive(archive, Format::Zip, {testing::file("a.txt", std::string(3 << 20, 'a'))});
    TransferControl control;
    control.stopped = true;
    auto copied = copy_out_of_archive(archive.string(), (dir.path() / "out").string(), control);
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error(), Error::stopped());
    EXPECT_FALSE(fs::exists(dir.path() / "out/a.txt"));
}

TEST(ArchiveCache, AnUnchangedArchiveIsReadOnceAndAChangedOneAgain) {
    quill::testing::TempFolder dir;
    const fs::path archive = dir.path() / "c.zip";
    testing::write_archive(archive, Format::Zip, {testing::file("one.txt", "1")});
    auto first = read_archive(archive.string());
    auto second = read_archive(archive.string());
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->get(), second->get());
    testing::write_archive(archive, Format::Zip, {testing::file("one.txt", "1"), testing::file("two.txt", "22")});
    fs::last_write_time(archive, fs::last_write_time(archive) + std::chrono::seconds(5));
    auto third = read_archive(archive.string());
    ASSERT_TRUE(third);
    EXPECT_EQ((*third)->entries.size(), 2u);
}

}  // namespace
}  // namespace quill
