// Where an item lives: path texts read into locations (local, inside an
// archive, on a server) and back, the one store interface over the three
// kinds with each kind's refusals, and the refusal rules of copies and
// moves by identity and by text.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fsys/archive.hpp"
#include "fsys/location.hpp"
#include "fsys/remote/mod/connections.hpp"
#include "platform/mounts.hpp"
#include "support/fake_remote_fs.hpp"
#include "support/main_support.hpp"
#include "support/temp_folder.hpp"
#include "archive_writer.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;
using testing::file_text;
using testing::put_file;
using testing::ScopedMount;
using testing::TempFolder;
using testing_support::ScopedEnv;

// Parsing.

struct ParseCase {
    // parse() has to give this text back byte for byte, so repeated slashes, trailing slashes and
    // bytes that aren't UTF-8 survive in text() even where name() and parent() ignore them.
    std::string text;
    LocationKind kind;
    std::string name;
    // Empty for a root and for a bare relative name such as "a". Otherwise it's the text the
    // parent builds, which can differ from the start of the typed text: a server's parent carries
    // the canonical scheme word.
    std::optional<std::string> parent;
    std::string archive = {};  // Archive: the archive file
    std::string inner = {};    // Archive: the path inside it
};

// Checks one row against every question a location answers. archive_file() and inner() are asked
// of archive rows alone, while local_path() must be non-null for local rows and null for the other
// two kinds.
void expect_parse(const ParseCase& c) {
    const ItemLocation item = ItemLocation::parse(c.text);
    EXPECT_EQ(item.text(), c.text);  // byte for byte
    EXPECT_EQ(item.kind(), c.kind);
    EXPECT_EQ(item.name(), c.name);
    const auto parent = item.parent();
    // The parent is turned into an optional text first, so "no parent" and "wrong parent" are both
    // caught by one comparison, and a location with no parent is never dereferenced.
    EXPECT_EQ(parent ? std::optional(parent->text()) : std::nullopt, c.parent);
    if (c.kind == LocationKind::Archive) {
        EXPECT_EQ(item.archive_file(), c.archive);
        EXPECT_EQ(item.inner(), c.inner);
    }
    EXPECT_EQ(item.local_path() != nullptr, c.kind == LocationKind::Local);
}

TEST(Location, LocalPaths) {
    using K = LocationKind;
    // Trailing slashes make no component of their own: "/home/u/a//" is named "a" and lies in
    // "/home/u", just like "/home/u/a". The root has an empty name and no parent.
    const ParseCase cases[] = {
        {"/", K::Local, "", std::nullopt},
        {"/home", K::Local, "home", "/"},
        {"/home/u/a", K::Local, "a", "/home/u"},
        {"/home/u/a/", K::Local, "a", "/home/u"},
        {"/home/u/a//", K::Local, "a", "/home/u"},
        {"a/b", K::Local, "b", "a"},
        {"a", K::Local, "a", std::nullopt},
        {"/d/caf\xff/x\xfe", K::Local, "x\xfe", "/d/caf\xff"},
        {"/d/a.gz/x", K::Local, "x", "/d/a.gz"},     // a bare .gz is no archive
        {"/d/pack.zip", K::Local, "pack.zip", "/d"},  // the archive file itself
        {"/d/pack.zip/", K::Local, "pack.zip", "/d"},
        {"/sftp:/u@h/a", K::Local, "a", "/sftp:/u@h"},  // a leading "/" is never a server
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        expect_parse(c);
    }
}

