// Archives as read-only folders: names, splitting, the entry index, folder
// listings and copying out, on real zip, 7z and tar.gz files written here.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "support/main_support.hpp"

#include "fsys/archive.hpp"
#include "fsys/archive_writer.hpp"
#include "platform/file_ops.hpp"
#include "support/temp_folder.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;
using testing::Format;

// The kind comes from the name's ending alone, whatever the case of its letters, and no file has
// to exist. A bare ".zip" still counts, while a lone ".gz" doesn't, since gzip by itself holds one
// stream and no folder tree. The result is optional, so the two false checks mean "no kind" and
// not some first enumerator.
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
    // A stem is never cut down to nothing: ".zip" and ".tar.gz" keep their whole name, though
    // ".zip" has a kind above. "a.gz" keeps its ending because that isn't an archive's.
    EXPECT_EQ(archive_stem(".zip"), ".zip");
    EXPECT_EQ(archive_stem(".tar.gz"), ".tar.gz");
    EXPECT_EQ(archive_stem("a.gz"), "a.gz");
}

// A path splits at the first archive file on it: a regular file with an
// archive ending, reached through a link too. A folder named like an
// archive is walked through; a missing item ends the search; a regular file
// that isn't really an archive still splits, and reading it says why.
TEST(ArchiveSplit, OnlyAtARegularFileWithAnArchiveEnding) {
    quill::testing::TempFolder dir;
    const std::string d = dir.str();
    // Both work.zip and sub.7z are real folders here, so a search that trusted the ending alone
    // would stop too early on them.
    fs::create_directories(dir.path() / "work.zip" / "sub.7z");
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before anything below reads it.
    std::ofstream(dir.path() / "work.zip" / "notes.txt") << "plain";
    testing::write_archive(dir.path() / "work.zip" / "inner.tar", Format::Tar, {testing::file("f", "b")});
    testing::write_archive(dir.path() / "a.zip", Format::Zip, {testing::file("docs/readme.txt", "r")});
    // This sits beside a.zip as a second file, so the test needs a file system that tells upper
    // case from lower. The split has to keep the spelling it was given.
    testing::write_archive(dir.path() / "A.ZIP", Format::Zip, {testing::file("b", "b")});
    testing::write_archive(dir.path() / "b.tgz", Format::TarGz, {testing::file("b", "b")});
    std::ofstream(dir.path() / "fake.zip") << "not an archive";
    std::ofstream(dir.path() / "b.gz") << "gzip";
    fs::create_symlink("a.zip", dir.path() / "link.zip");
    fs::create_directory_symlink("work.zip", dir.path() / "folder-link.zip");
    // No gone.zip is ever made, so this link leads nowhere and its cases end like those of a
    // missing file.
    fs::create_symlink("gone.zip", dir.path() / "dangling.zip");
    ::mkfifo((dir.path() / "pipe.zip").c_str(), 0600);
    using Split = std::optional<ArchivePath>;
    // Each path stands with the split it should give. An empty inner part means the archive
    // itself, and nullopt means no archive was found on the way. Doubled slashes and "." vanish,
    // so "//a.zip/./docs" gives "/a.zip" and "docs", but ".." after the archive is kept as "../b"
    // and isn't resolved to a neighbour on disk.
    const struct {
        std::string path;
        Split split;
    } cases[] = {
        {d + "/work.zip", std::nullopt},
        {d + "/work.zip/", std::nullopt},
        {d + "/work.zip/notes.txt", std::nullopt},
        {d + "/work.zip/sub.7z/x", std::nullopt},
        {d + "/work.zip/inner.tar/f", ArchivePath{d + "/work.zip/inner.tar", "f"}},
        {d + "/a.zip", ArchivePath{d + "/a.zip", ""}},
        {d + "/a.zip/", ArchivePath{d + "/a.zip", ""}},
        {d + "/a.zip/docs/readme.txt", ArchivePath{d + "/a.zip", "docs/readme.txt"}},
        {d + "//a.zip/./docs", ArchivePath{d + "/a.zip", "docs"}},
        // Archives inside an archive are its entries, not folders.
        {d + "/a.zip/c.7z/d", ArchivePath{d + "/a.zip", "c.7z/d"}},
        {d + "/a.zip/../b", ArchivePath{d + "/a.zip", "../b"}},
        {d + "/A.ZIP/b", ArchivePath{d + "/A.ZIP", "b"}},
        {d + "/b.tgz/", ArchivePath{d + "/b.tgz", ""}},
        {d + "/link.zip/docs", ArchivePath{d + "/link.zip", "docs"}},
        {d + "/folder-link.zip/notes.txt", std::nullopt},
        {d + "/fake.zip/x", ArchivePath{d + "/fake.zip", "x"}},
        {d + "/gone.zip/x", std::nullopt},
        {d + "/gone.zip", std::nullopt},
        {d + "/dangling.zip/x", std::nullopt},
        {d + "/pipe.zip/x", std::nullopt},
        {d + "/b.gz/c", std::nullopt},
        {"sftp://u@h/srv/a.zip", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(split_archive(c.path), c.split);
        // The second expectation follows from the first: "/a.zip/" splits with nothing inside and
        // so is an archive file, while "/a.zip/docs/readme.txt" splits too but names an entry.
        const bool archive_file = c.split && c.split->inner.empty();
        EXPECT_EQ(is_archive_file(c.path), archive_file);
    }
    // What a path below a file that isn't an archive lists as.
    auto listed = list_archive_folder(d + "/fake.zip", "x");
    ASSERT_FALSE(listed);
    EXPECT_TRUE(listed.error().message.starts_with("This archive couldn't be read: ")) << listed.error().message;
}

TEST(ArchiveNames, EntryNamesAreCleanedOrLeftOut) {
    // Cleaning drops empty and "." parts, a leading or trailing slash, and turns backslashes into
    // slashes. A name that climbs with ".." is refused as a whole, and so is one like "./" that
    // has no part left.
    EXPECT_EQ(clean_entry_name("./a//b/"), "a/b");
    EXPECT_EQ(clean_entry_name("a\\b"), "a/b");
    EXPECT_EQ(clean_entry_name("/x"), "x");
    EXPECT_FALSE(clean_entry_name("../evil.txt"));
    EXPECT_FALSE(clean_entry_name("a/../../b"));
    EXPECT_FALSE(clean_entry_name("./"));
    EXPECT_TRUE(join_entry_name("/out", "a/b"));
    EXPECT_EQ(*join_entry_name("/out", "a/b"), "/out/a/b");
    // Joining checks a name and doesn't repair it. "a/../b" would end up inside /out and is still
    // refused, as are "a\b" and "a//b" below, which cleaning would have accepted. Names from an
    // archive therefore have to be cleaned before they are joined.
    EXPECT_FALSE(join_entry_name("/out", "a/../b"));
    // Names written for another system never become a root here; a colon
    // is an ordinary character, also second in a name.
    const struct {
        const char* rest;
        bool usable;
    } names[] = {{"12:30.log", true}, {"logs/12:30.log", true}, {"C:/x", true}, {"a:b", true},
                 {"d/C:", true},      {"a\\b", false},       {"", false},    {"a//b", false}};
    for (const auto& n : names) EXPECT_EQ(join_entry_name("/out", n.rest).has_value(), n.usable) << n.rest;
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> out;
    // The iterator promises no order, hence the sort. It does yield names that start with a dot,
    // so a hidden temporary file left behind shows up in the comparisons that use this list. The
    // folder must exist, or the iterator throws.
    for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Runs a command line of the test's own making (tools that write archives).
void run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

TEST(ArchiveNames, ZipNamesThatArentUtf8AreCodePage437) {
    quill::testing::TempFolder dir;
    // "caf\x82.txt" is "café.txt" in code page 437; zip stores the bytes
    // as given when it isn't told they are UTF-8.
    const fs::path folder = dir.path() / "src";
    fs::create_directories(folder);
    // A hex escape runs on for as long as hex digits follow. The dot here and the "v" in the next
    // name end theirs, so the bytes are \x82 alone, which isn't valid UTF-8, and \xc3\xaf, which
    // is. The file system has to accept names that aren't UTF-8.
    std::ofstream(folder / "caf\x82.txt") << "x";
    std::ofstream(folder / "na\xc3\xafve.txt") << "y";
    // Changing into the folder first makes the entries bare names without the temporary path. The
    // archive goes one level up so that it doesn't lie among the files being packed.
    run("cd '" + folder.string() + "' && LC_ALL=C zip -q -X ../names.zip * ");
    auto rows = list_archive_folder((dir.path() / "names.zip").string(), "");
    ASSERT_TRUE(rows) << rows.error().message;
    std::vector<std::string> names;
    for (const auto& r : *rows) names.push_back(r.name);
    // One name was converted and the other left alone: \x82 became U+00E9, while \xc3\xaf was
    // already UTF-8 for U+00EF. Converting both would have garbled the second.
    EXPECT_EQ(names, (std::vector<std::string>{"caf\u00e9.txt", "na\u00efve.txt"}));
}

TEST(ArchiveFailures, AnEncryptedSevenZipFailsWithoutAskingForAPassword) {
    quill::testing::TempFolder dir;
    std::ofstream(dir.path() / "secret.txt") << "hidden";
    // With -mhe=on the header is encrypted as well, so not even the names can be read and the
    // index read itself must fail. With -mhe=off, in the next archive, only the contents are
    // locked. The other switches keep 7z quiet.
    run("cd '" + dir.str() + "' && 7z a -bd -bso0 -psesame -mhe=on locked.7z secret.txt");
    run("cd '" + dir.str() + "' && 7z a -bd -bso0 -psesame -mhe=off open-names.7z secret.txt");
    auto locked = read_archive((dir.path() / "locked.7z").string());
    ASSERT_FALSE(locked);
    EXPECT_TRUE(locked.error().message.starts_with("This archive couldn't be read: ")) << locked.error().message;
    // Names readable, contents not: listing works, copying out fails and
    // leaves nothing under the file's name.
    TransferControl control;
    auto copied = copy_out_of_archive((dir.path() / "open-names.7z/secret.txt").string(),
                                      (dir.path() / "out.txt").string(), control);
    EXPECT_FALSE(copied);
    // The whole folder is compared, not just the absence of out.txt, so a leftover under a
    // temporary name would fail the test too.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"locked.7z", "open-names.7z", "secret.txt"}));
}

TEST(ArchiveEntries, ARealFolderWithAnArchiveEndingIsNoArchiveAndAFileThenFolderNameIsOneFolder) {
    quill::testing::TempFolder dir;
    fs::create_directories(dir.path() / "backup.tar/inside");
    EXPECT_FALSE(archive_item_meta((dir.path() / "backup.tar/inside").string()));
    EXPECT_FALSE(read_archive((dir.path() / "backup.tar").string()));

    const fs::path archive = dir.path() / "x.zip";
    // The name x comes first as a file and then as a folder with a child, and must end up as one
    // folder. The folders a and a/b are never stored and are known only from the path of c.txt.
    // The last name climbs out and is left out, which leaves two rows at the root: a and x.
    testing::write_archive(archive, Format::Zip,
                           {testing::file("x", "file first"), testing::folder("x/"), testing::file("x/in.txt", "12"),
                            testing::file("a/b/c.txt", "12345"), testing::file("a/../../b", "nope")});
    auto root = list_archive_folder(archive.string(), "");
    ASSERT_TRUE(root) << root.error().message;
    ASSERT_EQ(root->size(), 2u);
    EXPECT_EQ((*root)[0].name, "a");
    EXPECT_EQ((*root)[1].name, "x");
    EXPECT_TRUE((*root)[1].is_dir);
    auto a = archive_item_meta((archive / "a").string());
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->is_dir);
    // A folder's size is the sum of the files below it, here the 5 bytes of a/b/c.txt, two levels
    // down.
    EXPECT_EQ(a->size, 5u);
    // No member was stored for a, so there is no time to report and the field stays empty.
    EXPECT_FALSE(a->modified);
    auto c = archive_item_meta((archive / "a/b/c.txt").string());
    ASSERT_TRUE(c);
    EXPECT_EQ(c->size, 5u);
    // The archive's own path has an empty inner part, so it names no item inside and gets no facts
    // from here.
    EXPECT_FALSE(archive_item_meta(archive.string()));
    // Copied out, the folder x holds its file and a/b/c.txt arrives.
    TransferControl control;
    auto copied = copy_out_of_archive(archive.string(), (dir.path() / "out").string(), control);
    ASSERT_TRUE(copied) << copied.error().message;
    EXPECT_EQ(testing::read_text(dir.path() / "out/x/in.txt"), "12");
    EXPECT_EQ(testing::read_text(dir.path() / "out/a/b/c.txt"), "12345");
    // Taken literally from the folder out, "a/../../b" would lead to out/../b, which is this path.
    EXPECT_FALSE(fs::exists(dir.path() / "b"));
}

// The fixture holds nothing of its own and exists to carry the format into each run of the
// parameterised test.
class ArchiveFiles : public ::testing::TestWithParam<Format> {};

// The ending matters because the reader picks the kind by name: a file written as 7z but called
// .zip would be taken for the wrong one.
std::string ending(Format f) {
    switch (f) {
        case Format::Zip: return ".zip";
        case Format::SevenZip: return ".7z";
        case Format::Tar: return ".tar";
        case Format::TarGz: return ".tar.gz";
        case Format::TarBz2: return ".tar.bz2";
    }
    // Reached just for a value outside the enumerators. With no default case in the switch, a
    // compiler can still warn when a new format isn't handled.
    return "";
}

TEST_P(ArchiveFiles, ListsImplicitFoldersAndCopiesOutEverythingOrOneFolder) {
    quill::testing::TempFolder dir;
    const fs::path archive = dir.path() / ("pack" + ending(GetParam()));
    // Three members cover the three situations: a file whose folders a and a/b aren't stored, a
    // folder stored with nothing in it, and a file at the root.
    testing::write_archive(archive, GetParam(),
                           {testing::file("a/b/c.txt", "hello"), testing::folder("empty"), testing::file("top.txt", "t")});
    auto index = read_archive(archive.string());
    ASSERT_TRUE(index) << index.error().message;
    std::vector<std::string> names;
    (*index)->for_each_below((*index)->root(), [&](std::string_view name, const ArchiveIndex::Node&) {
        names.emplace_back(name);
        return true;
    });
    // Three members give five names, because a and a/b are filled in. The walk hands out whole
    // paths, in order and with each folder before what it holds.
    EXPECT_EQ(names, (std::vector<std::string>{"a", "a/b", "a/b/c.txt", "empty", "top.txt"}));

    auto root = list_archive_folder(archive.string(), "");
    ASSERT_TRUE(root);
    // A listing shows direct children alone: a, empty and top.txt. The deeper a/b and c.txt belong
    // to the listings of their own folders.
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
    // Five bytes of "hello" and one of "t"; folders add nothing. The count is checked here, before
    // the same control goes into the next copy.
    EXPECT_EQ(control.bytes_done.load(), 6u);

    const fs::path part = dir.path() / "only-a";
    // Copying one folder makes the destination stand for that folder, so c.txt arrives as
    // only-a/b/c.txt and not as only-a/a/b/c.txt.
    ASSERT_TRUE(copy_out_of_archive((archive / "a").string(), part.string(), control));
    EXPECT_TRUE(fs::exists(part / "b/c.txt"));
    EXPECT_FALSE(fs::exists(part / "top.txt"));

    // An existing destination folder is not written into.
    auto again = copy_out_of_archive(archive.string(), all.string(), control);
    EXPECT_FALSE(again);
}

// Plain tar and tar.bz2 aren't in this list; other tests below write and read those two.
INSTANTIATE_TEST_SUITE_P(Kinds, ArchiveFiles, ::testing::Values(Format::Zip, Format::SevenZip, Format::TarGz));

TEST(ArchiveSafety, NothingIsWrittenOutsideTheDestination) {
    quill::testing::TempFolder dir;
    const fs::path sandbox = dir.path() / "sandbox";
    const fs::path outside = dir.path() / "outside";
    fs::create_directories(sandbox);
    fs::create_directories(outside);
    const fs::path archive = sandbox / "evil.tar";
    // The order matters: the link member comes before the file below it. A reader that made the
    // link would then write through.txt into the folder outside.
    testing::write_archive(archive, Format::Tar,
                           {testing::file("../evil.txt", "x"), testing::file("/abs.txt", "y"),
                            testing::link("link", outside.string()), testing::file("link/through.txt", "z"),
                            testing::file("ok.txt", "fine")});
    TransferControl control;
    const fs::path out = sandbox / "out";
    auto copied = copy_out_of_archive(archive.string(), out.string(), control);
    // Unusable names don't fail the copy. They are left out and the rest is still written, which
    // ok.txt shows below.
    ASSERT_TRUE(copied) << copied.error().message;
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_FALSE(fs::exists(dir.path() / "evil.txt"));
    EXPECT_FALSE(fs::exists("/abs.txt"));
    EXPECT_EQ(testing::read_text(out / "ok.txt"), "fine");
    // A leading slash is dropped by the cleaning, so "/abs.txt" becomes an ordinary file at the
    // top of the output.
    EXPECT_EQ(testing::read_text(out / "abs.txt"), "y");
    // The link member is never made, so the file behind it lands in a
    // plain folder of the output.
    EXPECT_FALSE(fs::is_symlink(out / "link"));
    EXPECT_EQ(testing::read_text(out / "link/through.txt"), "z");
}

TEST(ArchiveSafety, LinksToTheRootAndDriveNamesChangeNothingOutside) {
    quill::testing::TempFolder dir;
    const fs::path archive = dir.path() / "links.tar";
    // Each link is followed by a file that would go through it: "etc" would lead to
    // /etc/passwd-copy, and "l", which points at the root, would turn l/etc/x into /etc/x. Both
    // paths are checked below.
    testing::write_archive(archive, Format::Tar,
                           {testing::link("etc", "/etc"), testing::file("etc/passwd-copy", "p"),
                            testing::link("l", "/"), testing::file("l/etc/x", "x"), testing::file("12:30.log", "t")});
    TransferControl control;
    const fs::path out = dir.path() / "out";
    auto copied = copy_out_of_archive(archive.string(), out.string(), control);
    ASSERT_TRUE(copied) << copied.error().message;
    EXPECT_FALSE(fs::exists("/etc/passwd-copy"));
    EXPECT_FALSE(fs::exists("/etc/x"));
    EXPECT_FALSE(fs::is_symlink(out / "l"));
    EXPECT_EQ(testing::read_text(out / "l/etc/x"), "x");
    EXPECT_EQ(testing::read_text(out / "12:30.log"), "t");

    // The entry C:/x lists as the folder C:, an ordinary name here.
    const fs::path drive = dir.path() / "drive.zip";
    testing::write_archive(drive, Format::Zip, {testing::file("C:/x", "c"), testing::file("ok.txt", "k")});
    auto drives = copy_out_of_archive(drive.string(), (dir.path() / "d").string(), control);
    ASSERT_TRUE(drives) << drives.error().message;
    EXPECT_EQ(testing::read_text(dir.path() / "d/C:/x"), "c");
    EXPECT_EQ(testing::read_text(dir.path() / "d/ok.txt"), "k");
}

TEST(ArchiveSafety, AnEntryBiggerThanItSaysFailsAsDamagedAndTheOldFileStays) {
    quill::testing::TempFolder dir;
    const fs::path archive = dir.path() / "bomb.zip";
    // 1 << 20 is 1,048,576 bytes, or 0x00100000. That value is what the search below looks for, so
    // the two must change together. The body is made of the letter z and can't contain the
    // searched bytes itself.
    const std::string body(1 << 20, 'z');
    testing::write_archive(archive, Format::Zip, {testing::file("big.txt", body)});
    // Make every recorded uncompressed size of the entry claim 1,000
    // bytes, as a zip bomb's do.
    std::string bytes = testing::read_text(archive);
    // Zip stores numbers with the lowest byte first, so 0x00100000 is 00 00 10 00, and 1,000, or
    // 0x3E8, is e8 03 00 00. The strings are built from lists of characters because a literal
    // would end at its first zero byte.
    const std::string real_size{'\x00', '\x00', '\x10', '\x00'};
    const std::string claimed{'\xe8', '\x03', '\x00', '\x00'};
    std::size_t patched = 0;
    // Zip records an entry's size in more than one place, so the search goes on after the first
    // hit. Each replacement has the same length as what it replaces, so no offset in the file
    // moves, and at + 4 steps past it.
    for (std::size_t at = bytes.find(real_size); at != std::string::npos; at = bytes.find(real_size, at + 4)) {
        bytes.replace(at, 4, claimed);
        ++patched;
    }
    // Without a single hit the archive would still be a valid one and the failure expected below
    // would prove nothing.
    ASSERT_GT(patched, 0u);
    std::ofstream(archive, std::ios::binary | std::ios::trunc) << bytes;
    std::ofstream(dir.path() / "big.txt") << "the file that was here";
    TransferControl control;
    auto copied = copy_out_of_archive((archive / "big.txt").string(), (dir.path() / "big.txt").string(), control);
    ASSERT_FALSE(copied);
    EXPECT_TRUE(copied.error().message.starts_with("This archive couldn't be read: ")) << copied.error().message;
    // The destination had a file before the copy began. Its text must survive, so the entry has to
    // prove itself before anything happens to that name.
    EXPECT_EQ(testing::read_text(dir.path() / "big.txt"), "the file that was here");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"big.txt", "bomb.zip"}));
}

