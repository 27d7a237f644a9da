#include <gtest/gtest.h>

#include <string>

#include "base/path.hpp"
#include "base/path_key.hpp"

namespace quill {
namespace {

TEST(Path, JoinPutsOneSlashBetween) {
    struct Case { std::string folder, name, out; };
    // A slash is added only where the folder does not already end in one. An empty folder acts
    // like the root: "" and "b" give "/b", not the relative "b".
    const Case cases[] = {
        {"/a", "b", "/a/b"},
        {"/a/", "b", "/a/b"},
        {"/", "b", "/b"},
        {"", "b", "/b"},
        {"a", "b", "a/b"},
        {"sftp://h/x/", "y", "sftp://h/x/y"},
        {"sftp://u@h:22/", "y", "sftp://u@h:22/y"},
        {"sftp://h", "y", "sftp://h/y"},
        {"/a", "\xff\x01", "/a/\xff\x01"},
    };
    for (const Case& c : cases) EXPECT_EQ(join(c.folder, c.name), c.out) << c.folder << " + " << c.name;
}

TEST(Path, ParentAndNameSplitAtTheLastComponent) {
    struct Case { std::string path, parent, name; };
    // Trailing slashes go before the split and repeated ones count as one, so "/a/b/" and "/a//b"
    // both give "/a" and "b". An empty parent means there is nowhere to climb: the path is a root,
    // a bare name or empty. Only the name tells these apart, being empty for a root but "b" for
    // "b".
    const Case cases[] = {
        {"/a/b", "/a", "b"},
        {"/a/b/", "/a", "b"},
        {"/a//b", "/a", "b"},
        {"/a", "/", "a"},
        {"/", "", ""},
        {"//", "", ""},
        {"", "", ""},
        {"b", "", "b"},
        {"a/b", "a", "b"},
        {"a//b", "a", "b"},
        {"b/", "", "b"},
        {"/a/\xfe\xff.txt", "/a", "\xfe\xff.txt"},
        // A server root keeps its two slashes: never "sftp:/h" or "sftp:".
        {"sftp://h/a", "sftp://h/", "a"},
        {"sftp://user@host:22/dir/x", "sftp://user@host:22/dir", "x"},
        {"sftp://h/a/", "sftp://h/", "a"},
        {"sftp://h/", "", ""},
        {"sftp://h", "", ""},
        {"sftp://u@h/", "", ""},
        {"sftp://u@h", "", ""},
        {"sftp://h//b", "sftp://h/", "b"},
        {"davs://h/a%20b/c", "davs://h/a%20b", "c"},
        // Not a scheme: an ordinary relative path.
        {"1a://h/x", "1a://h", "x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parent(c.path), c.parent) << c.path;
        EXPECT_EQ(name(c.path), c.name) << c.path;
    }
}

// What a system call opens to reach an item: a bare name's folder is the
// working folder, and climbing ends at "/" or "." (each its own folder).
// The compared form folds repeated "/" everywhere but after a server
// address's scheme: "sftp:/h" would be a local relative path.
TEST(PathKey, FoldsSlashesButKeepsAServerSchemesTwo) {
    struct Case { std::string path, key; };
    // Inner "." parts and trailing slashes are dropped, yet a leading "./" stays. "1a" starts with
    // a digit and so is no scheme, which is why its two slashes fold to one.
    const Case cases[] = {
        {"/a//./b/", "/a/b"},
        {"//", "/"},
        {"./a", "./a"},
        {"sftp://u@h:22/tmp", "sftp://u@h:22/tmp"},
        {"sftp://u@h:22/tmp//x/./", "sftp://u@h:22/tmp/x"},
        {"sftp://u@h:22/", "sftp://u@h:22"},
        {"ftps://h", "ftps://h"},
        {"davs://h///", "davs://h"},
        {"sftp://", "sftp://"},
        // Not a scheme: folded as any relative path.
        {"1a://h/x", "1a:/h/x"},
        {"/sftp://h/x", "/sftp:/h/x"},
    };
    for (const Case& c : cases) EXPECT_EQ(path_key(c.path), c.key) << c.path;
    EXPECT_TRUE(same_path("sftp://h/a/", "sftp://h//a"));
    EXPECT_FALSE(same_path("sftp://h/a", "sftp:/h/a"));
    EXPECT_TRUE(path_covers("sftp://h/a", "sftp://h/a/b"));
}

TEST(Path, FolderOfFallsBackToTheRootOrTheWorkingFolder) {
    struct Case { std::string path, folder; };
    // Unlike parent(), this gives a folder even where nothing is left to climb: "/" answers
    // itself, and "b" answers ".". A server address without a path comes back as it was given,
    // with no slash added.
    const Case cases[] = {
        {"/a/b", "/a"},
        {"/a/b/", "/a"},
        {"/a//b", "/a"},
        {"/a", "/"},
        {"/", "/"},
        {"//", "/"},
        {"", "."},
        {"b", "."},
        {"b/", "."},
        {".", "."},
        {"a/b", "a"},
        {"a//b", "a"},
        {"/a/\xfe\xff/c", "/a/\xfe\xff"},
        {"sftp://u@h/a", "sftp://u@h/"},
        {"sftp://u@h/", "sftp://u@h/"},
        {"sftp://u@h", "sftp://u@h"},
    };
    for (const Case& c : cases) EXPECT_EQ(folder_of(c.path), c.folder) << c.path;
}

TEST(Path, ExtensionIsTheTextAfterTheLastInnerDot) {
    struct Case { std::string name, extension; };
    // A dot at the very start opens no extension, so ".bashrc" has none. In "..x" the last dot is
    // the second byte, not the first, so "x" counts.
    const Case cases[] = {
        {"photo.png", "png"}, {"a.tar.gz", "gz"}, {"A.PNG", "PNG"}, {".bashrc", ""},
        {"notes.", ""},       {"notes", ""},      {"", ""},         {"..", ""},
        {"x.\xff", "\xff"},   {"x\xff.png", "png"}, {"README", ""},       {".profile", ""},
        {"..x", "x"},         {"a.b.", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(extension(c.name), c.extension) << c.name;
}

// What the numbered names ("a 2.txt", "a.2.txt", "a (unsent).txt") and the
// rename box's first selection keep.
TEST(Path, StemEndsAtTheLastDotUnlessItLeads) {
    struct Case { std::string name; std::size_t stem; };
    // Lengths are in bytes. In "a.tar.gz" the last dot is at index 5, so the stem is "a.tar"; in
    // ".bashrc" it is at 0, so all 7 bytes are kept. "notes." has a stem of 5 although its
    // extension is empty, so an empty extension does not mean that the stem is the whole name.
    const Case cases[] = {
        {"a.tar.gz", 5}, {".bashrc", 7}, {"notes.", 5}, {"notes", 5}, {"", 0},
        {".", 1},        {"..x", 1},     {"a.", 1},     {"x\xff.png", 2},
    };
    for (const Case& c : cases) EXPECT_EQ(stem_length(c.name), c.stem) << c.name;
}

TEST(Path, ClimbingParentsEndsAtTheRoot) {
    // Each step replaces path by its own parent until that is empty. The server root is the last
    // one seen; if it answered itself, as folder_of does, the loop would not end.
    std::string path = "sftp://u@h/a/b/c";
    std::vector<std::string> seen;
    while (!parent(path).empty()) seen.emplace_back(path = std::string(parent(path)));
    EXPECT_EQ(seen, (std::vector<std::string>{"sftp://u@h/a/b", "sftp://u@h/a", "sftp://u@h/"}));
}

TEST(Path, EqualDropsTrailingSlashesAndComparesBytes) {
    struct Case { std::string a, b; bool same; };
    // Only slashes at the end are forgiven. "/" is not cut down to an empty text, so it differs
    // from "", and an inner "." is a difference here although path_key drops it.
    const Case cases[] = {
        {"/a/b", "/a/b/", true},
        {"/a/b//", "/a/b", true},
        {"/", "/", true},
        {"/", "", false},
        {"/a", "/A", false},
        {"/a/\xff", "/a/\xfe", false},
        {"/a/./b", "/a/b", false},
        {"sftp://h/x/", "sftp://h/x", true},
        {"sftp://h/", "sftp://h/", true},
        {"sftp://h/", "sftp://h", true},
    };
    for (const Case& c : cases) EXPECT_EQ(equal(c.a, c.b), c.same) << c.a << " vs " << c.b;
}

TEST(Path, NormalResolvesDotsAndSlashesByText) {
    struct Case { std::string path, normal; };
    // Each ".." removes the part before it. At a root it has nothing to remove and is dropped
    // ("/../x" gives "/x"), while a relative path keeps it: in "a/../../b" the first one cancels
    // "a" and the second stays, giving "../b". When no part is left, a relative path becomes ".".
    const Case cases[] = {
        {"/a/./b/../c//", "/a/c"},
        {"/home/me/../t/proj/docs", "/home/t/proj/docs"},
        {"/../x", "/x"},
        {"/..", "/"},
        {"/", "/"},
        {"//a///b/", "/a/b"},
        {"a/../../b", "../b"},
        {"./a/.", "a"},
        {"a/..", "."},
        {"", "."},
        {"/a/..b/c..", "/a/..b/c.."},
        {"/a/\xff/../b", "/a/b"},
        {"sftp://u@h/x/../y/", "sftp://u@h/y"},
        {"sftp://u@h/../..", "sftp://u@h/"},
        {"sftp://u@h", "sftp://u@h/"},
    };
    for (const Case& c : cases) EXPECT_EQ(normal(c.path), c.normal) << c.path;
    EXPECT_EQ(absolute("t/big", "/work/me"), "/work/me/t/big");
    // The relative path goes onto the base before it is resolved: "/work/me/../t/./big/" becomes
    // "/work/t/big". The next two already start at a root, so the base plays no part.
    EXPECT_EQ(absolute("../t/./big/", "/work/me"), "/work/t/big");
    EXPECT_EQ(absolute("/x/../y", "/work/me"), "/y");
    EXPECT_EQ(absolute("sftp://h/x/..", "/work/me"), "sftp://h/");
}

TEST(Path, ContainsGoesByComponent) {
    struct Case { std::string a, b; bool inside; };
    // The first path is the outer one, and a path contains itself. A shared beginning is not
    // enough: "/a/bc" starts with "/a/b", but the match stops in the middle of a component.
    const Case cases[] = {
        {"/a/b", "/a/b", true},
        {"/a/b", "/a/b/", true},
        {"/a/b/", "/a/b/c", true},
        {"/a/b", "/a/b/c/d", true},
        {"/a/b", "/a/bc", false},
        {"/a/b", "/a", false},
        {"/", "/x", true},
        {"/", "/", true},
        {"/a", "/A/b", false},
        {"sftp://h/", "sftp://h/x", true},
        {"sftp://h/a", "sftp://h/ab", false},
        {"sftp://h/a", "sftp://h2/a", false},
        {"", "/a", false},
    };
    for (const Case& c : cases) EXPECT_EQ(contains(c.a, c.b), c.inside) << c.b << " in " << c.a;
}

TEST(Path, DisplayReplacesOnlyInvalidUtf8) {
    EXPECT_EQ(display("/home/Zoë/a"), "/home/Zoë/a");
    // The literal is split because "b" is also a hex digit and would otherwise be read as part of
    // the escape.
    EXPECT_EQ(display("/a/\xff" "b"), "/a/\xEF\xBF\xBD" "b");
    EXPECT_EQ(display("sftp://h/x"), "sftp://h/x");
}

// What the changes tab asks of two roots: equal(display(a), display(b)).
TEST(Path, EqualKeepsCaseAndInnerSlashes) {
    EXPECT_TRUE(equal("/mnt/Data/", "/mnt/Data"));
    EXPECT_TRUE(equal("/mnt/Data//", "/mnt/Data"));
    EXPECT_FALSE(equal("/mnt/Data", "/mnt/data"));
    EXPECT_TRUE(equal("/", "/"));
    EXPECT_FALSE(equal("/", ""));
    EXPECT_FALSE(equal("/a/b", "/a//b"));
}

}  // namespace
}  // namespace quill
