// Help search over small books made for each case.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "help/book.hpp"
#include "help/compiled.hpp"

namespace quill {
namespace {

struct Book {
    std::vector<std::pair<std::string, std::string>> files;  // path, text
    HelpBook build() const {
        std::vector<BookFile> t;
        for (const auto& [p, d] : files) t.push_back({p, d});
        std::sort(t.begin(), t.end(), [](const BookFile& a, const BookFile& b) { return a.path < b.path; });
        return build_help_book(t, {});
    }
};

std::vector<std::string> pages_of(const std::vector<SearchHit>& hits) {
    std::vector<std::string> out;
    for (const auto& h : hits) out.push_back(h.page);
    return out;
}

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST(HelpSearch, TermsMatchAnywhereAndAll) {
    const HelpBook book = Book{{{"a.md", "# Treemap\n\nColours and tiles.\n"},
                                {"b.md", "# Sunburst\n\nA treemap cousin with rings.\n"},
                                {"c.md", "# Other\n\n## Tiles\n\nNothing here.\n"}}}
                              .build();
    EXPECT_TRUE(book.search("").empty());
    EXPECT_TRUE(book.search("  \t\u3000 ").empty());
    EXPECT_EQ(book.search("Treemap"), book.search("treemap"));
    EXPECT_EQ(pages_of(book.search("tree")), (std::vector<std::string>{"a.md", "b.md"}));
    EXPECT_EQ(pages_of(book.search("treemap tiles")), (std::vector<std::string>{"a.md"}));
    EXPECT_EQ(pages_of(book.search("TILES")), (std::vector<std::string>{"c.md", "a.md"}));
    EXPECT_TRUE(book.search("treemap absent").empty());
}

TEST(HelpSearch, Scores) {
    // x.md: 50 occurrences (8); y.md: 5 headings (18 + 5 occurrences);
    // z.md: the title only (20 + 6 + 1).
    const HelpBook book = Book{{{"x.md", "# X\n\n" + repeat("word ", 50) + "\n"},
                                {"y.md", "# Y\n\n" + repeat("## word\n\n", 5)},
                                {"z.md", "# word\n\ntext\n"}}}
                              .build();
    EXPECT_EQ(pages_of(book.search("word")), (std::vector<std::string>{"z.md", "y.md", "x.md"}));
    // 50 occurrences add no more than 8: one title-less heading hit (6 + 1)
    // would fall below them, two (12 + 2) rise above.
    const HelpBook b2 = Book{{{"many.md", "# M\n\n" + repeat("word ", 50) + "\n"},
                              {"one.md", "# O\n\n## word\n"},
                              {"two.md", "# T\n\n## word\n\n## word\n"}}}
                            .build();
    EXPECT_EQ(pages_of(b2.search("word")), (std::vector<std::string>{"two.md", "many.md", "one.md"}));
    // Headings count three at most: five headings (18 + 5) tie with three (18 + 3) plus two words in text.
    const HelpBook b3 = Book{{{"five.md", "# F\n\n" + repeat("## word\n\n", 5)},
                              {"three.md", "# T\n\n" + repeat("## word\n\n", 3) + "word word\n"}}}
                            .build();
    EXPECT_EQ(pages_of(b3.search("word")), (std::vector<std::string>{"five.md", "three.md"}));
}

TEST(HelpSearch, EqualScoresGoByPath) {
    const HelpBook book = Book{{{"tutorials/duplicates.md", "# Duplicates\n"},
                                {"analysis/duplicates.md", "# Duplicates\n"}}}
                              .build();
    EXPECT_EQ(pages_of(book.search("duplicates")),
              (std::vector<std::string>{"analysis/duplicates.md", "tutorials/duplicates.md"}));
}

TEST(HelpSearch, Anchors) {
    const HelpBook book = Book{{{"a.md", "# Word\n\n## Other\n\ntext\n"},
                                {"b.md", "# Title\n\n## First\n\n## Word here\n\n## Word again\n"},
                                {"c.md", "# Solo word\n"}}}
                              .build();
    auto hits = book.search("word");
    std::map<std::string, std::optional<std::string>> anchor;
    for (const auto& h : hits) anchor[h.page] = h.anchor;
    EXPECT_EQ(anchor["a.md"], std::nullopt);  // only the title holds it
    EXPECT_EQ(anchor["b.md"], "word-here");
    EXPECT_EQ(anchor["c.md"], std::nullopt);
    // A heading holding one word of several is no match: with no block
    // holding both, the first block holding one is, here the title.
    EXPECT_EQ(book.search("title first")[0].anchor, std::nullopt);
    EXPECT_EQ(book.search("word again")[0].anchor, "word-again");
}

TEST(HelpSearch, OpensAtThePartThatHoldsTheMatch) {
    const Book book{{{"t.md", "# Troubleshooting\n\nIntro text.\n\n## Scans\n\nSlow ones.\n\n"
                              "## Servers\n\n### Signing in\n\n| Message | Meaning |\n|---|---|\n"
                              "| Host key changed | The server's key isn't the one saved |\n\nMore.\n"},
                     {"u.md", "# Top\n\nA word before any heading.\n\n## Later\n\nword\n"}}};
    const HelpBook b = book.build();
    // No heading holds "saved": the page opens at the heading of the part
    // whose table row holds it, the nearest one above it.
    auto h = b.search("saved");
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].anchor, "signing-in");
    // Table cells and rows come apart in the excerpt, as blocks do.
    EXPECT_EQ(h[0].excerpt, "\u2026 Meaning \u00B7 Host key changed | The server's key isn't the one saved \u00B7 More.");
    EXPECT_EQ(b.search("slow")[0].anchor, "scans");
    // A match under the title alone opens the page at its top.
    EXPECT_EQ(b.search("before")[0].anchor, std::nullopt);
}