// The hooks are set through free functions and outlast the test that set them. Clearing them in a
// destructor also covers a test that a failed ASSERT ends early, so that no later test runs a
// lambda whose captured locals are gone.
struct HookReset {
    ~HookReset() {
        set_archive_test_hooks({});
        platform::set_file_op_test_hooks({});
    }
};

// Another program writes the destination's name while the file is copied
// out: its file stays as it wrote it, and the copy says why it failed.
TEST(ArchiveRaces, AFileWrittenUnderTheNameMeanwhileIsNeitherReplacedNorRemoved) {
    // The copy has two ways to hold its data before it gets its final name: a file without a name,
    // or one under a hidden name where the first isn't to be had. Both must behave the same
    // towards a name that gets taken.
    for (const bool without_tmpfile : {false, true}) {
        SCOPED_TRACE(without_tmpfile ? "hidden name" : "unnamed file");
        quill::testing::TempFolder dir;
        HookReset reset;
        const fs::path archive = dir.path() / "a.zip", target = dir.path() / "notes.txt";
        testing::write_archive(archive, Format::Zip, {testing::file("notes.txt", "ours")});
        platform::set_file_op_test_hooks({.without_tmpfile = without_tmpfile});
        // The hook plays the other program. The target doesn't exist when the copy starts and does
        // by the time the hook has run, so a check made just at the start would miss it.
        set_archive_test_hooks({.before_naming = [&](const std::string&) { std::ofstream(target) << "theirs"; }});
        TransferControl control;
        auto copied = copy_out_of_archive((archive / "notes.txt").string(), target.string(), control);
        ASSERT_FALSE(copied);
        EXPECT_EQ(copied.error().message, "There's already something at " + target.string() + ".");
        EXPECT_EQ(testing::read_text(target), "theirs");
        EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.zip", "notes.txt"}));
    }
}

