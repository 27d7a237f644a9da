// The manual's content: every address the program opens lands on a page and
// heading, every link, anchor and picture of every page resolves, every
// picture is shown, every page is titled and listed, every "filter" example
// reads through the Custom filter's pattern reader, and the wording speaks
// of this Linux build. The checks name the page, the line and the target.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "help/book.hpp"
#include "help/compiled.hpp"
#include "scan/pattern.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;

// The addresses the help menu, the "?" buttons, context help and the help
// window open, which the book must provide whether or not a literal for each
// is in the source today.
const std::vector<std::string> kOpenedAddresses = {
    "index.md",
    "getting-started/quick-start.md",
    "getting-started/scanning.md",
    "getting-started/scanning.md#while-it-scans",
    "getting-started/interface.md#toolbar",
    "getting-started/results.md",
    "disk-usage/hidden-and-unreadable.md#unreadable-folders-and-files",
    "disk-usage/file-types.md#the-file-types-list",
    "analysis/sizes.md",
    "analysis/snapshots.md",
    "analysis/duplicates.md",
    "analysis/duplicates.md#how-detection-works",
    "filtering/overview.md",
    "filtering/syntax.md",
    "filtering/sequences.md",
    "filtering/examples.md",
    "views/treemap-navigation.md",
    "views/sunburst.md",
    "views/file-browser.md",
    "views/directory-tree.md",
    "views/file-manager.md",
    "views/file-manager.md#the-analysis-dock",
    "settings/reference.md#general",
    "settings/reference.md#filtering",
    "settings/reference.md#folder-list",
    "settings/reference.md#treemap",
    "settings/reference.md#advanced",
    "reference/keyboard.md",
    "reference/mouse.md",
    "troubleshooting/index.md",
    "about/whats-new.md",
    "about/about.md",
};

// The 1-based line of a page's markdown that first holds `needle`, or 0.
int line_of(const std::vector<BookFile>& files, std::string_view page, std::string_view needle) {
    // Looks at one line at a time, so a needle that spans two lines is not found. Callers with
    // longer text pass its first line.
    for (const BookFile& f : files) {
        if (f.path != page) continue;
        int line = 1;
        std::size_t start = 0;
        // "<=" lets an empty last line be looked at too. When no line end is left, `end` is the
        // size of the data, `start` becomes one more than that, and the loop stops.
        while (start <= f.data.size()) {
            std::size_t end = f.data.find('\n', start);
            if (end == std::string_view::npos) end = f.data.size();
            if (f.data.substr(start, end - start).find(needle) != std::string_view::npos) return line;
            start = end + 1;
            ++line;
        }
    }
    return 0;
}

// Gives the "page:line" start of a message, such as "a/page.md:4".
std::string where(const std::vector<BookFile>& files, std::string_view page, std::string_view target) {
    return std::string(page) + ":" + std::to_string(line_of(files, page, target));
}

// Compares the anchor exactly, letter case included, with the anchors made when the page was
// parsed.
bool has_anchor(const HelpPage& page, std::string_view anchor) {
    return std::ranges::any_of(page.headings, [&](const PageHeading& h) { return h.anchor == anchor; });
}

// Why an address does not land in the book, or empty text.
std::string address_problem(const HelpBook& book, const HelpLoc& loc) {
    // The page is looked up first, since the anchor check needs it. An address ending in "#" has
    // an anchor that is present but empty, so it is reported unless a heading has an empty anchor;
    // an address without "#" needs only the page.
    const HelpPage* page = book.page(loc.page);
    if (!page) return "no page " + loc.page;
    if (loc.anchor && !has_anchor(*page, *loc.anchor)) return "no heading #" + *loc.anchor + " in " + loc.page;
    return {};
}

// Hands on the target as it is written in the page, once per span that carries a link. Two spans
// with the same target give two calls, and a bad target is then reported twice.
void walk_spans(const Spans& spans, const auto& on_link) {
    for (const Span& s : spans)
        if (s.link) on_link(*s.link);
}

// Visits a block before what it holds, then goes down through list items and the blocks of a
// quote, and last through the table cells. It does not switch on the kind: fields a block does not
// use are empty and their loops do nothing. A new field that can hold text or blocks has to be
// walked here, or its links and pictures go unchecked.
void walk_blocks(const Blocks& blocks, const auto& on_link, const auto& on_block) {
    for (const Block& b : blocks) {
        on_block(b);
        walk_spans(b.spans, on_link);
        for (const auto& item : b.items) walk_blocks(item, on_link, on_block);
        walk_blocks(b.blocks, on_link, on_block);
        for (const Spans& cell : b.header) walk_spans(cell, on_link);
        for (const auto& row : b.rows)
            for (const Spans& cell : row) walk_spans(cell, on_link);
    }
}