// Several words open the page where they are together: the phrase (a
// heading of a part first, then the first place), else the block or table
// row holding the most of them; a heading holding one of them is no match.
TEST(HelpSearch, SeveralWordsOpenWhereTheyAreTogether) {
    const HelpBook b = Book{{{"t.md", "# Guide\n\n## Panes\n\nTwo panes side by side.\n\n"
                                      "## Comparing\n\nWith both panes on one folder: the same folder twice.\n\n"
                                      "## Servers\n\n### Connecting\n\n| Message | Meaning |\n|---|---|\n"
                                      "| Connection refused | nothing listens |\n\n"
                                      "## Folder sizes\n\nSame as before.\n"}}}
                             .build();
    struct Case {
        const char* query;
        std::optional<std::string> anchor;
        const char* shown;  // what the excerpt holds
    };
    for (const Case& c : {
             Case{"same folder", "comparing", "the same folder twice"},
             // Punctuation between the words still reads as the phrase.
             Case{"folder the same", "comparing", "folder: the same"},
             Case{"connection refused", "connecting", "Connection refused | nothing"},
             // Not in order nowhere: the row holding both words.
             Case{"refused connection", "connecting", "Connection refused"},
             // A heading that holds the phrase comes before the text.
             Case{"folder sizes", "folder-sizes", "Folder sizes"},
             // Words in two blocks are no phrase: the heading "Panes" and the
             // paragraph after it hold one each; the paragraph holds both.
             Case{"panes two", "panes", "Two panes"},
         }) {
        SCOPED_TRACE(c.query);
        const auto h = b.search(c.query);
        ASSERT_EQ(h.size(), 1u);
        EXPECT_EQ(h[0].anchor, c.anchor);
        EXPECT_NE(h[0].excerpt.find(c.shown), std::string::npos) << h[0].excerpt;
    }
}

