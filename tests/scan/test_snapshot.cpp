/*
 * Checks that a scanned tree survives being saved to a snapshot file and read back, that failed
 * saves and damaged files give exact error texts, and that comparing two trees yields the expected
 * list of changes. Trees come from fixture builders, while expected and damaged files are put
 * together field by field, so the reader and the writer are each held to a layout spelled out
 * here. The memory checks rest on two global counters that the replaced allocation operators
 * update and that a helper samples around one call. Tests that touch files work in a temporary
 * folder of their own, whose listing also shows whether a save left anything behind.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <new>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "support/map_trees.hpp"
#include "scan/scan.hpp"
#include "scan/snapshot.hpp"

// Every allocation of this program is counted, so that the reader's memory
// use on damaged files can be checked. Every form of the global operators is
// replaced, so no block is ever freed by a form that did not allocate it
// (the standard library allocates with the nothrow forms too, and the
// address sanitizer brings forms of its own for those left out).
namespace {
// Sum of the sizes asked for by blocks not yet freed. Headers and alignment padding are left out,
// so the figures compare directly with what the code under test requested.
std::atomic<std::int64_t> g_live_bytes{0};
// Highest value g_live_bytes has reached. Frees do not lower it, so a measurement has to reset it
// first, as peak_extra_bytes does.
std::atomic<std::int64_t> g_peak_bytes{0};

// Each block is preceded by a header that holds its size; the header takes
// the block's alignment so the block keeps it.
constexpr std::size_t kHeader = 16;

// Distance from the start of the raw allocation to the block handed out. An alignment of 8 gives
// 16; an alignment of 64 gives 64, so a block 64 bytes into memory aligned to 64 is itself aligned
// to 64.
std::size_t header_for(std::size_t align) { return std::max(kHeader, align); }

// Allocates, records the size in front of the block and updates both counters. Failure is reported
// as null and leaves the counters untouched, which lets the nothrow operators return the result as
// it is.
void* try_counted_alloc(std::size_t size, std::size_t align) noexcept {
    const std::size_t header = header_for(align);
    // Keeps the sums below from wrapping round to a small number. The largest sum is size + header
    // + align - 1, and align is at most header, so leaving two headers of room is enough.
    if (size > SIZE_MAX - 2 * header) return nullptr;
    // std::aligned_alloc is given a size that is a multiple of the alignment, hence the rounding
    // up. With size 100 and align 64, (100 + 64 + 63) / 64 * 64 gives 192 bytes, which hold the
    // 64-byte header and the block.
    void* raw = align > kHeader ? std::aligned_alloc(align, (size + header + align - 1) / align * align)
                                : std::malloc(size + header);
    if (!raw) return nullptr;
    char* block = static_cast<char*>(raw) + header;
    // The size sits in the last bytes of the header, directly before the block, whatever the
    // header's length. counted_free relies on that spot to read it back.
    std::memcpy(block - sizeof size, &size, sizeof size);
    // fetch_add returns the total from before the addition, so the size is added once more to get
    // the total that includes this block.
    const std::int64_t live = g_live_bytes.fetch_add(static_cast<std::int64_t>(size)) + static_cast<std::int64_t>(size);
    std::int64_t peak = g_peak_bytes.load();
    // When another thread changes the peak in between, the failed exchange loads its new value
    // into peak and the test is made again. The loop ends once this total is stored or a total at
    // least as high is already there.
    while (live > peak && !g_peak_bytes.compare_exchange_weak(peak, live)) {
    }
    return block;
}

// The throwing forms of new must not return null, so a failed attempt becomes std::bad_alloc here.
void* counted_alloc(std::size_t size, std::size_t align) {
    if (void* block = try_counted_alloc(size, align)) return block;
    throw std::bad_alloc();
}

// Undoes try_counted_alloc. The alignment must be the one the block was allocated with, because
// the start of the raw memory is found by stepping back header_for(align) bytes; another header
// length would hand std::free a wrong pointer. Null is accepted, as delete requires.
void counted_free(void* p, std::size_t align) noexcept {
    if (!p) return;
    char* block = static_cast<char*>(p);
    std::size_t size = 0;
    // The size has to be read before the memory is released, since it lives in the same
    // allocation.
    std::memcpy(&size, block - sizeof size, sizeof size);
    g_live_bytes.fetch_sub(static_cast<std::int64_t>(size));
    std::free(block - header_for(align));
}

std::size_t value(std::align_val_t align) { return static_cast<std::size_t>(align); }
}  // namespace

// The forms without an alignment pass kHeader, here and in the matching deletes, so that both
// sides work out the same 16-byte header.
void* operator new(std::size_t size) { return counted_alloc(size, kHeader); }
void* operator new[](std::size_t size) { return counted_alloc(size, kHeader); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return try_counted_alloc(size, kHeader); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return try_counted_alloc(size, kHeader); }
// The aligned forms pass on the caller's alignment. The language hands the same alignment to the
// matching delete, which lets it find the same header.
void* operator new(std::size_t size, std::align_val_t a) { return counted_alloc(size, value(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return counted_alloc(size, value(a)); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return try_counted_alloc(size, value(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return try_counted_alloc(size, value(a));
}
void operator delete(void* p) noexcept { counted_free(p, kHeader); }
void operator delete[](void* p) noexcept { counted_free(p, kHeader); }
// The size given to the sized forms is not needed, as the header already holds it.
void operator delete(void* p, std::size_t) noexcept { counted_free(p, kHeader); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p, kHeader); }
void operator delete(void* p, const std::nothrow_t&) noexcept { counted_free(p, kHeader); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { counted_free(p, kHeader); }
void operator delete(void* p, std::align_val_t a) noexcept { counted_free(p, value(a)); }
void operator delete[](void* p, std::align_val_t a) noexcept { counted_free(p, value(a)); }
void operator delete(void* p, std::size_t, std::align_val_t a) noexcept { counted_free(p, value(a)); }
void operator delete[](void* p, std::size_t, std::align_val_t a) noexcept { counted_free(p, value(a)); }
void operator delete(void* p, std::align_val_t a, const std::nothrow_t&) noexcept { counted_free(p, value(a)); }
void operator delete[](void* p, std::align_val_t a, const std::nothrow_t&) noexcept { counted_free(p, value(a)); }

namespace quill {
namespace {

namespace fs = std::filesystem;

// ------------------------------------------------------------ fixtures --

using quill::testing::file_node;
using quill::testing::folder_node;

// Compares two trees node by node, children in order, so the same children in another order count
// as a difference. The path built up in `here` is printed with each failure, such as
// /data/sub/x.bin, to show which node differs.
void expect_same_tree(const ScanNode& a, const ScanNode& b, const std::string& where = "") {
    const std::string here = where + "/" + a.name;
    EXPECT_EQ(a.name, b.name) << here;
    EXPECT_EQ(a.size, b.size) << here;
    EXPECT_EQ(a.files, b.files) << here;
    EXPECT_EQ(a.newest, b.newest) << here;
    EXPECT_EQ(a.is_dir, b.is_dir) << here;
    // Must stop this call on a mismatch, as the loop below uses one index for both lists. It
    // returns from this level of the recursion only; the siblings higher up are still compared.
    ASSERT_EQ(a.children.size(), b.children.size()) << here;
    for (std::size_t i = 0; i < a.children.size(); ++i) expect_same_tree(a.children[i], b.children[i], here);
}

// A fresh folder of its own under the system's temporary folder.
class TempDir {
public:
    TempDir() {
        std::random_device rd;
        for (int attempt = 0;; ++attempt) {
            path_ = fs::temp_directory_path() / fmt::format("quill-snapshot-{:08x}{:08x}", rd(), rd());
            // create_directory returns false when the folder already exists, so a name in use
            // leads to another try with new random digits. Other errors are thrown by this
            // overload and end the loop at once.
            if (fs::create_directory(path_)) break;
            if (attempt > 100) throw std::runtime_error("no temporary folder");
        }
    }
    ~TempDir() {
        std::error_code ignored;
        // Owner rights are added back first, because a folder without write permission cannot be
        // emptied. Both calls take an error_code so that the destructor does not throw while a
        // failed test is being unwound.
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path_, ignored);
    }
    // Returns a string, the form in which paths are handed to the snapshot functions. The name may
    // hold slashes, as in "store/real.vnsnap"; and since / binds tighter than +, `dir / "fifo" + "
    // text"` appends the text to the full path.
    std::string operator/(std::string_view name) const { return (path_ / name).string(); }
    const fs::path& path() const { return path_; }

    // Names of the entries directly inside, sorted.
    std::set<std::string> entries() const {
        // A set can be compared with the exact expected names, whatever order the system lists
        // them in. One extra entry, such as a partly written file, makes the comparison fail.
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(path_)) out.insert(e.path().filename().string());
        return out;
    }

private:
    fs::path path_;
};

std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write_bytes(const std::string& path, std::string_view bytes) {
    // Truncating matters because the tests write case after case to one path: without it a short
    // case would keep the tail of a longer one before it.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Builds a snapshot file by hand, field by field.
struct Bytes {
    // The file so far. The methods append to it and return the object, so that a file can be
    // written as one chain of calls. Nothing checks that sizes and counts agree with what follows,
    // which is how damaged files are made.
    std::string data;
    template <class T>
    Bytes& num(T v) {
        // Made unsigned so that the shifts bring in zeros and negative numbers are taken apart as
        // two's complement. The lowest byte goes first: a 32-bit 65537 becomes 01 00 01 00, and a
        // 64-bit -7 becomes F9 followed by seven FF bytes.
        auto u = static_cast<std::make_unsigned_t<T>>(v);
        for (std::size_t i = 0; i < sizeof(T); ++i, u = static_cast<decltype(u)>(u >> 8)) {
            data.push_back(static_cast<char>(u & 0xFF));
        }
        return *this;
    }
    Bytes& raw(std::string_view s) {
        data.append(s);
        return *this;
    }
    // A 32-bit byte count and then the bytes, with no terminator, so that a NUL can stand inside a
    // string. "/p" takes 4 + 2 = 6 bytes.
    Bytes& str(std::string_view s) { return num(static_cast<std::uint32_t>(s.size())).raw(s); }
    Bytes& header(std::string_view root = "/data", std::int64_t time = 1'700'000'000) {
        return raw(kSnapshotMagic).str(root).num(time);
    }
    // Name, size, newest and a kind byte of 0, which comes to 4 + 8 + 8 + 1 = 21 bytes plus the
    // name.
    Bytes& file_node(std::string_view name, std::uint64_t size, std::int64_t newest = 5) {
        return str(name).num(size).num(newest).num(std::uint8_t{0});
    }
    // As for a file, but with kind byte 1 and then a 32-bit child count: 25 bytes plus the name.
    // The children themselves must be appended next; a count without them is a false claim the
    // reader has to cope with.
    Bytes& folder_node(std::string_view name, std::uint64_t size, std::uint32_t count, std::int64_t newest = 5) {
        return str(name).num(size).num(newest).num(std::uint8_t{1}).num(count);
    }
};

// The largest amount of memory held at once while `body` ran, beyond what
// was held before.
template <class Body>
std::int64_t peak_extra_bytes(Body&& body) {
    // The peak is reset to the present level first, or an earlier, higher one would be reported.
    // With 5,000 bytes live and a body that reaches 7,500, the result is 2,500. Both counters are
    // global, so measurements must not be nested, and allocations by other threads would be
    // counted too.
    const std::int64_t before = g_live_bytes.load();
    g_peak_bytes.store(before);
    body();
    return g_peak_bytes.load() - before;
}

// What reading a file of `file_size` bytes may hold at once: the 1 MiB
// buffer, the nodes the bytes can encode (at least 21 bytes each) and slack.
std::int64_t reader_memory_bound(std::size_t file_size) {
    // The part that grows with the file is proportional to its real length and not to the counts
    // it claims. A file of 1,000 bytes may cost 2,097,152 + 6,000 bytes even if it announces four
    // billion children.
    return (2 << 20) + 6 * static_cast<std::int64_t>(file_size);
}

// Turns success into a text of its own, so that a case can compare one string whether it expects
// an error or a good read.
std::string read_error(const std::string& path) {
    auto result = read_snapshot(path);
    return result ? std::string("(read fine)") : result.error().message;
}

// A small tree with the awkward cases in one place: bytes that are not UTF-8, a backslash and a
// newline in a name, an empty folder, and folders inside folders. The fixture sorts children by
// size, so their order in the tree need not be the one written here.
ScanNode sample_tree() {
    return folder_node("data", {
        file_node("a.txt", 100),
        file_node("caf\xc3\xa9.jpg", 2048, 1'600'000'000),
        file_node("bad\xff\xfe name", 7),  // not UTF-8: kept byte for byte
        file_node("back\\slash\nline", 3),
        folder_node("empty", {}),
        folder_node("sub", {file_node("x.bin", 5000, 1'750'000'000), folder_node("deeper", {file_node("y", 1)})}),
    });
}

// ------------------------------------------------------- saving, reading --

TEST(SnapshotFile, SavedTreeReadsBackTheSame) {
    struct Case {
        const char* label;
        std::string root;
        ScanNode tree;
    };
    const Case cases[] = {
        {"nested tree", "/home/user/data", sample_tree()},
        {"root path not UTF-8", "/mnt/\xff\x80odd/\xc3(", sample_tree()},
        {"system root", "/", folder_node("/", {file_node("vmlinuz", 10)})},
        {"empty folder", "/empty", folder_node("empty", {})},
        {"a single file", "/some/file.txt", file_node("file.txt", 42)},
        {"empty root path", "", folder_node("", {file_node("f", 1)})},
    };
    // Also under the longest name a folder allows.
    const std::string longest(255, 'L');
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = dir / "s.vnsnap";
        // The clock is read before and after the save, cut to whole seconds both times, so the
        // stored time must lie between the two, both ends included.
        const auto before = std::chrono::duration_cast<std::chrono::seconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
        ASSERT_TRUE(write_snapshot(path, c.root, c.tree));
        const auto after = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
        // The magic is spelled out here instead of being taken from kSnapshotMagic, so a change to
        // the constant shows up as a failure.
        EXPECT_TRUE(read_bytes(path).starts_with("VNSNAP1\n"));
        auto snap = read_snapshot(path);
        ASSERT_TRUE(snap) << snap.error().message;
        EXPECT_EQ(snap->root, c.root);
        EXPECT_GE(snap->time_saved, before);
        EXPECT_LE(snap->time_saved, after);
        expect_same_tree(snap->tree, c.tree);
        // The same path is written again in each turn, so every case after the first also replaces
        // an existing file. A second name in the folder would be a leftover of the save.
        EXPECT_EQ(dir.entries(), std::set<std::string>{"s.vnsnap"});
    }
    ASSERT_TRUE(write_snapshot(dir / longest, "/r", sample_tree()));
    EXPECT_TRUE(read_snapshot(dir / longest));
    EXPECT_EQ(dir.entries(), (std::set<std::string>{"s.vnsnap", longest}));
}

TEST(SnapshotFile, FilesAreCountedAgainOnReading) {
    TempDir dir;
    ScanNode tree = folder_node("r", {folder_node("empty", {}), folder_node("two", {file_node("a", 1), file_node("b", 2)}), file_node("c", 3)});
    tree.files = 999;  // not stored: recomputed from the children
    ASSERT_TRUE(write_snapshot(dir / "s", "/r", tree));
    auto snap = read_snapshot(dir / "s");
    ASSERT_TRUE(snap);
    EXPECT_EQ(snap->tree.files, 3u);
    const ScanNode* empty = nullptr;
    // The children are looked up by name because the fixture decides their order. The expected
    // counts add up: 0 in empty, 2 in two and 1 for c itself make the root's 3.
    for (const auto& c : snap->tree.children) {
        if (c.name == "empty") empty = &c;
        if (c.name == "two") {
            EXPECT_EQ(c.files, 2u);
        }
        if (c.name == "c") {
            EXPECT_EQ(c.files, 1u);
        }
    }
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->files, 0u);
}

TEST(SnapshotFile, LayoutIsLittleEndianPreOrder) {
    TempDir dir;
    // Every byte of these numbers differs, so a wrong byte order cannot go unnoticed: the size has
    // to appear in the file as 08 07 06 05 04 03 02 01.
    ScanNode tree = folder_node("top", {file_node("big", 0x0102030405060708ULL, 0x1122334455667788LL),
                                   folder_node("d", {file_node("z", 1, -7)})});
    ASSERT_TRUE(write_snapshot(dir / "s", "/p", tree));
    const std::string got = read_bytes(dir / "s");

    Bytes want;
    // The time is written as 0 just to take up its 8 bytes; the comparisons below leave that range
    // out. The magic fills bytes 0 to 7, the length of the root path 8 to 11 and "/p" 12 and 13,
    // which puts the time at 14.
    want.raw("VNSNAP1\n").str("/p").num(std::int64_t{0});
    want.folder_node("top", tree.size, 2, 0x1122334455667788LL)
        .file_node("big", 0x0102030405060708ULL, 0x1122334455667788LL)
        .folder_node("d", 1, 1, 0)  // a folder's newest is never below 0
        .file_node("z", 1, -7);
    // Has to stop the test on a mismatch, since substr(22) throws when the file is shorter than
    // that.
    ASSERT_EQ(got.size(), want.data.size());
    // The time saved (bytes 14 to 21) is the clock's; everything else is fixed.
    EXPECT_EQ(got.substr(0, 14), want.data.substr(0, 14));
    EXPECT_EQ(got.substr(22), want.data.substr(22));
    // 21 bytes plus the name for a file, 25 plus the name for a folder.
    EXPECT_EQ(got.size(), 8 + 4 + 2 + 8 + (25 + 3) + (21 + 3) + (25 + 1) + (21 + 1));
}

TEST(SnapshotFile, SavingReplacesAnEarlierSnapshot) {
    TempDir dir;
    ASSERT_TRUE(write_snapshot(dir / "s.vnsnap", "/old", folder_node("old", {file_node("a", 1)})));
    ASSERT_TRUE(write_snapshot(dir / "s.vnsnap", "/new", folder_node("new", {file_node("b", 2)})));
    auto snap = read_snapshot(dir / "s.vnsnap");
    ASSERT_TRUE(snap);
    EXPECT_EQ(snap->root, "/new");
    EXPECT_EQ(snap->tree.children.at(0).name, "b");
    EXPECT_EQ(dir.entries(), std::set<std::string>{"s.vnsnap"});
}

TEST(SnapshotFile, SavingThroughALinkReplacesTheFileItPointsTo) {
    TempDir dir;
    fs::create_directory(dir.path() / "store");
    ASSERT_TRUE(write_snapshot(dir / "store/real.vnsnap", "/old", folder_node("old", {})));
    // The link's target is relative, so it is resolved from the folder that holds the link and not
    // from the process's working directory.
    fs::create_symlink("store/real.vnsnap", dir.path() / "link.vnsnap");
    ASSERT_TRUE(write_snapshot(dir / "link.vnsnap", "/new", folder_node("new", {})));
    // A save that renamed its result onto the link itself would turn the link into a regular file
    // and leave the old data in store.
    EXPECT_TRUE(fs::is_symlink(dir.path() / "link.vnsnap"));
    auto snap = read_snapshot(dir / "store/real.vnsnap");
    ASSERT_TRUE(snap);
    EXPECT_EQ(snap->root, "/new");
    EXPECT_EQ(dir.entries(), (std::set<std::string>{"link.vnsnap", "store"}));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "store"), fs::directory_iterator()), 1);
}

// Builds the chain from the innermost folder outwards. The result has `levels` folders below one
// another and one file in the last: 1 gives d/f, 3 gives d/d/d/f. The file is not counted as a
// level.
ScanNode nested_folders(std::uint32_t levels) {
    ScanNode leaf = folder_node("d", {file_node("f", 1)});
    for (std::uint32_t i = 1; i < levels; ++i) leaf = folder_node("d", {std::move(leaf)});
    return leaf;
}

TEST(SnapshotFile, FailedSaveKeepsTheEarlierSnapshotAndLeavesNoPartFile) {
    TempDir dir;
    write_bytes(dir / "plain-file", "not a folder");
    fs::create_directory(dir.path() / "a-folder");
    write_bytes(dir / "a-folder/inside", "x");
    // Opening a FIFO for writing normally waits until someone reads from it, so a save that opened
    // the target before checking its type could hang here instead of failing.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_symlink("fifo", dir.path() / "link-to-fifo");
    const std::string good = dir / "good.vnsnap";
    const ScanNode earlier = sample_tree();
    ASSERT_TRUE(write_snapshot(good, "/home/user/data", earlier));
    const std::string earlier_bytes = read_bytes(good);

    struct Case {
        const char* label;
        std::string target;
        ScanNode tree;
        std::string error;
    };
    // The last three cases aim at the good snapshot itself, so for them the byte comparison in the
    // loop shows that a refused tree did not touch the file it was to replace.
    const Case cases[] = {
        // These fail for root as well.
        {"parent is a regular file", dir / "plain-file/s.vnsnap", sample_tree(), "Not a directory"},
        {"parent is missing", dir / "missing/s.vnsnap", sample_tree(), "No such file or directory"},
        {"target is a folder", dir / "a-folder", sample_tree(), dir / "a-folder" + " is not a regular file"},
        {"target is a FIFO", dir / "fifo", sample_tree(), dir / "fifo" + " is not a regular file"},
        {"target is a link to a FIFO", dir / "link-to-fifo", sample_tree(),
         dir / "link-to-fifo" + " is not a regular file"},
        {"tree nested too deeply", good, nested_folders(kSnapshotMaxDepth + 1),
         "the folders are nested too deeply for a snapshot"},
        {"name too long", good, folder_node("r", {file_node(std::string(kSnapshotMaxName + 1, 'n'), 1)}),
         "a name is too long for a snapshot"},
        {"root path too long", good, sample_tree(), "the scanned path is too long for a snapshot"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The root path is not a field of the case. The one case that needs an overlong path is
        // recognised by its expected error text, so that text and this prefix must be changed
        // together.
        const std::string root = c.error.starts_with("the scanned path") ? std::string(kSnapshotMaxName + 1, 'p')
                                                                         : std::string("/r");
        auto result = write_snapshot(c.target, root, c.tree);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, c.error);
        EXPECT_EQ(dir.entries(),
                  (std::set<std::string>{"a-folder", "fifo", "good.vnsnap", "link-to-fifo", "plain-file"}));
        // symlink_status looks at the entry itself without following links, so this shows that the
        // FIFO was not replaced by a regular file.
        EXPECT_TRUE(fs::is_fifo(fs::symlink_status(dir.path() / "fifo")));
        EXPECT_TRUE(fs::is_symlink(dir.path() / "link-to-fifo"));
        EXPECT_EQ(read_bytes(good), earlier_bytes);
        EXPECT_EQ(read_bytes(dir / "a-folder/inside"), "x");
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "a-folder"), fs::directory_iterator()), 1);
    }
    auto snap = read_snapshot(good);
    ASSERT_TRUE(snap);
    expect_same_tree(snap->tree, earlier);
}

TEST(SnapshotFile, DeepestAllowedTreeSavesAndReads) {
    TempDir dir;
    // The upper side of the limit: this many folders are accepted, with a file inside the deepest,
    // while one more is refused by the save above and by the reader below.
    const ScanNode tree = nested_folders(kSnapshotMaxDepth);
    ASSERT_TRUE(write_snapshot(dir / "s", "/deep", tree));
    auto snap = read_snapshot(dir / "s");
    ASSERT_TRUE(snap) << snap.error().message;
    expect_same_tree(snap->tree, tree);
}

// ---------------------------------------------------- damaged and crafted --

TEST(SnapshotRead, ErrorTexts) {
    TempDir dir;
    // Exactly at the limit, so it must read, and with one more byte it must be refused. The
    // overlong root path ends right after its length field and still gives "corrupt snapshot", so
    // the limit has to be applied before the bytes are asked for. A length of 60,000 is allowed,
    // so running out of data there is an end of file.
    const std::string big_name(kSnapshotMaxName, 'n');
    struct Case {
        const char* label;
        std::string bytes;
        std::string error;  // empty: reads
    };
    const Case cases[] = {
        {"empty file", "", "unexpected end of file"},
        {"shorter than the magic", "VNSNAP1", "unexpected end of file"},
        {"only the magic", "VNSNAP1\n", "unexpected end of file"},
        {"other magic", "VNSNAP2\nrest of the file", "not a Quillaton snapshot"},
        {"other magic, short", "PK\x03\x04zip!", "not a Quillaton snapshot"},
        {"ends inside the root path", Bytes().raw(kSnapshotMagic).num(std::uint32_t{10}).raw("/da").data,
         "unexpected end of file"},
        {"ends inside the time", Bytes().raw(kSnapshotMagic).str("/d").raw("\1\2\3").data, "unexpected end of file"},
        {"no tree", Bytes().header().data, "unexpected end of file"},
        {"root path of 65,537 bytes", Bytes().raw(kSnapshotMagic).num(std::uint32_t{65537}).data,
         "corrupt snapshot"},
        {"root path of 4 GiB", Bytes().raw(kSnapshotMagic).num(std::uint32_t{0xFFFFFFFF}).data, "corrupt snapshot"},
        {"root path of 65,536 bytes", Bytes().header(std::string(65536, 'p')).file_node("f", 1).data, ""},
        {"root path holding NUL", Bytes().header(std::string("/a\0b", 4)).file_node("f", 1).data,
         "corrupt snapshot"},
        {"name of 65,536 bytes", Bytes().header().folder_node("r", 1, 1).file_node(big_name, 1).data, ""},
        {"name of 65,537 bytes", Bytes().header().folder_node("r", 1, 1).file_node(big_name + "n", 1).data,
         "corrupt snapshot"},
        {"name longer than the file", Bytes().header().folder_node("r", 1, 1).num(std::uint32_t{60000}).raw("ab").data,
         "unexpected end of file"},
        {"child count beyond the data", Bytes().header().folder_node("r", 1, 3).file_node("a", 1).data,
         "unexpected end of file"},
        {"child count of 2^32-1", Bytes().header().folder_node("r", 1, 0xFFFFFFFF).file_node("a", 1).data,
         "unexpected end of file"},
        {"bytes after the tree", Bytes().header().file_node("f", 1).raw("trailing junk").data, ""},
        {"kind byte 7 is a file", Bytes().header().str("f").num(std::uint64_t{1}).num(std::int64_t{1})
                                      .num(std::uint8_t{7}).data, ""},
        {"root named \"/\"", Bytes().header("/").folder_node("/", 0, 0).data, ""},
        {"root holding NUL", Bytes().header().folder_node(std::string("r\0", 2), 0, 0).data, "corrupt snapshot"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        write_bytes(dir / "s", c.bytes);
        EXPECT_EQ(read_error(dir / "s"), c.error.empty() ? "(read fine)" : c.error);
    }
    EXPECT_EQ(read_error(dir / "no-such-file"), "No such file or directory");
    EXPECT_EQ(read_error(dir.path().string()), "Is a directory");
}

TEST(SnapshotRead, NamesThatCouldLeaveTheTreeAreCorrupt) {
    TempDir dir;
    // Names with a NUL are built with an explicit length, since a plain literal would end at the
    // NUL. "/" is refused here below the root, although the root node itself may bear that name,
    // as the case in ErrorTexts shows.
    const std::string names[] = {"", ".", "..", "/", "a/b", "../etc", std::string("a\0b", 3), std::string(1, '\0')};
    for (const auto& name : names) {
        SCOPED_TRACE(::testing::PrintToString(name));
        // As a file and as a folder, one level down and two levels down.
        write_bytes(dir / "s", Bytes().header().folder_node("r", 1, 1).file_node(name, 1).data);
        EXPECT_EQ(read_error(dir / "s"), "corrupt snapshot");
        write_bytes(dir / "s",
                    Bytes().header().folder_node("r", 1, 1).folder_node("sub", 1, 1).folder_node(name, 1, 0).data);
        EXPECT_EQ(read_error(dir / "s"), "corrupt snapshot");
    }
    // Names that merely look odd are kept.
    const std::string fine[] = {"...", ".hidden", "a\\b", "\xff", " ", "x\ny"};
    for (const auto& name : fine) {
        SCOPED_TRACE(::testing::PrintToString(name));
        write_bytes(dir / "s", Bytes().header().folder_node("r", 1, 1).file_node(name, 1).data);
        auto snap = read_snapshot(dir / "s");
        ASSERT_TRUE(snap) << snap.error().message;
        EXPECT_EQ(snap->tree.children.at(0).name, name);
    }
}

TEST(SnapshotRead, CraftedFilesFailInBoundedMemory) {
    TempDir dir;
    struct Case {
        const char* label;
        std::string bytes;
        std::string error;
    };
    Bytes deep;  // 100,000 nested folders, each claiming 2^32-1 children
    deep.header();
    // Each folder takes 26 bytes, so the file is 25 + 2,600,000 bytes long and the bound comes to
    // 2,097,152 + 6 * 2,600,025 = 17,697,302 bytes. Setting room aside for what a single one of
    // these folders claims would go far beyond that.
    for (int i = 0; i < 100'000; ++i) deep.folder_node("d", 1, 0xFFFFFFFF);
    Bytes wide;  // many levels each claiming 65,536 children, then the end
    wide.header();
    // Stays within the depth limit, so the reader gets to the end of the data with all these
    // folders still open. Reserving room for 65,536 children in each of them would add up over the
    // levels.
    for (std::uint32_t i = 0; i < kSnapshotMaxDepth; ++i) wide.folder_node("d", 1, 65536);
    Bytes just_too_deep;
    just_too_deep.header();
    // The <= makes one folder more than the limit. The file also ends without the last child, but
    // the depth must be noticed first: the expected error is "corrupt snapshot" and not an early
    // end of file.
    for (std::uint32_t i = 0; i <= kSnapshotMaxDepth; ++i) just_too_deep.folder_node("d", 1, 1);
    const Case cases[] = {
        {"100,000 levels", deep.data, "corrupt snapshot"},
        {"one level beyond the limit", just_too_deep.data, "corrupt snapshot"},
        {"every level claims 65,536 children", wide.data, "unexpected end of file"},
        {"root claims 2^32-1 children", Bytes().header().folder_node("r", 1, 0xFFFFFFFF).data,
         "unexpected end of file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        write_bytes(dir / "s", c.bytes);
        std::string error;
        // The file is written before the measurement starts, so the figure covers the reading and
        // not the building of the case.
        const auto extra = peak_extra_bytes([&] { error = read_error(dir / "s"); });
        EXPECT_EQ(error, c.error);
        EXPECT_LT(extra, reader_memory_bound(c.bytes.size()));
    }
}

TEST(SnapshotRead, TruncatedFilesEndWithEndOfFile) {
    TempDir dir;
    ASSERT_TRUE(write_snapshot(dir / "good", "/home/user/data", sample_tree()));
    const std::string whole = read_bytes(dir / "good");
    // Goes through every length short of the whole file, 0 included. A cut inside the magic must
    // count as an early end too, and not as a file of another kind. Since the full length is left
    // out, no turn is expected to read.
    for (std::size_t n = 0; n < whole.size(); ++n) {
        write_bytes(dir / "s", std::string_view(whole).substr(0, n));
        ASSERT_EQ(read_error(dir / "s"), "unexpected end of file") << "cut at " << n;
    }
}

TEST(SnapshotRead, BitFlipsNeverCrashOrBloat) {
    TempDir dir;
    ASSERT_TRUE(write_snapshot(dir / "good", "/home/user/data", sample_tree()));
    const std::string whole = read_bytes(dir / "good");
    const std::set<std::string> allowed = {"(read fine)", "unexpected end of file", "corrupt snapshot",
                                           "not a Quillaton snapshot"};
    std::int64_t worst = 0;
    // Bits are numbered through the whole file: bit 10 is bit 2 of byte 1, which turns the N of
    // the magic (4E) into J (4A). Some flips, such as one in a file's size, leave a readable
    // snapshot, so a good read is among the allowed results.
    for (std::size_t bit = 0; bit < whole.size() * 8; ++bit) {
        std::string damaged = whole;
        damaged[bit / 8] = static_cast<char>(damaged[bit / 8] ^ (1 << (bit % 8)));
        write_bytes(dir / "s", damaged);
        std::string error;
        worst = std::max(worst, peak_extra_bytes([&] { error = read_error(dir / "s"); }));
        ASSERT_TRUE(allowed.contains(error)) << "bit " << bit << ": " << error;
    }
    EXPECT_LT(worst, reader_memory_bound(whole.size()));
}

TEST(SnapshotRead, HonestLargeFolderReadsInFull) {
    TempDir dir;
    std::vector<ScanNode> files;
    // The counterpart to the false claims above: however cautiously the reader sets room aside for
    // a claimed count, 20,000 children that are really there must all arrive.
    for (int i = 0; i < 20'000; ++i) files.push_back(file_node(fmt::format("f{:05}", i), static_cast<std::uint64_t>(i)));
    const ScanNode tree = folder_node("big", {folder_node("a", std::move(files)), file_node("z", 1)});
    ASSERT_TRUE(write_snapshot(dir / "s", "/big", tree));
    auto snap = read_snapshot(dir / "s");
    ASSERT_TRUE(snap) << snap.error().message;
    expect_same_tree(snap->tree, tree);
}

// ------------------------------------------------------------- comparing --

ChangeItem item(std::string path, std::optional<NodePath> node, std::uint64_t old_size, std::uint64_t new_size,
                bool is_dir) {
    return ChangeItem{std::move(path), std::move(node), old_size, new_size, is_dir};
}

// Index of the child with this name (the fixture sorts children by size).
std::uint32_t at(const ScanNode& parent, std::string_view name) {
    for (std::uint32_t i = 0; i < parent.children.size(); ++i) {
        if (parent.children[i].name == name) return i;
    }
    // ADD_FAILURE is used because the ASSERT macros need a function returning void. The test goes
    // on with index 0 but is already marked as failed.
    ADD_FAILURE() << "no child " << name;
    return 0;
}

TEST(SnapshotChanges, AddedDeletedGrownShrunkAndRenamed) {
    std::vector<ScanNode> thousand;
    for (int i = 0; i < 1000; ++i) thousand.push_back(file_node(fmt::format("frame.{:04}.exr", i), 10));

    const ScanNode old_tree = folder_node("then", {
        file_node("grown.bin", 1000),
        file_node("shrunk.bin", 5000),
        file_node("same-size.txt", 300, 1'600'000'000),
        file_node("old-name.doc", 700),
        file_node("Case.txt", 40),
        file_node("becomes-folder", 9),
        folder_node("gone", {file_node("g1", 20000), file_node("g2", 30000)}),
        folder_node("docs", {file_node("kept", 50), file_node("deleted-inside", 60)}),
    });
    const ScanNode new_tree = folder_node("now", {
        file_node("grown.bin", 1800),
        file_node("shrunk.bin", 4000),
        file_node("same-size.txt", 300, 1'700'000'000),  // edited, same size
        file_node("new-name.doc", 700),
        file_node("case.txt", 40),
        folder_node("becomes-folder", {file_node("inner", 9)}),
        folder_node("renders", std::move(thousand)),
        folder_node("docs", {file_node("kept", 50), file_node("added-inside", 65)}),
    });

    auto [tree, items] = snapshot_changes(new_tree, old_tree);
    // A NodePath lists child indexes from the root downwards. They are looked up by name because
    // the fixture's sorting decides where each child ends up.
    const NodePath grown{at(new_tree, "grown.bin")}, shrunk{at(new_tree, "shrunk.bin")},
        renamed{at(new_tree, "new-name.doc")}, lower{at(new_tree, "case.txt")},
        turned{at(new_tree, "becomes-folder")}, renders{at(new_tree, "renders")}, docs{at(new_tree, "docs")};
    const NodePath added{docs[0], at(new_tree.children[docs[0]], "added-inside")};

    // Largest difference first: 50,000, 10,000, 1,000, 800, 700 twice, 65, 60, 40 twice, 9. On a
    // tie the current entry comes before the deleted one. The new folder gets one line instead of
    // 1,001, docs gets none although it went from 110 to 115 bytes, and a file that became a
    // folder is listed as new without a deletion beside it.
    const std::vector<ChangeItem> want = {
        item("gone", std::nullopt, 50000, 0, true),
        item("renders", renders, 0, 10000, true),
        item("shrunk.bin", shrunk, 5000, 4000, false),
        item("grown.bin", grown, 1000, 1800, false),
        item("new-name.doc", renamed, 0, 700, false),
        item("old-name.doc", std::nullopt, 700, 0, false),
        item("docs/added-inside", added, 0, 65, false),
        item("docs/deleted-inside", std::nullopt, 60, 0, false),
        item("case.txt", lower, 0, 40, false),
        item("Case.txt", std::nullopt, 40, 0, false),
        item("becomes-folder", turned, 0, 9, true),
    };
    EXPECT_EQ(items, want);

    // The ChangeTree has the current tree's shape and the snapshot's sizes.
    ASSERT_EQ(tree.children.size(), new_tree.children.size());
    // The old total is 57,159 bytes: 50,000 for gone, 110 for docs and 7,049 for the six files.
    // Deleted entries have no node in the ChangeTree, but their sizes still count in the old size
    // of the folder they were in.
    EXPECT_EQ(tree.old_size, static_cast<std::int64_t>(old_tree.size));
    struct Size {
        NodePath path;
        std::int64_t old_size;
    };
    // An old size of -1 means that the node has no counterpart in the snapshot, which is different
    // from a counterpart of 0 bytes. It holds for everything below a new folder as well, such as
    // the file inside becomes-folder.
    const Size sizes[] = {
        {grown, 1000}, {shrunk, 5000}, {{at(new_tree, "same-size.txt")}, 300}, {renamed, -1}, {lower, -1},
        {turned, -1}, {{turned[0], 0}, -1}, {renders, -1}, {docs, 110}, {added, -1},
        {{docs[0], at(new_tree.children[docs[0]], "kept")}, 50},
    };
    for (const auto& s : sizes) {
        const ChangeTree* node = change_at(tree, s.path);
        ASSERT_NE(node, nullptr) << ::testing::PrintToString(s.path);
        EXPECT_EQ(node->old_size, s.old_size) << ::testing::PrintToString(s.path);
    }
    // Every node of the new folder is flagged new: the folder and its 1,000 files.
    const ChangeTree& new_folder = *change_at(tree, renders);
    ASSERT_EQ(new_folder.children.size(), 1000u);
    for (const auto& c : new_folder.children) {
        EXPECT_EQ(c.old_size, -1);
        EXPECT_TRUE(c.children.empty());
    }
    // Valid indexes end one below the number of children, so both paths point just past the last
    // child, at the root and one level down.
    EXPECT_EQ(change_at(tree, NodePath{static_cast<std::uint32_t>(new_tree.children.size())}), nullptr);
    EXPECT_EQ(change_at(tree, NodePath{renders[0], 1000}), nullptr);
}

TEST(SnapshotChanges, EqualChangesKeepDiscoveryOrder) {
    // Current children depth first in child order, then each folder's
    // deleted children after its current ones.
    const ScanNode old_tree = folder_node("r", {folder_node("a", {file_node("gone-a", 5)}), file_node("gone-r", 5)});
    const ScanNode new_tree = folder_node("r", {folder_node("a", {file_node("new-a", 5)}), file_node("new-r", 5)});
    auto [tree, items] = snapshot_changes(new_tree, old_tree);
    std::vector<std::string> order;
    for (const auto& i : items) order.push_back(i.path);
    // All four differences are 5 bytes, so sorting by size must leave them as they were found: a
    // is finished, its deleted child included, before new-r, and the root's own deleted child
    // comes last.
    ASSERT_EQ(order, (std::vector<std::string>{"a/new-a", "a/gone-a", "new-r", "gone-r"}));
}

TEST(SnapshotChanges, RootsAndOddPairs) {
    struct Case {
        const char* label;
        ScanNode current;
        ScanNode snapshot;
        std::vector<ChangeItem> items;
        // The snapshot's size for the root, or -1 when the roots do not pair because one is a file
        // and the other a folder.
        std::int64_t root_old_size;
    };
    // A change of the root itself has an empty path and an empty NodePath. The deleted file d/b
    // has 0 bytes and still gets a line, so a difference of 0 does not by itself mean that nothing
    // changed.
    const Case cases[] = {
        {"roots pair whatever their names", folder_node("now", {file_node("a", 1)}), folder_node("then", {file_node("a", 1)}), {}, 1},
        {"snapshot root is a file", folder_node("r", {file_node("a", 3)}), file_node("r", 3), {item("", NodePath{}, 0, 3, true)},
         -1},
        {"both roots files, same size", file_node("r", 3), file_node("r", 3), {}, 3},
        {"both roots files, other size", file_node("r", 3), file_node("r", 8), {item("", NodePath{}, 8, 3, false)}, 8},
        {"a folder present in both gets no line of its own", folder_node("r", {folder_node("d", {file_node("a", 1)})}),
         folder_node("r", {folder_node("d", {file_node("a", 1), file_node("b", 0)})}), {item("d/b", std::nullopt, 0, 0, false)}, 1},
        {"a name twice in the snapshot: the later one counts", folder_node("r", {file_node("x", 7)}),
         [] {
             // The children are set after the call to keep them in this order, so the total has to
             // be set by hand: 7 + 9 = 16. The order decides the result, since pairing with the
             // first x (7 bytes) would show no change, while the second gives 9 to 7.
             ScanNode s = folder_node("r", {});
             s.children = {file_node("x", 7), file_node("x", 9)};  // stored order, not sorted
             s.size = 16;
             return s;
         }(),
         {item("x", NodePath{0}, 9, 7, false)}, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto [tree, items] = snapshot_changes(c.current, c.snapshot);
        EXPECT_EQ(items, c.items);
        EXPECT_EQ(tree.old_size, c.root_old_size);
    }
}

TEST(SnapshotChanges, UnchangedTreeReadBackGivesNoChanges) {
    TempDir dir;
    const ScanNode tree = sample_tree();
    ASSERT_TRUE(write_snapshot(dir / "s", "/home/user/data", tree));
    auto snap = read_snapshot(dir / "s");
    ASSERT_TRUE(snap);
    auto [changes, items] = snapshot_changes(tree, snap->tree);
    EXPECT_TRUE(items.empty());
    // Every node keeps its own size as the old size, invalid UTF-8 names included.
    std::function<void(const ScanNode&, const ChangeTree&)> check = [&](const ScanNode& n, const ChangeTree& c) {
        EXPECT_EQ(c.old_size, static_cast<std::int64_t>(n.size)) << n.name;
        ASSERT_EQ(c.children.size(), n.children.size());
        for (std::size_t i = 0; i < n.children.size(); ++i) check(n.children[i], c.children[i]);
    };
    check(tree, changes);
}

}  // namespace
}  // namespace quill
