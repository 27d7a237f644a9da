// The scan tree's rules and the local walk, on real temporary folders.
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/units.hpp"
#include "scan/scan.hpp"
#include "support/skip_or_fail.hpp"

namespace fs = std::filesystem;
using namespace quill;

namespace {

// A unique folder under the test temporary folder, removed afterwards.
class TempTree {
public:
    // mkdtemp replaces the X's in place and creates the folder in one step, so each test gets a
    // folder of its own. It therefore needs the string's writable buffer.
    TempTree() {
        std::string tmpl = (fs::path(::testing::TempDir()) / "quill-scan-XXXXXX").string();
        char* made = ::mkdtemp(tmpl.data());
        // gtest's ASSERT macros cannot be used in a constructor, because they return from the
        // function. Throwing also keeps the null pointer from being assigned to root_.
        if (made == nullptr) throw std::runtime_error("mkdtemp failed");
        root_ = made;
    }
    // The error_code form reports a failed removal there instead of throwing, and an exception
    // leaving a destructor would end the program.
    ~TempTree() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    const std::string& path() const { return root_; }
    std::string at(const std::string& rel) const { return root_ + "/" + rel; }

    void folder(const std::string& rel) const { fs::create_directories(at(rel)); }

    // A sparse file of `size` bytes with its last-write time at `mtime`.
    void file(const std::string& rel, std::uint64_t size, std::int64_t mtime = 1'600'000'000) const {
        fs::path p = at(rel);
        fs::create_directories(p.parent_path());
        { std::ofstream(p, std::ios::binary); }
        // Growing the empty file sets its length without writing data, so large sizes cost next to
        // no disk space or time.
        fs::resize_file(p, size);
        // Must come last: creating and resizing the file both change its last-write time.
        set_mtime(rel, mtime);
    }