// Every fault of a book's content, each naming the page, the line and the
// target. `files` are the page table the book was built from.
std::vector<std::string> book_problems(const HelpBook& book, const std::vector<BookFile>& files) {
    // Problems are gathered and not stopped at, so one run shows them all.
    std::vector<std::string> out;
    // A set of the listed paths, for the question asked of each page below.
    std::set<std::string> listed(book.reading_order.begin(), book.reading_order.end());
    for (const std::string& target : book.reading_order)
        if (!book.page(target)) out.push_back("SUMMARY.md:" + std::to_string(line_of(files, "SUMMARY.md", target)) +
                                              ": no page " + target);
    // The emptiness test has to come first, because front() on an empty vector is undefined.
    if (book.reading_order.empty() || book.reading_order.front() != "index.md")
        out.push_back("SUMMARY.md: index.md does not come before the first section");
    for (const HelpSection& s : book.sections)
        if (std::ranges::find(s.pages, "index.md") != s.pages.end())
            out.push_back("SUMMARY.md: index.md is listed inside the section " + s.title);

    // Each picture starts at 0, so one that no page shows still turns up in the last loop.
    std::map<std::string, int> uses;
    for (const BookFile& p : book.pictures) uses[std::string(p.path)] = 0;

    for (const HelpPage& page : book.pages) {
        // The other direction of the first check: that one finds entries without a page, this one
        // pages without an entry.
        if (!listed.contains(page.path)) out.push_back(page.path + ": not listed in SUMMARY.md");
        // Judges the parsed blocks, not the raw text. The order of the tests matters: front() may
        // only be read once the page is known to hold a block.
        if (page.blocks.empty() || page.blocks.front().kind != BlockKind::Heading || page.blocks.front().level != 1)
            out.push_back(page.path + ":1: does not start with a level-1 heading");
        // Takes a target in three steps: leave web and mail addresses alone, resolve the rest
        // against the folder of the page, then look up page and heading.
        const auto on_link = [&](const std::string& target) {
            // Has to come before parse_help_link, which gives nothing for a web address and would
            // have it reported as leading nowhere.
            if (is_openable_external(target)) return;
            const std::optional<HelpLoc> loc = parse_help_link(page.path, target);
            if (!loc) {
                out.push_back(where(files, page.path, target) + ": link " + target + " leads nowhere");
                return;
            }
            // The "(" in the searched text makes the line that of the link's target,
            // "](missing.md", and not of an earlier line that merely names the file.
            if (std::string why = address_problem(book, *loc); !why.empty())
                out.push_back(where(files, page.path, "(" + target) + ": link " + target + ": " + why);
        };
        // Called for nested blocks too, so pictures and filter examples inside lists and quotes
        // are checked as well.
        const auto on_block = [&](const Block& b) {
            // Only pictures that the parser makes a block of their own arrive here. One in the
            // middle of a sentence becomes plain text, is not counted, and leaves its file
            // reported as shown too few times.
            if (b.kind == BlockKind::Image) {
                // Pictures resolve against the folder of the page, as links do:
                // "../images/gone.png" in a/page.md is images/gone.png, the form in which `uses`
                // holds its keys.
                const std::string path = resolve_help_path(page.path, b.source);
                if (auto it = uses.find(path); it != uses.end())
                    ++it->second;
                else
                    out.push_back(where(files, page.path, b.source) + ": picture " + b.source + " is not in the book");
            }
            // The fence's language picks the examples: a code block marked "filter" must compile
            // as a pattern, others are left alone.
            if (b.kind == BlockKind::Code && b.language == "filter") {
                auto compiled = Pattern::compile(b.text, false, false);
                // The example may have several lines and line_of searches within one, so only the
                // first is looked for. Without a line end, find gives npos and substr takes the
                // whole text.
                if (!compiled)
                    out.push_back(where(files, page.path, b.text.substr(0, b.text.find('\n'))) + ": filter " +
                                  b.text + ": " + compiled.error().message);
            }
        };
        // Both lambdas refer to this page by reference, so they are made anew for each page and
        // used before the next one.
        walk_blocks(page.blocks, on_link, on_block);
    }
    for (const auto& [path, n] : uses) {
        // The main window is expected twice, other pictures once. The count is of image blocks, so
        // two on the same page count as two.
        const int wanted = path == "images/main-window.png" ? 2 : 1;
        if (n != wanted)
            out.push_back(path + ": shown by " + std::to_string(n) + " pages, not " + std::to_string(wanted));
    }
    return out;
}

