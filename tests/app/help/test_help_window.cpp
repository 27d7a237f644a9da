// The help window: its history, and the window itself driven through the
// headless harness over the fixture book (links, Back and Forward, anchors,
// code buttons, lists, pictures, search results, the page tree, the keys).
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <functional>
#include <fmt/format.h>
#include <string>
#include <vector>

#include "app/help/render.hpp"
#include "app/help/window.hpp"
#include "base/utf8.hpp"
#include "help/compiled.hpp"
#include "gui/frame.hpp"
#include "gui/harness.hpp"

namespace quill {
std::span<const BookFile> fixture_pages();
std::span<const BookFile> fixture_pictures();

namespace {

using gui::Key;

HelpBook fixture_book() { return build_help_book(fixture_pages(), fixture_pictures()); }

HelpState fixture_state() {
    HelpState s;
    s.load_book = fixture_book;
    return s;
}

// Draws only the help windows, as the program does first in each frame.
struct HelpApp final : gui::Application {
    HelpState help = fixture_state();
    RendererInfo info{"OpenGL test", false};
    std::optional<std::string> pattern;
    bool alt_left_left = false;  // an Alt+Left press was still there after the window
    void update(gui::Frame& f) override {
        if (auto p = help_window(help, f, info)) pattern = p;
        alt_left_left = f.input->pressed(Key::Left, gui::Mods{.alt = true});
    }
    void save(SettingsStore&) override {}
    bool persist_toolkit_state() const override { return false; }
};

class HelpWindow : public ::testing::Test {
protected:
    void SetUp() override {
        h_.set_app(&app_);
        h_.move_mouse(640, 400);
        h_.frames(2);
    }
    void open(std::string_view address, int frames = 3) {
        help_open_page(app_.help, address);
        h_.frames(frames);
    }
    const DrawnPiece* drawn(std::string_view text) const {
        for (const DrawnPiece& d : app_.help.last_drawn)
            if (d.text == text) return &d;
        return nullptr;
    }
    std::size_t drawn_count(std::string_view text) const {
        return std::count_if(app_.help.last_drawn.begin(), app_.help.last_drawn.end(),
                             [&](const DrawnPiece& d) { return d.text == text; });
    }
    const DrawnPiece* side(std::string_view text) const {
        for (const DrawnPiece& d : app_.help.last_side)
            if (d.text == text) return &d;
        return nullptr;
    }
    void click(const Rect& r) {
        h_.click((r.min_x + r.max_x) / 2, (r.min_y + r.max_y) / 2);
        h_.frames(2);
    }
    // The window reads a book of these pages (path, text) from now on, at `first`.
    void use_book(std::vector<std::pair<std::string, std::string>> files, std::string_view first) {
        app_.help.load_book = [files = std::move(files)] {
            std::vector<BookFile> t;
            for (const auto& [p, d] : files) t.push_back({p, d});
            return build_help_book(t, {});
        };
        app_.help.book.reset();
        help_open_page(app_.help, first);
    }
    std::optional<Rect> heading(std::string_view anchor) const {
        for (const auto& [a, r] : app_.help.last_headings)
            if (a == anchor) return r;
        return std::nullopt;
    }

