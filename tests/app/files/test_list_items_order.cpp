// The display order of a listing as a table of cases, and the listing
// upkeep appending entries that arrive after an arrangement without
// bringing back the frames folded into a sequence row.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/files/entry_order.hpp"
#include "app/files/listing_upkeep.hpp"

namespace quill {
namespace {

FolderEntry file(std::string name, std::uint64_t size = 1, std::int64_t modified = 100, bool hidden = false) {
    return FolderEntry{std::move(name), size, modified, false, false, hidden};
}
FolderEntry folder(std::string name) { return FolderEntry{std::move(name), 0, 100, true, false, false}; }

std::vector<std::string> names(const EntryList& entries, const DisplayOrder& order) {
    std::vector<std::string> out;
    for (auto i : order) out.push_back(entries[i].name);
    return out;
}

TEST(DisplayOrder, SortOrderTable) {
    const EntryList mixed{file("shot10"), folder("b_dir"), file("shot2"), folder("A_dir"), file(".hidden", 1, 100, true),
                          FolderEntry{".dotdir", 0, 0, true, false, true}};
    const EntryList sized{file("small", 10), folder("one_gb"), file("large", 500), folder("five_gb"), folder("unknown")};
    FolderSizes scan{{"five_gb", {5ull << 30, 3}}, {"one_gb", {1ull << 30, 1}}};
    // Kind texts in byte order ("File" < "PNG image" < "TXT document"), each
    // kind in name order, after the folders.
    const EntryList typed{file("b.txt"), file("a.png"), file("c.TXT"), file("a.txt"), folder("z"), file("noext")};
    const EntryList timed{file("old", 1, 0), file("b", 1, 50), file("a", 1, 50), file("new", 1, 90)};

    struct Case {
        const char* what;
        const EntryList* entries;
        const FolderSizes* sizes;
        FSort key;
        bool reversed, show_hidden;
        std::string filter;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"natural names", &mixed, nullptr, FSort::Name, false, false, "", {"A_dir", "b_dir", "shot2", "shot10"}},
        {"reversed, folders first", &mixed, nullptr, FSort::Name, true, false, "", {"b_dir", "A_dir", "shot10", "shot2"}},
        {"hidden shown", &mixed, nullptr, FSort::Name, false, true, "", {".dotdir", "A_dir", "b_dir", ".hidden", "shot2", "shot10"}},
        {"size without a scan", &sized, nullptr, FSort::Size, false, false, "", {"five_gb", "one_gb", "unknown", "large", "small"}},
        {"size without a scan reversed", &sized, nullptr, FSort::Size, true, false, "", {"unknown", "one_gb", "five_gb", "small", "large"}},
        {"size with the scan", &sized, &scan, FSort::Size, false, false, "", {"five_gb", "one_gb", "unknown", "large", "small"}},
        {"size with the scan reversed", &sized, &scan, FSort::Size, true, false, "", {"unknown", "one_gb", "five_gb", "small", "large"}},
        {"type in byte order", &typed, nullptr, FSort::Type, false, false, "", {"z", "noext", "a.png", "a.txt", "b.txt", "c.TXT"}},
        {"time, ties by name, 0 oldest", &timed, nullptr, FSort::Modified, false, false, "", {"new", "a", "b", "old"}},
        {"a filter that keeps nothing", &mixed, nullptr, FSort::Name, false, false, "nothing", {}},
        {"one kept entry", &mixed, nullptr, FSort::Name, false, false, "shot1", {"shot10"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(names(*c.entries, sort_order(*c.entries, c.sizes, c.key, c.reversed, c.show_hidden, c.filter)), c.expected)
            << c.what;
    // The scan's sizes decide between folders: 5 GB before 1 GB even when
    // names would say otherwise.
    const EntryList two{folder("a_one"), folder("b_five")};
    FolderSizes s2{{"a_one", {1ull << 30, 1}}, {"b_five", {5ull << 30, 1}}};
    EXPECT_EQ(names(two, sort_order(two, &s2, FSort::Size, false, false, "")), (std::vector<std::string>{"b_five", "a_one"}));
    EXPECT_EQ(names(two, sort_order(two, nullptr, FSort::Size, false, false, "")), (std::vector<std::string>{"a_one", "b_five"}));
    // Appending from the end appends nothing.
    DisplayOrder order{0};
    append_matching_entries(order, mixed, mixed.size(), false, "");
    EXPECT_EQ(order, (DisplayOrder{0}));
}

TEST(DisplayOrder, EntriesArrivingAfterAnArrangementLeaveFoldedFramesFolded) {
    Pane pane;
    pane.tabs.emplace_back(Location::folder("/renders"));
    ListingInputs in;
    std::vector<Sender<ListingMsg>> senders;
    in.starters.read = [&](std::string) {
        auto [tx, rx] = make_channel<ListingMsg>();
        senders.push_back(std::move(tx));
        return FolderReader(std::move(rx), std::make_shared<std::atomic<bool>>(false));
    };
    std::vector<std::function<void()>> workers;
    in.starters.spawn_worker = [&](std::function<void()> body) { workers.push_back(std::move(body)); };
    in.wall_clock = [] { return std::time_t{1700000000}; };
    in.sequences = true;

    update_listing(pane, in);
    // 1,760 plain files, then 240 frames at the end of the listing.
    std::vector<FolderEntry> first;
    for (int i = 0; i < 1760; ++i) first.push_back(file("doc_" + std::to_string(i) + "_x.txt"));
    for (int f = 1001; f <= 1240; ++f) first.push_back(file("shot." + std::to_string(f) + ".exr"));
    senders.at(0).send(ListingMsg::batch(std::move(first)));
    update_listing(pane, in);
    Tab& tab = pane.tab();
    ASSERT_EQ(tab.order.size(), 1761u) << "the frames fold into one row";
    ASSERT_EQ(tab.seq_rows.size(), 1u);

    // More entries while the read goes on: the folder is now too large to
    // arrange in the frame, so they are appended unsorted.
    std::vector<FolderEntry> more;
    for (int i = 0; i < 1500; ++i) more.push_back(file("late_" + std::to_string(i) + "_y.txt"));
    senders.at(0).send(ListingMsg::batch(std::move(more)));
    update_listing(pane, in);
    const auto shown = names(tab.reader->entries(), tab.order);
    EXPECT_EQ(tab.order.size(), 1761u + 1500u);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "shot.1002.exr"), 0) << "a folded frame came back as a row";
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "shot.1001.exr"), 1);
    EXPECT_EQ(shown.back(), "late_1499_y.txt");
    EXPECT_EQ(tab.seq_rows.size(), 1u) << "the sequence row still stands for its frames";

    // Once the read is over the whole folder is arranged again.
    senders.at(0).send(ListingMsg::done());
    update_listing(pane, in);
    for (auto& w : workers) w();
    update_listing(pane, in);
    EXPECT_EQ(tab.order.size(), 1761u + 1500u);
}

}  // namespace
}  // namespace quill