    // Seconds may be negative, which gives a time before 1970. An empty `rel` names the root
    // folder itself, as the test of an empty folder uses it.
    void set_mtime(const std::string& rel, std::int64_t mtime) const {
        struct timespec times[2];
        times[0].tv_sec = mtime;
        times[0].tv_nsec = 0;
        times[1] = times[0];
        // With AT_SYMLINK_NOFOLLOW a link's own time is set, not its target's.
        ASSERT_EQ(::utimensat(AT_FDCWD, at(rel).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    }

private:
    std::string root_;
};

// Everything one walk leaves behind: the finished tree, the counters and the live root. The last
// two are shared pointers, as the walk's other users would hold them.
struct Scanned {
    ScanNode tree;
    std::shared_ptr<ScanProgress> progress = std::make_shared<ScanProgress>();
    std::shared_ptr<LiveNode> live;
};

// Runs a whole walk and returns when it is over, so tests may read the counters and the live node
// afterwards without locking. A fresh progress object for each call means counts never add up
// across scans.
Scanned scan(const std::string& path, const ScanOptions& options = {}) {
    Scanned s;
    s.live = std::make_shared<LiveNode>(path_display_name(path));
    s.tree = scan_folder(path, options, *s.progress, s.live);
    return s;
}

// Gives the first child with this name, or null. The pointer leads into the node's own list and is
// good only as long as that tree is neither changed nor destroyed.
const ScanNode* child(const ScanNode& node, std::string_view name) {
    for (const ScanNode& c : node.children) {
        if (c.name == name) return &c;
    }
    return nullptr;
}

std::vector<std::string> names(const ScanNode& node) {
    std::vector<std::string> out;
    for (const ScanNode& c : node.children) out.push_back(c.name);
    return out;
}

ScanNode file_node(std::string name, std::uint64_t size, std::int64_t newest = 0) {
    return leaf_node(LiveFile{std::move(name), size, newest});
}

// Sums size, files and newest from the children as given and does not sort them, so a test decides
// their positions itself. With no children all totals stay at zero.
ScanNode folder_node(std::string name, std::vector<ScanNode> children) {
    ScanNode n;
    n.name = std::move(name);
    n.is_dir = true;
    for (const ScanNode& c : children) {
        n.size += c.size;
        n.files += c.files;
        n.newest = std::max(n.newest, c.newest);
    }
    // The children are moved only after the loop has read their totals.
    n.children = std::move(children);
    return n;
}

// Runs ChildProcessPart.ScanWalk in a new process of this program, so what
// it changes (mounts, the user) stays there, and no worker pool was started
// before. Gives its exit status; 77 means it could not be set up.
int run_in_fresh_process(const char* mode, const std::string& dir) {
    // The mode and the folder travel in environment variables, and the exec starts this same test
    // program again from the beginning with a filter for one test. A fork alone would carry over
    // the parent's state.
    pid_t pid = ::fork();
    if (pid < 0) return 77;
    // The child must never return into the parent's test run. If the exec fails it leaves through
    // _exit, which runs none of the parent's exit handlers, and reports 77 so that the caller
    // skips.
    if (pid == 0) {
        ::setenv("QUILL_SCAN_CHILD_MODE", mode, 1);
        ::setenv("QUILL_SCAN_CHILD_DIR", dir.c_str(), 1);
        ::execl("/proc/self/exe", "test_scan", "--gtest_filter=ChildProcessPart.ScanWalk", "--gtest_brief=1",
                static_cast<char*>(nullptr));
        ::_exit(77);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal has no exit status of its own. It is given as 1, so a crash fails
    // the test instead of skipping it.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// Mounts a small file system on root/mnt in a mount table of this process's
// own, then scans root staying on one file system and then on all of them.
int mounted_scan(const std::string& root) {
    // Needs rights that an ordinary user may lack. Each setup step gives 77 on failure, which the
    // caller turns into a skip.
    if (::unshare(CLONE_NEWNS) != 0) return 77;
    // Mounts may be shared between mount tables. Making them private, from "/" down, keeps the
    // mount below from showing up outside this process.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 77;
    if (::mount("quill-test", (root + "/mnt").c_str(), "tmpfs", 0, "size=1m") != 0) return 77;
    { std::ofstream(root + "/mnt/inside") << "twelve bytes"; }
    // Both scans run while the mount is in place, so the option is the one difference between
    // them.
    ScanOptions stay_options;
    stay_options.one_file_system = true;
    Scanned stay = scan(root, stay_options);
    Scanned all = scan(root, ScanOptions{});
    // Staying on one file system lists the root and "here", so 2 folders and 1 file; "mnt" is not
    // even counted. Scanning everything adds the file inside the mount: 1 byte in "here/one" plus
    // 12 inside make 13.
    const bool ok = names(stay.tree) == std::vector<std::string>{"here"} && stay.progress->folders == 2 &&
                    stay.tree.files == 1 && all.tree.files == 2 && all.tree.size == 13;
    ::umount((root + "/mnt").c_str());
    return ok ? 0 : 1;
}

// Scans root, where "locked" cannot be read: it counts once and stays empty.
int unprivileged_scan(const std::string& root) {
    if (!platform::list_folder(root)) return 77;  // this user cannot reach the folder at all
    Scanned s = scan(root);
    const ScanNode* locked = child(s.tree, "locked");
    // The 4 bytes are the readable file "b". Two folders are counted, the root and "locked"; what
    // lies below "locked" must appear neither in the tree nor in the counts.
    const bool ok = s.progress->unreadable == 1 && s.progress->folders == 2 && locked != nullptr &&
                    locked->children.empty() && locked->size == 0 && s.tree.size == 4 && s.tree.files == 1;
    return ok ? 0 : 1;
}

// The descriptors this process has open.
std::size_t open_descriptors() {
    // The iterator itself holds a descriptor while it runs and is counted too. Both calls include
    // it, so comparing two results stays exact.
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++n;
    }
    return n;
}

// Scans, with a descriptor limit that lets each thread hold only one folder
// open, a tree nested far deeper than that; every level must still be
// listed, and the walk must end holding nothing open.
int few_descriptors_scan(const std::string& root, int depth) {
    struct rlimit lim {};
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return 77;
    // Lowers the soft limit alone and leaves the hard one. The limit applies to the whole process,
    // which is why this runs in a process of its own.
    lim.rlim_cur = 40;
    if (::setrlimit(RLIMIT_NOFILE, &lim) != 0) return 77;
    // Taken before the walk starts, as the baseline for what may still be open after it.
    const std::size_t before = open_descriptors();
    Scanned s = scan(root);
    // Each level adds two folders, "d" and "side", and two files, "f" and "g"; the root is one
    // folder more. For 150 levels that is 300 files and 301 folders. A folder that could not be
    // opened for want of descriptors would show in `unreadable`.
    const bool ok = s.progress->unreadable == 0 && s.tree.files == static_cast<std::uint64_t>(2 * depth) &&
                    s.progress->folders == static_cast<std::uint64_t>(2 * depth + 1) &&
                    open_descriptors() == before;
    return ok ? 0 : 1;
}

// Runs with the size-unit choice set, restoring binary afterwards.
struct UnitsGuard {
    // The unit choice is one setting for the whole program, so a test that changes it must put it
    // back for the tests that follow. It returns to binary whatever was set before, so guards must
    // not be nested.
    explicit UnitsGuard(SizeUnits u) { set_active_size_units(u); }
    ~UnitsGuard() { set_active_size_units(SizeUnits::Binary); }
};

}  // namespace

// --- records and their rules -------------------------------------------------

TEST(ScanRecords, ChildOrderIsSizeThenNameBytes) {
    // Size decides first, largest in front. Among equals the names compare byte by byte: "A" comes
    // before "b", and "a" before "ab" because a shorter name precedes a longer one that begins
    // with it.
    std::vector<ScanNode> kids;
    kids.push_back(file_node("b", 10));
    kids.push_back(file_node("A", 10));
    kids.push_back(file_node("c", 20));
    kids.push_back(file_node("ab", 5));
    kids.push_back(file_node("a", 5));
    kids.push_back(file_node("\xc3\xa9", 5));  // é: bytes above ASCII sort after it
    kids.push_back(file_node("z", 5));
    sort_children(kids);
    EXPECT_EQ(names(folder_node("r", std::move(kids))),
              (std::vector<std::string>{"c", "A", "b", "a", "ab", "z", "\xc3\xa9"}));
}

TEST(ScanRecords, FoldersOfEverySizeSortAlike) {
    // Small, middling and large folders take different sorting roads; each
    // must give the stable child order.
    for (int count : {2, 31, 32, 33, 500, 2047, 2048, 5000}) {
        std::vector<ScanNode> kids;
        // Up to 5000 files share 13 sizes, so in the larger folders most of the order is left to
        // the names.
        for (int i = 0; i < count; ++i) {
            // Names repeat, and `newest` tags the original position, so a
            // sort that is not stable shows.
            kids.push_back(file_node("f" + std::to_string((i * 7919) % (count / 2 + 1)),
                                     static_cast<std::uint64_t>(i % 13), i));
        }
        std::vector<ScanNode> expect = kids;
        // The standard stable sort with the same comparison is the reference; sort_children may
        // use any method but has to end in this order.
        std::stable_sort(expect.begin(), expect.end(), child_order);
        sort_children(kids);
        // The loop indexes both lists, so a differing length has to stop the test here.
        ASSERT_EQ(kids.size(), expect.size());
        for (std::size_t i = 0; i < kids.size(); ++i) {
            ASSERT_EQ(kids[i].name, expect[i].name) << count << " at " << i;
            ASSERT_EQ(kids[i].size, expect[i].size) << count << " at " << i;
            ASSERT_EQ(kids[i].newest, expect[i].newest) << count << " at " << i;
        }
    }
}

TEST(ScanRecords, SizesOfEveryMagnitudeSortAlike) {
    // Lists of up to 64 files whose sizes lie below 2^39 bytes are sorted
    // by counting; a larger size or a longer list is sorted otherwise. Both
    // must give the stable child order, ties included.
    const std::uint64_t limit = std::uint64_t{1} << 39;
    // The sets lie well below 2^39, just below it, on both sides of it, and from it up to the
    // largest 64-bit value. `limit - 1` is the last size the counting sort may take.
    const std::vector<std::vector<std::uint64_t>> size_sets{
        {0, 1, 7},
        {limit - 2, limit - 1, 3},
        {limit - 1, limit, 5},
        {limit, std::uint64_t{1} << 62, ~std::uint64_t{0}, 0},
    };
    for (const auto& sizes : size_sets) {
        // 64 and 65 files stand on the two sides of the list length at which the method changes.
        for (int count : {2, 40, 64, 65}) {
            std::vector<ScanNode> kids;
            // Names and sizes repeat with different periods. With 40 files and the set of four
            // sizes, positions 0 and 28 are both called "f0" and both have the size `limit`;
            // `newest` holds 0 and 28, so the later one must still come second.
            for (int i = 0; i < count; ++i)
                kids.push_back(file_node("f" + std::to_string((i * 31) % (count / 3 + 1)),
                                         sizes[static_cast<std::size_t>(i) % sizes.size()], i));
            std::vector<ScanNode> expect = kids;
            std::stable_sort(expect.begin(), expect.end(), child_order);
            sort_children(kids);
            for (std::size_t i = 0; i < kids.size(); ++i) {
                ASSERT_EQ(kids[i].name, expect[i].name) << sizes[1] << " x" << count << " at " << i;
                ASSERT_EQ(kids[i].size, expect[i].size) << sizes[1] << " x" << count << " at " << i;
                ASSERT_EQ(kids[i].newest, expect[i].newest) << sizes[1] << " x" << count << " at " << i;
            }
        }
    }
}

TEST(ScanRecords, NodeAt) {
    // folder_node keeps the order written here, so the index paths below can be read off this
    // line: "d" is 0, "f" is 1, and "y" is {0, 1}.
    ScanNode root = folder_node("r", {folder_node("d", {file_node("x", 1), file_node("y", 2)}), file_node("f", 3)});
    // An empty path means the root itself. The pointers are compared, so node_at has to return the
    // node in the tree and not a copy.
    EXPECT_EQ(node_at(root, NodePath{}), &root);
    const std::vector<std::uint32_t> first{0, 1};
    EXPECT_EQ(node_at(root, first), &root.children[0].children[1]);
    // The root has two children, so index 2 is the first one past the end. It must give null and
    // not read beyond the list.
    const std::vector<std::uint32_t> at_count{2};
    EXPECT_EQ(node_at(root, at_count), nullptr);
    // The first step reaches the file "f", which has no children to step into. A path kept from an
    // older tree could look like this, so null is the answer.
    const std::vector<std::uint32_t> below_file{1, 0};
    EXPECT_EQ(node_at(root, below_file), nullptr);
    const std::vector<std::uint32_t> deep{0, 2};
    EXPECT_EQ(node_at(root, deep), nullptr);
}

TEST(ScanRecords, LeafNode) {
    ScanNode n = leaf_node(LiveFile{"clip.mov", 42, 1234});
    EXPECT_EQ(n.name, "clip.mov");
    EXPECT_EQ(n.size, 42u);
    EXPECT_EQ(n.files, 1u);
    EXPECT_EQ(n.newest, 1234);
    EXPECT_FALSE(n.is_dir);
    EXPECT_TRUE(n.children.empty());
}

// --- helpers ------------------------------------------------------------------

TEST(ScanHelpers, WildcardMatch) {
    // The pattern has to cover the whole name, and letters compare without case, beyond ASCII as
    // well. An empty pattern therefore matches the empty name alone, and "ab" does not match
    // "abc".
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*", "", true},
        {"*", "anything at all", true},
        {"a?c", "ABC", true},
        {"ab", "abc", false},
        {"", "", true},
        {"", "a", false},
        {"*.tmp", "REPORT.TMP", true},
        {"  *.tmp ", "x.tmp", true},          // the pattern is trimmed
        {"*.tmp", " x.tmp", true},            // the name is not, and * eats the blank
        {"*.tmp", "x.tmp ", false},
        {"x.tmp", " x.tmp", false},
        {"a*", "a*", true},                   // a star facing a star is a plain character
        {"*b*c", "abxbc", true},              // needs the restart point
        {"*b*c", "abxbd", false},
        {"a*b*c*d", "aXbYcZd", true},
        {"?", "\xc3\xa9", true},              // one character, two bytes
        {"??", "\xc3\xa9", false},
        {"\xc3\x84*", "\xc3\xa4rger.txt", true},  // Ä matches ä
        {"*.EXR", "shot.exr", true},
        {"*.exr", "shot.exr.bak", false},
        {"**", "", true},
    };
    for (const Case& c : cases) {
        // Both texts are printed in quotes because several rows differ only by a blank at one end.
        EXPECT_EQ(wildcard_match(c.pattern, c.name), c.match) << "'" << c.pattern << "' vs '" << c.name << "'";
    }
}

TEST(ScanHelpers, ParseSizeBinary) {
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    // A number without a unit is in megabytes, so "2" gives 2 x 1,048,576 = 2,097,152. Units
    // ignore case, and "k", "kb" and "KiB" mean the same. Text that is no size gives nullopt,
    // whereas a size too large for 64 bits becomes the largest value: 20,000,000 T is about
    // 2.2e19, above the limit of about 1.8e19.
    struct Case {
        const char* text;
        std::optional<std::uint64_t> bytes;
    } cases[] = {
        {"500 MB", 524'288'000},
        {"1.5 GiB", 1'610'612'736},
        {"2", 2'097'152},
        {"100 b", 100},
        {"100 ib", 100},
        {"10 PB", std::nullopt},
        {"1.2.3", std::nullopt},
        {"", std::nullopt},
        {"MB", std::nullopt},
        {".", std::nullopt},
        {"  3 KiB  ", 3072},
        {"3k", 3072},
        {"0.5 kb", 512},
        {"1 t", 1'099'511'627'776},
        {"1.9b", 1},                      // fractions of a byte are dropped
        {"1e3", std::nullopt},            // "e3" is no unit
        {"20000000 T", kMax},             // saturates
        {"99999999999999999999999999999999999999", kMax},
        {"0", 0},
        {"0 KB", 0},
        {"1.", 1'048'576},
        {".5 k", 512},
        {"5 m b", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_size(c.text), c.bytes) << "'" << c.text << "'";
}

TEST(ScanHelpers, ParseSizeDecimal) {
    // Holds for this test alone; the binary default comes back at the closing brace.
    UnitsGuard decimal(SizeUnits::Decimal);
    EXPECT_EQ(parse_size("500 MB"), 500'000'000u);
    // The unit assumed for a bare number follows the choice too: a decimal megabyte here,
    // 1,048,576 bytes in the test above.
    EXPECT_EQ(parse_size("2"), 2'000'000u);
    EXPECT_EQ(parse_size("1.5 GiB"), 1'500'000'000u);  // "ib" does not change the base
    EXPECT_EQ(parse_size("4 kB"), 4000u);
}

TEST(ScanHelpers, ParseSizeBox) {
    // Where parse_size gives nullopt for an empty text, the box reads it as 0, and the word "off"
    // in any case likewise. The word must stand alone: "of", "offf" and "off MB" are errors.
    // nullopt and 0.0 must stay distinct, as the first is a mistyped entry and the second a valid
    // one.
    struct Case {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"", 0.0},           {"   ", 0.0},        {"off", 0.0},        {" OFF ", 0.0},
        {"Off", 0.0},        {"of", std::nullopt}, {"offf", std::nullopt}, {"off MB", std::nullopt},
        {"0", 0.0},          {"0 KB", 0.0},       {"1 KB", 1024.0},    {"\xe2\x80\x83" "2 kb\xe2\x80\x83", 2048.0},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_size_box(c.text), c.value) << "'" << c.text << "'";
}

TEST(ScanHelpers, PathDisplayName) {
    // The name is the last component after a trailing "/" or "/." is dropped. Paths without such a
    // name, namely "/", "//" and one that ends in "..", come back whole, so the scan's root gets
    // an empty name only for an empty path.
    struct Case {
        const char* path;
        const char* name;
    } cases[] = {
        {"/home/ada/photos", "photos"}, {"/home/ada/photos/", "photos"}, {"/", "/"},
        {"", ""},                       {"photos", "photos"},             {"/a/b/.", "b"},
        {"/a/..", "/a/.."},             {"//", "//"},                     {"/data/\xff" "x", "\xff" "x"},
    };
    for (const Case& c : cases) EXPECT_EQ(path_display_name(c.path), c.name) << c.path;
}

TEST(ScanHelpers, FolderExclusionIsExactAndCaseSensitive) {
    // Folding trims the outer blanks and the trailing slashes; case and the other characters stay
    // as they are.
    EXPECT_EQ(fold_folder_path("  /data/Old//  "), "/data/Old");
    EXPECT_EQ(fold_folder_path("C:\\Data"), "C:\\Data");  // "\" is a name character here

    ScanOptions o;
    EXPECT_FALSE(o.is_excluded_folder("/data/Old"));
    // The blank entry and "/" must exclude nothing. If "/" were taken as a leading path, every
    // folder would lie below it, yet "/other" in the table is not excluded.
    o.exclude_folders = {"  /data/Old/ ", "", "/"};
    // An excluded folder takes everything below it along, but "/data/Older" merely begins with the
    // same letters. Only the entries of the option are trimmed, never the path being tested.
    struct Case {
        const char* path;
        bool excluded;
    } cases[] = {
        {"/data/Old", true},  {"/data/Old/", true},  {"/data/Old/Sub", true}, {"/data/old", false},
        {"/data/Older", false}, {"/data", false},    {"/data/OLD/Sub", false}, {"/other", false},
        {"/data/Old ", false},  {" /data/Old", false},  // blanks in real names are kept
    };
    for (const Case& c : cases) EXPECT_EQ(o.is_excluded_folder(c.path), c.excluded) << c.path;
}

TEST(ScanHelpers, ExtensionStatsMergeCaseAndOrder) {
    ScanNode tree = folder_node(
        "r", {file_node("a.JPG", 10), file_node("b.jpg", 5), file_node("c", 7),
              folder_node("d", {file_node("x.png", 7), file_node(".bashrc", 1), file_node("y.Png", 0),
                                folder_node("e", {file_node("z.aaa", 7)})})});
    // Ordered by bytes, largest first, then by the extension's text. "jpg" joins both cases as 10
    // + 5. The empty extension holds "c" and ".bashrc", 7 + 1, because a leading dot starts no
    // extension. "aaa" and "png" tie at 7 bytes, so the text decides.
    const std::vector<ExtStat> want{
        {"jpg", 15, 2}, {"", 8, 2}, {"aaa", 7, 1}, {"png", 7, 2},
    };
    EXPECT_EQ(extension_stats(tree), want);
    EXPECT_TRUE(extension_stats(folder_node("empty", {})).empty());
}

// Extensions are counted by their bytes up to eight of them and by their
// text beyond, and many distinct ones overflow the counting table: every
// extension still comes once, with all its files.
TEST(ScanHelpers, ExtensionStatsKeepEveryExtensionApart) {
    // Extensions of seven, eight and nine letters stand around the limit of eight bytes. They
    // share their first letters, so cutting the longest short would merge it with "abcdefgh". The
    // sizes are distinct powers of two, so a wrong sum shows which files were mixed up.
    std::vector<ScanNode> files{file_node("a.abcdefgh", 1), file_node("b.ABCDEFGH", 2), file_node("c.abcdefghi", 4),
                                file_node("d.abcdefg", 8), file_node("e", 16)};
    // 400 distinct three-letter extensions, each in lower case and upper case.
    for (int i = 0; i < 400; ++i) {
        // The first two letters count in base 26, which tells apart up to 676 values, so the 400
        // made here are all different.
        const std::string ext{char('a' + i / 26 % 26), char('a' + i % 26), char('a' + i / 100)};
        std::string upper = ext;
        for (char& ch : upper) ch = static_cast<char>(ch - 'a' + 'A');
        files.push_back(file_node("x." + ext, 32));
        files.push_back(file_node("y." + upper, 32));
    }
    const std::vector<ExtStat> stats = extension_stats(folder_node("r", std::move(files)));
    // The 400 generated extensions plus the three long ones and the empty one.
    ASSERT_EQ(stats.size(), 404u);
    // Each generated extension has 2 x 32 = 64 bytes, more than any of the four others, so those
    // four end up at the back. "abcdefgh" comes last with 1 + 2 = 3 bytes from two files.
    std::vector<ExtStat> head(stats.end() - 4, stats.end());
    const std::vector<ExtStat> want_tail{{"", 16, 1}, {"abcdefg", 8, 1}, {"abcdefghi", 4, 1}, {"abcdefgh", 3, 2}};
    EXPECT_EQ(head, want_tail);
    for (std::size_t i = 0; i < 400; ++i) {
        EXPECT_EQ(stats[i].files, 2u) << stats[i].extension;
        EXPECT_EQ(stats[i].bytes, 64u) << stats[i].extension;
        // All 400 tie on bytes, so their order must come from the text, strictly rising and
        // without repeats.
        if (i > 0) EXPECT_LT(stats[i - 1].extension, stats[i].extension);
    }
    // A tree may be a single file with no folder around it; it then counts itself.
    const std::vector<ExtStat> lone{{"mov", 42, 1}};
    EXPECT_EQ(extension_stats(file_node("clip.MOV", 42)), lone);
}

// A name's extension is read the same wherever its last dot falls among
// the name's last eight bytes or before them, for names shorter and longer
// than eight bytes, and for the dots that leave no extension.
TEST(ScanHelpers, ExtensionStatsReadEveryDotPlace) {
    // A dot that is the name's first or last character yields no extension, even among other dots
    // as in "........". In ".bash.rc" the last dot is not the first character, so "rc" counts.
    // Letters are folded beyond ASCII too.
    struct Case {
        const char* name;
        const char* extension;
    } cases[] = {
        {"abcdefgh", ""},          {"abcdefg.", ""},         {".abcdefg", ""},        {"........", ""},
        {"a.bcdefgh", "bcdefgh"},  {"ab.cdefgh", "cdefgh"},  {"abcdef.gh", "gh"},     {"abcdefg.h", "h"},
        {".bash.rc", "rc"},        {"x.abcdefgh", "abcdefgh"}, {"x.abcdefghij", "abcdefghij"},
        {"archive.tar.gz", "gz"},  {"a.b.c.d.e.f.g.h", "h"}, {"noextension_at_all", ""},
        {"frame.0001.EXR", "exr"}, {"caf\xc3\xa9.JPEG", "jpeg"}, {"x.\xc3\x89t\xc3\xa9s", "\xc3\xa9t\xc3\xa9s"},
        {"a.b", "b"},              {"a.", ""},               {".a", ""},              {"ab", ""},
    };
    for (const Case& c : cases) {
        // Every row is a folder with one file of 7 bytes, so there must be exactly one entry. The
        // size is given so that an entry with the right text but lost bytes fails as well.
        const std::vector<ExtStat> want{{c.extension, 7, 1}};
        EXPECT_EQ(extension_stats(folder_node("r", {file_node(c.name, 7)})), want) << c.name;
    }
}

TEST(ScanHelpers, ClampThreads) {
    // 0 is passed through and not raised to 1, since it stands for the shared pool and not for a
    // number of threads.
    EXPECT_EQ(clamp_scan_threads(0), 0u);
    EXPECT_EQ(clamp_scan_threads(4), 4u);
    EXPECT_EQ(clamp_scan_threads(256), 256u);
    EXPECT_EQ(clamp_scan_threads(257), 256u);
    EXPECT_EQ(clamp_scan_threads(std::numeric_limits<std::uint32_t>::max()), 256u);
}

// --- finishing a live tree ------------------------------------------------------

TEST(ScanFinish, RecomputesTotalsSortsAndDrainsTheLiveTree) {
    // The live tree is built by hand, so finish_node is tested without a walk and without a file
    // system.
    auto root = std::make_shared<LiveNode>("root");
    auto sub = std::make_shared<LiveNode>("sub");
    auto empty = std::make_shared<LiveNode>("empty");
    sub->own_files = {file_node("x", 3, 50), file_node("y", 9, 70)};
    root->own_files = {file_node("b", 10, 10), file_node("A", 10, 20)};
    // The live lists are given unsorted, with "empty" holding nothing at all; it must still become
    // a folder in the tree.
    root->subfolders = {sub, empty};
    root->size = 999;  // the live totals are never trusted
    root->files = 999;

    ScanNode tree = finish_node(*root);
    // "sub" has 3 + 9 = 12 bytes and leads the two files of 10, which are ordered by name; "empty"
    // with 0 comes last. The total is 12 + 20 = 32, and the newest time, 70, comes up from inside
    // "sub".
    EXPECT_EQ(names(tree), (std::vector<std::string>{"sub", "A", "b", "empty"}));
    EXPECT_EQ(tree.size, 32u);
    EXPECT_EQ(tree.files, 4u);
    EXPECT_EQ(tree.newest, 70);
    EXPECT_TRUE(tree.is_dir);
    EXPECT_EQ(names(tree.children[0]), (std::vector<std::string>{"y", "x"}));
    const ScanNode& e = tree.children[3];
    EXPECT_TRUE(e.is_dir);
    EXPECT_EQ(e.size, 0u);
    EXPECT_EQ(e.files, 0u);
    EXPECT_EQ(e.newest, 0);
    // Finishing moves the lists out of the live nodes, at every level and not just at the root. A
    // live node is therefore good for finishing once.
    EXPECT_TRUE(root->subfolders.empty());
    EXPECT_TRUE(root->own_files.empty());
    EXPECT_TRUE(sub->own_files.empty());
}

// --- scanning real folders --------------------------------------------------------

TEST(ScanListing, AFolderWhoseDeviceIsKnownListsTheSameEntriesOnThatDevice) {
    TempTree t;
    t.file("file", 1234, 1'600'000'000);
    t.file("sub/inner", 1);
    const auto plain = platform::list_folder(t.path());
    ASSERT_TRUE(plain);
    const auto known = platform::list_folder_on_device(t.path(), plain->device);
    ASSERT_TRUE(known);
    EXPECT_EQ(known->device, plain->device);
    // Turns each entry into one line of text and sorts the lines, because a folder's entries come
    // in no promised order and two listings may differ in it.
    const auto facts = [](const platform::FolderListing& l) {
        std::vector<std::string> out;
        for (const auto& e : l.entries)
            out.push_back(e.name + " " + std::to_string(e.size) + " " + std::to_string(e.mtime) + " " +
                          std::to_string(e.device) + " " + std::to_string(static_cast<int>(e.kind)));
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(facts(*known), facts(*plain));
    // The walk hands each subfolder the device its parent's listing gave.
    const auto sub = std::find_if(plain->entries.begin(), plain->entries.end(),
                                  [](const platform::FolderEntry& e) { return e.name == "sub"; });
    // Stops the test if "sub" is missing, as the iterator is dereferenced below.
    ASSERT_NE(sub, plain->entries.end());
    // Listing the subfolder by itself asks for its device anew. It must equal the one in the
    // parent's entry, or the walk would pass a wrong device down.
    const auto inner = platform::list_folder(t.at("sub"));
    ASSERT_TRUE(inner);
    EXPECT_EQ(sub->device, inner->device);
    // A device given in advance must not hide that the folder cannot be opened.
    EXPECT_FALSE(platform::list_folder_on_device(t.at("missing"), plain->device));
}

TEST(ScanListing, WorksWhereStatxIsRefused) {
    // Some sandboxes refuse statx; the listing must read the same entries.
    TempTree t;
    t.file("file", 1234, 1'600'000'000);
    t.file("sub/inner", 1);
    // The link and the fifo are there to be left out. Without statx the kind of an entry is learnt
    // in another way, and that way must leave them out too.
    fs::create_symlink(t.at("file"), t.at("link"));
    ASSERT_EQ(::mkfifo(t.at("fifo").c_str(), 0600), 0);
    // A seccomp filter cannot be taken off again, so it is set in a forked child. A failed
    // expectation there would be lost with the child's memory, hence the exit codes: 77 for no
    // setup, 1 to 5 for the check that failed.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Loads the system call's number and compares it with statx. On a match the next
        // instruction returns ENOSYS; otherwise it is jumped over and the call is allowed.
        struct sock_filter code[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_statx, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        struct sock_fprog prog = {static_cast<unsigned short>(sizeof code / sizeof *code), code};
        // The kernel takes a filter from an unprivileged process only after this flag is set, so
        // the order of the two calls is fixed.
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) ::_exit(77);
        if (::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0) ::_exit(77);
        struct statx probe;
        // Calls the kernel directly to prove that the filter works, since the C library could
        // answer by other means. Without this check the test could pass with statx still in use.
        if (::syscall(SYS_statx, AT_FDCWD, "/", 0, STATX_TYPE, &probe) == 0 || errno != ENOSYS) ::_exit(77);
        auto listing = platform::list_folder(t.path());
        // Just "file" and "sub" may remain of the four entries.
        if (!listing || listing->entries.size() != 2) ::_exit(1);
        for (const auto& e : listing->entries) {
            if (e.name == "file" &&
                (e.kind != platform::EntryKind::File || e.size != 1234 || e.mtime != 1'600'000'000)) {
                ::_exit(2);
            }
            if (e.name == "sub" && e.kind != platform::EntryKind::Folder) ::_exit(3);
            if (e.name != "file" && e.name != "sub") ::_exit(4);
            // Everything was made on one file system, so each entry must carry the folder's own
            // device even when statx cannot supply it.
            if (e.device != listing->device) ::_exit(5);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) QUILL_SKIP_OR_FAIL() << "cannot refuse statx here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ScanWalk, EmptyFolder) {
    TempTree t;
    // Gives the folder a recent time, so that a walk which mixed it into `newest` would not come
    // out at 0.
    t.set_mtime("", 1'700'000'000);
    Scanned s = scan(t.path());
    EXPECT_TRUE(s.tree.children.empty());
    EXPECT_TRUE(s.tree.is_dir);
    EXPECT_EQ(s.tree.files, 0u);
    EXPECT_EQ(s.tree.size, 0u);
    EXPECT_EQ(s.tree.newest, 0);  // the folder's own time is never used
    // The scanned folder counts itself, so even an empty scan reports one folder.
    EXPECT_EQ(s.progress->folders, 1u);
    EXPECT_EQ(s.progress->unreadable, 0u);
    EXPECT_TRUE(s.progress->done);
    EXPECT_TRUE(s.live->done);
}

TEST(ScanWalk, MissingFolderOrFileAsPathCountsUnreadable) {
    TempTree t;
    t.file("plain", 5);
    // A plain file given as the folder cannot be listed and is treated like a missing one: one
    // folder, unreadable, with no files. Such a scan still ends normally and sets `done`, so
    // whoever waits for it is not left hanging.
    for (const std::string& path : {t.at("nothing-here"), t.at("plain")}) {
        Scanned s = scan(path);
        EXPECT_TRUE(s.tree.children.empty()) << path;
        EXPECT_EQ(s.progress->folders, 1u) << path;
        EXPECT_EQ(s.progress->unreadable, 1u) << path;
        EXPECT_EQ(s.progress->files, 0u) << path;
        EXPECT_TRUE(s.progress->done) << path;
    }
}

TEST(ScanWalk, TreeTotalsOrderAndCounters) {
    TempTree t;
    t.file("big.bin", 5000, 1'600'000'100);
    t.file("a/one.txt", 10, 1'600'000'500);
    t.file("a/two.TXT", 20, 1'600'000'200);
    t.file("a/deep/three", 30, 1'600'000'900);
    t.file("b/old", 7, -100);  // before 1970 reads as 0
    t.folder("c");
    Scanned s = scan(t.path() + "/");  // a trailing "/" changes nothing

    const ScanNode& r = s.tree;
    EXPECT_EQ(r.name, path_display_name(t.path()));
    // The sizes are 5000, 60, 7 and 0. A folder is placed by the total of all that lies below it,
    // and files and folders share one order.
    EXPECT_EQ(names(r), (std::vector<std::string>{"big.bin", "a", "b", "c"}));
    EXPECT_EQ(r.size, 5067u);
    EXPECT_EQ(r.files, 5u);
    // The newest time sits two levels down in "a/deep/three" and has to pass through "deep" and
    // "a" to reach the root.
    EXPECT_EQ(r.newest, 1'600'000'900);
    const ScanNode* a = child(r, "a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(names(*a), (std::vector<std::string>{"deep", "two.TXT", "one.txt"}));
    EXPECT_EQ(a->size, 60u);
    EXPECT_EQ(a->files, 3u);
    const ScanNode* old = child(*child(r, "b"), "old");
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->newest, 0);

    // The root, "a", "a/deep", "b" and "c"; the empty folder counts like the others.
    EXPECT_EQ(s.progress->folders, 5u);
    EXPECT_EQ(s.progress->files, 5u);
    EXPECT_EQ(s.progress->bytes, 5067u);
    EXPECT_EQ(s.progress->unreadable, 0u);
    EXPECT_FALSE(s.progress->current_path_copy().empty());
    // The live root kept its running totals; its lists went into the tree.
    EXPECT_EQ(s.live->size, 5067u);
    EXPECT_EQ(s.live->files, 5u);
    EXPECT_EQ(s.live->newest, 1'600'000'900);
    EXPECT_TRUE(s.live->done);
    EXPECT_TRUE(s.live->subfolders.empty());

    // The empty extension joins "three" and "old", 30 + 7 = 37, and "txt" joins "one.txt" and
    // "two.TXT", 10 + 20 = 30.
    const std::vector<ExtStat> want{{"bin", 5000, 1}, {"", 37, 2}, {"txt", 30, 2}};
    EXPECT_EQ(extension_stats(r), want);
}

TEST(ScanWalk, EntriesAlikeInSizeAndNameKeepTheirListedOrderSubfoldersFirst) {
    // Only a lister can give one name twice; the times tell the twins apart.
    using platform::EntryKind;
    using platform::FolderEntry;
    const std::map<std::string, std::vector<FolderEntry>> folders{
        {"/top",
         {{"x", 0, 1, 0, EntryKind::File},
          {"y", 3, 1, 0, EntryKind::File},
          {"x", 0, 0, 0, EntryKind::Folder},
          {"y", 3, 2, 0, EntryKind::File},
          {"d", 0, 0, 0, EntryKind::Folder},
          {"a", 3, 3, 0, EntryKind::File}}},
        {"/top/x", {}},
        {"/top/d", {{"z", 4, 2, 0, EntryKind::File}, {"w", 4, 3, 0, EntryKind::File}, {"z", 4, 1, 0, EntryKind::File}}},
    };
    ScanOptions o;
    // Lists from the map and never touches the disk. `at` throws for an unknown path, so every
    // folder entry in the map needs a listing of its own there, even an empty one.
    o.lister = [&](const std::string& path) -> Result<platform::FolderListing> {
        return platform::FolderListing{0, folders.at(path)};
    };
    const Scanned s = scan("/top", o);
    struct Seen {
        std::string name;
        bool is_dir;
        std::int64_t newest;
        // Lets a whole expected list be compared at once, with the position of each twin included.
        bool operator==(const Seen&) const = default;
    };
    const auto seen = [](const ScanNode& node) {
        std::vector<Seen> out;
        for (const ScanNode& c : node.children) out.push_back({c.name, c.is_dir, c.newest});
        return out;
    };
    // "d" holds 3 x 4 = 12 bytes and leads. The files of 3 bytes follow by name, with the two "y"
    // as listed, times 1 and then 2. At 0 bytes the folder "x" comes before the file "x", although
    // the file was listed first.
    EXPECT_EQ(seen(s.tree), (std::vector<Seen>{{"d", true, 3}, {"a", false, 3}, {"y", false, 1}, {"y", false, 2},
                                              {"x", true, 0}, {"x", false, 1}}));
    // A folder without subfolders: put in order by the walk alone.
    EXPECT_EQ(seen(s.tree.children[0]), (std::vector<Seen>{{"w", false, 3}, {"z", false, 2}, {"z", false, 1}}));
}

TEST(ScanWalk, LiveTotalsReachEveryAncestor) {
    TempTree t;
    t.file("a/one", 10, 100);
    t.file("a/b/two", 20, 300);
    t.file("a/b/c/three", 30, 200);
    t.file("top", 1, 50);
    auto live = std::make_shared<LiveNode>("root");
    // Keep the live node of "a" and "a/b": the finish lets go of them.
    std::shared_ptr<LiveNode> live_a, live_b;
    ScanOptions o;
    // The lister is called in the middle of the walk, which makes it a window on the live tree.
    // When a folder is about to be listed, its live node already hangs below its parent's.
    o.lister = [&](const std::string& path) {
        auto take = [](LiveNode& parent, std::string_view name) {
            // Other threads may be adding subfolders at this moment, so the list is read under the
            // parent's lock. The shared pointer returned stays good after the lock is released.
            std::lock_guard guard(parent.lock);
            for (const auto& sub : parent.subfolders) {
                if (sub->name == name) return sub;
            }
            return std::shared_ptr<LiveNode>();
        };
        if (path == t.at("a")) live_a = take(*live, "a");
        // live_a is set by then, because "a" must have been listed before "a/b" could be found.
        if (path == t.at("a/b")) live_b = take(*live_a, "b");
        return platform::list_folder(path);
    };
    auto progress = std::make_shared<ScanProgress>();
    scan_folder(t.path(), o, *progress, live);
    // The checks below dereference both nodes, so the test stops if the walk never showed one of
    // them.
    ASSERT_TRUE(live_a && live_b);
    // 10 + 20 + 30 for "a", and 20 + 30 = 50 for "a/b" below. The root adds "top" and reaches 61.
    // The newest time of "a" comes from "b/two" and not from the deeper file, which is older.
    EXPECT_EQ(live_a->size, 60u);
    EXPECT_EQ(live_a->files, 3u);
    EXPECT_EQ(live_a->newest, 300);
    EXPECT_TRUE(live_a->done);
    EXPECT_EQ(live_b->size, 50u);
    EXPECT_EQ(live_b->files, 2u);
    EXPECT_EQ(live_b->newest, 300);
    EXPECT_EQ(live->size, 61u);
    EXPECT_EQ(live->files, 4u);
    EXPECT_EQ(live->newest, 300);
}

TEST(ScanWalk, NamesKeepTheirBytes) {
    TempTree t;
    // These bytes are not valid UTF-8, but Linux accepts them in a name. The tree must keep them
    // unchanged, because a name that was repaired would no longer open the file.
    const std::string odd = "bad-\xff\xfe.bin";
    t.file(odd, 3);
    Scanned s = scan(t.path());
    ASSERT_EQ(s.tree.children.size(), 1u);
    EXPECT_EQ(s.tree.children[0].name, odd);
}

TEST(ScanWalk, LinksFifosAndSocketsCountNothing) {
    TempTree t;
    t.file("real", 100);
    t.file("target/inside", 1000);
    TempTree outside;
    outside.file("elsewhere", 5000);
    t.folder("scan");
    // The targets hold 100 and 5000 bytes, so following either link would show in the size checked
    // below.
    fs::create_directory_symlink(outside.path(), t.at("scan/dirlink"));
    fs::create_symlink(t.at("real"), t.at("scan/filelink"));
    ASSERT_EQ(::mkfifo(t.at("scan/fifo").c_str(), 0600), 0);
    int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sock_path = t.at("scan/sock");
    // sun_path is a small fixed array, and strcpy does not look at its length. A long temporary
    // folder would overrun it without this check.
    ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, sock_path.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    t.file("scan/plain", 1);

    // The socket file exists from bind on and is still open during the scan, as it would be for a
    // running program.
    Scanned s = scan(t.at("scan"));
    ::close(sock);
    EXPECT_EQ(names(s.tree), (std::vector<std::string>{"plain"}));
    EXPECT_EQ(s.tree.size, 1u);
    EXPECT_EQ(s.progress->folders, 1u);
    EXPECT_EQ(s.progress->files, 1u);
    EXPECT_EQ(s.progress->bytes, 1u);
    EXPECT_EQ(s.progress->unreadable, 0u);

    // A link given as the folder to scan is what the user means: its target
    // is walked, under the name the user gave; links below stay unfollowed.
    fs::create_directory_symlink(t.at("scan"), outside.at("back"));
    // "back" leads to "scan", and "dirlink" inside it leads to the outside folder again, so a walk
    // that followed links below its root would go round in a circle. "elsewhere" alone must come
    // out.
    Scanned via_link = scan(t.at("scan/dirlink"));
    EXPECT_EQ(via_link.tree.name, "dirlink");
    EXPECT_EQ(names(via_link.tree), (std::vector<std::string>{"elsewhere"}));
    EXPECT_EQ(via_link.tree.size, 5000u);
    EXPECT_EQ(via_link.progress->unreadable, 0u);
}

TEST(ScanWalk, DeviceNodeCountsNothing) {
    TempTree t;
    t.file("plain", 1);
    // Making a device node needs rights most users lack, so a refusal skips the test.
    if (::mknod(t.at("null").c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) {
        QUILL_SKIP_OR_FAIL() << "cannot make a device node here: " << std::strerror(errno);
    }
    // A block device is tried as well as a character device, as the two are different kinds of
    // entry.
    if (::mknod(t.at("block").c_str(), S_IFBLK | 0600, makedev(7, 0)) != 0) {
        QUILL_SKIP_OR_FAIL() << "cannot make a block device node here: " << std::strerror(errno);
    }
    Scanned s = scan(t.path());
    EXPECT_EQ(names(s.tree), (std::vector<std::string>{"plain"}));
    EXPECT_EQ(s.progress->files, 1u);
    EXPECT_EQ(s.progress->bytes, 1u);
}

TEST(ScanWalk, SkipHidden) {
    TempTree t;
    t.file(".hidden/inside", 50);
    t.file(".dotfile", 5);
    t.file("shown/.also", 7);
    t.file("shown/file", 1);

    ScanOptions skip;
    // Applies to files and folders alike and at every level. A hidden folder is not entered, so
    // nothing of ".hidden/inside" reaches the counts.
    skip.skip_hidden = true;
    Scanned on = scan(t.path(), skip);
    EXPECT_EQ(names(on.tree), (std::vector<std::string>{"shown"}));
    EXPECT_EQ(names(on.tree.children[0]), (std::vector<std::string>{"file"}));
    EXPECT_EQ(on.progress->folders, 2u);
    EXPECT_EQ(on.progress->files, 1u);

    Scanned off = scan(t.path());
    // 50 bytes, then 7 + 1 = 8, then 5; the leading dot has no influence on the order.
    EXPECT_EQ(names(off.tree), (std::vector<std::string>{".hidden", "shown", ".dotfile"}));
    EXPECT_EQ(off.tree.files, 4u);
}

TEST(ScanWalk, FileFilters) {
    TempTree t;
    // The times 2000 and 1999 stand on either side of the cut-off used below. "ancient" lies
    // before 1970, which the walk reads as 0, so any cut-off from 1 up drops it.
    struct File {
        const char* name;
        std::uint64_t size;
        std::int64_t mtime;
    } files[] = {
        {"empty", 0, 5000},        {"small", 1, 5000},         {"ancient", 10, -5},
        {"at-cutoff", 10, 2000},   {"before-cutoff", 10, 1999}, {"REPORT.TMP", 1, 5000},
        {"shot.0001.EXR", 2, 5000}, {"shot.0002.exr", 3, 5000}, {"junk.exr", 4, 5000},
    };
    for (const File& f : files) t.file(f.name, f.size, f.mtime);

    struct Case {
        const char* what;
        ScanOptions options;
        std::vector<std::string> kept;  // in name order
    };
    // Lets a table row state just the option it changes, with all others at their defaults.
    auto with = [](auto set) {
        ScanOptions o;
        set(o);
        return o;
    };
    const Case cases[] = {
        {"nothing set", {},
         {"REPORT.TMP", "ancient", "at-cutoff", "before-cutoff", "empty", "junk.exr", "shot.0001.EXR",
          "shot.0002.exr", "small"}},
        {"min_size 1 skips empty files", with([](ScanOptions& o) { o.min_size = 1; }),
         {"REPORT.TMP", "ancient", "at-cutoff", "before-cutoff", "junk.exr", "shot.0001.EXR", "shot.0002.exr",
          "small"}},
        {"age_cutoff keeps files at the cut-off", with([](ScanOptions& o) { o.age_cutoff = 2000; }),
         {"REPORT.TMP", "at-cutoff", "empty", "junk.exr", "shot.0001.EXR", "shot.0002.exr", "small"}},
        {"any cut-off drops files dated before 1970", with([](ScanOptions& o) { o.age_cutoff = 1; }),
         {"REPORT.TMP", "at-cutoff", "before-cutoff", "empty", "junk.exr", "shot.0001.EXR", "shot.0002.exr",
          "small"}},
        {"exclude *.tmp in any case", with([](ScanOptions& o) { o.exclude_files = {"*.tmp"}; }),
         {"ancient", "at-cutoff", "before-cutoff", "empty", "junk.exr", "shot.0001.EXR", "shot.0002.exr",
          "small"}},
        {"include *.exr only", with([](ScanOptions& o) { o.include_files = {"*.exr"}; }),
         {"junk.exr", "shot.0001.EXR", "shot.0002.exr"}},
        {"a file in both lists is skipped", with([](ScanOptions& o) {
             // The include list takes three files and the exclude list then removes "junk.exr":
             // exclusion wins.
             o.include_files = {"*.exr"};
             o.exclude_files = {"junk*"};
         }),
         {"shot.0001.EXR", "shot.0002.exr"}},
    };
    for (const Case& c : cases) {
        Scanned s = scan(t.path(), c.options);
        std::vector<std::string> got = names(s.tree);
        // The walk orders by size, while the table lists names in byte order, where capitals come
        // before small letters.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.kept) << c.what;
        std::uint64_t bytes = 0;
        // Sums the expected bytes from the file table, so the rows need not carry a total that
        // could go out of step with their names.
        for (const File& f : files) {
            if (std::find(c.kept.begin(), c.kept.end(), f.name) != c.kept.end()) bytes += f.size;
        }
        // The counters and the tree must agree: a file that is filtered out may not count as seen.
        EXPECT_EQ(s.progress->files, c.kept.size()) << c.what;
        EXPECT_EQ(s.progress->bytes, bytes) << c.what;
        EXPECT_EQ(s.tree.size, bytes) << c.what;
    }
}

TEST(ScanWalk, ExcludedFoldersCompareExactly) {
    TempTree t;
    t.file("Old/a", 1);
    t.file("Old/Sub/b", 1);
    t.file("old/c", 10);
    t.file("Older/d", 100);
    t.file("Old /e", 1000);
    ScanOptions o;
    // The blanks and the slash around the path are trimmed, as a typed setting may have them. The
    // folder "Old " on disk ends in a real blank and is therefore a different folder, which stays.
    o.exclude_folders = {"  " + t.path() + "/Old/  "};
    Scanned s = scan(t.path(), o);
    EXPECT_EQ(names(s.tree), (std::vector<std::string>{"Old ", "Older", "old"}));
    EXPECT_EQ(s.progress->folders, 4u);  // excluded folders are never counted

    // The scanned folder itself is never tested.
    ScanOptions self;
    self.exclude_folders = {t.path()};
    // Every subfolder lies below the excluded path and is left out, and the root holds no files of
    // its own. The root is still listed, so one folder is counted.
    EXPECT_EQ(scan(t.path(), self).tree.files, 0u);
    EXPECT_EQ(scan(t.path(), self).progress->folders, 1u);
}

// A listing that fails for one folder, as an unreadable folder would.
platform::FolderLister failing_at(std::string blocked) {
    // Copies `blocked`, since the lister is called long after this function has returned.
    return [blocked](const std::string& path) -> Result<platform::FolderListing> {
        if (path == blocked) return fail("Couldn't open the folder: Permission denied.");
        return platform::list_folder(path);
    };
}

TEST(ScanWalk, UnreadableFolderCountsOnceAndShowsEmpty) {
    TempTree t;
    t.file("locked/a", 100);
    t.file("locked/deeper/b", 100);
    t.file("open/c", 3);
    t.file("d", 4);
    ScanOptions o;
    o.lister = failing_at(t.at("locked"));
    Scanned s = scan(t.path(), o);
    const ScanNode* locked = child(s.tree, "locked");
    ASSERT_NE(locked, nullptr);
    EXPECT_TRUE(locked->is_dir);
    EXPECT_TRUE(locked->children.empty());
    EXPECT_EQ(locked->size, 0u);
    EXPECT_EQ(s.progress->unreadable, 1u);
    // The root, "locked" and "open". "locked/deeper" can't be known without the listing, so it is
    // neither counted nor reported as a second failure.
    EXPECT_EQ(s.progress->folders, 3u);
    EXPECT_EQ(s.tree.size, 7u);
    EXPECT_EQ(s.tree.files, 2u);
}

TEST(ScanWalk, UnreadableForAnUnprivilegedUser) {
    // Root reads everything, so the scan runs in a fresh process that gave up
    // root (or here directly, for an ordinary user). A folder that can be
    // listed but not searched gives its names but none of their facts: it
    // counts like one that can't be listed at all.
    struct Case {
        const char* label;
        mode_t mode;
    };
    // Mode 0 refuses the listing itself. 0644 lets the names be read, but without the search bit
    // no entry's size or time can be had.
    for (const Case c : {Case{"can't be listed", 0}, Case{"listed but not searched", 0644}}) {
        SCOPED_TRACE(c.label);
        TempTree t;
        t.file("locked/a", 100);
        t.file("locked/inner/c", 10);
        t.file("b", 4);
        ::chmod(t.at("locked").c_str(), c.mode);
        ::chmod(t.path().c_str(), 0755);
        // The root folder was opened to everybody just above, as the child gives up its user and
        // would otherwise not get in. "locked" gets its rights back afterwards, so that the
        // temporary tree can be removed.
        const int status =
            ::geteuid() == 0 ? run_in_fresh_process("unprivileged", t.path()) : unprivileged_scan(t.path());
        ::chmod(t.at("locked").c_str(), 0755);
        if (status == 77) QUILL_SKIP_OR_FAIL() << "cannot scan as an unprivileged user here";
        EXPECT_EQ(status, 0) << "the unreadable folder was not counted once and shown empty";
    }
}

TEST(ScanWalk, OtherDeviceIsSkippedOnlyWhenStayingOnOneFileSystem) {
    // The listing reports "mnt" as living on another device.
    TempTree t;
    t.file("mnt/big", 1000);
    t.file("here/small", 1);
    const std::string mnt = t.at("mnt");
    ScanOptions o;
    // Changes the device in the root's listing alone; the real folders are all on one file system,
    // so no mount and no special rights are needed.
    o.lister = [mnt](const std::string& path) -> Result<platform::FolderListing> {
        auto listing = platform::list_folder(path);
        if (!listing) return listing;
        for (auto& e : listing->entries) {
            // Flipping some bits gives a device that differs from the real one, whatever number
            // that is.
            if (e.name == "mnt" && path.find("mnt") == std::string::npos) e.device ^= 0x5a5a;
        }
        return listing;
    };
    o.one_file_system = true;
    Scanned stay = scan(t.path(), o);
    EXPECT_EQ(names(stay.tree), (std::vector<std::string>{"here"}));
    // The root and "here". The folder on the other device is left out of the tree and the counts,
    // not shown as an empty one.
    EXPECT_EQ(stay.progress->folders, 2u);
    EXPECT_EQ(stay.progress->files, 1u);

    o.one_file_system = false;
    Scanned all = scan(t.path(), o);
    EXPECT_EQ(names(all.tree), (std::vector<std::string>{"mnt", "here"}));
}

// A folder at each of these many levels, each holding a file and a
// subfolder with a file of its own.
constexpr int kDeepTreeLevels = 150;

TEST(ScanWalk, ATreeDeeperThanTheFoldersAThreadMayHoldOpenIsListedWhole) {
    TempTree t;
    std::string at;
    for (int level = 0; level < kDeepTreeLevels; ++level) {
        // The path grows by one "d" each time: "d", "d/d", "d/d/d" and so on, so every level lies
        // inside the one before it.
        at += (at.empty() ? "" : "/") + std::string("d");
        t.file(at + "/f", 1);
        // The side folder gives each level a second branch, so the walk must come back to every
        // level and cannot just run straight down.
        t.file(at + "/side/g", 2);
    }
    // The descriptor limit is lowered in the child and only there, so this process keeps its own
    // for the tests that follow.
    const int status = run_in_fresh_process("few-descriptors", t.path());
    if (status == 77) QUILL_SKIP_OR_FAIL() << "cannot lower the descriptor limit here";
    EXPECT_EQ(status, 0) << "levels went unlisted, or descriptors stayed open";
}

TEST(ScanWalk, MountedFileSystemIsSkipped) {
    TempTree t;
    t.file("here/one", 1);
    // Only the empty mount point is made here; the child mounts over it, and the mount goes away
    // with the child's mount table.
    t.folder("mnt");
    const int status = run_in_fresh_process("mount", t.path());
    if (status == 77) QUILL_SKIP_OR_FAIL() << "cannot mount a file system here";
    EXPECT_EQ(status, 0) << "the scan entered the mounted file system";
}

// The halves of the tests above that need a process of their own; started
// by run_in_fresh_process. ctest doesn't list a ChildProcessPart test
// (cmake/quill.cmake); run by hand, it skips.
TEST(ChildProcessPart, ScanWalk) {
    const char* mode = std::getenv("QUILL_SCAN_CHILD_MODE");
    const char* dir = std::getenv("QUILL_SCAN_CHILD_DIR");
    if (mode == nullptr || dir == nullptr) GTEST_SKIP() << "runs only when started by another test";
    // _Exit ends the process at once with the scan's verdict as its status. Returning to gtest
    // would replace 0, 1 and 77 with the framework's own result.
    if (std::string_view(mode) == "mount") std::_Exit(mounted_scan(dir));
    if (std::string_view(mode) == "few-descriptors") std::_Exit(few_descriptors_scan(dir, kDeepTreeLevels));
    if (std::string_view(mode) == "unprivileged") {
        // The group must go first: once the user is no longer root, the process may not change its
        // group.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) std::_Exit(77);
        std::_Exit(unprivileged_scan(dir));
    }
    // A mode that none of the branches knows ends as a failure, not as a skip, so a misspelt one
    // is noticed.
    std::_Exit(2);
}

// Every node of a tree, depth first, as one line each.
std::vector<std::string> tree_lines(const ScanNode& node, int depth = 0) {
    // The depth becomes the indentation, so two trees with the same nodes in a different nesting
    // give different lines. Comparing the lists checks names, kinds, totals and order in one step.
    std::vector<std::string> out{std::string(depth, ' ') + node.name + (node.is_dir ? "/ " : " ") +
                                 std::to_string(node.size) + " " + std::to_string(node.files) + " " +
                                 std::to_string(node.newest)};
    for (const ScanNode& c : node.children)
        for (std::string& line : tree_lines(c, depth + 1)) out.push_back(std::move(line));
    return out;
}

TEST(ScanWalk, WithoutALiveTreeTheSameTreeComesOutAndTheLiveRootKeepsItsTotals) {
    TempTree t;
    for (int i = 0; i < 12; ++i) {
        for (int j = 0; j < 9; ++j)
            t.file("d" + std::to_string(i) + "/s" + std::to_string(j % 3) + "/f" + std::to_string(j), (i * 7 + j) % 5,
                   1'600'000'000 + i * 10 + j);
        t.file("d" + std::to_string(i) + "/own", 3);
    }
    // One folder with far more entries than the others, with only seven sizes, so most of its
    // order depends on the names.
    for (int j = 0; j < 1500; ++j) t.file("wide/w" + std::to_string(j), j % 7);
    t.folder("empty/inner");
    const Scanned base = scan(t.path());
    // 0 takes the shared pool, 1 leaves no parallel work at all, and 3 has threads handing folders
    // to each other. All must give the tree of the default scan above.
    for (std::uint32_t threads : {0u, 1u, 3u}) {
        ScanOptions o;
        o.threads = threads;
        o.live_tree = false;
        const Scanned s = scan(t.path(), o);
        EXPECT_EQ(tree_lines(s.tree), tree_lines(base.tree)) << threads;
        EXPECT_EQ(s.progress->folders, base.progress->folders) << threads;
        // Without a live tree the root node still receives the totals, so progress can be shown,
        // but its lists stay empty.
        EXPECT_EQ(s.live->size, base.tree.size) << threads;
        EXPECT_EQ(s.live->files, base.tree.files) << threads;
        EXPECT_TRUE(s.live->done) << threads;
        EXPECT_TRUE(s.live->subfolders.empty()) << threads;
        EXPECT_TRUE(s.live->own_files.empty()) << threads;
    }
}

// The totals per extension the walk gathers as it lists are those of the
// tree it gives, on any number of threads, with or without a live tree,
// with files left out by the options, and when the walk is stopped midway.
TEST(ScanWalk, ExtensionsCountedDuringTheWalkMatchTheTree) {
    TempTree t;
    // Cases and lengths the counting table keeps apart or folds together.
    for (const char* name : {"a.JPG", "b.jpg", "c.Jpg", "none", ".bashrc", "d.tar.gz", "e.abcdefgh", "f.ABCDEFGHI",
                             "g.", "small.jpg", "h.\xc3\x89T\xc3\xa9", "i.\xc3\xa9t\xc3\xa9"})
        t.file(std::string("top/") + name, 100 + std::strlen(name));
    t.file("top/small.png", 1);
    // More distinct extensions than the counting table holds, spread over
    // folders walked on different threads.
    for (int i = 0; i < 300; ++i) {
        // The first two letters count in base 26, so the 300 extensions differ. Each has just one
        // file, and together they go over the table's capacity.
        const std::string ext{char('a' + i % 26), char('a' + i / 26 % 26), 'x'};
        t.file("d" + std::to_string(i % 12) + "/s" + std::to_string(i % 5) + "/f" + std::to_string(i) + "." + ext,
               i % 9);
    }
    // ".dat" and ".DAT" have to be folded into one extension, whichever thread meets them.
    for (int j = 0; j < 1500; ++j) t.file("wide/w" + std::to_string(j) + (j % 3 ? ".dat" : ".DAT"), j % 7);
    t.folder("empty/inner");

    struct Case {
        const char* what;
        std::uint32_t threads;
        bool live_tree;
        std::uint64_t min_size;
        std::vector<std::string> exclude_files;
        int cancel_at;  // the listing that stops the walk; 0 never
    };
    const std::vector<Case> cases{
        {"pool, live tree", 0, true, 0, {}, 0},
        {"pool, no live tree", 0, false, 0, {}, 0},
        {"one thread, no live tree", 1, false, 0, {}, 0},
        {"three threads, live tree", 3, true, 0, {}, 0},
        {"files left out", 3, false, 2, {"*.dat", "a.*"}, 0},
        {"stopped, live tree", 1, true, 0, {}, 6},
        {"stopped, no live tree", 1, false, 0, {}, 6},
    };
    for (const Case& c : cases) {
        ScanOptions o;
        o.threads = c.threads;
        o.live_tree = c.live_tree;
        o.min_size = c.min_size;
        o.exclude_files = c.exclude_files;
        auto progress = std::make_shared<ScanProgress>();
        // Atomic because the lister may run on several threads at once.
        std::atomic<int> listed{0};
        if (c.cancel_at != 0)
            o.lister = [&, at = c.cancel_at](const std::string& path) {
                // The comparison is for equality, so exactly one listing sets the flag. That
                // listing is still returned, and its files belong in both the tree and the totals.
                if (++listed == at) progress->cancel = true;
                return platform::list_folder(path);
            };
        // Starts with an entry that belongs to no file. The walk must replace the list; adding to
        // it would leave "stale" in the result.
        std::vector<ExtStat> counted{{"stale", 1, 1}};
        const ScanNode tree = scan_folder(t.path(), o, *progress, std::make_shared<LiveNode>("root"), &counted);
        EXPECT_EQ(counted, extension_stats(tree)) << c.what;
        // Fixed numbers hold only for a full walk without filters; a stopped or filtered one is
        // compared with its own tree above.
        if (c.cancel_at == 0 && c.min_size == 0) {
            ASSERT_FALSE(counted.empty()) << c.what;
            // The sizes run 0 to 6 and repeat: 214 full rounds of 21 make 4494, and the last two
            // files add 0 and 1, which gives 4495.
            EXPECT_EQ(counted.front(), (ExtStat{"dat", 4495, 1500})) << c.what;
            EXPECT_GT(counted.size(), 300u) << c.what;
        }
    }
}

TEST(ScanWalk, CancelMidScanStillGivesATree) {
    TempTree t;
    for (int i = 0; i < 20; ++i) t.file("d" + std::to_string(i) + "/sub/f", 10);
    for (bool live_tree : {true, false}) {
        ScanProgress* progress_seen = nullptr;
        std::atomic<int> listed{0};
        ScanOptions o;
        o.threads = 1;  // one worker: the folders after the stop are never reached
        o.live_tree = live_tree;
        auto progress = std::make_shared<ScanProgress>();
        progress_seen = progress.get();
        o.lister = [&](const std::string& path) {
            // The root is the first listing, so two more folders at most are read before the walk
            // stops.
            if (++listed == 3) progress_seen->cancel = true;
            return platform::list_folder(path);
        };
        auto live = std::make_shared<LiveNode>("root");
        ScanNode tree = scan_folder(t.path(), o, *progress, live);
        EXPECT_TRUE(progress->done) << live_tree;
        EXPECT_TRUE(live->done) << live_tree;
        // Folders that were found but not reached stay in the tree as empty ones, so a stopped
        // scan still shows what it knows.
        EXPECT_EQ(tree.children.size(), 20u) << live_tree;  // the root was listed before the stop
        std::size_t empty = 0;
        for (const ScanNode& c : tree.children) {
            empty += c.children.empty();
            EXPECT_TRUE(c.is_dir) << live_tree;
            EXPECT_FALSE(c.name.empty()) << live_tree;
        }
        // Two listings after the root can fill two of the 20 folders at most, so at least 18 stay
        // empty.
        EXPECT_GE(empty, 18u) << live_tree;
        EXPECT_LE(progress->folders, 3u) << live_tree;
        // A file shows up only if the third listing went down into a "sub"; if it took a second
        // "d" folder instead, there is none.
        EXPECT_LE(tree.files, 1u) << live_tree;
    }
}

TEST(ScanWalk, ThreadSettingsGiveTheSameTree) {
    TempTree t;
    for (int i = 0; i < 30; ++i) {
        for (int j = 0; j < 40; ++j) t.file("d" + std::to_string(i) + "/f" + std::to_string(j), i * 100 + j);
    }
    for (int j = 0; j < 1500; ++j) t.file("wide/w" + std::to_string(j), j % 7);  // a folder of many entries
    Scanned base = scan(t.path());
    // The last two values are far above the cap of 256 and must be lowered to it, not refused or
    // taken literally.
    for (std::uint32_t threads : {1u, 3u, 1'000'000u, std::numeric_limits<std::uint32_t>::max()}) {
        ScanOptions o;
        o.threads = threads;
        Scanned s = scan(t.path(), o);
        EXPECT_EQ(s.tree.size, base.tree.size) << threads;
        EXPECT_EQ(s.tree.files, 30u * 40u + 1500u) << threads;
        EXPECT_EQ(names(s.tree), names(base.tree)) << threads;
        EXPECT_EQ(names(*child(s.tree, "wide")), names(*child(base.tree, "wide"))) << threads;
        // The root, the 30 "d" folders and "wide".
        EXPECT_EQ(s.progress->folders, 32u) << threads;
    }
}

// Holds the listings below the root until `target` of them run at once (later
// ones wait at most a second) and reports the most that ever ran at once.
struct ConcurrencyProbe {
    std::mutex m;
    std::condition_variable cv;
    std::size_t inside = 0;
    std::size_t most = 0;
    // Set by the test before the scan starts, as the listing threads read it.
    std::size_t target = 0;
    bool released = false;

    // The lister keeps a pointer to this probe, so the probe must outlive the scan. `root` is
    // copied.
    platform::FolderLister lister(std::string root) {
        return [this, root](const std::string& path) {
            // The root's listing runs alone, since the other folders are known only after it.
            // Holding it would just use up the waiting time.
            if (path != root) {
                std::unique_lock lock(m);
                // Counts this listing in and updates the maximum in one step under the lock, so no
                // peak is missed.
                most = std::max(most, ++inside);
                if (inside >= target) {
                    released = true;
                    cv.notify_all();
                }
                // Waiting gives up the lock, so other threads can come in and be counted.
                // `released` stays true, so later listings pass straight through. The time limit
                // lets a pool that is too small end with a low `most` instead of hanging.
                cv.wait_for(lock, std::chrono::seconds(1), [&] { return released; });
                // Stay a little longer, so any thread beyond the pool's size
                // would show up as one more at once.
                lock.unlock();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                // `inside` is shared, so the lock is taken again before it is lowered.
                lock.lock();
                --inside;
            }
            return platform::list_folder(path);
        };
    }
};

TEST(ScanWalk, DedicatedPoolRunsExactlyThatManyThreads) {
    // More threads than cores is what a share that answers slowly needs.
    TempTree t;
    // As many folders as threads: the target is reached only if every thread holds one listing at
    // the same moment.
    for (int i = 0; i < 24; ++i) t.folder("d" + std::to_string(i));
    ConcurrencyProbe probe;
    probe.target = 24;
    ScanOptions o;
    o.threads = 24;
    o.lister = probe.lister(t.path());
    Scanned s = scan(t.path(), o);
    // Fewer means that threads were missing or busy elsewhere.
    EXPECT_EQ(probe.most, 24u);
    EXPECT_EQ(s.progress->folders, 25u);
}

TEST(ScanWalk, OversizedThreadSettingIsClamped) {
    TempTree t;
    // More folders than the cap of 256, so a pool that was too large would have work for its extra
    // threads and show up in `most`.
    for (int i = 0; i < 300; ++i) t.folder("d" + std::to_string(i));
    ConcurrencyProbe probe;
    probe.target = kMaxScanThreads;
    ScanOptions o;
    o.threads = 1'000'000;
    o.lister = probe.lister(t.path());
    Scanned s = scan(t.path(), o);
    EXPECT_EQ(probe.most, kMaxScanThreads);
    EXPECT_EQ(s.progress->folders, 301u);
}