// Paths through archive files on disk (the rule asks only whether each
// component with an archive ending is a regular file; none is opened).
TEST(Location, ArchivePaths) {
    using K = LocationKind;
    TempFolder temp;
    // A one-byte "x" is enough, since parsing looks at the name and the file type, not the
    // content. "rel/s.tgz" serves the relative row and is found only from inside the temporary
    // folder.
    for (const char* file : {"pack.zip", "PACK.ZIP", "s.tar.gz", "s.7z", "one.zip", "rel/s.tgz"})
        put_file(temp.path() / file, "x");
    const std::string d = temp.str();
    // The first archive file on the way wins and the rest of the path is inner text: in
    // "one.zip/two.zip/a" the archive is one.zip and the inner path "two.zip/a". Extra slashes and
    // "." are dropped from the inner path, so "pack.zip//./docs" gives "docs". The parent of a
    // top-level entry is the archive file itself.
    const ParseCase cases[] = {
        {d + "/pack.zip/docs/a.txt", K::Archive, "a.txt", d + "/pack.zip/docs", d + "/pack.zip", "docs/a.txt"},
        {d + "/pack.zip/docs", K::Archive, "docs", d + "/pack.zip", d + "/pack.zip", "docs"},
        {d + "/pack.zip/docs/", K::Archive, "docs", d + "/pack.zip", d + "/pack.zip", "docs"},
        {d + "/pack.zip//./docs", K::Archive, "docs", d + "/pack.zip", d + "/pack.zip", "docs"},
        {d + "/PACK.ZIP/x", K::Archive, "x", d + "/PACK.ZIP", d + "/PACK.ZIP", "x"},
        {d + "/s.tar.gz/a/b", K::Archive, "b", d + "/s.tar.gz/a", d + "/s.tar.gz", "a/b"},
        {d + "/s.7z/a", K::Archive, "a", d + "/s.7z", d + "/s.7z", "a"},
        {"rel/s.tgz/a", K::Archive, "a", "rel/s.tgz", "rel/s.tgz", "a"},
        {d + "/one.zip/two.zip/a", K::Archive, "a", d + "/one.zip/two.zip", d + "/one.zip", "two.zip/a"},
    };
    // The row "rel/s.tgz/a" is an archive path only if rel/s.tgz is a file seen from the working
    // folder. That folder belongs to the whole process, so it's remembered here and put back after
    // the loop; otherwise later tests would start in this one's folder.
    const fs::path before = fs::current_path();
    fs::current_path(temp.path());
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        expect_parse(c);
    }
    fs::current_path(before);
}

TEST(Location, ServerPathsOfEveryScheme) {
    const std::pair<std::string, RemoteKind> schemes[] = {
        {"sftp", RemoteKind::Sftp}, {"ssh", RemoteKind::Sftp},     {"scp", RemoteKind::Sftp},
        {"ftp", RemoteKind::Ftp},   {"ftps", RemoteKind::Ftps},    {"ftpes", RemoteKind::Ftps},
        {"dav", RemoteKind::Dav},   {"http", RemoteKind::Dav},     {"webdav", RemoteKind::Dav},
        {"davs", RemoteKind::Davs}, {"https", RemoteKind::Davs},   {"webdavs", RemoteKind::Davs},
        {"SFTP", RemoteKind::Sftp},
    };
    // Several words lead to one kind. 2222 is no default port for these schemes, so it has to show
    // up again in each built text.
    for (const auto& [word, kind] : schemes) {
        const std::string root = fmt::format("{}://bob@host:2222", word);
        SCOPED_TRACE(root);
        const std::string canonical = fmt::format("{}://bob@host:2222", scheme_word(kind));
        expect_parse({root + "/Shots/day 1", LocationKind::Server, "day 1", canonical + "/Shots"});
        expect_parse({root + "/Shots/", LocationKind::Server, "Shots", canonical + "/"});
        // With or without the final slash the address is the server's root: empty name, no parent.
        // The parent of "/Shots/" one line up is that root, written with its slash.
        expect_parse({root + "/", LocationKind::Server, "", std::nullopt});
        expect_parse({root, LocationKind::Server, "", std::nullopt});
        const ItemLocation item = ItemLocation::parse(root + "/Shots");
        EXPECT_EQ(item.server().kind, kind);
        EXPECT_EQ(item.server().port, 2222);
        EXPECT_EQ(item.server().path, "/Shots");
        // Built texts keep the address's two slashes and read back the same.
        const ItemLocation child = item.child("a b");
        EXPECT_EQ(child.text(), canonical + "/Shots/a b");
        // Round trip: the child's text uses the canonical word and holds a space, and reading it
        // again must lead to the same place.
        EXPECT_TRUE(ItemLocation::parse(child.text()).same_place(child));
    }
    // The default port is left out of built texts.
    EXPECT_EQ(ItemLocation::parse("sftp://bob@host:22/a").parent()->text(), "sftp://bob@host/");
    // A text that names no port gets its scheme's default filled in, so code that connects can use
    // the field without a special case.
    EXPECT_EQ(ItemLocation::parse("https://host/a").server().port, 443);
}

