#pragma once
// The help book: the manual's pages and pictures compiled into the program,
// its table of contents as sections and a reading order, lookups by page
// path, search, and the addresses and links that name places in it.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "help/page.hpp"

namespace quill {

// One file of the book: its path inside the book and its bytes.
struct BookFile {
    std::string_view path;
    std::string_view data;
};

struct HelpSection {
    std::string title;
    std::vector<std::string> pages;
    bool operator==(const HelpSection&) const = default;
};

// A place in the book: a page and, optionally, the anchor of a heading.
struct HelpLoc {
    std::string page;
    std::optional<std::string> anchor;
    bool operator==(const HelpLoc&) const = default;
};

// "page.md#anchor" split at its first "#"; "page.md#" has an empty anchor.
HelpLoc parse_help_address(std::string_view address);
std::string help_address(const HelpLoc& loc);

// The sections and the reading order of a table of contents ("SUMMARY.md").
struct HelpContents {
    std::vector<HelpSection> sections;
    std::vector<std::string> reading_order;
};
HelpContents read_contents(std::string_view summary);

struct SearchHit {
    std::string page;
    std::string excerpt;
    std::optional<std::string> anchor;
    bool operator==(const SearchHit&) const = default;
};

class HelpBook {
public:
    std::vector<HelpPage> pages;  // in path order, without the contents page
    std::vector<HelpSection> sections;
    std::vector<std::string> reading_order;
    std::vector<BookFile> pictures;  // sorted by path
    std::unordered_map<std::string, std::size_t> index;

    const HelpPage* page(std::string_view path) const;
    // The PNG bytes of a picture ("images/x.png"), or none.
    std::optional<std::string_view> picture(std::string_view path) const;
    // The pages holding every word of the query, best first.
    std::vector<SearchHit> search(std::string_view query) const;
};

// Builds a book from its two tables, each sorted by path; the contents are
// the page "SUMMARY.md".
HelpBook build_help_book(std::span<const BookFile> pages, std::span<const BookFile> pictures);

// A link of a page: none for an address outside the book, else the place it
// names (an empty page part names the current page).
std::optional<HelpLoc> parse_help_link(std::string_view current_page, std::string_view target);
// Whether an address outside the book may be handed to the system: only
// web addresses and mail.
bool is_openable_external(std::string_view target);
// A relative path resolved against the folder of a page path.
std::string resolve_help_path(std::string_view base_page, std::string_view relative);

// The widths of a table's columns fitted into `available`: kept when they
// fit, else the wide ones cut to one common cap, none below 40.
std::vector<float> fit_columns(std::vector<float> widths, float available);

// The book's "On this page:" headings: the level-2 ones but "Related
// topics", when there are at least three of them; else none.
std::vector<const PageHeading*> page_outline(const HelpPage& page);

// The pages before and after a page in the reading order.
struct PageNeighbours {
    std::optional<std::string> previous, next;
};
PageNeighbours page_neighbours(const HelpBook& book, std::string_view path);

// "No pages match. Try fewer or shorter words.", "1 page", "{} pages".
std::string search_count_text(std::size_t hits);

}  // namespace quill