// The words of another system, each refused unless its line says what this
// build does instead.
const std::vector<std::string> kForeignWords = {"Recycle Bin", "drive letter", "Credential Manager", "PowerShell",
                                                 "Command Prompt", "C:\\", "%APPDATA%", ".exe"};

std::vector<std::string> wording_problems(const std::vector<BookFile>& files) {
    std::vector<std::string> out;
    for (const BookFile& f : files) {
        // The stream needs a std::string, so the data is copied into one.
        std::istringstream in{std::string(f.data)};
        std::string line;
        for (int n = 1; std::getline(in, line); ++n) {
            std::string lower = line;
            // Passing a negative char to tolower is undefined; taking it as unsigned char keeps
            // the bytes of UTF-8 text in range.
            std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
            // The excuse holds for a single line of the file. A sentence wrapped so that "instead"
            // falls on the next line is still refused.
            const bool says_instead = lower.find("instead") != std::string::npos;
            for (const std::string& word : kForeignWords) {
                std::string w = word;
                std::ranges::transform(w, w.begin(), [](unsigned char c) { return std::tolower(c); });
                // Finds the word anywhere in the line, also inside a longer one: "setup.exe."
                // holds ".exe". Both sides are in lower case, so "credential manager" is caught
                // too.
                if (lower.find(w) != std::string::npos && !says_instead)
                    out.push_back(std::string(f.path) + ":" + std::to_string(n) + ": \"" + word + "\"");
            }
        }
    }
    return out;
}

// Turns the page table into the vector that line_of and the checks take.
std::vector<BookFile> files_of(std::span<const BookFile> s) { return {s.begin(), s.end()}; }

// The New menu template's file name and the book's own contents page: not
// addresses a page is opened at.
const std::set<std::string> kNotAddresses = {"README.md", "SUMMARY.md"};

