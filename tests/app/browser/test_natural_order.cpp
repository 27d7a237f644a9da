// The name order of every list and the scan browser's child order.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "app/browser/browser.hpp"
#include "base/natural_order.hpp"

namespace quill {
namespace {

int sign(std::strong_ordering o) { return o < 0 ? -1 : (o > 0 ? 1 : 0); }

TEST(natural_order, TableOfNames) {
    const std::string nines = "x" + std::string(23, '9');
    const std::string big = "x1" + std::string(23, '0');
    const struct {
        std::string a, b;
        int expected;
    } cases[] = {
        {"shot2", "shot10", -1},
        {"9", "10", -1},
        {"7", "007", -1},
        {"a1z", "a01b", -1},  // the longer zero run decides before the letters after it
        {"img_10", "img_0010", -1},
        {"", "a", -1},
        {"a", "a1", -1},
        {"abc", "ABC", 0},
        {"Photo", "photo", 0},
        {"a", "Z", -1},
        {"e", "\xC3\x89", -1},                // e < É
        {"\xC3\x89", "\xC3\xA9", 0},          // É = é
        {"f", "\xC3\xA9", -1},                // f < é: outside ASCII after every ASCII character
        {"a1", "aa", -1},
        {"x 2", "x10", -1},
        {"file-1", "file_1", -1},
        {nines, big, -1},
        {"0", "00", -1},
        // İ lowers to i and a combining dot: longer than the plain i with the dot spelled out.
        {"\xC4\xB0", "i\xCC\x87", 1},
        {"\xC4\xB0", "I", 1},
        {"\xC4\xB0x", "\xC4\xB0X", 0},
        // Bytes that are not UTF-8 stay apart, sort after every character and by their value.
        {"a\xFF", "a\xFE", 1},
        {"a\xFF", "a\xEF\xBF\xBD", 1},        // a real U+FFFD is a character
        {"a\xFF" "b", "a\xFF" "B", 0},
        {"\xE2\x82", "\xE2\x82\xAC", 1},      // a cut sequence against the whole one
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sign(natural_cmp(c.a, c.b)), c.expected) << '"' << c.a << "\" vs \"" << c.b << '"';
        EXPECT_EQ(sign(natural_cmp(c.b, c.a)), -c.expected) << '"' << c.b << "\" vs \"" << c.a << '"';
    }
}

// Random names over a small alphabet that mixes digits, cases, signs,
// accented letters, İ and stray bytes: the order is a valid sort order.
TEST(natural_order, RandomNamesGiveAConsistentOrder) {
    const std::vector<std::string> pieces = {"0", "1", "9", "00", "a", "A", "z", "_", "-", " ", "\xC3\xA9",
                                             "\xC3\x89", "\xC4\xB0", "i\xCC\x87", "\xFF", "\xE2\x82", "10", "x"};
    std::mt19937 rng(2026);
    std::vector<std::string> names(300);
    for (auto& n : names) {
        const int len = static_cast<int>(rng() % 6);
        for (int k = 0; k < len; ++k) n += pieces[rng() % pieces.size()];
    }
    for (const auto& a : names) {
        EXPECT_EQ(natural_cmp(a, a), std::strong_ordering::equal);
        for (const auto& b : names) ASSERT_EQ(sign(natural_cmp(a, b)), -sign(natural_cmp(b, a))) << a << " / " << b;
    }
    // Transitivity over random triples, of both the order and its equality.
    for (int t = 0; t < 200000; ++t) {
        const auto& a = names[rng() % names.size()];
        const auto& b = names[rng() % names.size()];
        const auto& c = names[rng() % names.size()];
        const int ab = sign(natural_cmp(a, b)), bc = sign(natural_cmp(b, c)), ac = sign(natural_cmp(a, c));
        if (ab <= 0 && bc <= 0) {
            ASSERT_LE(ac, 0) << a << " / " << b << " / " << c;
        }
        if (ab == 0 && bc == 0) {
            ASSERT_EQ(ac, 0) << a << " / " << b << " / " << c;
        }
    }
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end(), [](const auto& x, const auto& y) { return natural_cmp(x, y) < 0; });
    EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end(),
                               [](const auto& x, const auto& y) { return natural_cmp(x, y) < 0; }));
}