TEST(ArchiveFailures, DamagedAndMissingArchivesSayWhy) {
    quill::testing::TempFolder dir;
    const fs::path archive = dir.path() / "cut.tar.gz";
    std::string big(200000, 'q');
    // Since 7919 leaves 15 when divided by 26, the letters run a, p, e, t and so on, passing
    // through the whole alphabet before they repeat. The text is thus more than one repeated
    // letter.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + (i * 7919) % 26);
    testing::write_archive(archive, Format::TarGz, {testing::file("big.txt", big), testing::file("b.txt", big)});
    // Half the file is gone, so the gzip stream breaks off in the middle. A tar has no table of
    // contents, so reading the index has to go through the stream and meets the break; the names
    // found before it aren't returned as if they were the whole list.
    testing::truncate_file(archive, fs::file_size(archive) / 2);
    auto read = read_archive(archive.string());
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().message.starts_with("This archive couldn't be read: ")) << read.error().message;

    auto absent = read_archive((dir.path() / "none.zip").string());
    ASSERT_FALSE(absent);
    EXPECT_FALSE(read_archive((dir.path() / "plain.txt").string()));

    TransferControl control;
    // The path has no archive on it, so the copy is refused before any reading. Calling error()
    // straight away relies on that failure.
    EXPECT_EQ(copy_out_of_archive((dir.path() / "plain").string(), (dir.path() / "o").string(), control).error().message,
              "not in an archive");
}

