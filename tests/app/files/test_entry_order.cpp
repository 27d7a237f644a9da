// The name filter, the natural name order, the entry order and the
// arrangement with sequence rows and groups, as tables of cases.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <random>

#include "support/scoped_env.hpp"
#include "app/files/arrangement.hpp"
#include "app/files/files_palette.hpp"
#include "app/files/name_filter.hpp"
#include "base/natural_order.hpp"
#include "scan/categories.hpp"

namespace quill {
namespace {

// The default size and time are nonzero on purpose: a size of 0 lands in the "Empty" group and a
// time of 0 in "Date unknown", so a test has to ask for either one explicitly.
FolderEntry file(std::string name, std::uint64_t size = 1, std::int64_t modified = 1000) {
    FolderEntry e;
    e.name = std::move(name);
    e.size = size;
    e.modified = modified;
    // Read from e.name, because the parameter has already been moved from. The empty check keeps
    // an unnamed entry from being indexed.
    e.hidden = !e.name.empty() && e.name[0] == '.';
    return e;
}
// The second argument is the time, not a size as in file(): folder("beta", 100) was modified at
// 100 and has size 0. Going through file() gives folders the same leading-dot rule.
FolderEntry folder(std::string name, std::int64_t modified = 1000) {
    FolderEntry e = file(std::move(name), 0, modified);
    e.is_dir = true;
    return e;
}

// An order holds indices into the entry list, so it is only meaningful with the very list it was
// made from. For a sequence row this yields the name of the one file that stands for the row.
std::vector<std::string> names_in(const EntryList& entries, const DisplayOrder& order) {
    std::vector<std::string> out;
    for (auto i : order) out.push_back(entries[i].name);
    return out;
}

TEST(NameFilter, Cases) {
    // The kind mask travels inside the filter string, ahead of the text. With an empty text the
    // kind alone decides, and a folder never passes it: "pics" fails the image filter.
    const std::string images = filter_with_mask(category_bit(FileCategory::Image), "");
    const std::string images_shot = filter_with_mask(category_bit(FileCategory::Image), "shot");
    // The literals are split after \x01 because a hex escape takes every hex digit that follows,
    // and the "ca" of "cat" would be swallowed. A closed prefix whose mask is zero, empty, not a
    // number or too large restricts nothing, so a folder still passes while the text after it
    // keeps filtering. Without the closing \x01 the whole string is plain text to look for.
    // Wildcard patterns must cover the whole name, plain text may sit anywhere in it, and only
    // outer spaces are dropped.
    const struct {
        std::string filter, name;
        bool is_dir, passes;
    } cases[] = {
        {"", "anything", true, true},
        {"   ", "anything", false, true},
        {"shot", "Shot_010.exr", false, true},
        {"shot", "reshoot", false, false},
        {"hoot", "reshoot", false, true},
        {"*.exr", "a.EXR", false, true},
        {"*.exr", "a.exr.bak", false, false},
        {"shot_??.png", "shot_01.png", false, true},
        {"shot_??.png", "shot_1.png", false, false},
        {"a b", "xa by", false, true},
        {"a b", "ab", false, false},
        {" ab ", "xaby", false, true},
        {"ÉTÉ", "un été", false, true},
        {images, "p.png", false, true},
        {images, "pics", true, false},
        {images, "song.mp3", false, false},
        {images_shot, "shot.jpg", false, true},
        {images_shot, "cat.jpg", false, false},
        {"\x01" "0\x01" "cat", "cat", true, true},
        {"\x01\x01" "cat", "cat", true, true},
        {"\x01+\x01" "cat", "cat", true, true},
        {"\x01x1\x01" "cat", "a cat", true, true},
        {"\x01" "99999\x01" "cat", "a cat", true, true},
        {"\x01" "cat", "\x01" "cat", false, true},
        {"\x01" "cat", "cat", false, false},
    };
    for (const auto& c : cases) {
        // The filter is printed in quotes so that an empty or all-space one can still be told
        // apart in a failure.
        EXPECT_EQ(filter_matches(c.filter, c.name, c.is_dir), c.passes) << '"' << c.filter << "\" on " << c.name;
    }
}

TEST(NaturalOrder, Cases) {
    // 23 nines against a 1 with 23 zeros: neighbouring numbers, both far beyond 64 bits. Parsing
    // the digits into an integer would overflow or make them equal, so digit runs have to be
    // compared as text of a given length.
    const std::string nines = "x" + std::string(23, '9');
    const std::string big = "x1" + std::string(23, '0');
    // With equal values the run with fewer leading zeros comes first, and that settles it before
    // the later text is looked at: "a1z" precedes "a01b" although z follows b. Case alone makes
    // names equal, while an accented letter sorts after its plain one and before the next letter:
    // e, É, f.
    const struct {
        std::string a, b;
        int expected;  // -1 less, 0 equal, 1 greater
    } cases[] = {
        {"shot2", "shot10", -1}, {"9", "10", -1},        {"7", "007", -1},       {"a1z", "a01b", -1},
        {"img_10", "img_0010", -1}, {"", "a", -1},       {"a", "a1", -1},        {"abc", "ABC", 0},
        {"a", "Z", -1},          {"e", "É", -1},         {"É", "é", 0},          {"f", "é", -1},
        {"a1", "aa", -1},        {nines, big, -1},       {"file-1", "file_1", -1}, {"x 2", "x10", -1},
        {"0", "00", -1},
    };
    for (const auto& c : cases) {
        const auto o = natural_cmp(c.a, c.b);
        const int got = o < 0 ? -1 : (o > 0 ? 1 : 0);
        EXPECT_EQ(got, c.expected) << c.a << " vs " << c.b;
        // The swapped pair must give the opposite answer, since a comparison that contradicts
        // itself breaks the sorts built on it.
        const auto back = natural_cmp(c.b, c.a);
        EXPECT_EQ(back < 0 ? -1 : (back > 0 ? 1 : 0), -c.expected) << c.b << " vs " << c.a;
    }
}

TEST(EntryOrder, SortKeysDirectionsAndFoldersFirst) {
    const EntryList entries{file("shot10", 5, 300), folder("beta", 100), file("shot2", 5, 200),
                            folder("Alpha", 400),   file("big.txt", 900, 0), file(".hidden", 1, 50),
                            file("a.png", 1, 500)};
    // Only "beta" is in the table, so "Alpha" exercises the folder without a known size. The
    // folder entries themselves carry size 0.
    const FolderSizes sizes{{"beta", {10000, 3}}};
    // Ties fall back to the name and follow the direction too: shot2 and shot10 both have size 5,
    // and reversing by size puts shot10 first.
    const struct {
        FSort key;
        bool reversed;
        const FolderSizes* sizes;
        std::vector<std::string> names;
    } cases[] = {
        {FSort::Name, false, nullptr, {"Alpha", "beta", "a.png", "big.txt", "shot2", "shot10"}},
        // Reversed still lists the folders first.
        {FSort::Name, true, nullptr, {"beta", "Alpha", "shot10", "shot2", "big.txt", "a.png"}},
        // No table: folders count 0, in name order; same sizes in name order.
        {FSort::Size, false, nullptr, {"Alpha", "beta", "big.txt", "shot2", "shot10", "a.png"}},
        // A folder the table lacks counts 0 and follows its scanned sister.
        {FSort::Size, false, &sizes, {"beta", "Alpha", "big.txt", "shot2", "shot10", "a.png"}},
        {FSort::Size, true, &sizes, {"Alpha", "beta", "a.png", "shot10", "shot2", "big.txt"}},
        // Entries without a time come last, first when reversed.
        {FSort::Modified, false, nullptr, {"Alpha", "beta", "a.png", "shot10", "shot2", "big.txt"}},
        {FSort::Modified, true, nullptr, {"beta", "Alpha", "big.txt", "shot2", "shot10", "a.png"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "key " << int(c.key) << " reversed " << c.reversed);
        // Hidden entries are off here, which is why the expected lists hold six names for seven
        // entries.
        EXPECT_EQ(names_in(entries, sort_order(entries, c.sizes, c.key, c.reversed, false, "")), c.names);
    }
    // Type: folders first by name, then kinds in order, names within a kind.
    const auto by_type = names_in(entries, sort_order(entries, nullptr, FSort::Type, false, false, ""));
    EXPECT_EQ(std::vector<std::string>(by_type.begin(), by_type.begin() + 2), (std::vector<std::string>{"Alpha", "beta"}));
    // Only the order inside one kind is pinned, with two names that have no extension. How the
    // file kinds follow each other is left open.
    EXPECT_LT(std::find(by_type.begin(), by_type.end(), "shot2"), std::find(by_type.begin(), by_type.end(), "shot10"));
    // Hidden entries only when shown; a filter keeps matching names; a kind
    // mask keeps no folders.
    EXPECT_EQ(sort_order(entries, nullptr, FSort::Name, false, true, "").size(), 7u);
    EXPECT_EQ(names_in(entries, sort_order(entries, nullptr, FSort::Name, false, false, "shot")),
              (std::vector<std::string>{"shot2", "shot10"}));
    // The mask comes with no text, so the kind is the only test: both folders and the files of
    // other kinds drop out.
    EXPECT_EQ(names_in(entries, sort_order(entries, nullptr, FSort::Name, false, false,
                                           filter_with_mask(category_bit(FileCategory::Image), ""))),
              (std::vector<std::string>{"a.png"}));
    EXPECT_TRUE(sort_order({}, nullptr, FSort::Name, false, false, "").empty());
}

// Each limit is tried on both sides or at its first value, and a limit belongs to the larger
// group: 16383 is still Tiny, 16384 is Small. The units are powers of 1024, and 4294967296 no
// longer fits 32 bits, so the size must stay 64-bit all the way.
TEST(Groups, SizeBuckets) {
    const struct {
        std::uint64_t bytes;
        const char* label;
    } cases[] = {{0, "Empty"},
                 {1, "Tiny (under 16 KB)"},
                 {16383, "Tiny (under 16 KB)"},
                 {16384, "Small (16 KB to 1 MB)"},
                 {1048575, "Small (16 KB to 1 MB)"},
                 {1048576, "Medium (1 to 128 MB)"},
                 {134217728, "Large (128 MB to 1 GB)"},
                 {1073741824, "Huge (1 to 4 GB)"},
                 {4294967295, "Huge (1 to 4 GB)"},
                 {4294967296, "Gigantic (over 4 GB)"}};
    for (const auto& c : cases) EXPECT_EQ(size_group(c.bytes).label, c.label) << c.bytes;
}

// Local noon of a civil date in the test's fixed zone.
std::time_t noon(int y, int m, int d) {
    // mktime reads the process's time zone, so this gives the intended moment only while the
    // fixture's zone is set.
    std::tm tm{};
    // The year counts from 1900 and the month from 0: March 2025 is stored as 125 and 2.
    tm.tm_year = y - 1900;
    tm.tm_mon = m - 1;
    tm.tm_mday = d;
    tm.tm_hour = 12;
    // A negative value lets the library work out whether summer time applies. A fixed 0 would put
    // the summer dates an hour off noon.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

class DateGroups : public ::testing::Test {
protected:
    // GMT in winter and one hour ahead in summer, from the last Sunday of March at 01:00 to the
    // last Sunday of October. As a member it is set before the test body runs, so every call of
    // noon() there already uses it.
    testing::ScopedZone zone_{"GMT0BST,M3.5.0/1,M10.5.0"};
};

TEST_F(DateGroups, Cases) {
    // Wednesday 2025-03-12, and Monday 2025-03-10.
    const std::time_t wednesday = noon(2025, 3, 12);
    const std::time_t monday = noon(2025, 3, 10);
    // Order matters where the ranges overlap: day and week rules win over the month, and the month
    // over the year. Seen from Wednesday 12 March the week began on the 10th and last week on the
    // 3rd, so the 2nd is only "Earlier this month". Seen from 2 January 2025, 30 December falls in
    // the same week and 5 December in last month, and only 5 November shows its year.
    const struct {
        std::time_t now;
        std::int64_t modified;
        const char* label;
    } cases[] = {
        {wednesday, 0, "Date unknown"},
        {wednesday, noon(2025, 3, 13), "In the future"},
        {wednesday, noon(2025, 3, 12) - 11 * 3600, "Today"},
        {wednesday, noon(2025, 3, 11), "Yesterday"},
        {wednesday, noon(2025, 3, 10), "Earlier this week"},
        {wednesday, noon(2025, 3, 3), "Last week"},
        {wednesday, noon(2025, 3, 2), "Earlier this month"},
        {wednesday, noon(2025, 2, 1), "Last month"},
        {wednesday, noon(2025, 1, 31), "Earlier this year"},
        {wednesday, noon(2023, 6, 1), "2023"},
        // On a Monday nothing is "Earlier this week": Sunday is yesterday.
        {monday, noon(2025, 3, 9), "Yesterday"},
        {monday, noon(2025, 3, 8), "Last week"},
        // The last day of last month, three days ago, is in last week.
        {noon(2025, 4, 2), noon(2025, 3, 30), "Last week"},
        // Early January: last year's days can still be last week.
        {noon(2025, 1, 2), noon(2024, 12, 30), "Earlier this week"},
        {noon(2025, 1, 2), noon(2024, 12, 24), "Last week"},
        {noon(2025, 1, 2), noon(2024, 12, 5), "Last month"},
        {noon(2025, 1, 2), noon(2024, 11, 5), "2024"},
        // The spring change makes a 23-hour day: still one day.
        {noon(2025, 3, 31), noon(2025, 3, 30), "Yesterday"},
    };
    // The last case fails if days are counted by dividing seconds: from midnight on 30 March to
    // the next midnight is 82800 seconds, and divided by 86400 that is 0 days, which would read as
    // "Today".
    for (const auto& c : cases) EXPECT_EQ(date_group(c.modified, c.now).label, c.label) << c.modified << " at " << c.now;
    // Monday: no row of a whole week's listing falls under "Earlier this week".
    EntryList week;
    // Seven days back from Monday the 10th, down to the 4th.
    for (int d = 0; d < 7; ++d) week.push_back(file("f" + std::to_string(d), 1, noon(2025, 3, 10 - d)));
    Arrangement a = group_entries(week, nullptr, FSort::Name, false, false, "", FGroup::Modified, false, monday);
    for (const auto& g : a.groups) EXPECT_NE(g.label, "Earlier this week");
}

// Every grouping of a varied folder equals the plain reading of the rules:
// each row's group worked out by itself (size_group, date_group, the kind
// name), the rows sorted by group in a stable sort, a heading where the
// label changes.
TEST_F(DateGroups, GroupedOrderEqualsTheRulesReadPlainly) {
    // A fixed seed repeats the same folder on every run, so a failing combination can be
    // reproduced.
    std::mt19937 rng(7);
    const char* names[] = {"a.PNG", "b.png", "c.Png", "model.bin", "x.bin", "pagefile.sys", "y.sys", "notes",
                           ".bashrc", "d.tar.gz", "e.JPG", "f.exr", "g.", "h.txt", "i.TXT", "shot_0001.dpx"};
    // One size for each of the seven size groups. The largest needs the 64-bit suffix, because 8
    // shifted by 30 is 2^33 and would wrap to 0 in 32 bits.
    const std::uint64_t sizes[] = {0, 10, 20000, 2u << 20, 200u << 20, 2ull << 30, 8ull << 30};
    // The two July times are 23:30 and 00:30 local, which is 22:30 and 23:30 UTC on the same UTC
    // day. Splitting days by UTC would put them in one group, while local days keep them apart.
    const std::int64_t times[] = {0,
                                  noon(2025, 3, 13),
                                  noon(2025, 3, 12) - 11 * 3600,
                                  noon(2025, 3, 12) + 11 * 3600 + 59 * 60,
                                  noon(2025, 3, 11),
                                  noon(2025, 3, 10),
                                  noon(2025, 3, 3),
                                  noon(2025, 2, 1),
                                  noon(2025, 1, 31),
                                  noon(2023, 6, 1),
                                  noon(1999, 12, 31) + 12 * 3600 - 1,
                                  // Summer time: a local day starts an hour before its UTC day.
                                  noon(2025, 7, 1) + 11 * 3600 + 30 * 60,
                                  noon(2025, 7, 2) - 11 * 3600 - 30 * 60,
                                  // The day the clocks go forward, either side of the change.
                                  noon(2025, 3, 30) - 11 * 3600 - 30 * 60,
                                  noon(2025, 3, 30) + 3 * 3600};
    EntryList entries;
    for (int i = 0; i < 3000; ++i) {
        // The number in front makes names unique, and it also means no name starts with a dot, not
        // even the one built from ".bashrc". Nothing is hidden, so all 3000 entries take part.
        const std::string name = std::to_string(i) + names[rng() % std::size(names)];
        // Up to 59 seconds are added. That keeps 23:59:00 inside its day, but carries the last
        // second of 1999 into 2000 for most rows, so both years turn up.
        const std::int64_t t = times[rng() % std::size(times)] + static_cast<std::int64_t>(rng() % 60);
        entries.push_back(rng() % 9 == 0 ? folder(name, t) : file(name, sizes[rng() % std::size(sizes)], t));
    }
    for (const std::time_t now : {noon(2025, 3, 12), noon(2025, 7, 2)})
    for (FGroup group : {FGroup::Type, FGroup::Size, FGroup::Modified})
        for (FSort key : {FSort::Name, FSort::Size, FSort::Type, FSort::Modified})
            for (bool reversed : {false, true}) {
                // The group of one entry, worked out with no regard to its neighbours. By type all
                // files share key 1, so their labels decide the order. By date folders get no
                // group of their own and mix with the files.
                auto plain = [&](std::uint32_t i) -> GroupKey {
                    const FolderEntry& e = entries[i];
                    if (group == FGroup::Type) return e.is_dir ? GroupKey{0, "Folders"} : GroupKey{1, kind_name(e.name, false)};
                    if (group == FGroup::Size) return e.is_dir ? GroupKey{0, "Folders"} : size_group(e.size);
                    return date_group(e.modified, now);
                };
                // Groups turn round only when the sort key is the attribute they are made from.
                // Sorting by name in reverse within size groups flips the rows inside each group
                // but leaves the groups in place.
                const bool reverse_groups = reversed && ((key == FSort::Type && group == FGroup::Type) ||
                                                         (key == FSort::Modified && group == FGroup::Modified) ||
                                                         (key == FSort::Size && group == FGroup::Size));
                DisplayOrder want = sort_order(entries, nullptr, key, reversed, false, "");
                // Stability carries the rule for rows: inside a group they keep the order
                // sort_order gave them.
                std::stable_sort(want.begin(), want.end(), [&](std::uint32_t a, std::uint32_t b) {
                    const GroupKey x = plain(a), y = plain(b);
                    // The folder group is settled before the direction is applied, so it stays on
                    // top when the groups are reversed. Date grouping has no such group and is
                    // left out.
                    const bool fx = x.key == 0 && group != FGroup::Modified, fy = y.key == 0 && group != FGroup::Modified;
                    if (fx != fy) return fx;
                    std::strong_ordering o = x.key <=> y.key;
                    if (o == 0) o = natural_cmp(x.label, y.label);
                    // The direction is chosen in the comparison rather than by reversing the
                    // finished list, which would also flip the rows inside each group. Equal
                    // groups give false both ways, as a sort requires.
                    return reverse_groups ? o > 0 : o < 0;
                });
                std::vector<std::pair<std::string, std::uint32_t>> want_groups;
                for (std::uint32_t p = 0; p < want.size(); ++p) {
                    const std::string label = plain(want[p]).label;
                    // Only the previous heading is compared, so a group whose rows were not
                    // contiguous would show up as two headings. The number kept is the position of
                    // the heading's first row in the order, not an entry index.
                    if (want_groups.empty() || want_groups.back().first != label) want_groups.emplace_back(label, p);
                }
                const Arrangement got = group_entries(entries, nullptr, key, reversed, false, "", group, false, now);
                const std::string what = "at " + std::to_string(now) + ", group " + std::to_string(int(group)) + ", sort " + std::to_string(int(key)) +
                                         (reversed ? ", reversed" : "");
                EXPECT_EQ(got.order, want) << what;
                std::vector<std::pair<std::string, std::uint32_t>> got_groups;
                for (const auto& g : got.groups) got_groups.emplace_back(g.label, g.first);
                EXPECT_EQ(got_groups, want_groups) << what;
            }
}

TEST(Arrangement, SequenceRowsAndGroupOrder) {
    const EntryList three{file("shot.1001.exr"), file("shot.1002.exr"), file("shot.1003.exr"), file("notes.txt")};
    Arrangement a = group_entries(three, nullptr, FSort::Name, false, false, "", FGroup::None, true, 0);
    ASSERT_EQ(a.seq_rows.size(), 1u);
    EXPECT_EQ(names_in(three, a.order), (std::vector<std::string>{"notes.txt", "shot.1001.exr"}));
    // The key is the entry index of the file standing for the row, not the row's position:
    // shot.1001.exr is entry 0 but is displayed second, after notes.txt.
    EXPECT_EQ(a.seq_rows.begin()->first, 0u);
    EXPECT_EQ(a.seq_rows.begin()->second.members.size(), 3u);
    // Reversed, the row stands where its first file in the order stood.
    Arrangement r = group_entries(three, nullptr, FSort::Name, true, false, "", FGroup::None, true, 0);
    // Reversed, shot.1003.exr is met first and so becomes the file that stands for the row.
    EXPECT_EQ(names_in(three, r.order), (std::vector<std::string>{"shot.1003.exr", "notes.txt"}));
    const EntryList two{file("shot.1001.exr"), file("shot.1002.exr")};
    // Two numbered files are too few for a sequence row and stay separate.
    EXPECT_EQ(group_entries(two, nullptr, FSort::Name, false, false, "", FGroup::None, true, 0).order.size(), 2u);
    // Without options: the plain order, no headings, no rows.
    Arrangement plain = group_entries(three, nullptr, FSort::Name, false, false, "", FGroup::None, false, 0);
    EXPECT_EQ(plain.order.size(), 4u);
    EXPECT_TRUE(plain.groups.empty());
    EXPECT_TRUE(plain.seq_rows.empty());

    const EntryList sized{file("empty", 0), folder("dir"), file("huge", 2ull << 30), file("tiny", 10)};
    // Sorts and groups by size alike, the combination in which reversing turns the groups round as
    // well.
    auto labels = [&](bool reversed) {
        std::vector<std::string> out;
        for (const auto& g :
             group_entries(sized, nullptr, FSort::Size, reversed, false, "", FGroup::Size, false, 0).groups)
            out.push_back(g.label);
        return out;
    };
    EXPECT_EQ(labels(false), (std::vector<std::string>{"Folders", "Huge (1 to 4 GB)", "Tiny (under 16 KB)", "Empty"}));
    // "Folders" stays first while the file groups behind it run from smallest to largest.
    EXPECT_EQ(labels(true), (std::vector<std::string>{"Folders", "Empty", "Tiny (under 16 KB)", "Huge (1 to 4 GB)"}));
    EXPECT_TRUE(group_entries({}, nullptr, FSort::Name, false, false, "", FGroup::Size, false, 0).groups.empty());
}

TEST(FilesPaletteColours, SetsAndMixes) {
    const FilesPalette light = files_palette(false), dark = files_palette(true);
    EXPECT_EQ(light.base, light.inset);
    EXPECT_NE(dark.base, dark.inset);
    EXPECT_EQ(light.text_muted, (Rgba{95, 100, 109, 255}));
    EXPECT_EQ(dark.accent, (Rgba{77, 142, 247, 255}));
    // Channels are compared exactly, so a change in how the mix is rounded shows up here. Mixing
    // two opaque colours stays opaque.
    EXPECT_EQ(mix_tone(light.base, light.accent, 0.6f), (Rgba{121, 161, 230, 255}));
    EXPECT_EQ(mix_tone(dark.base, dark.accent, 0.6f), (Rgba{61, 101, 165, 255}));
}

}  // namespace
}  // namespace quill