ScanNode file(std::string name, std::uint64_t size, std::int64_t newest, std::uint64_t files = 1) {
    return ScanNode{.name = std::move(name), .size = size, .files = files, .newest = newest};
}
ScanNode folder(std::string name, std::uint64_t size, std::int64_t newest, std::uint64_t files) {
    return ScanNode{.name = std::move(name), .size = size, .files = files, .newest = newest, .is_dir = true};
}

std::vector<std::string> names_in(const ScanNode& f, const std::vector<std::uint32_t>& order) {
    std::vector<std::string> out;
    for (auto i : order) out.push_back(f.children[i].name);
    return out;
}

TEST(natural_order, BrowserChildOrderByEveryKey) {
    // Stored as the scan keeps them: by size, descending.
    ScanNode root = folder("root", 0, 0, 0);
    root.children = {folder("Docs", 500, 10, 40), file("shot10.png", 300, 50), file("shot2.png", 300, 40),
                     folder("apps", 200, 60, 3),  file("notes.txt", 100, 70), file("Notes.TXT", 100, 5),
                     folder("empty", 0, 0, 0)};
    const struct {
        BrowserSort sort;
        bool reversed;
        std::vector<std::string> names;
    } cases[] = {
        {BrowserSort::Name, false, {"apps", "Docs", "empty", "notes.txt", "Notes.TXT", "shot2.png", "shot10.png"}},
        // Reversed, folders still lead; names equal but for case keep their stored order.
        {BrowserSort::Name, true, {"empty", "Docs", "apps", "shot10.png", "shot2.png", "notes.txt", "Notes.TXT"}},
        // Size mixes folders and files; ties by name.
        {BrowserSort::Size, false, {"Docs", "shot2.png", "shot10.png", "apps", "notes.txt", "Notes.TXT", "empty"}},
        {BrowserSort::Size, true, {"empty", "notes.txt", "Notes.TXT", "apps", "shot10.png", "shot2.png", "Docs"}},
        // Items: folders above files, then by file count; reversed puts files first.
        {BrowserSort::Items, false, {"Docs", "apps", "empty", "notes.txt", "Notes.TXT", "shot2.png", "shot10.png"}},
        {BrowserSort::Items, true, {"shot10.png", "shot2.png", "notes.txt", "Notes.TXT", "empty", "apps", "Docs"}},
        {BrowserSort::LastChange, false, {"notes.txt", "apps", "shot10.png", "shot2.png", "Docs", "Notes.TXT", "empty"}},
        // Kind: folders first, then the kind texts (PNG before TXT).
        {BrowserSort::Kind, false, {"apps", "Docs", "empty", "shot2.png", "shot10.png", "notes.txt", "Notes.TXT"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(browser_sort_label(c.sort)) + (c.reversed ? " reversed" : ""));
        EXPECT_EQ(names_in(root, browser_child_order(root, c.sort, c.reversed)), c.names);
    }
    EXPECT_TRUE(browser_child_order(folder("none", 0, 0, 0), BrowserSort::Name, false).empty());
}

// A folder large enough to be sorted on every core keeps the same rules:
// folders first, natural order, and names equal but for case in their
// stored order.
TEST(natural_order, ALargeFolderKeepsTheOrderAndItsTies) {
    ScanNode big = folder("big", 0, 0, 0);
    std::mt19937 rng(5);
    for (int i = 0; i < 60000; ++i) {
        std::string name = (rng() % 2 ? "Shot" : "shot") + std::to_string(rng() % 3000);
        big.children.push_back(i % 10 == 0 ? folder(name, 0, 0, 0) : file(name, 1, 1));
    }
    const auto order = browser_child_order(big, BrowserSort::Name, false);
    ASSERT_EQ(order.size(), big.children.size());
    for (std::size_t k = 1; k < order.size(); ++k) {
        const ScanNode& a = big.children[order[k - 1]];
        const ScanNode& b = big.children[order[k]];
        if (a.is_dir != b.is_dir) {
            ASSERT_TRUE(a.is_dir) << k;
            continue;
        }
        const auto o = natural_cmp(a.name, b.name);
        ASSERT_TRUE(o <= 0) << a.name << " / " << b.name;
        if (o == 0) {
            ASSERT_LT(order[k - 1], order[k]) << a.name;
        }
    }
}

}  // namespace
}  // namespace quill