TEST(ArchiveStop, AStopDuringAnEntryEndsItWithinAMebibyte) {
    quill::testing::TempFolder dir;
    const fs::path archive = dir.path() / "stop.zip";
    testing::write_archive(archive, Format::Zip, {testing::file("big.bin", std::string(64 << 20, '\0'))});
    TransferControl control;
    // A plain integer is enough, though two threads use it: the stopper writes it and this thread
    // reads it after join(), which orders the two.
    std::uint64_t seen = 0;
    std::thread stopper([&] {
        while ((seen = control.bytes_done.load()) == 0) std::this_thread::yield();
        control.stopped = true;
    });
    auto copied = copy_out_of_archive(archive.string(), (dir.path() / "out").string(), control);
    stopper.join();
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error(), Error::stopped());
    // At most the step under way when the stop came, and one more.
    EXPECT_LE(control.bytes_done.load(), seen + (2u << 20));
    // The folder out has already been made when the stop comes and is left in place, but the
    // partly written big.bin is gone from it, under any name.
    EXPECT_TRUE(names_in(dir.path() / "out").empty());
}

TEST(ArchiveStop, AStopEndsTheCopyWithTheStopError) {
    quill::testing::TempFolder dir;
    const fs::path archive = dir.path() / "stop.zip";
    testing::write_archive(archive, Format::Zip, {testing::file("a.txt", std::string(3 << 20, 'a'))});
    TransferControl control;
    // Set before the copy starts, so this covers the flag being looked at before a first file is
    // finished, without a second thread or any timing.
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
    // The same pointer twice means the second call handed out the index already read. Equal
    // contents alone wouldn't show that.
    EXPECT_EQ(first->get(), second->get());
    testing::write_archive(archive, Format::Zip, {testing::file("one.txt", "1"), testing::file("two.txt", "22")});
    // Both writes can fall within one tick of the file system's clock. Moving the time on by five
    // seconds makes the change plain to a cache that goes by it.
    fs::last_write_time(archive, fs::last_write_time(archive) + std::chrono::seconds(5));
    auto third = read_archive(archive.string());
    ASSERT_TRUE(third);
    EXPECT_EQ((*third)->entry_count(), 2u);
}