TEST(Location, ChildrenAndSamePlace) {
    TempFolder temp;
    const std::string zip = (temp.path() / "pack.zip").string();
    // The archive has to be on disk before child() is called below, because whether a child lies
    // inside an archive depends on a regular file being there.
    testing::write_archive(zip, testing::Format::Zip, {testing::file("a.txt", "x")});
    // The child of an archive file lies inside the archive; of a folder, beside it.
    const ItemLocation file = ItemLocation::parse(zip);
    // The archive file itself is a local item that can be copied or renamed like others. The step
    // into the archive happens in child(), which turns the local "pack.zip" into an archive
    // location with inner path "docs".
    ASSERT_TRUE(file.is_local());
    const ItemLocation in = file.child("docs");
    EXPECT_TRUE(in.is_archive());
    EXPECT_EQ(in.inner(), "docs");
    EXPECT_EQ(in.child("a.txt").text(), zip + "/docs/a.txt");
    EXPECT_EQ(in.child("a.txt").parent(), in);
    // Joining adds a slash only where one is missing: "/a/b/" and "c" give "/a/b/c", and the root
    // gives "/c" rather than "//c".
    EXPECT_EQ(ItemLocation::parse("/a/b/").child("c").text(), "/a/b/c");
    EXPECT_EQ(ItemLocation::parse("/").child("c").text(), "/c");
    // same_place() compares whole components, so extra slashes don't matter while "/a/b" and
    // "/a/bc" differ. For servers a missing port equals the default one (22 for sftp), but another
    // scheme is another place even with the same host and path.
    EXPECT_TRUE(ItemLocation::parse("/a/b/").same_place(ItemLocation::parse("/a//b")));
    EXPECT_FALSE(ItemLocation::parse("/a/b").same_place(ItemLocation::parse("/a/bc")));
    EXPECT_TRUE(ItemLocation::parse("sftp://u@h/a/").same_place(ItemLocation::parse("sftp://u@h:22/a")));
    EXPECT_FALSE(ItemLocation::parse("sftp://u@h/a").same_place(ItemLocation::parse("ftp://u@h/a")));
}

// A real folder whose name ends like an archive is a folder: what lies in
// it is local, and an archive inside it is an archive.
TEST(Location, AFolderNamedLikeAnArchiveIsLocal) {
    TempFolder temp;
    const fs::path folder = temp.path() / "photos.zip";
    // This creates photos.zip as a folder, which is what the checks below depend on.
    put_file(folder / "a.txt", "a");
    testing::write_archive(folder / "inner.tar", testing::Format::Tar, {testing::file("f", "b")});
    EXPECT_TRUE(ItemLocation::parse((folder / "a.txt").string()).is_local());
    EXPECT_TRUE(ItemLocation::parse(folder.string() + "/sub/").is_local());
    // Parsing passes photos.zip because it's a folder and goes on to inner.tar, a regular file
    // with an archive ending. The archive file is therefore ".../photos.zip/inner.tar" and the
    // inner path just "f".
    const ItemLocation deeper = ItemLocation::parse((folder / "inner.tar/f").string());
    ASSERT_TRUE(deeper.is_archive());
    EXPECT_EQ(deeper.archive_file(), (folder / "inner.tar").string());
    EXPECT_EQ(deeper.inner(), "f");
    // So is a child of the folder, whatever its name.
    EXPECT_TRUE(ItemLocation::parse(folder.string()).child("inner.zip").is_local());
    EXPECT_TRUE(ItemLocation::parse(folder.string()).child("a.txt").is_local());
    // No archive file there, no archive: a missing one is nothing to read
    // inside, and its path is local (reading it says it isn't there).
    EXPECT_TRUE(ItemLocation::parse((temp.path() / "gone.zip/a").string()).is_local());
    EXPECT_TRUE(ItemLocation::parse((temp.path() / "gone.zip").string()).child("a").is_local());
}

