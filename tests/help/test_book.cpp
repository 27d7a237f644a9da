// The help book: its contents page, addresses, lookups, links and the
// helpers of the page frame, over the fixture book (compiled in the way the
// manual is) and over the manual itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "help/book.hpp"
#include "help/compiled.hpp"

namespace quill {
// Declared in quill itself, not in the anonymous namespace below, where the same lines would name
// two new functions local to this file and the link would fail.
std::span<const BookFile> fixture_pages();
std::span<const BookFile> fixture_pictures();

namespace {

HelpBook fixture_book() { return build_help_book(fixture_pages(), fixture_pictures()); }

TEST(HelpBook, ContentsPage) {
    // Home comes before the first section, so it is only in the reading order. A "##" line and a
    // "#" with nothing but spaces after it open no section. One space after "#" is dropped and a
    // second is kept, which gives " word". A line counts for its first link, so b.md is left out,
    // and the unclosed link to c.md is skipped. The last line is read although it has no line end.
    const HelpContents c = read_contents(
        "# Summary\r\n[Home](index.md)\r\n## Not a section\r\n#\r\n#   \r\n#  word\r\n"
        "- [A](a.md) and [B](b.md)\r\n- [Broken](c.md\r\n  # Second  \n[D](d.md)");
    // Ends the test here if the count is wrong, since the next lines index both sections.
    ASSERT_EQ(c.sections.size(), 2u);
    EXPECT_EQ(c.sections[0], (HelpSection{" word", {"a.md"}}));
    EXPECT_EQ(c.sections[1], (HelpSection{"Second", {"d.md"}}));
    EXPECT_EQ(c.reading_order, (std::vector<std::string>{"index.md", "a.md", "d.md"}));
}

TEST(HelpBook, Addresses) {
    const std::pair<const char*, HelpLoc> cases[] = {
        {"a.md", {"a.md", std::nullopt}},
        {"a.md#", {"a.md", ""}},
        {"a.md#x#y", {"a.md", "x#y"}},
        {"#x", {"", "x"}},
        {" a.md ", {" a.md ", std::nullopt}},
    };
    // Each case goes both ways: the text is split at its first "#", then joined to the same text
    // again. "a.md#x#y" gives the page a.md and the anchor "x#y"; spaces stay part of the path.
    for (const auto& [text, loc] : cases) {
        EXPECT_EQ(parse_help_address(text), loc) << text;
        EXPECT_EQ(help_address(loc), text);
    }
    // An empty anchor ("a.md#") and no anchor ("a.md") must compare unequal, or the loop above
    // could not tell the two results apart.
    EXPECT_NE((HelpLoc{"a.md", ""}), (HelpLoc{"a.md", std::nullopt}));
}

TEST(HelpBook, FixtureBookLoadsWithItsSectionsAndTitles) {
    const HelpBook book = fixture_book();
    ASSERT_EQ(book.sections.size(), 2u);
    EXPECT_EQ(book.sections[0].title, "Guide");
    EXPECT_EQ(book.reading_order.front(), "index.md");
    // Counts entries of the contents, not pages: views/remote.md stands in the order twice, and
    // guide/missing.md has an entry but no page.
    EXPECT_EQ(book.reading_order.size(), 9u);
    // CR LF pages read like LF ones.
    ASSERT_NE(book.page("index.md"), nullptr);
    EXPECT_EQ(book.page("index.md")->title, "Fixture Help");
    EXPECT_EQ(book.page("index.md")->section_title, "");
    // A page is titled by its own heading, not by the contents' link text.
    EXPECT_EQ(book.page("views/file-manager.md")->title, "The file manager");
    EXPECT_EQ(book.page("views/file-manager.md")->section_title, "Guide");
    // Listed twice: the later section wins.
    EXPECT_EQ(book.page("views/remote.md")->section_title, "Reference");
    // Lookups are exact.
    EXPECT_EQ(book.page("views/file-manager.md#panes"), nullptr);
    EXPECT_EQ(book.page("Views/File-Manager.md"), nullptr);
    // The contents page gives the sections and the order but is not itself a page of the book.
    EXPECT_EQ(book.page("SUMMARY.md"), nullptr);
    EXPECT_EQ(book.page("guide/missing.md"), nullptr);
    EXPECT_EQ(HelpBook{}.page("index.md"), nullptr);
    // Pictures by their exact path.
    EXPECT_TRUE(book.picture("images/wide.png"));
    EXPECT_FALSE(book.picture("images/none.png"));
    EXPECT_FALSE(book.picture("wide.png"));
}

TEST(HelpBook, PageWithoutATitleIsNamedByItsPath) {
    const BookFile pages[] = {{"a.md", "## Only a subheading\n"}, {"b.md", "text"}};
    // No SUMMARY.md is among these pages. Both still load, and the book has no sections.
    const HelpBook book = build_help_book(pages, {});
    EXPECT_EQ(book.page("a.md")->title, "a.md");
    EXPECT_TRUE(book.sections.empty());
}

TEST(HelpBook, LinksResolveAgainstThePagesFolder) {
    struct Case {
        const char* from;
        const char* target;
        std::optional<HelpLoc> want;
    };
    // A leading "/" does not mean the book's root: from views/a.md, "/x.md" is views/x.md.
    // Climbing above the root stops there, so "../../x" is x. An empty target is the page itself.
    // Any target with a scheme gives nothing, even a web address, so callers have to ask
    // is_openable_external about those.
    const Case cases[] = {
        {"views/file-manager.md", "#the-analysis-dock", HelpLoc{"views/file-manager.md", "the-analysis-dock"}},
        {"filtering/overview.md", "../views/file-manager.md#the-analysis-dock",
         HelpLoc{"views/file-manager.md", "the-analysis-dock"}},
        {"views/file-manager.md", "remote.md#transfers", HelpLoc{"views/remote.md", "transfers"}},
        {"views/a.md", "/x.md", HelpLoc{"views/x.md", std::nullopt}},
        {"views/a.md", "./a/../b.md", HelpLoc{"views/b.md", std::nullopt}},
        {"views/a.md", "../../x", HelpLoc{"x", std::nullopt}},
        {"index.md", "views/x.md#", HelpLoc{"views/x.md", ""}},
        {"index.md", "", HelpLoc{"index.md", std::nullopt}},
        {"views/a.md", "../images/treemap.png", HelpLoc{"images/treemap.png", std::nullopt}},
        {"index.md", "https://example.org/x", std::nullopt},
        {"index.md", "mailto:help@example.org", std::nullopt},
        {"index.md", "file:///etc/passwd", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_help_link(c.from, c.target), c.want) << c.from << " " << c.target;
}

TEST(HelpBook, OnlyWebAndMailAddressesLeaveTheProgram) {
    const std::pair<const char*, bool> cases[] = {
        {"https://example.org", true}, {"HTTP://example.org", true}, {"mailto:a@b", true},
        {"file:///etc/passwd", false}, {"javascript://x", false},    {"smb://server/share", false},
        {"steam://run/1", false},      {"", false},
    };
    for (auto [t, ok] : cases) EXPECT_EQ(is_openable_external(t), ok) << t;
}

TEST(HelpBook, TableColumnsFit) {
    // Under the width: kept.
    EXPECT_EQ(fit_columns({100, 50}, 200), (std::vector<float>{100, 50}));
    // Over: the wide ones share one cap, the narrow one keeps its width.
    const auto w = fit_columns({400, 300, 50}, 450);
    // The narrow column keeps its 50, which leaves 450 - 50 = 400 for the other two, so the cap is
    // 200 each.
    EXPECT_NEAR(w[0], 200, 0.01);
    EXPECT_NEAR(w[1], 200, 0.01);
    EXPECT_EQ(w[2], 50);
    // Many columns: none below 40, even when the table overflows.
    const auto many = fit_columns(std::vector<float>(10, 100), 200);
    // An even share would be 200 / 10 = 20, under the minimum, so the ten columns take 400 in a
    // width of 200.
    for (float x : many) EXPECT_EQ(x, 40);
}

TEST(HelpBook, OutlineNeighboursAndCounts) {
    const HelpBook book = fixture_book();
    // Three level-2 headings besides "Related topics"; the level-3 one is left out.
    std::vector<std::string> outline;
    // The outline points at headings held by the page, so the book has to outlive it; the texts
    // are copied here.
    for (const PageHeading* h : page_outline(*book.page("views/file-manager.md"))) outline.push_back(h->text);
    EXPECT_EQ(outline, (std::vector<std::string>{"Panes", "Tabs", "The analysis dock"}));
    // Two are not enough.
    const BookFile two[] = {{"a.md", "# A\n## One\n## Two\n## Related topics\n"}};
    // "Related topics" does not count, which leaves One and Two, below the three an outline needs.
    // The book is a temporary that lives to the end of this statement, long enough for empty().
    EXPECT_TRUE(page_outline(build_help_book(two, {}).pages[0]).empty());

    PageNeighbours first = page_neighbours(book, "index.md");
    EXPECT_FALSE(first.previous);
    EXPECT_EQ(first.next, "guide/showcase.md");
    const PageNeighbours last = page_neighbours(book, "views/remote.md");
    // The first place a page is listed counts.
    EXPECT_EQ(last.previous, "views/file-manager.md");
    // A neighbour is taken from the order as listed, even when the book has no such page.
    EXPECT_EQ(last.next, "guide/missing.md");
    // This is the second place of views/remote.md in the order; asking for the neighbours of
    // remote.md itself uses the first.
    EXPECT_EQ(page_neighbours(book, "filtering/overview.md").next, "views/remote.md");
    PageNeighbours outside = page_neighbours(book, "nowhere.md");
    EXPECT_FALSE(outside.previous || outside.next);

    EXPECT_EQ(search_count_text(0), "No pages match. Try fewer or shorter words.");
    EXPECT_EQ(search_count_text(1), "1 page");
    EXPECT_EQ(search_count_text(41), "41 pages");
}

TEST(HelpBook, TheManualHasItsContentsAndFirstPage) {
    const HelpBook book = load_help_book();
    // The section count and the two titles are tied to the manual's contents page and change with
    // it.
    EXPECT_EQ(book.sections.size(), 11u);
    EXPECT_EQ(book.sections.front().title, "Getting Started");
    EXPECT_EQ(book.sections.back().title, "About");
    EXPECT_EQ(book.reading_order.front(), "index.md");
    ASSERT_NE(book.page("index.md"), nullptr);
    EXPECT_EQ(book.page("index.md")->title, "Quillaton Help");
    // Every page the manual links to resolves, or is one the manual has yet to get.
    for (const HelpPage& p : book.pages)
        for (const Block& b : p.blocks)
            if (b.kind == BlockKind::List)
                for (const auto& item : b.items)
                    for (const Block& ib : item)
                        for (const Span& s : ib.spans) {
                            // Looks only at text directly inside the items of top-level lists. The
                            // target has to parse as an address in the book; whether the page
                            // exists is not asked. Web addresses do not parse, so a list item read
                            // here must link within the book.
                            if (s.link) {
                                EXPECT_TRUE(parse_help_link(p.path, *s.link)) << *s.link;
                            }
                        }
}

}  // namespace
}  // namespace quill
