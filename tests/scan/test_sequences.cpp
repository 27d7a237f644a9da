/*
 * Tests how numbered files are grouped into sequences. find_sequences works on one flat list of
 * names and sizes, sequences_of_tree applies the search to the folders of a ScanNode tree and can
 * be stopped, and start_sequence_search runs it on a thread that answers through a channel. The
 * helpers at the top generate frame names and boil the result down to sorted lines of text, so
 * that a table of cases can be compared as strings. A stopped search gives nothing at all, which
 * the tests keep apart from an empty or shortened list.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <thread>

#include "support/channel_wait.hpp"
#include "support/map_trees.hpp"
#include "scan/sequences.hpp"
#include "scan/synthetic.hpp"

namespace quill {
namespace {

using testing::file_node;
using testing::folder_node;

std::vector<SizedName> listing(const std::vector<std::string>& names) {
    std::vector<SizedName> out;
    for (const std::string& name : names) out.push_back(SizedName{name, 10});
    return out;
}

std::vector<std::string> frames(std::string_view pattern, std::initializer_list<int> numbers) {
    std::vector<std::string> out;
    // fmt checks format strings at compile time; fmt::runtime lets through a pattern that arrives
    // as an argument.
    for (int n : numbers) out.push_back(fmt::format(fmt::runtime(pattern), n));
    return out;
}

std::vector<std::string> frame_range(std::string_view pattern, int first, int last, int step) {
    std::vector<std::string> out;
    for (int n = first; n <= last; n += step) out.push_back(fmt::format(fmt::runtime(pattern), n));
    return out;
}

// "display name | range | count | missing", sorted, one per sequence.
std::vector<std::string> summary(const std::vector<Sequence>& found) {
    std::vector<std::string> out;
    for (const Sequence& s : found)
        out.push_back(fmt::format("{} | {} | {} | {}", sequence_display_name(s), sequence_range_text(s), s.count,
                                  s.missing));
    // Sorting makes the comparison independent of the order in which find_sequences returns its
    // groups.
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The last run of digits in a name is the frame number, and the text around it is the key.
// clip1.mp4 therefore splits into "clip1.mp" and 4, so three clips have three different prefixes
// with one file apiece and form no sequence.
TEST(FindSequences, CaseTable) {
    struct Case {
        const char* what;
        // What follows the number must be empty or a dot with one to ten letters. "_beauty.exr",
        // "." and ".e_r" are turned down, and so is an extension of eleven letters.
        std::vector<std::string> names;
        // The fewest files that make a sequence; 0 and 1 act as 2.
        std::uint64_t min;
        // Must be written in the byte order summary() sorts by: "a.#####.exr" stands before
        // "a.####.exr" because '#' sorts before '.'.
        std::vector<std::string> expected;
    };
    // Stepping by 2 from 1001 to 1199 gives (1199 - 1001) / 2 + 1 = 100 frames. Without 1101 two
    // neighbours lie 4 apart, but the step stays 2, so the result is 99 files and 1 missing.
    std::vector<std::string> twos_without_1101 = frame_range("s.{}.exr", 1001, 1199, 2);
    std::erase(twos_without_1101, "s.1101.exr");
    // At least a quarter of the range must be present: 1, 2, 12 fill 3 of 12 places and pass with
    // 9 missing, while 1, 2, 13 fill 3 of 13 and fail. Places are counted on the step, so 0 and
    // 100 fill 2 of 2, but a step of 200 is too large. Numbers of equal width show one # per
    // digit; mixed widths, as in 9, 10, 11, show {frame}.
    const Case cases[] = {
        {"less than a quarter of the range", frames("a.{}.exr", {1, 2, 13}), 3, {}},
        {"a quarter of the range", frames("a.{}.exr", {1, 2, 12}), 3, {"a.{frame}.exr | 1–12 | 3 | 9"}},
        {"frames on twos", frame_range("s.{}.exr", 1001, 1199, 2), 3, {"s.####.exr | 1001–1199 by 2 | 100 | 0"}},
        {"frames on twos, one missing", twos_without_1101, 3, {"s.####.exr | 1001–1199 by 2 | 99 | 1"}},
        {"step above 100", frames("a.{}.exr", {0, 200}), 2, {}},
        {"step of 100", frames("a.{}.exr", {0, 100}), 2, {"a.{frame}.exr | 0–100 by 100 | 2 | 0"}},
        {"padded widths split",
         concat(frames("a.{:04}.exr", {1, 2, 3}), frames("a.{:05}.exr", {1, 2, 3})),
         3,
         {"a.#####.exr | 1–3 | 3 | 0", "a.####.exr | 1–3 | 3 | 0"}},
        {"padded part below the minimum is dropped",
         concat(frames("a.{:04}.exr", {1, 2, 3}), frames("a.{:05}.exr", {1, 2})),
         3,
         {"a.####.exr | 1–3 | 3 | 0"}},
        {"unpadded widths stay together", frames("a.{}.png", {9, 10, 11}), 3, {"a.{frame}.png | 9–11 | 3 | 0"}},
        {"different prefixes",
         concat(frames("shot010_v1.{}.exr", {1001, 1002, 1003}), frames("shot010_v2.{}.exr", {1001, 1002, 1003})),
         3,
         {"shot010_v1.####.exr | 1001–1003 | 3 | 0", "shot010_v2.####.exr | 1001–1003 | 3 | 0"}},
        {"letter case makes another key", {"A.1.exr", "a.2.exr", "a.3.exr"}, 3, {}},
        {"two files under the default minimum", frames("a.{}.exr", {1, 2}), 3, {}},
        {"minimum 1 behaves as 2", frames("a.{}.exr", {1, 2}), 1, {"a.#.exr | 1–2 | 2 | 0"}},
        {"minimum 0 behaves as 2", frames("a.{}.exr", {1, 2}), 0, {"a.#.exr | 1–2 | 2 | 0"}},
        {"one file is never a sequence", {"a.1.exr"}, 0, {}},
        {"no suffix", frames("frame{}", {1, 2, 3}), 3, {"frame# | 1–3 | 3 | 0"}},
        {"separator before the number", frames("name_{}.exr", {1001, 1002, 1003}), 3, {"name_####.exr | 1001–1003 | 3 | 0"}},
        {"no separator", frames("name{}.exr", {1001, 1002, 1003}), 3, {"name####.exr | 1001–1003 | 3 | 0"}},
        {"extension of ten characters", frames("a.{}.abcdefghij", {1, 2, 3}), 3, {"a.#.abcdefghij | 1–3 | 3 | 0"}},
        {"extension of eleven characters", frames("a.{}.abcdefghijk", {1, 2, 3}), 3, {}},
        {"suffix without a dot", frames("shot_{}_beauty.exr", {1001, 1002, 1003}), 3, {}},
        {"digits inside the suffix", frames("rock_{}_diffuse.tif", {1, 2, 3}), 3, {}},
        {"other character after the dot", frames("a.{}.e_r", {1, 2, 3}), 3, {}},
        {"dot alone", frames("a.{}.", {1, 2, 3}), 3, {}},
        {"numbered clips take the extension's digit", frames("clip{}.mp4", {1, 2, 3}), 3, {}},
        {"eighteen digits", {"a.100000000000000001.exr", "a.100000000000000002.exr", "a.100000000000000003.exr"}, 3,
         {"a.##################.exr | 100000000000000001–100000000000000003 | 3 | 0"}},
        {"nineteen digits",
         {"a.1000000000000000001.exr", "a.1000000000000000002.exr", "a.1000000000000000003.exr"}, 3, {}},
        {"names without digits", {"a.exr", "b.exr", "c.exr"}, 2, {}},
    };
    // Padded numbers are split by width before the minimum is applied: with a minimum of 3, 0001
    // to 0003 survive while 00001 and 00002 are dropped, though the five files share a prefix and
    // suffix.
    for (const Case& c : cases) {
        EXPECT_EQ(summary(find_sequences(listing(c.names), c.min)), c.expected) << c.what;
    }
}

TEST(FindSequences, GapsBeyondTwentyAreCountedButNotStored) {
    // Pairs of frames with one missing between: 0 1 _ 3 4 _ 6 7 ... 75 76.
    std::vector<std::string> names;
    // Leaves out 2, 5, 8 and so on up to 74, which makes 25 holes of one frame. Ending on 76 keeps
    // the last hole inside the range.
    for (int n = 0; n <= 76; ++n) {
        if (n % 3 != 2) names.push_back(fmt::format("r.{:03}.exr", n));
    }
    const auto found = find_sequences(listing(names), 3);
    ASSERT_EQ(found.size(), 1u);
    const Sequence& s = found[0];
    EXPECT_EQ(s.missing, 25u);
    ASSERT_EQ(s.gaps.size(), kMaxStoredGaps);
    // The gaps kept are the first ones in frame order, and a hole of one frame has the same number
    // at both ends: index 1 is (5, 5).
    for (std::size_t i = 0; i < s.gaps.size(); ++i) {
        const std::uint64_t frame = 3 * i + 2;
        EXPECT_EQ(s.gaps[i], std::make_pair(frame, frame));
    }
}

TEST(FindSequences, GapsSpanTheMissingRunOnTheStep) {
    // On a step of 2 the range 10 to 22 has 7 places, of which 14, 16 and 18 are empty. They count
    // as three missing frames but form one gap, stored by its first and last missing frame.
    const auto found = find_sequences(listing(frames("a.{}.exr", {10, 12, 20, 22})), 3);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].step, 2u);
    EXPECT_EQ(found[0].missing, 3u);
    EXPECT_EQ(found[0].gaps, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{14, 18}}));
}

TEST(FindSequences, MembersFollowFrameOrderAndSizesAdd) {
    const std::vector<SizedName> files = {
        {"notes.txt", 7}, {"a.0003.exr", 30}, {"a.0001.exr", 10}, {"b.txt", 1}, {"a.0002.exr", 20}};
    const auto found = find_sequences(files, 3);
    ASSERT_EQ(found.size(), 1u);
    // Members are indices into the list passed in, ordered by frame: 0001 is at index 2, 0002 at 4
    // and 0003 at 1.
    EXPECT_EQ(found[0].members, (std::vector<std::size_t>{2, 4, 1}));
    EXPECT_EQ(found[0].total_size, 60u);
    EXPECT_EQ(found[0].count, 3u);
    EXPECT_EQ(found[0].prefix, "a.");
    EXPECT_EQ(found[0].suffix, ".exr");
    EXPECT_TRUE(found[0].folder.empty());
}

std::vector<ScanNode> frame_files(std::string_view pattern, int first, int last, std::uint64_t size) {
    std::vector<ScanNode> out;
    for (int n = first; n <= last; ++n) out.push_back(file_node(fmt::format(fmt::runtime(pattern), n), size));
    return out;
}

// In child order: root/ { shots/ { b/ x.#.png (3 × 100), a/ plate.####.dpx
// (4 × 50), readme.txt }, comp.####.exr (3 × 100) }
ScanNode sample_tree() {
    auto plates = frame_files("plate.{:04}.dpx", 1, 4, 50);
    auto xs = frame_files("x.{}.png", 1, 3, 100);
    auto comps = frame_files("comp.{:04}.exr", 1001, 1003, 100);
    // `a` is passed before `b`, but the tests expect child order by size: b holds 300 bytes, a 200
    // and readme.txt 5. That makes b {0, 0} and a {0, 1}, with shots first in the root at 505
    // bytes.
    std::vector<ScanNode> root_children = {
        folder_node("shots", {folder_node("a", plates), file_node("readme.txt", 5), folder_node("b", xs)})};
    for (auto& c : comps) root_children.push_back(std::move(c));
    return folder_node("root", std::move(root_children));
}

TEST(SequencesOfTree, RowsCarryTheirFolderAndAreSorted) {
    const std::atomic<bool> stop{false};
    const auto rows = sequences_of_tree(sample_tree(), 3, stop);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 3u);
    // 300 bytes each: by display name; then the 200-byte plates.
    EXPECT_EQ(sequence_display_name((*rows)[0]), "comp.####.exr");
    // An empty path stands for the root itself, where the comp files lie.
    EXPECT_EQ((*rows)[0].folder, NodePath{});
    EXPECT_EQ(sequence_display_name((*rows)[1]), "x.#.png");
    EXPECT_EQ((*rows)[1].folder, (NodePath{0, 0}));
    EXPECT_EQ(sequence_display_name((*rows)[2]), "plate.####.dpx");
    EXPECT_EQ((*rows)[2].folder, (NodePath{0, 1}));
    // Rows found in a tree carry no member indices, unlike those from find_sequences.
    for (const Sequence& row : *rows) EXPECT_TRUE(row.members.empty());
}

TEST(SequencesOfTree, EqualRowsKeepTreeOrder) {
    // Same name and size in two folders: the earlier folder's row first.
    const ScanNode root =
        folder_node("root", {folder_node("one", frame_files("f.{}.exr", 1, 3, 1)),
                             folder_node("two", frame_files("f.{}.exr", 1, 3, 1))});
    const std::atomic<bool> stop{false};
    const auto rows = sequences_of_tree(root, 2, stop);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[0].folder, NodePath{0});
    EXPECT_EQ((*rows)[1].folder, NodePath{1});
}

TEST(SequencesOfTree, AStopGivesNothing) {
    const std::atomic<bool> stop{true};
    // nullopt means stopped; a finished search that found nothing is a different answer.
    EXPECT_EQ(sequences_of_tree(sample_tree(), 3, stop), std::nullopt);
}

TEST(SequencesOfTree, AStopDuringTheWalkNeverGivesAPartialList) {
    // A large generated tree; the stop lands somewhere in the walk. The
    // answer is either nothing or the complete list, never a part of it.
    const ScanNode tree = synthetic_tree(300'000);
    const std::atomic<bool> never{false};
    const auto full = sequences_of_tree(tree, 2, never);
    ASSERT_TRUE(full);
    // With an empty full list the comparison below could not tell a partial answer from a complete
    // one.
    ASSERT_FALSE(full->empty());
    int stopped = 0;
    // The delays spread the stop from before or near the start of the walk to well into it. Where
    // it lands depends on the machine, so either outcome is accepted for a single delay.
    for (int delay_us : {0, 50, 200, 1000, 5000}) {
        std::atomic<bool> stop{false};
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
            stop = true;
        });
        const auto rows = sequences_of_tree(tree, 2, stop);
        // The thread refers to this round's `stop`, so it must be joined before that goes out of
        // scope.
        canceller.join();
        if (rows) EXPECT_EQ(*rows, *full) << delay_us;
        else ++stopped;
    }
    // At least one stop has to take effect, or the loop would have compared nothing but complete
    // lists.
    EXPECT_GE(stopped, 1);
}

TEST(SequenceSearch, SendsTheRowsOnceDone) {
    auto tree = std::make_shared<const ScanNode>(sample_tree());
    // The 0 is read differently here than by find_sequences, where it acts as 2.
    SequenceSearch search = start_sequence_search(tree, 0);  // 0: the default of 3
    const auto rows = testing::wait_for_message(search.reply);
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->size(), 3u);
    // The thread lets go of the tree once it has sent.
    for (int i = 0; i < 2000 && tree.use_count() > 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // A count of 1 leaves the test as the sole owner, so `search`, still in scope, doesn't keep
    // the tree alive either.
    EXPECT_EQ(tree.use_count(), 1);
}

TEST(SequenceSearch, AStoppedSearchSendsNothing) {
    // A stop set before the thread reaches the tree: the thread ends without
    // sending, so the channel runs dry.
    auto tree = std::make_shared<const ScanNode>(synthetic_tree(100'000));
    auto stop = std::make_shared<std::atomic<bool>>(true);
    auto [tx, rx] = make_channel<std::vector<Sequence>>();
    // The thread function is run directly and joined, so its sender is gone before the channel is
    // checked and no polling is needed.
    std::thread(sequence_search_thread, tree, 3, stop, std::move(tx)).join();
    EXPECT_EQ(rx.try_recv(), std::nullopt);
    EXPECT_TRUE(rx.disconnected());
}

TEST(SequenceRangeText, EnDashAndStep) {
    // The text is built from a Sequence filled in by hand, without a search. A step of 1 is left
    // unsaid; a larger one is added after the range.
    Sequence s;
    s.first = 1001;
    s.last = 1100;
    s.step = 1;
    EXPECT_EQ(sequence_range_text(s), "1001\u20131100");
    s.last = 1199;
    s.step = 2;
    EXPECT_EQ(sequence_range_text(s), "1001\u20131199 by 2");
}

}  // namespace
}  // namespace quill
