/*
 * Runs the duplicate search on real files in a temporary folder and checks both the groups it
 * returns and how many bytes it read for them. Each fixture test writes its files, builds the
 * candidate list by hand as a scan would have left it, and may then delete, resize or replace
 * files before the search sees them. The expected byte counts follow the search's stages: equal
 * size first, then the first 65,536 bytes, then whole files. A DupeProgress adds up over calls, so
 * a test that checks exact counts starts with a new one.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "support/channel_wait.hpp"
#include "scan/dupes.hpp"
#include "support/map_trees.hpp"
#include "support/unprivileged.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;

class Dupes : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        // The test name plus 64 random bits keep apart test processes that run at the same time,
        // so none deletes or overwrites another's files.
        dir_ = fs::temp_directory_path() /
               fmt::format("quill-dupes-{}-{:08x}{:08x}",
                           ::testing::UnitTest::GetInstance()->current_test_info()->name(), rd(), rd());
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        // The overload with an error code doesn't throw, so a folder that can't be removed doesn't
        // fail a test that has already finished.
        fs::remove_all(dir_, ec);
    }

    // Writes `size` bytes of a pattern seeded by `seed`; `flip` changes one byte.
    DupeFile make(const std::string& name, std::uint64_t size, unsigned seed = 1,
                  std::optional<std::uint64_t> flip = std::nullopt) {
        std::string bytes(size, '\0');
        std::mt19937 gen(seed);
        // The bytes depend on the seed alone, so two files with one seed agree up to the shorter
        // one's end. With seed 1, a file of 4,100 bytes starts with exactly the bytes of one of
        // 4,000. Tests that need unrelated contents must pass different seeds.
        for (char& c : bytes) c = static_cast<char>(gen());
        // XOR with a nonzero value is sure to change the byte, whatever the generator put there.
        // The offset must be below `size`. Two files with the same seed, size and offset are still
        // equal to each other.
        if (flip) bytes[*flip] = static_cast<char>(bytes[*flip] ^ 0x5a);
        const fs::path path = dir_ / name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the search can open the file. Using a name again replaces the old contents.
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return DupeFile{{next_index_++}, path.string(), size, {}};
    }
    // Makes a candidate without touching the disk: the size is only what the scan is said to have
    // seen. Tests use it for links, devices and FIFOs, giving them the size of real files so that
    // they land in the same size class.
    DupeFile entry(const std::string& name, std::uint64_t size) {
        return DupeFile{{next_index_++}, (dir_ / name).string(), size, {}};
    }

    fs::path dir_;
    // Gives each candidate of a test its own one-step node path. Calls inside a braced list run
    // from left to right, so the numbers follow the order of the list.
    std::uint32_t next_index_ = 0;
};

std::vector<std::string> names(const DupeGroup& group) {
    std::vector<std::string> out;
    for (const DupeFile& f : group.files) out.push_back(fs::path(f.path).filename().string());
    return out;
}

TEST_F(Dupes, TwinsOfOneBlockAreReadOnce) {
    DupeProgress progress;
    const auto groups = find_duplicates({make("a", 65'536), make("b", 65'536)}, progress);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(names(groups[0]), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(groups[0].wasted(), 65'536u);
    // The first block covers the whole file here, so there is no second pass: 65,536 bytes for
    // each file, 131,072 in all.
    EXPECT_EQ(progress.total.load(), 2u * 65'536);
    EXPECT_EQ(progress.done.load(), 2u * 65'536);
}

TEST_F(Dupes, TwinsAboveOneBlockAreReadTwice) {
    DupeProgress progress;
    const auto groups = find_duplicates({make("a", 65'537), make("b", 65'537)}, progress);
    ASSERT_EQ(groups.size(), 1u);
    // One byte more than a block costs a second pass, and that pass starts again at byte 0: 2 *
    // 65,536 + 2 * 65,537 = 262,146 bytes.
    EXPECT_EQ(progress.total.load(), 2u * 65'536 + 2u * 65'537);
    EXPECT_EQ(progress.done.load(), progress.total.load());
}

TEST_F(Dupes, DifferentFirstBlocksAreNeverReadFurther) {
    DupeProgress progress;
    const auto groups = find_duplicates({make("a", 300'000, 1), make("b", 300'000, 1, 10)}, progress);
    EXPECT_TRUE(groups.empty());
    // The changed byte, at offset 10, lies in the first block. The total must not grow by the
    // 600,000 bytes of a second pass that never starts.
    EXPECT_EQ(progress.total.load(), 2u * 65'536);
    EXPECT_EQ(progress.done.load(), 2u * 65'536);
}

TEST_F(Dupes, FilesThatDifferOnlyAfterTheFirstBlockAreNoGroup) {
    // The two edges of the later part: offset 65,536 is the first byte after the block, 299,999
    // the last byte of the file.
    for (std::uint64_t flip : {std::uint64_t{65'536}, std::uint64_t{299'999}}) {
        DupeProgress progress;
        const auto groups =
            find_duplicates({make("a", 300'000, 1), make(fmt::format("b{}", flip), 300'000, 1, flip)}, progress);
        EXPECT_TRUE(groups.empty()) << flip;
        // The comparison stops at the first difference.
        EXPECT_GT(progress.done.load(), 2u * 65'536) << flip;
        // Only bounds are checked, because the place where reading stops depends on the size of
        // the reads as well as on the difference. The upper bound is both passes in full, 731,072
        // bytes.
        EXPECT_LE(progress.done.load(), 2u * (65'536 + 300'000)) << flip;
    }
}

// Files of one size above a block, read side by side: the ones that part
// in a later block, or in the last byte, form sets of their own, in the
// order of their first files.
TEST_F(Dupes, FilesOfOneSizePartWhereTheirBytesDo) {
    constexpr std::uint64_t kSize = 300'000;
    struct Case {
        const char* label;
        std::vector<std::pair<const char*, std::optional<std::uint64_t>>> files;  // name, byte changed
        std::vector<std::vector<std::string>> want;
    } cases[] = {
        {"two sets interleaved, a loner at the last byte",
         {{"a", {}}, {"c", 150'000}, {"b", {}}, {"d", 150'000}, {"e", kSize - 1}},
         {{"a", "b"}, {"c", "d"}}},
        {"every file its own", {{"a", {}}, {"b", 70'000}, {"c", 200'000}, {"d", kSize - 1}}, {}},
        {"all alike", {{"a", {}}, {"b", {}}, {"c", {}}}, {{"a", "b", "c"}}},
        {"the first file alone", {{"a", 100'000}, {"b", {}}, {"c", {}}}, {{"b", "c"}}},
    };
    for (const Case& c : cases) {
        std::vector<DupeFile> files;
        for (const auto& [name, flip] : c.files) files.push_back(make(name, kSize, 3, flip));
        DupeProgress progress;
        const auto groups = find_duplicates(files, progress);
        std::vector<std::vector<std::string>> got;
        for (const DupeGroup& g : groups) got.push_back(names(g));
        EXPECT_EQ(got, c.want) << c.label;
        EXPECT_EQ(progress.unreadable.load(), 0u) << c.label;
        // A set that splits early leaves bytes unread, so the count may end below the announced
        // total.
        EXPECT_LE(progress.done.load(), progress.total.load()) << c.label;
    }
    // More files than are read side by side: split by whole-file digests,
    // then each compared with the first.
    std::vector<DupeFile> many;
    std::vector<std::string> alike;
    for (int i = 0; i < 20; ++i) {
        const std::string name = fmt::format("many{:02}", i);
        // Only number 7 differs, and only in its last byte, so neither the size nor the first
        // block can single it out. The other 19 must stay together in their order.
        many.push_back(make(name, kSize, 3, i == 7 ? std::optional<std::uint64_t>(kSize - 1) : std::nullopt));
        if (i != 7) alike.push_back(name);
    }
    DupeProgress progress;
    const auto groups = find_duplicates(many, progress);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(names(groups[0]), alike);
    EXPECT_EQ(progress.done.load(), progress.total.load());
}

TEST_F(Dupes, EqualSizesOnlyAreReadAtAll) {
    DupeProgress progress;
    const auto groups = find_duplicates({make("a", 1000), make("b", 1001), make("c", 1002)}, progress);
    EXPECT_TRUE(groups.empty());
    // The three files share a seed and so agree on their first 1,000 bytes. Their sizes alone rule
    // them out, before anything is opened.
    EXPECT_EQ(progress.done.load(), 0u);
}

TEST_F(Dupes, AFileDeletedAfterTheScanDropsOut) {
    {
        DupeProgress progress;
        auto a = make("a", 5000), b = make("b", 5000), c = make("c", 5000);
        // The candidate keeps its path and size after the file is gone, just as an old scan result
        // would.
        fs::remove(b.path);
        const auto groups = find_duplicates({a, b, c}, progress);
        ASSERT_EQ(groups.size(), 1u);
        EXPECT_EQ(names(groups[0]), (std::vector<std::string>{"a", "c"}));
    }
    {
        DupeProgress progress;
        auto d = make("d", 5000), e = make("e", 5000);
        fs::remove(e.path);
        // With its twin gone, d is alone, and a single file makes no group.
        EXPECT_TRUE(find_duplicates({d, e}, progress).empty());
    }
}

TEST_F(Dupes, AnUnreadableCandidateIsCountedAndLeftOut) {
    // More than one block long, so the two readable files go through both passes while the third
    // fails.
    std::vector<DupeFile> files = {make("a", 70'000), make("b", 70'000), make("c", 70'000)};
    ::chmod(files[2].path.c_str(), 0);
    ::chmod(dir_.c_str(), 0755);
    // Run where the file really can't be read (root reads everything).
    const std::string seen = testing::as_unprivileged([&] {
        DupeProgress progress;
        const auto groups = find_duplicates(files, progress);
        return fmt::format("{} {} {}", groups.size(), groups.empty() ? 0 : groups[0].files.size(),
                           progress.unreadable.load());
    });
    // One group, two files in it, one unreadable candidate. The lambda packs the result into a
    // string, and the check is made out here on what comes back.
    EXPECT_EQ(seen, "1 2 1");
}

TEST_F(Dupes, AFileResizedSinceTheScanDropsOut) {
    DupeProgress progress;
    auto a = make("a", 4000), b = make("b", 4000), c = make("c", 4000);
    // The first 4,000 bytes equal those of a, so comparing only as far as the recorded size would
    // wrongly take this file for a copy. The real size has to be looked at too.
    auto grown = make("grown", 4100);
    grown.size = 4000;  // the scan saw it smaller
    auto shrunk = make("shrunk", 3900);
    shrunk.size = 4000;
    const auto groups = find_duplicates({a, grown, b, shrunk, c}, progress);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(names(groups[0]), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(Dupes, GroupsComeLargestWasteFirstAndKeepCandidateOrder) {
    std::vector<DupeFile> candidates;
    // Interleaved: five of 1,000 bytes (waste 4,000), two of 10,000 (waste
    // 10,000), three of 3,000 (waste 6,000).
    for (int i = 0; i < 5; ++i) {
        candidates.push_back(make(fmt::format("small{}", i), 1000, 7));
        if (i < 2) candidates.push_back(make(fmt::format("big{}", i), 10'000, 8));
        if (i < 3) candidates.push_back(make(fmt::format("mid{}", i), 3000, 9));
    }
    DupeProgress progress;
    const auto groups = find_duplicates(candidates, progress);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(names(groups[0]), (std::vector<std::string>{"big0", "big1"}));
    // Waste is the size times the number of copies beyond the first: 10,000 * 1 here, 3,000 * 2
    // for the middle group, 1,000 * 4 for the small one.
    EXPECT_EQ(groups[0].wasted(), 10'000u);
    EXPECT_EQ(names(groups[1]), (std::vector<std::string>{"mid0", "mid1", "mid2"}));
    EXPECT_EQ(groups[1].wasted(), 6000u);
    EXPECT_EQ(names(groups[2]), (std::vector<std::string>{"small0", "small1", "small2", "small3", "small4"}));
    EXPECT_EQ(groups[2].wasted(), 4000u);
    EXPECT_EQ(groups[2].size, 1000u);
}

TEST_F(Dupes, HardLinksOfOneFileAreNotCopies) {
    auto a = make("a", 70'000);
    fs::create_hard_link(a.path, dir_ / "a-link");
    auto link = entry("a-link", 70'000);
    {
        // Two names of one file: nothing to free.
        DupeProgress progress;
        EXPECT_TRUE(find_duplicates({a, link}, progress).empty());
        // Both names lead to one file, so no second file of this size is left to compare with, and
        // nothing is read.
        EXPECT_EQ(progress.done.load(), 0u);
    }
    {
        // With a real copy: one copy is wasted, the link rides along.
        auto copy = make("copy", 70'000);
        DupeProgress progress;
        const auto groups = find_duplicates({a, link, copy}, progress);
        ASSERT_EQ(groups.size(), 1u);
        EXPECT_EQ(names(groups[0]), (std::vector<std::string>{"a", "copy"}));
        EXPECT_EQ(groups[0].wasted(), 70'000u);
        ASSERT_EQ(groups[0].files[0].links.size(), 1u);
        // The extra name hangs on the first name of the same file, with its own node and path, and
        // doesn't count as a copy in `files` or in the waste.
        EXPECT_EQ(groups[0].files[0].links[0], (DupeLink{link.node, link.path}));
        // Two files are read, not three: 2 * (65,536 + 70,000) = 271,072 bytes.
        EXPECT_EQ(progress.done.load(), 2u * (65'536 + 70'000));
    }
}

TEST_F(Dupes, LinksAndDevicesAreNeverFollowedOrRead) {
    // A file replaced since the scan by a link to an endless device, and a
    // link to a real copy: neither is read, neither blocks.
    auto a = make("a", 100'000, 3), b = make("b", 100'000, 3);
    fs::create_symlink("/dev/zero", dir_ / "zeros");
    fs::create_symlink(b.path, dir_ / "to-b");
    // Both claim the size of the real files, so size alone can't keep them out. Following `to-b`
    // would list b twice, and `zeros` never ends.
    auto zeros = entry("zeros", 100'000), to_b = entry("to-b", 100'000);
    DupeProgress progress;
    const auto groups = find_duplicates({zeros, a, to_b, b}, progress);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(names(groups[0]), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(progress.done.load(), 2u * (65'536 + 100'000));

    // Even asked directly, a device gives no digest.
    EXPECT_EQ(content_hash(DupeFile{{}, "/dev/zero", 100'000, {}}, kNoByteLimit, progress), std::nullopt);
    EXPECT_EQ(content_hash(zeros, kNoByteLimit, progress), std::nullopt);
}

TEST_F(Dupes, AFifoIsNeverOpenedForReading) {
    // Opening a FIFO for reading waits for a writer that never comes.
    const fs::path fifo = dir_ / "pipe";
    ASSERT_EQ(std::system(fmt::format("mkfifo '{}'", fifo.string()).c_str()), 0);
    ASSERT_TRUE(fs::is_fifo(fifo));
    auto a = make("a", 3000), b = make("b", 3000);
    DupeProgress progress;
    // If this call opened the FIFO, the test would hang here rather than fail.
    EXPECT_EQ(content_hash(DupeFile{{}, fifo.string(), 3000, {}}, kNoByteLimit, progress), std::nullopt);
    const auto groups = find_duplicates({a, entry("pipe", 3000), b}, progress);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(names(groups[0]), (std::vector<std::string>{"a", "b"}));
}

TEST_F(Dupes, TheDigestCoversTheBytesAskedForOnly) {
    std::ofstream(dir_ / "abcdef", std::ios::binary) << "abcdef";
    std::ofstream(dir_ / "abc", std::ios::binary) << "abc";
    std::ofstream(dir_ / "abd", std::ios::binary) << "abd";
    DupeProgress progress;
    const auto digest = [&](const char* name, std::uint64_t size, std::uint64_t limit) {
        return content_hash(DupeFile{{}, (dir_ / name).string(), size, {}}, limit, progress);
    };
    const auto whole = digest("abcdef", 6, kNoByteLimit), three = digest("abcdef", 6, 3);
    ASSERT_TRUE(whole && three);
    // The digest depends only on the bytes within the limit, not on the file's size or name: three
    // bytes of a six-byte file give the same digest as a whole file of three.
    EXPECT_EQ(three, digest("abc", 3, kNoByteLimit));
    EXPECT_NE(three, whole);
    EXPECT_NE(three, digest("abd", 3, kNoByteLimit));
    // The four digests share one progress, so their bytes add up to 15. The limited one counts 3,
    // not the file's 6.
    EXPECT_EQ(progress.done.load(), 6u + 3u + 3u + 3u);
}

TEST_F(Dupes, AStopMakesEveryHashGiveNothing) {
    DupeProgress progress;
    // Set before the start, so neither the pair above one block nor the pair of 10 bytes may read
    // anything.
    progress.stop = true;
    EXPECT_TRUE(find_duplicates({make("a", 100'000), make("b", 100'000), make("c", 10), make("d", 10)}, progress)
                    .empty());
    EXPECT_EQ(progress.done.load(), 0u);
}

TEST(DupeCandidates, PreOrderPathsAboveTheMinimum) {
    using testing::file_node;
    using testing::folder_node;
    const ScanNode root = folder_node(
        "root", {file_node("big", 900), folder_node("sub", {file_node("deep.bin", 500), file_node("tiny", 2)}),
                 file_node("empty", 0)});

    auto paths = [](const std::vector<DupeFile>& files) {
        std::vector<std::string> out;
        // The node path is printed as child positions from the root: "1.0" is the first child of
        // the root's second child.
        for (const auto& f : files) out.push_back(fmt::format("{} {}", f.path, fmt::join(f.node, ".")));
        return out;
    };
    EXPECT_EQ(paths(duplicate_candidates(root, "/data", 10)),
              (std::vector<std::string>{"/data/big 0", "/data/sub/deep.bin 1.0"}));
    // A minimum of 0 counts as 1: empty files never take part.
    EXPECT_EQ(paths(duplicate_candidates(root, "/", 0)),
              (std::vector<std::string>{"/big 0", "/sub/deep.bin 1.0", "/sub/tiny 1.1"}));
}

TEST_F(Dupes, TheBackgroundSearchSendsItsGroups) {
    DupeSearch search = start_duplicate_search({make("a", 2000), make("b", 2000)});
    const auto groups = testing::wait_for_message(search.reply);
    ASSERT_TRUE(groups);
    EXPECT_EQ(groups->size(), 1u);
    // Files below one block are read once, 2,000 bytes each. The progress belongs to the search
    // handle and can still be read after the reply has come.
    EXPECT_EQ(search.progress->done.load(), 4000u);
}

}  // namespace
}  // namespace quill