// The bytes the program holds from malloc, mapped chunks included.
std::uint64_t bytes_held() {
    // This is a glibc call. Its uordblks counts the bytes in use in the heap and hblkhd those in
    // separately mapped blocks, where large allocations go, so either one alone could miss a big
    // index.
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

// One file 16,000 bytes deep ("a/a/…/f.txt"): the index holds each folder's
// own name once, not every ancestor's whole path, so it stays small and the
// chain still lists, finds and sums as before.
TEST(ArchiveIndexSize, ADeepNameIsListedWithMemoryLinearInItsBytes) {
    quill::testing::TempFolder dir;
    const fs::path archive = dir.path() / "deep.zip";
    // Two bytes a turn up to 16,000 makes 8,000 folders, each named "a" inside the one before.
    std::string deep;
    while (deep.size() < 16'000) deep += "a/";
    const std::string file = deep + "f.txt";
    testing::write_archive(archive, Format::Zip, {testing::file(file, "12345")});
    // Taken after the archive is written, so the writer's memory doesn't count. The index must
    // still be held at the second reading, or there would be nothing to measure.
    const std::uint64_t before = bytes_held();
    auto index = read_archive(archive.string());
    ASSERT_TRUE(index) << index.error().message;
    // Were each folder to hold its whole path, the names would come to 2 + 4 + … + 16,000, about
    // 64 million bytes. The bound of 4 MiB leaves some 500 bytes for each of the 8,000 folders.
    EXPECT_LT(bytes_held() - before, 4u << 20);
    auto top = list_archive_folder(archive.string(), "");
    ASSERT_TRUE(top);
    ASSERT_EQ(top->size(), 1u);
    EXPECT_TRUE((*top)[0].is_dir);
    auto second = list_archive_folder(archive.string(), "a/a");
    ASSERT_TRUE(second);
    ASSERT_EQ(second->size(), 1u);
    EXPECT_EQ((*second)[0].name, "a");
    auto facts = archive_item_meta((archive / file).string());
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->size, 5u);
    auto folder = archive_item_meta((archive / "a/a/a").string());
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->is_dir);
    // The 5 bytes of f.txt count for each folder above it, so the sum has to travel up almost the
    // whole chain to get here.
    EXPECT_EQ(folder->size, 5u);
}