// The stores.

TEST(LocalStore, MainPaths) {
    TempFolder temp;
    // The home trash lies under XDG_DATA_HOME on Linux desktops. Pointing it into the temporary
    // folder before trash() runs keeps the test out of the user's real trash.
    ScopedEnv data{"XDG_DATA_HOME", (temp.path() / "data").string()};
    const ItemLocation root = ItemLocation::parse(temp.str());
    ItemStore& store = store_for(root);
    const ItemLocation folder = root.child("f");
    ASSERT_TRUE(store.make_folder(folder));
    // A folder that already exists is a failure, not a quiet success, so a caller can tell that it
    // didn't make it.
    EXPECT_FALSE(store.make_folder(folder));
    // The byte 0xFF isn't valid UTF-8. The name has to pass through write, read and list
    // unchanged, or the listed location below wouldn't equal this one.
    const ItemLocation file = folder.child("n\xff.txt");
    ASSERT_TRUE(store.write(file, "hello"));
    EXPECT_EQ(store.read(file, 100).value_or(""), "hello");
    // The limit refuses and doesn't cut: "hello" has 5 bytes, so a limit of 3 gives an error with
    // the real size instead of "hel".
    EXPECT_EQ(store.read(file, 3).error().message, "it's 5 B, too big");
    auto facts = store.facts(file);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->size, 5u);
    EXPECT_FALSE(facts->is_dir);
    EXPECT_TRUE(store.facts(folder)->is_dir);
    auto listed = store.list(folder);
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front().location, file);
    // Renames never replace.
    const ItemLocation other = folder.child("other");
    ASSERT_TRUE(store.write(other, "o"));
    // The message names the target that is in the way, not the item being renamed. The source has
    // to stay where it is, since the next rename starts from it again.
    EXPECT_EQ(store.rename(file, other).error().message, fmt::format("There's already something at {}.", other.text()));
    const ItemLocation renamed = folder.child("renamed");
    ASSERT_TRUE(store.rename(file, renamed));
    EXPECT_EQ(file_text(renamed.text()), "hello");
    auto binned = store.trash(renamed);
    ASSERT_TRUE(binned) << binned.error().message;
    EXPECT_FALSE(fs::exists(renamed.text()));
    // The folder still holds "other", so remove() has to take a folder together with its content.
    ASSERT_TRUE(store.remove(folder));
    EXPECT_FALSE(fs::exists(folder.text()));
    EXPECT_EQ(store.facts(folder).error().message, fmt::format("{} isn't there.", folder.text()));
}

// The local store takes only local locations: anything else is refused
// before a system call could read its text as a path.
TEST(LocalStore, RefusesOtherKinds) {
    TempFolder temp;
    put_file(temp.path() / "pack.zip", "x");
    // Asked for by kind and not by item. store_for() would pick the store that fits each item, and
    // the refusals below would never be reached.
    ItemStore& local = store_of(LocationKind::Local);
    for (const std::string& text : {std::string("sftp://u@127.0.0.1:2222/docs"), temp.str() + "/pack.zip/a"}) {
        const ItemLocation item = ItemLocation::parse(text);
        // Stops the test before remove() and the rest run if a text was read as local, since they
        // would then act on a real path.
        ASSERT_FALSE(item.is_local()) << text;
        EXPECT_FALSE(local.facts(item));
        EXPECT_FALSE(local.remove(item));
        EXPECT_FALSE(local.make_folder(item));
        EXPECT_FALSE(local.trash(item));
        EXPECT_FALSE(local.write(item, "x"));
        // The source's kind alone is enough for a refusal, even though the target is an ordinary
        // local path.
        EXPECT_FALSE(local.rename(item, ItemLocation::parse("/tmp/x")));
    }
}

