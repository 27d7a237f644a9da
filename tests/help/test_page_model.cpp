// The page model: markdown snippets against the blocks they give, the
// headings and plain text taken from them, and heading anchors.
#include <gtest/gtest.h>

#include <string>

#include "help/page.hpp"

namespace quill {
namespace {

// A compact dump of blocks: one token per block, spans as their texts with
// style marks (* strong, _ emphasis, ` code, @target for links).
std::string dump(const Blocks& blocks);

// Quotes each span by itself, so the dump shows where spans begin and end: "Before ""pic"" after"
// is three spans, not one. The marks come in a fixed order, strong, emphasis, code, and the
// expected texts rely on it.
std::string dump_spans(const Spans& spans) {
    std::string out;
    for (const Span& s : spans) {
        out += "\"";
        if (s.strong) out += "*";
        if (s.emphasis) out += "_";
        if (s.code) out += "`";
        out += s.text;
        if (s.link) out += "@" + *s.link;
        out += "\"";
    }
    return out;
}

std::string dump(const Blocks& blocks) {
    std::string out;
    for (const Block& b : blocks) {
        // Puts a space between blocks but not before the first, so nested dumps have none after
        // their opening bracket.
        if (!out.empty()) out += " ";
        switch (b.kind) {
            case BlockKind::Heading: out += "H" + std::to_string(b.level) + "#" + b.anchor + dump_spans(b.spans); break;
            case BlockKind::Paragraph: out += "P" + dump_spans(b.spans); break;
            case BlockKind::List:
                // A start number is present only for numbered lists, so it also tells the two
                // kinds apart: "3. x" gives "OL3[".
                out += b.start ? "OL" + std::to_string(*b.start) + "[" : "UL[";
                for (std::size_t i = 0; i < b.items.size(); ++i) out += (i ? " | " : "") + dump(b.items[i]);
                out += "]";
                break;
            case BlockKind::Code: out += "CODE(" + b.language + "){" + b.text + "}"; break;
            case BlockKind::Quote: out += "Q[" + dump(b.blocks) + "]"; break;
            case BlockKind::Table: {
                out += "T[";
                for (const Spans& c : b.header) out += "(" + dump_spans(c) + ")";
                // Each body row begins with " /", so a table with only a head row shows none.
                for (const auto& row : b.rows) {
                    out += " /";
                    for (const Spans& c : row) out += "(" + dump_spans(c) + ")";
                }
                out += "]";
                break;
            }
            case BlockKind::Image: out += "IMG(" + b.source + "|" + b.alt + ")"; break;
            case BlockKind::Rule: out += "HR"; break;
        }
    }
    return out;
}

// The name labels a failure, and the test also picks out the case "nul char" by it.
struct ModelCase {
    const char* name;
    const char* markdown;
    const char* blocks;
};

TEST(HelpPageModel, SnippetsGiveTheirBlocks) {
    const ModelCase cases[] = {
        {"level five is four", "##### Deep", "H4#deep\"Deep\""},
        {"heading levels", "# One\n\n### Three", "H1#one\"One\" H3#three\"Three\""},
        {"image alone", "![Alt text](../images/a.png)", "IMG(../images/a.png|Alt text)"},
        {"image mid-sentence", "Before ![pic](x.png) after", "P\"Before \"\"pic\"\" after\""},
        {"image leading a paragraph", "![pic](x.png) after", "IMG(x.png|pic) P\" after\""},
        {"fence with two words", "```filter extra\n*.exr\n```", "CODE(filter){*.exr}"},
        {"indented code", "    indented\n", "CODE(){indented}"},
        {"a final blank line goes", "```\nx\n\n```", "CODE(){x\n}"},
        {"no final line end kept", "```\nx\n```", "CODE(){x}"},
        {"tight list with a nested list", "- a\n  - b\n- c",
         "UL[P\"a\" UL[P\"b\"] | P\"c\"]"},
        {"numbered from three", "3. x\n4. y", "OL3[P\"x\" | P\"y\"]"},
        {"br in a cell", "| h |\n|---|\n| a<br>b |", "T[(\"h\") /(\"a\"\"b\")]"},
        {"strikethrough is plain", "~~x~~", "P\"x\""},
        {"strong link kept as written", "**[dock](../views/file-manager.md#the-analysis-dock)**",
         "P\"*dock@../views/file-manager.md#the-analysis-dock\""},
        {"entity", "a &amp; b", "P\"a \"\"&\"\" b\""},
        {"numeric entities", "&#233;&#x1F680;", "P\"\u00e9\"\"\U0001F680\""},
        {"unknown entity stays", "&bogus;", "P\"&bogus;\""},
        {"html comment", "<!-- hidden -->\n\nshown", "P\"shown\""},
        {"emphasis and code", "*em* `c`", "P\"_em\"\" \"\"`c\""},
        {"soft and hard breaks", "a\nb  \nc", "P\"a\"\" \"\"b\"\"\n\"\"c\""},
        {"quote", "> q\n>\n> ## H", "Q[P\"q\" H2#h\"H\"]"},
        {"rule", "a\n\n---\n\nb", "P\"a\" HR P\"b\""},
        {"crlf", "# T\r\n\r\ntext\r\n", "H1#t\"T\" P\"text\""},
        {"nul char", std::string_view("a\0b", 3).data(), "P\"a\"\"\ufffd\"\"b\""},
        {"unclosed fence", "```\nnever closed", "CODE(){never closed}"},
        {"table head row adds no row", "| a | b |\n|---|---|\n| 1 | 2 |", "T[(\"a\")(\"b\") /(\"1\")(\"2\")]"},
    };
    for (const ModelCase& c : cases) {
        // A view made from a plain C string ends at the first NUL, so "a\0b" would shrink to "a".
        // The next line gives that case its length of 3, and the parser then turns the NUL into
        // U+FFFD.
        std::string_view md = c.markdown;
        if (std::string_view(c.name) == "nul char") md = std::string_view("a\0b", 3);
        EXPECT_EQ(dump(parse_help_page(md)), c.blocks) << c.name;
    }
}

TEST(HelpPageModel, HeadingsAndPlainText) {
    const Blocks b = parse_help_page(
        "# Title\n\nText **bold**.\n\n- item\n  ## In list\n\n> ### In quote\n\n"
        "| h1 | h2 |\n|---|---|\n| c1 | c2 |\n\n```\ncode\n```\n\n![alt](p.png)\n\n---\n");
    // Headings inside list items and quotes are collected too, in page order, which makes three
    // here.
    const auto h = collect_headings(b);
    ASSERT_EQ(h.size(), 3u);
    EXPECT_EQ(h[0].text, "Title");
    EXPECT_EQ(h[1].text, "In list");
    EXPECT_EQ(h[1].level, 2);
    EXPECT_EQ(h[2].anchor, "in-quote");
    std::vector<std::size_t> at;
    // Each table cell ends with \x1F and each row with a line end; the rule adds nothing. The
    // literal is split before "c2" because a hex escape takes all hex digits that follow, and
    // "\x1Fc2" would be read as one character.
    EXPECT_EQ(page_plain_text(b, &at), "Title\nText bold.\nitem\nIn list\nIn quote\nh1\x1Fh2\x1F\nc1\x1F" "c2\x1F\ncode\nalt\n");
    // Where each heading's text starts in the plain text: "Title\n" is 6 long, "Text bold.\n" 11
    // and "item\n" 5, so "In list" is at 22, and its own 8 put "In quote" at 30.
    EXPECT_EQ(at, (std::vector<std::size_t>{0, 22, 30}));
}

TEST(HelpPageModel, DeepQuotesAndBadInputDoNotBreakTheParse) {
    std::string deep(1000, '>');
    deep += " bottom";
    Blocks b = parse_help_page(deep);
    // Steps down while a level is nothing but one quote. The exact depth is left open, so the
    // parser may stop nesting before 1000; the text at the bottom still has to come out whole.
    int depth = 0;
    const Blocks* level = &b;
    while (level->size() == 1 && (*level)[0].kind == BlockKind::Quote) level = &(*level)[0].blocks, ++depth;
    EXPECT_GT(depth, 10);
    EXPECT_EQ(page_plain_text(b), "bottom\n");
    EXPECT_TRUE(parse_help_page("").empty());
    EXPECT_EQ(dump(parse_help_page("| a |\n|---|\n")), "T[(\"a\")]");
}

TEST(HelpPageModel, Anchors) {
    const std::pair<const char*, const char*> cases[] = {
        {"Network & Remote", "network--remote"},
        {"Servers: SFTP, FTP and WebDAV", "servers-sftp-ftp-and-webdav"},
        {"Match all terms (AND)", "match-all-terms-and"},
        {"\u00dcberblick", "\u00dcberblick"},
        {"Emoji \U0001F680 test", "emoji--test"},
        {"  trimmed  ", "trimmed"},
        {"snake_case-and-dash", "snake_case-and-dash"},
        {"Ziffern \u0663 und \u2167", "ziffern-\u0663-und-\u2167"},
    };
    for (auto [text, anchor] : cases) EXPECT_EQ(heading_anchor(text), anchor) << text;
}

}  // namespace
}  // namespace quill