// Names past 64 MiB in all (1,200 of 60,000 bytes, a small tar.gz) are more
// than the index takes: the read fails with the sentence and keeps nothing.
TEST(ArchiveIndexSize, NamesPastTheBoundFailWithTheSentence) {
    quill::testing::TempFolder dir;
    const fs::path archive = dir.path() / "names.tar.gz";
    std::vector<testing::Member> members;
    // The four digits in front keep the names distinct; equal ones could fall together into a
    // single entry. 1,200 names of 60,004 bytes are 72,004,800 bytes, against a bound of
    // 67,108,864. The files are empty, so the names alone reach it.
    for (int i = 0; i < 1200; ++i) members.push_back(testing::file(fmt::format("{:04}{}", i, std::string(60'000, 'n')), ""));
    testing::write_archive(archive, Format::TarGz, members);
    auto index = read_archive(archive.string());
    ASSERT_FALSE(index);
    EXPECT_EQ(index.error().message, "names.tar.gz holds more entries than Quillaton can list");
}

// A bzip2 bomb: 64 MiB of zeros in a few hundred bytes. Every pass over it
// (the index read, a listing, a copy) ends within a step or two of data
// once its stop flag is set, where the reader's own skip would decompress
// it all first.
class ArchiveBomb : public ::testing::Test {
protected:
    void SetUp() override {
        // The zeros come first on purpose: neither tar nor bzip2 lets a reader jump ahead by name,
        // so after.txt can't be reached without passing 64 MiB of unpacked data.
        testing::write_archive(archive_, Format::TarBz2,
                               {testing::zeros("zeros.bin", 64u << 20), testing::file("after.txt", "after")});
    }
    // The hook holds this fixture and a test's stop flag by reference, so it must be gone before
    // either is. This runs after a failed ASSERT as well.
    void TearDown() override { set_archive_test_hooks({}); }
    // Sets `stop` at the first step passed over, and keeps the most bytes passed.
    void stop_at_first_step(std::atomic<bool>& stop) {
        // The flag passed in must live until the hook is cleared or replaced, since it is captured
        // by reference.
        set_archive_test_hooks({.after_passing = [&](std::uint64_t passed) {
            stop = true;
            passed_ = std::max(passed_, passed);
        }});
    }
    // This has to stay declared before archive_, whose initialiser uses it: members are built in
    // the order of their declaration.
    quill::testing::TempFolder dir_;
    fs::path archive_ = dir_.path() / "bomb.tar.bz2";
    std::uint64_t passed_ = 0;
};

TEST_F(ArchiveBomb, AStopDuringTheIndexReadOrAListingEndsItWithinAStep) {
    for (bool listing : {false, true}) {
        SCOPED_TRACE(listing ? "listing" : "index");
        std::atomic<bool> stop = false;
        // The helper keeps a maximum, so without this reset the second round could pass on the
        // first round's number.
        passed_ = 0;
        stop_at_first_step(stop);
        std::optional<Error> failure;
        if (listing) {
            if (auto listed = list_archive_folder(archive_.string(), "", &stop); !listed) failure = listed.error();
        } else {
            if (auto read = read_archive(archive_.string(), {.stop = &stop}); !read) failure = read.error();
        }
        // An empty optional equals no error, so a read that wrongly succeeded fails here too.
        EXPECT_EQ(failure, Error::stopped());
        // The lower bound shows that the hook ran at all, and in the second round that the stopped
        // read before it left no index to answer from. The upper one allows up to 3 MiB of the 64.
        EXPECT_GE(passed_, 1u << 20);
        EXPECT_LE(passed_, 3u << 20);
    }
    // Unstopped, the read reaches the entry after the zeros; a stopped one kept nothing.
    set_archive_test_hooks({});
    auto index = read_archive(archive_.string());
    ASSERT_TRUE(index) << index.error().message;
    ASSERT_TRUE((*index)->find("after.txt"));
    EXPECT_EQ((*index)->find("zeros.bin")->size, 64u << 20);
}

TEST_F(ArchiveBomb, AStoppedCopyOfTheFileAfterTheBombEndsWithinAStep) {
    TransferControl control;
    // A copy takes its stop flag from the control, so the hook sets that one, from within the copy
    // itself and with no second thread.
    stop_at_first_step(control.stopped);
    auto copied = copy_out_of_archive(archive_.string() + "/after.txt", (dir_.path() / "after.txt").string(), control);
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error(), Error::stopped());
    EXPECT_GE(passed_, 1u << 20);
    EXPECT_LE(passed_, 3u << 20);
    EXPECT_FALSE(fs::exists(dir_.path() / "after.txt"));
}

}  // namespace
}  // namespace quill