TEST(ArchiveStore, ReadsAndRefusesChanges) {
    TempFolder temp;
    const fs::path zip = temp.path() / "pack.zip";
    // This archive has an entry for the folder "docs". The tar below has just "docs/a.txt", so
    // there the folder exists only through its child's path; both must answer as a folder with one
    // item.
    testing::write_archive(zip, testing::Format::Zip,
                           {testing::folder("docs"), testing::file("docs/a.txt", "alpha"), testing::file("b", "bb")});
    const fs::path tar = temp.path() / "pack.tar.gz";
    testing::write_archive(tar, testing::Format::TarGz, {testing::file("docs/a.txt", "alpha")});
    for (const fs::path& archive : {zip, tar}) {
        SCOPED_TRACE(archive.string());
        const ItemLocation docs = ItemLocation::parse((archive / "docs").string());
        ASSERT_TRUE(docs.is_archive());
        ItemStore& store = store_for(docs);
        EXPECT_TRUE(store.facts(docs)->is_dir);
        const ItemLocation a = docs.child("a.txt");
        EXPECT_EQ(store.facts(a)->size, 5u);
        EXPECT_EQ(store.read(a, 100).value_or(""), "alpha");
        // A folder has no bytes to read, so this is an error rather than an empty text.
        EXPECT_FALSE(store.read(docs, 100));
        auto listed = store.list(docs);
        ASSERT_TRUE(listed);
        // Only direct children are listed: the zip's top-level "b" doesn't appear under docs.
        ASSERT_EQ(listed->size(), 1u);
        EXPECT_EQ(listed->front().location, a);
        EXPECT_FALSE(store.facts(docs.child("missing")));
        // All five changes are refused with this one message, whether the named entry exists
        // ("docs/a.txt") or not ("docs/new").
        const std::string refused(kInsideArchive);
        EXPECT_EQ(store.write(a, "x").error().message, refused);
        EXPECT_EQ(store.rename(a, docs.child("b")).error().message, refused);
        EXPECT_EQ(store.remove(a).error().message, refused);
        EXPECT_EQ(store.trash(a).error().message, refused);
        EXPECT_EQ(store.make_folder(docs.child("new")).error().message, refused);
        // Reads the archive file directly, with archive and inner path given apart, to show that
        // the refused changes left the content alone.
        EXPECT_EQ(read_archive_file(archive.string(), "docs/a.txt", 100).value_or(""), "alpha");
    }
    EXPECT_EQ(read_archive_file(zip.string(), "b", 1).error().message, "it's 2 B, too big");
}

// Each test gets a fake server whose files are a real temporary folder. Changes go in through sftp
// addresses and the store, and the checks look at the served folder on disk, so a store that only
// claims success is caught.
class ServerStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.install(RemoteKind::Sftp);
        base = fmt::format("sftp://u@{}", testing::test_host());
    }
    // Runs before the fixture's members are destroyed, so the connector is taken out while the
    // fake server and its folder still exist. Without it, later sftp tests could still be led to
    // this fake.
    void TearDown() override { set_connector(RemoteKind::Sftp, nullptr); }
    // The path must start with "/", as it's appended straight to the host.
    ItemLocation at(const std::string& p) const { return ItemLocation::parse(base + p); }
    // Must stay above the server member: members are initialised in the order declared, and the
    // server is built from this folder's path.
    TempFolder served;
    testing::FakeServer server{served.str()};
    std::string base;
};

