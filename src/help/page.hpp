#pragma once
// The document model of a help page: the markdown text of a page turned into
// blocks (headings, paragraphs, lists, code, quotes, tables, pictures, rules)
// whose text is held as runs of uniformly styled spans, the page's headings
// with their anchors, and the plain text that search reads.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quill {

struct Span {
    std::string text;
    std::optional<std::string> link;  // the target exactly as written
    bool strong = false;
    bool emphasis = false;
    bool code = false;
    bool operator==(const Span&) const = default;
};
using Spans = std::vector<Span>;

enum class BlockKind : std::uint8_t { Heading, Paragraph, List, Code, Quote, Table, Image, Rule };

struct Block {
    BlockKind kind = BlockKind::Paragraph;
    Spans spans;                       // Heading, Paragraph
    std::string anchor;                // Heading
    std::uint8_t level = 0;            // Heading: 1 to 4 (4 stands for 4, 5 and 6)
    std::optional<std::uint64_t> start;  // List: the first number; none for bullets
    std::vector<std::vector<Block>> items;  // List
    std::string language;              // Code: the fence's first word, or empty
    std::string text;                  // Code: without its last line end
    std::vector<Block> blocks;         // Quote
    std::vector<Spans> header;         // Table: the head's cells
    std::vector<std::vector<Spans>> rows;  // Table: the body's rows of cells
    std::string source;                // Image: the path as written
    std::string alt;                   // Image
};
using Blocks = std::vector<Block>;

struct PageHeading {
    std::string text;  // the spans' texts joined, untrimmed
    std::uint8_t level = 1;
    std::string anchor;
};

struct HelpPage {
    std::string path;
    std::string title;          // the first level-1 heading's text, else the path
    std::string section_title;  // the contents' section that lists the page, or empty
    Blocks blocks;
    std::vector<PageHeading> headings;
    std::string plain;          // page_plain_text of the blocks
    std::string plain_lower;    // plain lowered in place (lower_in_place_text): offsets are plain's
    std::vector<std::size_t> heading_offsets;  // where each heading's text starts in plain
    std::string title_lower;
    std::vector<std::string> headings_lower;  // each heading's text, lowered in place
};

// The blocks of one page's markdown (LF or CR LF line ends). Never fails.
Blocks parse_help_page(std::string_view markdown);

// Every heading in document order, also those inside lists and quotes.
std::vector<PageHeading> collect_headings(const Blocks& blocks);

// The text search reads: headings, paragraphs, code, picture captions and
// table cells, block by block, each block and table row ending in a line
// break and each cell in kCellEnd. With `heading_offsets`, where each heading
// (in the order of collect_headings) starts in it.
inline constexpr char kCellEnd = '\x1F';
std::string page_plain_text(const Blocks& blocks, std::vector<std::size_t>* heading_offsets = nullptr);

// The anchor of a heading: letters and numbers of any script, "-" and "_"
// kept (A to Z lowered), white space made "-", everything else dropped.
std::string heading_anchor(std::string_view text);

// The spans' texts joined.
std::string spans_text(const Spans& spans);

// The text with its character references ("&amp;", "&#233;", "&#x1F600;")
// decoded; unknown names stay as written.
std::string decode_entity(std::string_view entity);

}  // namespace quill