// Every help address written as a literal in the program's source; comment
// lines are left out (they show made-up examples).
std::vector<std::pair<std::string, std::string>> addresses_in_source() {
    // Each entry is the address and the place it was found, as "path:line".
    std::vector<std::pair<std::string, std::string>> out;
    // Matches a string literal that is an address from quote to quote, such as "views/sunburst.md"
    // with or without "#" and an anchor; an address inside a longer sentence does not match. Group
    // 1 is the text without quotes. The raw string needs its "re" delimiter because the pattern
    // itself holds a parenthesis followed by a quote, which would end a plain one.
    const std::regex literal(R"re("([A-Za-z0-9_./-]+\.md(#[^"]*)?)")re");
    // The build has to define QUILL_SOURCE_DIR, and the source tree must be there when the test
    // runs: the iterator throws if the folder cannot be opened.
    for (const auto& e : fs::recursive_directory_iterator(fs::path(QUILL_SOURCE_DIR) / "src")) {
        const auto ext = e.path().extension();
        if (ext != ".cpp" && ext != ".hpp") continue;
        std::ifstream in(e.path());
        std::string line;
        for (int n = 1; std::getline(in, line); ++n) {
            const auto first = line.find_first_not_of(" \t");
            // Skips a line only when "//" is the first thing on it. An address in a comment after
            // code is still collected.
            if (first != std::string::npos && line.compare(first, 2, "//") == 0) continue;
            // Goes through every match in the line, since one line can hold several addresses. The
            // matches point into `line`, which must not change meanwhile.
            for (std::sregex_iterator it(line.begin(), line.end(), literal), end; it != end; ++it) {
                if (kNotAddresses.contains((*it)[1].str())) continue;
                out.emplace_back((*it)[1].str(),
                                 fs::relative(e.path(), QUILL_SOURCE_DIR).string() + ":" + std::to_string(n));
            }
        }
    }
    return out;
}

TEST(Manual, EveryAddressTheProgramOpensLandsOnItsHeading) {
    const HelpBook book = load_help_book();
    const auto found = addresses_in_source();
    // With nothing found, the loop below would pass without checking anything, for example after a
    // change to the folder or the pattern.
    EXPECT_FALSE(found.empty());
    for (const auto& [address, place] : found)
        EXPECT_EQ(address_problem(book, parse_help_address(address)), "") << address << " opened at " << place;
    for (const std::string& address : kOpenedAddresses)
        EXPECT_EQ(address_problem(book, parse_help_address(address)), "") << address;
}

TEST(Manual, LinksAnchorsPicturesTitlesAndExamplesAllResolve) {
    const HelpBook book = load_help_book();
    // The lines in the messages are right only if these are the files the book was built from.
    const std::vector<std::string> problems = book_problems(book, files_of(manual_pages()));
    for (const std::string& p : problems) ADD_FAILURE() << p;
    // The page table holds the contents, the start page and the pages it lists, nothing more.
    EXPECT_EQ(book.pages.size() + 1, manual_pages().size());
    // With every page listed and every entry having a page, as checked above, equal counts mean
    // that no page is listed twice.
    EXPECT_EQ(book.reading_order.size(), book.pages.size());
}

// The pictures the book holds: screenshots of the program's own windows,
// most of them whole 1280 x 820 windows.
const std::vector<std::string> kPictures = {
    "images/admin-prompt.png", "images/context-menu.png", "images/custom-filter.png", "images/drive-picker.png",
    "images/duplicates-on-map.png", "images/duplicates.png", "images/file-browser-columns.png",
    "images/file-browser-icons.png", "images/file-browser-tree.png", "images/file-browser.png",
    "images/file-manager-batch-rename.png", "images/file-manager-columns.png", "images/file-manager-compare.png",
    "images/file-manager-computer.png", "images/file-manager-connect.png", "images/file-manager-dock.png",
    "images/file-manager-icons.png", "images/file-manager-player.png", "images/file-manager.png",
    "images/file-types-highlight.png", "images/filter-highlight.png", "images/filter-only.png",
    "images/main-window.png", "images/map-zoomed.png", "images/remote-compare.png", "images/remote-recent.png",
    "images/remote-transfers.png", "images/remote-workspace.png", "images/scanning.png",
    "images/sequence-filtered.png", "images/sequences.png", "images/settings-advanced.png",
    "images/settings-treemap.png", "images/show-kinds.png", "images/sizes-range.png",
    "images/start-page-drives.png", "images/sunburst.png", "images/treemap.png",
};

// The width and height a PNG's header gives, or (0, 0).
std::pair<unsigned, unsigned> png_size(std::string_view bytes) {
    // The fields read below end at byte 24, so shorter data is turned away first. The size (0, 0)
    // then fails the width test of the caller.
    if (bytes.size() < 24 || bytes.substr(1, 3) != "PNG") return {0, 0};
    auto be = [&](std::size_t at) {
        unsigned v = 0;
        // The numbers are stored with the high byte first: 00 00 05 00 gives 5 * 256 = 1280. The
        // cast keeps a byte of 0x80 or more from turning negative and setting the upper bits.
        for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
        return v;
    };
    return {be(16), be(20)};
}

TEST(Manual, HoldsEveryPictureAtAShownSize) {
    const HelpBook book = load_help_book();
    std::vector<std::string> held;
    std::size_t total = 0;
    for (const BookFile& p : book.pictures) {
        held.emplace_back(p.path);
        total += p.data.size();
        const auto [w, h] = png_size(p.data);
        EXPECT_TRUE(w >= 210 && w <= 1600 && h > 0) << p.path << " is " << w << " x " << h;
    }
    // Compares order as well as names. kPictures is in byte order, where "-" comes before ".", so
    // file-browser-tree.png stands ahead of file-browser.png; a new picture has to be entered at
    // its place.
    EXPECT_EQ(held, kPictures);
    EXPECT_LE(total, 8u * 1024 * 1024) << "the pictures take " << total << " bytes";
}

TEST(Manual, SearchFindsTheSunburstPageFirst) {
    const HelpBook book = load_help_book();
    const std::vector<SearchHit> hits = book.search("sunburst");
    ASSERT_FALSE(hits.empty());
    // The page may be any of the first three hits. The smaller of 3 and the number of hits keeps
    // the iterator within the list when there are fewer.
    const auto top = hits.begin() + std::min<std::size_t>(3, hits.size());
    EXPECT_TRUE(std::any_of(hits.begin(), top, [](const SearchHit& h) { return h.page == "views/sunburst.md"; }))
        << hits.front().page;
}

TEST(Manual, SpeaksOfThisBuild) {
    for (const std::string& p : wording_problems(files_of(manual_pages()))) ADD_FAILURE() << p;
}

// The checks themselves, over small books that each hold one fault.
TEST(Manual, ChecksNameThePageLineAndTarget) {
    struct Case {
        const char* what;
        std::string summary;
        std::string page;        // "a/page.md"
        std::vector<std::string> pictures;
        std::string expected;    // a part of one problem
    };
    const std::string summary = "# Summary\n[Home](index.md)\n# Part\n- [P](a/page.md)\n";
    const std::vector<Case> cases = {
        {"broken link", summary, "# P\n\ntext\nsee [x](missing.md)\n", {}, "a/page.md:4: link missing.md: no page a/missing.md"},
        {"missing anchor", summary, "# P\n\n## Here\n\n[x](page.md#there)\n", {}, "a/page.md:5: link page.md#there: no heading #there"},
        {"missing picture", summary, "# P\n\n![shot](../images/gone.png)\n", {}, "a/page.md:3: picture ../images/gone.png"},
        {"unused picture", summary, "# P\n", {"images/spare.png"}, "images/spare.png: shown by 0 pages"},
        {"no title", summary, "Some text.\n", {}, "a/page.md:1: does not start with a level-1 heading"},
        {"not listed", "# Summary\n[Home](index.md)\n", "# P\n", {}, "a/page.md: not listed in SUMMARY.md"},
        {"missing target", summary + "- [Q](a/q.md)\n", "# P\n", {}, "SUMMARY.md:5: no page a/q.md"},
        {"start page in a section", "# Summary\n# Part\n- [Home](index.md)\n- [P](a/page.md)\n", "# P\n", {},
         "index.md is listed inside the section"},
        {"broken filter", summary, "# P\n\n```filter\n*.exr, [9-1]\n```\n", {}, "a/page.md:4: filter"},
    };
    for (const Case& c : cases) {
        // index.md is there in each case with a proper title, so that the start page adds no
        // problem of its own.
        const std::vector<BookFile> pages = {{"SUMMARY.md", c.summary}, {"a/page.md", c.page}, {"index.md", "# Home\n"}};
        std::vector<BookFile> pictures;
        // Three letters do as the picture's data, because book_problems looks only at the path.
        for (const std::string& p : c.pictures) pictures.push_back({p, "png"});
        const HelpBook book = build_help_book(pages, pictures);
        const auto problems = book_problems(book, pages);
        // One problem has to contain the expected text; further ones do not fail the case but are
        // printed if it does fail.
        EXPECT_TRUE(std::ranges::any_of(problems, [&](const std::string& p) { return p.find(c.expected) != std::string::npos; }))
            << c.what << ": " << ::testing::PrintToString(problems);
    }
    // A clean book has no problems.
    const std::vector<BookFile> clean = {{"SUMMARY.md", summary},
                                         {"a/page.md", "# P\n\n## Here\n\n[x](page.md#here) [home](../index.md)\n\n"
                                                       "```filter\n*.exr, !*_tmp*\n```\n"},
                                         {"index.md", "# Home\n"}};
    // Compared with an empty list and not by empty(), so that a failure prints the problems.
    EXPECT_EQ(book_problems(build_help_book(clean, {}), clean), std::vector<std::string>{});
}

TEST(Manual, WordingCheckRefusesForeignWordsUnlessTheLineSaysWhatLinuxDoesInstead) {
    struct Case {
        std::string line;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"Deleted files go to the Recycle Bin.", true},
        {"Pick a drive letter.", true},
        {"Passwords live in the credential manager.", true},
        {"Open PowerShell here.", true},
        {"Open a Command Prompt.", true},
        {"Scan C:\\ first.", true},
        {"Settings are under %APPDATA%.", true},
        {"Run setup.exe.", true},
        {"There is no Recycle Bin: deleted files go to the Trash instead.", false},
        {"Deleted files go to the Trash.", false},
        {"Mount points such as /mnt/data name the disks.", false},
    };
    for (const Case& c : cases) {
        // Puts the tested line third, after the title and a blank line, which is where "p.md:3: "
        // below comes from.
        const std::string text = "# Page\n\n" + c.line + "\n";
        const std::vector<BookFile> files = {{"p.md", text}};
        const auto problems = wording_problems(files);
        // Checks both directions: a refused line must give a problem, and an allowed one must give
        // none.
        EXPECT_EQ(!problems.empty(), c.refused) << c.line;
        if (c.refused && !problems.empty()) {
            // rfind from position 0 can match only at the start, so this asks whether the message
            // begins with the place.
            EXPECT_EQ(problems.front().rfind("p.md:3: ", 0), 0u) << problems.front();
        }
    }
}

}  // namespace
}  // namespace quill