    HelpApp app_;
    gui::Harness h_;
};

TEST(HelpHistory, MovesBackAndForward) {
    HelpState s = fixture_state();
    help_open_page(s, "index.md");
    EXPECT_EQ(s.current, (HelpLoc{"index.md", std::nullopt}));
    EXPECT_TRUE(s.back.empty());
    // A new place: the old one goes onto Back, Forward empties.
    s.forward.push_back(HelpLoc{"guide/start.md", std::nullopt});
    s.scroll_request = false;
    help_open_page(s, "reference/keyboard.md#section-3");
    EXPECT_EQ(s.current, (HelpLoc{"reference/keyboard.md", "section-3"}));
    EXPECT_EQ(s.back, (std::vector<HelpLoc>{{"index.md", std::nullopt}}));
    EXPECT_TRUE(s.forward.empty());
    EXPECT_TRUE(s.scroll_request);
    // The same place again: nothing recorded, but it scrolls there again.
    s.scroll_request = false;
    help_open_page(s, "reference/keyboard.md#section-3");
    EXPECT_EQ(s.back.size(), 1u);
    EXPECT_TRUE(s.scroll_request);
    // A lone "#" is an empty anchor, a different place.
    help_open_page(s, "reference/keyboard.md#");
    EXPECT_EQ(s.current, (HelpLoc{"reference/keyboard.md", ""}));
    EXPECT_EQ(s.back.size(), 2u);
    // A page the book lacks, with or without an anchor, opens the first page.
    help_open_page(s, "guide/missing.md#x");
    EXPECT_EQ(s.current, (HelpLoc{"index.md", std::nullopt}));
    EXPECT_EQ(s.back.back(), (HelpLoc{"reference/keyboard.md", ""}));
    EXPECT_EQ(s.last_request, "guide/missing.md#x");
    // Back, then Forward, returns; the search stays through steps.
    s.search = "keys";
    help_step(s, HelpStep::Back);
    EXPECT_EQ(s.current, (HelpLoc{"reference/keyboard.md", ""}));
    help_step(s, HelpStep::Forward);
    EXPECT_EQ(s.current, (HelpLoc{"index.md", std::nullopt}));
    EXPECT_EQ(s.search, "keys");
    // After Back a new move empties Forward.
    help_step(s, HelpStep::Back);
    ASSERT_FALSE(s.forward.empty());
    help_go_to(s, HelpLoc{"guide/start.md", std::nullopt});
    EXPECT_TRUE(s.forward.empty());
    // Opening through an entry point empties the search.
    help_open_page(s, "views/remote.md");
    EXPECT_TRUE(s.search.empty());
    // Empty lists: nothing happens.
    HelpState e = fixture_state();
    help_step(e, HelpStep::Back);
    help_step(e, HelpStep::Forward);
    EXPECT_FALSE(e.current);
}

TEST_F(HelpWindow, OpensAtTheFirstPageAndDrawsTheTree) {
    app_.help.open = true;
    h_.frames(2);
    EXPECT_EQ(app_.help.current, (HelpLoc{"index.md", std::nullopt}));
    EXPECT_TRUE(app_.help.back.empty());
    ImGui::SetCurrentContext(h_.context());
    EXPECT_TRUE(ImGui::FindWindowByName("Quillaton Help###help-window"));
    ASSERT_TRUE(side("index.md"));
    ASSERT_TRUE(side("#Guide"));
    // Sections start folded.
    EXPECT_FALSE(side("guide/start.md"));
    // The first page has no previous link, and its next names the first page of the first section.
    EXPECT_TRUE(drawn("Showcase of every block \u25b6"));
}

TEST_F(HelpWindow, TheCurrentPagesSectionStaysOpen) {
    open("guide/start.md");
    ASSERT_TRUE(side("guide/start.md"));
    click(side("#Guide")->rect);
    EXPECT_TRUE(side("guide/start.md"));
    // A click on a page row moves there; the section of the new page opens.
    click(side("views/remote.md")->rect);
    EXPECT_EQ(app_.help.current, (HelpLoc{"views/remote.md", std::nullopt}));
    h_.frame();
    EXPECT_TRUE(side("#Reference"));
    EXPECT_TRUE(side("filtering/overview.md"));
}

TEST_F(HelpWindow, LinksMoveInsideTheBookAndOnlyWebAddressesLeaveIt) {
    open("filtering/overview.md");
    const DrawnPiece* link = drawn("../views/file-manager.md#the-analysis-dock");
    ASSERT_TRUE(link);
    click(link->rect);
    EXPECT_EQ(app_.help.current, (HelpLoc{"views/file-manager.md", "the-analysis-dock"}));
    EXPECT_EQ(app_.help.back.back(), (HelpLoc{"filtering/overview.md", std::nullopt}));

    open("guide/showcase.md");
    link = drawn("https://example.org/quillaton-help");
    ASSERT_TRUE(link);
    click(link->rect);
    EXPECT_EQ(h_.opened_urls, (std::vector<std::string>{"https://example.org/quillaton-help"}));
    link = drawn("file:///etc/passwd");
    ASSERT_TRUE(link);
    click(link->rect);
    EXPECT_EQ(h_.opened_urls.size(), 1u);
    EXPECT_EQ(app_.help.current, (HelpLoc{"guide/showcase.md", std::nullopt}));
}

TEST_F(HelpWindow, AnchorsScrollAndAnEmptyAnchorKeepsThePlace) {
    open("reference/keyboard.md#section-6", 4);
    auto six = heading("section-6");
    ASSERT_TRUE(six);
    EXPECT_NEAR(six->min_y, app_.help.last_page_view.min_y, 20.0f);
    // The same page with an empty anchor: no heading has it, the page stays.
    open("reference/keyboard.md#", 4);
    EXPECT_NEAR(heading("section-6")->min_y, six->min_y, 1.0f);
    // Without an anchor the page goes back to its top.
    open("index.md");
    open("reference/keyboard.md", 4);
    EXPECT_GT(heading("section-6")->min_y, app_.help.last_page_view.max_y);
    // The outline's heading link on the current page records the page's place before it.
    const DrawnPiece* outline = drawn("Section 2");
    ASSERT_TRUE(outline);
    click(outline->rect);
    EXPECT_EQ(app_.help.current, (HelpLoc{"reference/keyboard.md", "section-2"}));
    help_step(app_.help, HelpStep::Back);
    EXPECT_EQ(app_.help.current, (HelpLoc{"reference/keyboard.md", std::nullopt}));
}

TEST_F(HelpWindow, ListsCodeButtonsAndTheCustomFilter) {
    open("guide/showcase.md");
    for (const char* m : {"3.", "4.", "5."}) EXPECT_TRUE(drawn(m)) << m;
    EXPECT_EQ(drawn_count("\u2022"), 4u);  // three and the related page
    // Copy on both code blocks, "Use in Custom filter" only on the "filter" one.
    EXPECT_EQ(drawn_count("Copy"), 2u);
    EXPECT_EQ(drawn_count("Use in Custom filter"), 1u);
    click(drawn("Use in Custom filter")->rect);
    EXPECT_EQ(app_.pattern, "*.exr, !*_tmp*");
    click(drawn("Copy")->rect);
    EXPECT_EQ(h_.clipboard(), "  *.exr, !*_tmp*  ");
    // "Filter" is not "filter".
    open("filtering/overview.md");
    EXPECT_EQ(drawn_count("Copy"), 2u);
    EXPECT_EQ(drawn_count("Use in Custom filter"), 1u);
}

TEST_F(HelpWindow, PicturesAreDecodedOnceAndNeverEnlarged) {
    open("guide/showcase.md");
    EXPECT_TRUE(drawn("[A missing picture]"));
    EXPECT_TRUE(drawn("[A broken picture]"));
    // The wide one and the small one decoded, and the broken one tried.
    EXPECT_EQ(app_.help.pictures.decodes, 3u);
    const DrawnPiece* wide = drawn("images/wide.png");
    const DrawnPiece* small = drawn("images/small.png");
    ASSERT_TRUE(wide && small);
    EXPECT_LT(wide->rect.width(), 1400.0f);
    EXPECT_NEAR(wide->rect.height() / wide->rect.width(), 160.0f / 1400.0f, 0.01f);
    EXPECT_FLOAT_EQ(small->rect.width(), 96.0f);
    EXPECT_FLOAT_EQ(small->rect.height(), 64.0f);
    h_.frames(3);
    EXPECT_EQ(app_.help.pictures.decodes, 3u);
    EXPECT_FALSE(app_.help.pictures.entries.at("images/none.png").present);
}

TEST_F(HelpWindow, SearchResultsReplaceTheTree) {
    open("index.md");
    app_.help.search = "   ";
    h_.frame();
    EXPECT_TRUE(side("#Guide"));  // blanks show the tree
    app_.help.search = "transfers";
    h_.frames(2);
    ASSERT_TRUE(side("views/remote.md"));
    EXPECT_FALSE(side("#Guide"));
    click(side("views/remote.md")->rect);
    EXPECT_EQ(app_.help.current, (HelpLoc{"views/remote.md", "transfers"}));
    EXPECT_EQ(app_.help.search, "transfers");  // the results stay
    // Through an entry point the search empties.
    open("index.md");
    EXPECT_TRUE(app_.help.search.empty());

    // 41 hits: 40 rows.
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 41; ++i) files.emplace_back(fmt::format("p{:02}.md", i), fmt::format("# Page {}\n\ncommon\n", i));
    use_book(files, "p00.md");
    app_.help.search = "common";
    h_.frames(2);
    EXPECT_EQ(app_.help.cached_hits.size(), 41u);
    EXPECT_EQ(search_count_text(app_.help.cached_hits.size()), "41 pages");
    EXPECT_EQ(app_.help.last_side.size(), 40u);
    app_.help.search = "page 17";
    h_.frames(1);
    EXPECT_EQ(app_.help.last_side.size(), 1u);
}

TEST_F(HelpWindow, ASearchResultOpensItsPageAtTheMatch) {
    // A long page whose only "needle" is a table row far down, under a
    // heading that doesn't hold the word.
    std::string long_page = "# Long\n\n";
    for (int i = 0; i < 80; ++i) long_page += fmt::format("Paragraph {} of the introduction.\n\n", i);
    long_page += "## Far part\n\n| Sign | Meaning |\n|---|---|\n| Needle | What Is Sought |\n\n";
    for (int i = 0; i < 80; ++i) long_page += fmt::format("Paragraph {} of the rest.\n\n", i);
    use_book({{"long.md", long_page}}, "long.md");
    app_.help.search = "NEEDLE";
    h_.frames(2);
    ASSERT_EQ(app_.help.cached_hits.size(), 1u);
    // The excerpt keeps the page's own letters, its cells apart.
    EXPECT_NE(app_.help.cached_hits[0].excerpt.find("Needle | What Is Sought"), std::string::npos)
        << app_.help.cached_hits[0].excerpt;
    ASSERT_TRUE(side("long.md"));
    click(side("long.md")->rect);
    h_.frames(3);
    EXPECT_EQ(app_.help.current, (HelpLoc{"long.md", "far-part"}));
    auto far = heading("far-part");
    ASSERT_TRUE(far);
    EXPECT_NEAR(far->min_y, app_.help.last_page_view.min_y, 20.0f);
}

// Each character of every text run of the real manual, as laid out for
// drawing, against the font the run is drawn in: a sign the page's face
// lacks (⚙ ❓ 🛡 on the settings page) must come from a font that has it,
// or it draws as a replacement box.
TEST_F(HelpWindow, EveryCharacterOfTheManualIsDrawnByAFontThatHasIt) {
    std::vector<std::string> missing;
    const auto check = [&](const std::string& page, const Spans& spans, float size, bool strong) {
        const LaidText t = layout_spans(spans, size, strong, 600.0f);
        for (const LaidPiece& p : t.pieces) {
            std::size_t pos = 0;
            while (pos < p.text.size()) {
                const char32_t c = decode_utf8(p.text, pos);
                if (c == ' ' || c == '\n') continue;
                if (!p.font || c > 0xFFFF || !p.font->FindGlyphNoFallback(static_cast<ImWchar>(c)))
                    missing.push_back(fmt::format("{}: U+{:04X} in \"{}\"", page, static_cast<unsigned>(c), p.text));
            }
        }
    };
    const std::function<void(const std::string&, const Blocks&)> visit = [&](const std::string& page,
                                                                            const Blocks& blocks) {
        for (const Block& b : blocks) {
            switch (b.kind) {
                case BlockKind::Heading: check(page, b.spans, 20.0f, true); break;
                case BlockKind::Paragraph: check(page, b.spans, kParagraphSize, false); break;
                case BlockKind::List:
                    for (const Blocks& item : b.items) visit(page, item);
                    break;
                case BlockKind::Quote: visit(page, b.blocks); break;
                case BlockKind::Table:
                    for (const Spans& cell : b.header) check(page, cell, kParagraphSize, true);
                    for (const auto& row : b.rows)
                        for (const Spans& cell : row) check(page, cell, kParagraphSize, false);
                    break;
                default: break;
            }
        }
    };
    const HelpBook book = load_help_book();
    ASSERT_GT(book.pages.size(), 10u);
    for (const HelpPage& page : book.pages) visit(page.path, page.blocks);
    EXPECT_TRUE(missing.empty()) << missing.size() << " characters without a glyph, first: " << missing.front();
}

TEST_F(HelpWindow, KeysAndMouseButtonsStepOnlyOverTheWindow) {
    open("index.md");
    open("guide/start.md");
    // Outside the window Alt+Left stays for the program.
    h_.mouse_leaves();
    h_.frame();
    h_.key(Key::Left, gui::Mods{.alt = true});
    h_.frame();
    EXPECT_TRUE(app_.alt_left_left);
    EXPECT_EQ(app_.help.current->page, "guide/start.md");
    // Over it the key is taken and steps back, the side button forward.
    ImGui::SetCurrentContext(h_.context());
    ImGuiWindow* w = ImGui::FindWindowByName("Quillaton Help###help-window");
    ASSERT_TRUE(w);
    h_.move_mouse(w->Pos.x + w->Size.x / 2, w->Pos.y + w->Size.y / 2);
    h_.frame();
    h_.key(Key::Left, gui::Mods{.alt = true});
    h_.frame();
    EXPECT_FALSE(app_.alt_left_left);
    EXPECT_EQ(app_.help.current->page, "index.md");
    h_.extra_button(gui::MouseExtra::Forward);
    h_.frame();
    EXPECT_EQ(app_.help.current->page, "guide/start.md");
    h_.extra_button(gui::MouseExtra::Back);
    h_.frame();
    EXPECT_EQ(app_.help.current->page, "index.md");
    // Ctrl+F: the search box has the keyboard in the next frame.
    h_.key(Key::F, gui::kCtrl);
    h_.frame();
    EXPECT_TRUE(app_.help.focus_search);
    h_.frames(2);
    EXPECT_FALSE(app_.help.focus_search);
    EXPECT_EQ(ImGui::GetActiveID(), w->GetID("##help-search"));
}

TEST_F(HelpWindow, DeepQuotesAndUnclosedFencesDraw) {
    std::string deep(1000, '>');
    deep += " bottom\n\n```\nunclosed";
    app_.help.load_book = [deep] {
        const BookFile pages[] = {{"index.md", deep}};
        return build_help_book(pages, {});
    };
    app_.help.book.reset();
    open("index.md");
    // The quote ends at the blank line: the fence after it is drawn, open to the end.
    EXPECT_EQ(drawn_count("Copy"), 1u);
    EXPECT_TRUE(app_.help.open);
}

TEST_F(HelpWindow, TheNoMatchLineWrapsInsideANarrowSidePanel) {
    open("index.md");
    app_.help.nav_width = 170;  // the narrowest the divider allows
    app_.help.search = "zzqqxx";
    h_.frames(2);
    const DrawnPiece& line = app_.help.last_search_count;
    ASSERT_EQ(line.text, "No pages match. Try fewer or shorter words.");
    EXPECT_LE(line.rect.max_x - line.rect.min_x, app_.help.nav_width);
    EXPECT_GT(line.rect.max_y - line.rect.min_y, 1.5f * ImGui::GetTextLineHeight()) << "one line, cut off";
}

TEST_F(HelpWindow, PunctuationAfterALinkWrapsWithTheLinksLastWord) {
    // Each case: spans, where the text breaks in a run only just too narrow
    // for all of it; the word before the "." (a whole link or its last
    // word) moves to the next line with it.
    const Span link_one{"treemap", std::string("views/treemap.md")};
    const Span link_two{"the treemap", std::string("views/treemap.md")};
    const Span dot{"."};
    struct Case {
        Spans spans;
        std::string first_of_last_line;
    } cases[] = {
        {{Span{"Read about "}, link_one, dot}, "treemap"},
        {{Span{"Read about "}, link_two, dot}, "treemap"},
    };
    for (const Case& c : cases) {
        Spans without = c.spans;
        without.back().text = without.back().text.substr(0, without.back().text.find(' '));
        const float full = layout_spans(without, kParagraphSize, false, 1e6f).width;
        const LaidText t = layout_spans(c.spans, kParagraphSize, false, full - 0.5f);
        ASSERT_FALSE(t.pieces.empty());
        const float last_y = t.pieces.back().y;
        const auto first_on_last = std::find_if(t.pieces.begin(), t.pieces.end(),
                                                [&](const LaidPiece& p) { return p.y == last_y; });
        EXPECT_GT(last_y, 0.0f);
        EXPECT_EQ(first_on_last->text, c.first_of_last_line) << c.spans.front().text;
    }
    // A link that opens its line keeps its "." beside it rather than leave
    // the "." alone on a line.
    const LaidText alone = layout_spans({link_one, dot}, kParagraphSize, false,
                                        layout_spans({link_one}, kParagraphSize, false, 1e6f).width);
    ASSERT_EQ(alone.pieces.size(), 2u);
    EXPECT_EQ(alone.pieces[0].y, alone.pieces[1].y);
}

}  // namespace
}  // namespace quill