TEST_F(ServerStoreTest, MainPathsAndNoTrash) {
    const ItemLocation folder = at("/docs");
    ItemStore& store = store_for(folder);
    ASSERT_TRUE(store.make_folder(folder));
    const ItemLocation file = folder.child("a.txt");
    ASSERT_TRUE(store.write(file, "hello"));
    EXPECT_EQ(file_text(served.path() / "docs/a.txt"), "hello");
    EXPECT_EQ(store.read(file, 100).value_or(""), "hello");
    EXPECT_EQ(store.facts(file)->size, 5u);
    EXPECT_TRUE(store.facts(folder)->is_dir);
    auto listed = store.list(folder);
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front().location, file);
    ASSERT_TRUE(store.write(folder.child("b"), "b"));
    // Unlike the local store's message, this one shows the target through display() and not
    // text().
    EXPECT_EQ(store.rename(file, folder.child("b")).error().message,
              fmt::format("There's already something at {}.", folder.child("b").display()));
    ASSERT_TRUE(store.rename(file, folder.child("c")));
    EXPECT_EQ(file_text(served.path() / "docs/c"), "hello");
    EXPECT_EQ(store.trash(folder).error().message, std::string(kServerHasNoTrash));
    // A refused trash must not turn into a deletion: the renamed file is still being served.
    EXPECT_TRUE(fs::exists(served.path() / "docs/c"));
    // The folder still holds "b" and "c", so removing it has to take the content along.
    ASSERT_TRUE(store.remove(folder));
    EXPECT_FALSE(fs::exists(served.path() / "docs"));
    // A local location is no server item.
    EXPECT_FALSE(store.remove(ItemLocation::parse(served.str())));
    EXPECT_TRUE(fs::exists(served.path()));
}

// A server item's Delete Permanently, Rename and New Folder through the
// stores reach the server only: a local folder spelled like the address
// under the working folder (what a system call would take the address
// for) survives them all.
TEST_F(ServerStoreTest, ServerItemsNeverReachALocalDecoy) {
    TempFolder work;
    const fs::path decoy = work.path() / fmt::format("sftp:/u@{}/docs", testing::test_host());
    put_file(decoy / "keep.txt", "keep");
    fs::create_directories(served.path() / "docs");
    put_file(served.path() / "docs/x", "x");
    const fs::path before = fs::current_path();
    // The decoy can be hit only from this working folder. Without this step the test would pass
    // even if an address leaked into a system call.
    fs::current_path(work.path());
    const ItemLocation docs = at("/docs");
    ItemStore& store = store_for(docs);
    EXPECT_TRUE(store.make_folder(docs.child("New folder")));
    EXPECT_TRUE(store.rename(docs.child("x"), docs.child("y")));
    EXPECT_TRUE(store.remove(docs));
    EXPECT_FALSE(store.trash(at("/other")));
    // The local store refuses them outright.
    ItemStore& local = store_of(LocationKind::Local);
    EXPECT_FALSE(local.remove(at("/docs")));
    EXPECT_FALSE(local.make_folder(at("/docs/New folder")));
    fs::current_path(before);
    EXPECT_EQ(file_text(decoy / "keep.txt"), "keep");
    EXPECT_FALSE(fs::exists(decoy / "New folder"));
    // The server's folder is gone although it held a renamed file and a new folder, so the work
    // was really done there and not merely refused.
    EXPECT_FALSE(fs::exists(served.path() / "docs"));
}

// The refusal rules.