// The same against the manual's own pages, with what a reader types.
TEST(HelpSearch, TheManualOpensWhereTheWordsAre) {
    const HelpBook book = load_help_book();
    struct Case {
        const char* query;
        const char* page;
        const char* anchor;
        const char* shown;
    };
    for (const Case& c : {
             Case{"Both panes show the same folder", "views/file-manager.md", "comparing-folders",
                  "Both panes show the same folder"},
             // The words apart, in the row that holds both.
             Case{"Connection refused", "troubleshooting/index.md", "connecting-and-staying-connected",
                  "refused the connection on port"},
             Case{"Connection timed out", "troubleshooting/index.md", "connecting-and-staying-connected",
                  "Connection timed out"},
             Case{"refused the connection on port", "troubleshooting/index.md", "connecting-and-staying-connected",
                  "refused the connection on port"},
             Case{"disk is full", "troubleshooting/index.md", "connecting-and-staying-connected", "disk is full"},
             Case{"password didn't work", "troubleshooting/index.md", "signing-in", "password didn't work"},
         }) {
        SCOPED_TRACE(c.query);
        const auto hits = book.search(c.query);
        const auto it = std::find_if(hits.begin(), hits.end(), [&](const SearchHit& h) { return h.page == c.page; });
        ASSERT_NE(it, hits.end());
        EXPECT_EQ(it->anchor, c.anchor);
        EXPECT_NE(it->excerpt.find(c.shown), std::string::npos) << it->excerpt;
    }
}

TEST(HelpSearch, Excerpts) {
    // Within the first 60 bytes: no leading mark; white space collapsed.
    const std::string near = "# T\n\nalpha   beta\tgamma target end\n";
    auto h = Book{{{"a.md", near}}}.build().search("target");
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].excerpt, "T \u00B7 alpha beta gamma target end");
    // Far in: "… " before, " …" after, cut on character boundaries.
    std::string text = "# T\n\n" + repeat("\u00e9", 100) + "target" + repeat("\u00e9", 100) + "\n";
    h = Book{{{"b.md", text}}}.build().search("target");
    ASSERT_EQ(h.size(), 1u);
    EXPECT_TRUE(h[0].excerpt.starts_with("\u2026 \u00e9")) << h[0].excerpt;
    EXPECT_TRUE(h[0].excerpt.ends_with("\u00e9 \u2026")) << h[0].excerpt;
    const std::string body = h[0].excerpt.substr(4, h[0].excerpt.size() - 8);
    EXPECT_EQ(body, repeat("\u00e9", 30) + "target" + repeat("\u00e9", 45));
    // In the page's own case, whatever the query's.
    h = Book{{{"c.md", "# T\n\nSee the TreeMap at 100 GB in $XDG_CONFIG_HOME\n"}}}.build().search("TREEMAP");
    EXPECT_EQ(h[0].excerpt, "T \u00B7 See the TreeMap at 100 GB in $XDG_CONFIG_HOME");
    h = Book{{{"c2.md", "# \u00dcber\n\nDie Gr\u00f6\u00dfe \u00c4NDERN\n"}}}.build().search("\u00e4ndern");
    EXPECT_EQ(h[0].excerpt, "\u00dcber \u00B7 Die Gr\u00f6\u00dfe \u00c4NDERN");
    // A term that only the title holds has no excerpt past the title line.
    h = Book{{{"d.md", "# Solo\n"}}}.build().search("solo");
    EXPECT_EQ(h[0].excerpt, "Solo");
}

TEST(HelpSearch, ExcerptsStartAndEndOnWholeWords) {
    // The cut 60 bytes before and 90 after the term falls inside words
    // ("colours.", the last "folder"): the excerpt begins with the next
    // whole word and ends with the last whole one.
    const std::string lead = "the cushion treemap draws each folder as a tile and ";  // 52 bytes
    const std::string tail = " shows where the space went in every neighbourhood of the disk tree at once, folder by folder";
    const auto h = Book{{{"a.md", "# T\n\n" + std::string("Treemap colours. ") + lead + "target" + tail + "\n"}}}
                       .build()
                       .search("target");
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].excerpt,
              "\u2026 the cushion treemap draws each folder as a tile and target shows where the space went in "
              "every neighbourhood of the disk tree at once, folder by \u2026");
    // No word boundary at all within reach: the cut stays where it was.
    const std::string word(100, 'x');
    const auto w = Book{{{"b.md", "# T\n\n" + word + "target" + word + "\n"}}}.build().search("target");
    ASSERT_EQ(w.size(), 1u);
    EXPECT_TRUE(w[0].excerpt.starts_with("\u2026 xxx")) << w[0].excerpt;
    EXPECT_TRUE(w[0].excerpt.ends_with("xxx \u2026")) << w[0].excerpt;
}

}  // namespace
}  // namespace quill