TEST(InsideItself, ComparesIdentitiesNotSpellings) {
    TempFolder temp;
    const fs::path a = temp.path() / "a";
    fs::create_directories(a / "b/deep");
    // "a2" and "ab" begin with the same letter as "a", so a plain prefix comparison of texts would
    // wrongly take them for places inside it.
    fs::create_directories(temp.path() / "a2");
    fs::create_directories(temp.path() / "ab");
    fs::create_directory_symlink(a, temp.path() / "link-to-a");
    struct Case {
        std::vector<std::string> items;
        fs::path target;
        bool copy;
        bool expected;
    };
    // A copy is refused when the target is an item or lies below it. A move is also refused when
    // every item is in the target already: "a/b" alone into "a" is refused, but "a/b" with "ab" is
    // allowed, since "ab" would really move. With no items that second rule holds trivially, so
    // the move is refused and the copy isn't.
    const std::vector<Case> cases = {
        {{a.string()}, a, true, true},
        {{a.string()}, a / "b/deep", true, true},
        {{a.string()}, temp.path() / "ab", true, false},
        {{a.string()}, temp.path() / "link-to-a/b", true, true},       // through a link
        {{(a / "b").string()}, temp.path() / "link-to-a/b/deep", false, true},
        {{(a / "b").string()}, a, false, true},                          // already there
        {{(a / "b").string()}, temp.path() / "link-to-a", false, true},  // the same folder through a link
        {{(a / "b").string()}, temp.path() / "a2", false, false},
        {{(a / "b").string(), (temp.path() / "ab").string()}, a, false, false},
        {{}, a, false, true},
        {{}, a, true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refuses_copy_or_move(c.items, c.target.string(), c.copy), c.expected)
            << c.target << (c.copy ? " copy" : " move");
}

TEST(InsideItself, ThroughABindMount) {
    QUILL_NEED_MOUNTS();
    TempFolder temp;
    fs::create_directories(temp.path() / "a/sub");
    // A bind mount leaves no link to resolve: "elsewhere/sub" and "a/sub" keep different real
    // paths though they are one folder. Comparing resolved paths would miss this, and comparing
    // the folders' identities doesn't.
    auto bind = ScopedMount::bind(temp.path() / "a", temp.path() / "elsewhere");
    ASSERT_TRUE(bind);
    EXPECT_TRUE(is_inside_itself(std::vector<std::string>{(temp.path() / "a").string()},
                                 (temp.path() / "elsewhere/sub").string()));
}

// Server and archive items by their text; a target through a link to a
// folder below the item, or one not made yet, by identity.
TEST(InsideItself, ByTextAndByIdentity) {
    TempFolder temp;
    const fs::path a = temp.path() / "a";
    fs::create_directories(a / "sub");
    fs::create_directory_symlink(a / "sub", temp.path() / "to-sub");
    struct Case {
        std::vector<std::string> items;
        std::string target;
        bool inside;
    };
    // Text rows compare server, port and whole components, so "/a" covers "/a/b" but not "/ab".
    // For "to-sub/not/yet", which doesn't exist, the answer has to come from the part that does:
    // "to-sub" is a/sub, which lies in a. The last row goes the other way, from a folder into its
    // parent, and isn't inside itself.
    const Case cases[] = {
        {{"sftp://u@h/a"}, "sftp://u@h/a/b", true},
        {{"sftp://u@h/a"}, "sftp://u@h/ab", false},
        {{"sftp://u@h/"}, "sftp://u@h/x", true},
        {{"sftp://u@h/a"}, "sftp://u@h:2222/a/b", false},  // another server
        {{"sftp://u@h/a"}, "/a/b", false},
        {{"/d/p.zip/docs"}, "/d/p.zip/docs/x", true},
        {{"/d/p.zip/docs"}, "/d/p.zip/doc", false},
        {{a.string()}, (temp.path() / "to-sub").string(), true},        // only identity sees this
        {{a.string()}, (temp.path() / "to-sub/not/yet").string(), true},
        {{(a / "sub").string()}, a.string(), false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_inside_itself(c.items, c.target), c.inside) << c.target;
    // A move into the items' own folder does nothing; into another, it does.
    const std::vector<ItemLocation> on_server = parse_locations({"sftp://u@h/a/x", "sftp://u@h/a/y"});
    EXPECT_TRUE(move_changes_nothing(on_server, ItemLocation::parse("sftp://u@h/a/")));
    EXPECT_FALSE(move_changes_nothing(on_server, ItemLocation::parse("sftp://u@h/b")));
    put_file(temp.path() / "p.zip", "x");
    // Nothing can be removed from an archive, so items inside one are copied even when they should
    // move. The archive file itself is an ordinary local item and isn't forced into a copy. The
    // file must exist, or its "docs" would be read as a local path.
    EXPECT_TRUE(copies_anyway(parse_locations({temp.str() + "/p.zip/docs"}), false));
    EXPECT_FALSE(copies_anyway(parse_locations({temp.str() + "/p.zip"}), false));
}

}  // namespace
}  // namespace quill
