/*
 * Turns the help manual's source files into a searchable book and answers questions about it.
 * build_help_book reads the table of contents first, then parses each other file into a page with
 * its plain text and lowered copies. A search scores pages on the lowered copies, finds where the
 * query's words lie together, and cuts the excerpt from the unlowered text at that same byte
 * position. So the lowered and plain texts must keep the same offsets, and a page's heading
 * offsets must run parallel to its headings. The free functions resolve links, size table columns
 * and find outlines and neighbours.
 */
#include "help/book.hpp"

#include "base/text.hpp"

#include <algorithm>
#include <cctype>
#include <fmt/format.h>

#include "base/utf8.hpp"

namespace quill {

// Only the first # splits, so a later one stays in the anchor. "a.md" has no anchor, "a.md#" has
// an empty one, and "#top" has an empty page, which parse_help_link reads as the current page.
HelpLoc parse_help_address(std::string_view address) {
    const std::size_t hash = address.find('#');
    if (hash == std::string_view::npos) return HelpLoc{std::string(address), std::nullopt};
    return HelpLoc{std::string(address.substr(0, hash)), std::string(address.substr(hash + 1))};
}

std::string help_address(const HelpLoc& loc) {
    return loc.anchor ? loc.page + "#" + *loc.anchor : loc.page;
}

// Goes line by line: a "# " line opens a section, and the first "](target)" on another line adds a
// page. Lines with neither are passed over, and a second link on a line is not read.
HelpContents read_contents(std::string_view summary) {
    HelpContents out;
    std::size_t pos = 0;
    // The bound includes size() so that a last line without a newline is read too; pos then
    // becomes size() + 1, which ends the loop.
    while (pos <= summary.size()) {
        std::size_t end = summary.find('\n', pos);
        if (end == std::string_view::npos) end = summary.size();
        std::string_view line = summary.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = trim_unicode(line);
        if (line.starts_with("# ")) {
            if (line != "# Summary") out.sections.push_back(HelpSection{std::string(line.substr(2)), {}});
            continue;
        }
        const std::size_t open = line.find("](");
        if (open == std::string_view::npos) continue;
        const std::size_t close = line.find(')', open + 2);
        if (close == std::string_view::npos) continue;
        std::string target(line.substr(open + 2, close - open - 2));
        out.reading_order.push_back(target);
        // A page linked before the first section heading is in the reading order but belongs to no
        // section. The order took its copy above, so the string can be moved here.
        if (!out.sections.empty()) out.sections.back().pages.push_back(std::move(target));
    }
    return out;
}

// Pictures are copied in the order given, and HelpBook::picture searches them by halving, so the
// caller must pass them sorted by path.
HelpBook build_help_book(std::span<const BookFile> pages, std::span<const BookFile> pictures) {
    HelpBook book;
    book.pictures.assign(pictures.begin(), pictures.end());
    std::unordered_map<std::string, std::string> section_of;
    // The contents are read in a pass of their own, since SUMMARY.md may come after pages that
    // need their section's title.
    for (const BookFile& f : pages) {
        if (f.path != "SUMMARY.md") continue;
        HelpContents c = read_contents(f.data);
        book.sections = std::move(c.sections);
        book.reading_order = std::move(c.reading_order);
    }
    // A page listed under two sections gets the title of the later one, as the assignment
    // overwrites.
    for (const HelpSection& s : book.sections)
        for (const std::string& p : s.pages) section_of[p] = s.title;
    book.pages.reserve(pages.size());
    for (const BookFile& f : pages) {
        if (f.path == "SUMMARY.md") continue;
        HelpPage page;
        page.path = std::string(f.path);
        page.blocks = parse_help_page(f.data);
        page.headings = collect_headings(page.blocks);
        // The path stands in as the title until a level 1 heading is found; the first such heading
        // wins.
        page.title = page.path;
        for (const PageHeading& h : page.headings) {
            if (h.level == 1) {
                page.title = h.text;
                break;
            }
        }
        if (auto it = section_of.find(page.path); it != section_of.end()) page.section_title = it->second;
        // Also fills heading_offsets, where entry h must be the place of headings[h] in the plain
        // text: the search uses one index for both.
        page.plain = page_plain_text(page.blocks, &page.heading_offsets);
        page.plain_lower = lower_in_place_text(page.plain);
        page.title_lower = lower_in_place_text(page.title);
        for (const PageHeading& h : page.headings) page.headings_lower.push_back(lower_in_place_text(h.text));
        book.pages.push_back(std::move(page));
    }
    // The index holds positions in `pages`, not pointers, so it stays right when the book is
    // moved. With two pages of one path, emplace keeps the first.
    for (std::size_t i = 0; i < book.pages.size(); ++i) book.index.emplace(book.pages[i].path, i);
    return book;
}

// The pointer leads into `pages`, so it lasts only as long as that vector is left unchanged. An
// unknown path gives null.
const HelpPage* HelpBook::page(std::string_view path) const {
    if (index.empty()) return nullptr;
    auto it = index.find(std::string(path));
    return it == index.end() ? nullptr : &pages[it->second];
}

std::optional<std::string_view> HelpBook::picture(std::string_view path) const {
    auto it = std::lower_bound(pictures.begin(), pictures.end(), path,
                               [](const BookFile& f, std::string_view p) { return f.path < p; });
    if (it == pictures.end() || it->path != path) return std::nullopt;
    return it->data;
}

namespace {

// Matches don't overlap: "aa" is counted twice in "aaaa". The term must not be empty, or the
// position would never advance.
std::size_t count_occurrences(std::string_view text, std::string_view term) {
    std::size_t n = 0;
    for (std::size_t at = text.find(term); at != std::string_view::npos; at = text.find(term, at + term.size())) ++n;
    return n;
}

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// About 150 bytes of `text` around the match at `at` (of `length` bytes),
// cut at whole words and characters, its white space folded: a run that
// ends a block or a table row reads " · ", one between table cells " | ".
std::string excerpt_at(std::string_view text, std::size_t at, std::size_t length) {
    const auto blank = [](char c) { return c == ' ' || c == '\n' || c == '\t' || c == kCellEnd; };
    constexpr std::string_view kBlanks = " \n\t\x1F";
    // A match at byte 100 of length 5 starts with the range 40 to 195, which is then narrowed to
    // whole words.
    std::size_t start = at >= 60 ? at - 60 : 0;
    // A cut inside a word moves on to the next whole word (when there is
    // one before the term), and back to the last whole one at the end.
    if (start > 0 && !blank(text[start - 1])) {
        const std::size_t next = text.substr(start, at - start).find_first_of(kBlanks);
        if (next != std::string_view::npos) start += next;
    }
    while (start > 0 && continuation(text[start])) --start;
    std::size_t end = std::min(text.size(), at + length + 90);
    if (end < text.size() && !blank(text[end])) {
        // The search for the last blank begins after the match, so trimming the end never cuts
        // into the match itself.
        const std::size_t from = at + length;
        const std::size_t last = text.substr(from, end - from).find_last_of(kBlanks);
        if (last != std::string_view::npos) end = from + last;
    }
    while (end < text.size() && continuation(text[end])) ++end;
    std::string_view slice = text.substr(start, end - start);
    std::string out;
    if (start > 0) out = "\u2026 ";
    // The order of the values matters: std::max keeps the strongest gap of a run, so a space next
    // to a newline still reads as the end of a block.
    enum class Gap { None, Space, Cell, Block } gap = Gap::None;
    bool any = false;
    std::size_t pos = 0;
    while (pos < slice.size()) {
        const std::size_t before = pos;
        const char32_t c = decode_utf8(slice, pos);
        if (is_unicode_space(c) || c == static_cast<char32_t>(kCellEnd)) {
            const Gap here = c == '\n' ? Gap::Block : c == static_cast<char32_t>(kCellEnd) ? Gap::Cell : Gap::Space;
            gap = std::max(gap, here);
            continue;
        }
        // A gap is written only when a visible character follows it, so white space at either end
        // of the slice leaves nothing behind.
        if (any && gap != Gap::None) out += gap == Gap::Block ? " \u00B7 " : gap == Gap::Cell ? " | " : " ";
        gap = Gap::None;
        any = true;
        out.append(slice.substr(before, pos - before));
    }
    if (end < text.size()) out += " \u2026";
    return out;
}

// Where the query's words are together in a page's lowered plain text: a
// place they follow one another in their order, with only white space and
// punctuation between them inside one block or table row (the first such
// heading of a part, else the first place); failing that, in the block or
// row that holds the most of them, the first of them there. Terms are
// lowered; none found gives npos.
struct PlainMatch {
    std::size_t at = std::string::npos;
    std::size_t length = 0;
};

// `terms` must hold at least one term, as front() is read at once; search returns early when there
// are none. With a single term the first pass alone decides, because each place it occurs counts
// as a phrase.
PlainMatch find_match(const HelpPage& page, const std::vector<std::string>& terms) {
    const std::string_view text = page.plain_lower;
    const auto in_part_heading = [&](std::size_t at) {
        for (std::size_t h = 0; h < page.heading_offsets.size(); ++h) {
            const std::size_t from = page.heading_offsets[h];
            // A heading runs from its offset to the next newline. If there is none, find gives
            // npos, the largest value, and the heading reaches the end of the text.
            if (page.headings[h].level >= 2 && from <= at && at < text.find('\n', from)) return true;
        }
        return false;
    };
    PlainMatch phrase;
    const auto between = [](char c) {
        const auto u = static_cast<unsigned char>(c);
        // Bytes from 0x80 up belong to non-ASCII characters and count as part of a word, so they
        // break a phrase.
        return c != '\n' && c != kCellEnd && u < 0x80 && !std::isalnum(u);
    };
    for (std::size_t at = text.find(terms.front()); at != std::string_view::npos; at = text.find(terms.front(), at + 1)) {
        std::size_t pos = at + terms.front().size();
        bool whole = true;
        for (std::size_t t = 1; t < terms.size() && whole; ++t) {
            const std::size_t word = pos;
            while (pos < text.size() && between(text[pos])) ++pos;
            // At least one separator is required: "save file" is found in "save-file" but not in
            // "savefile". The last term may be just the start of a word, so "save fi" matches as
            // well.
            whole = pos > word && text.substr(pos).starts_with(terms[t]);
            pos += terms[t].size();
        }
        if (!whole) continue;
        if (in_part_heading(at)) return PlainMatch{at, pos - at};
        if (phrase.at == std::string_view::npos) phrase = PlainMatch{at, pos - at};
    }
    if (phrase.at != std::string_view::npos) return phrase;
    PlainMatch best;
    std::size_t most = 0;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view block = text.substr(start, end - start);
        std::size_t held = 0, first = std::string_view::npos, first_length = 0;
        for (const std::string& term : terms) {
            const std::size_t at = block.find(term);
            if (at == std::string_view::npos) continue;
            ++held;
            if (at < first) first = at, first_length = term.size();
        }
        // Only a strictly higher count replaces the best, so the earliest block wins a tie.
        // `first` is relative to the block, and adding `start` makes it an offset in the page.
        if (held > most) most = held, best = PlainMatch{start + first, first_length};
        start = end + 1;
    }
    return best;
}

}  // namespace

// Splits the query at white space and keeps the pages that hold every term, in the title, a
// heading or the text. Terms match inside words too. A blank query gives no hits.
std::vector<SearchHit> HelpBook::search(std::string_view query) const {
    std::vector<std::string> terms;
    {
        std::size_t pos = 0, word = std::string_view::npos;
        while (pos <= query.size()) {
            const std::size_t before = pos;
            // The end of the query acts as one more space, which closes the last word; the extra
            // step of pos then ends the loop.
            const bool at_end = pos == query.size();
            const char32_t c = at_end ? U' ' : decode_utf8(query, pos);
            if (at_end) ++pos;
            if (is_unicode_space(c)) {
                if (word != std::string_view::npos)
                    terms.push_back(lower_in_place_text(query.substr(word, before - word)));
                word = std::string_view::npos;
            } else if (word == std::string_view::npos) {
                word = before;
            }
        }
    }
    std::vector<SearchHit> hits;
    if (terms.empty()) return hits;
    std::vector<std::pair<long, std::size_t>> scored;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const HelpPage& p = pages[i];
        long score = 0;
        bool accepted = true;
        for (const std::string& term : terms) {
            const bool in_title = p.title_lower.find(term) != std::string::npos;
            std::size_t headings = 0;
            for (const std::string& h : p.headings_lower) headings += h.find(term) != std::string::npos;
            const std::size_t occurrences = count_occurrences(p.plain_lower, term);
            if (!in_title && headings == 0 && occurrences == 0) {
                accepted = false;
                break;
            }
            // The caps keep a long page from winning by repetition alone. A term in the title, in
            // one heading and 12 times in the text gives 20 + 6 + 8 = 34.
            score += (in_title ? 20 : 0) + 6 * static_cast<long>(std::min<std::size_t>(headings, 3)) +
                     static_cast<long>(std::min<std::size_t>(occurrences, 8));
        }
        if (accepted) scored.emplace_back(score, i);
    }
    std::stable_sort(scored.begin(), scored.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first > b.first;
        return pages[a.second].path < pages[b.second].path;
    });
    hits.reserve(scored.size());
    for (const auto& [score, i] : scored) {
        const HelpPage& p = pages[i];
        // The excerpt shows where the query's words are together, in the
        // page's own letters, and the page opens at the heading of the part
        // that holds it.
        const PlainMatch m = find_match(p, terms);
        // The offset comes from the lowered text but cuts the plain one. The excerpt is empty when
        // the terms were found only outside the plain text.
        SearchHit hit{p.path, m.at == std::string::npos ? std::string() : excerpt_at(p.plain, m.at, m.length),
                      std::nullopt};
        // Walks back from the last heading to the nearest one of level 2 or deeper that starts at
        // or before the match. A match ahead of them all leaves the hit without an anchor.
        for (std::size_t h = p.heading_offsets.size(); m.at != std::string::npos && h-- > 0;) {
            if (p.heading_offsets[h] > m.at || p.headings[h].level < 2) continue;
            hit.anchor = p.headings[h].anchor;
            break;
        }
        hits.push_back(std::move(hit));
    }
    return hits;
}

bool is_openable_external(std::string_view target) {
    const std::string t = lower(target.substr(0, std::min<std::size_t>(target.size(), 8)));
    return t.starts_with("http://") || t.starts_with("https://") || t.starts_with("mailto:");
}

// Gives nothing for a target that leaves the book; otherwise the page path is resolved against the
// current page's folder.
std::optional<HelpLoc> parse_help_link(std::string_view current_page, std::string_view target) {
    if (target.find("://") != std::string_view::npos || target.starts_with("mailto:")) return std::nullopt;
    HelpLoc loc = parse_help_address(target);
    loc.page = loc.page.empty() ? std::string(current_page) : resolve_help_path(current_page, loc.page);
    return loc;
}

// From "guide/a.md", "../img/b.png" becomes "img/b.png". A ".." above the top folder is ignored,
// and a leading slash has no effect, since empty parts are skipped.
std::string resolve_help_path(std::string_view base_page, std::string_view relative) {
    std::vector<std::string_view> parts;
    auto split = [](std::string_view s, auto&& each) {
        std::size_t pos = 0;
        while (true) {
            const std::size_t slash = s.find('/', pos);
            each(s.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos));
            if (slash == std::string_view::npos) break;
            pos = slash + 1;
        }
    };
    split(base_page, [&](std::string_view p) { parts.push_back(p); });
    parts.pop_back();  // the file name
    split(relative, [&](std::string_view p) {
        if (p.empty() || p == ".") return;
        if (p == "..") {
            if (!parts.empty()) parts.pop_back();
            return;
        }
        parts.push_back(p);
    });
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += '/';
        out.append(parts[i]);
    }
    return out;
}

// Narrows only the widest columns, down to a common cap found by halving. Widths 100, 200 and 300
// in 400 get a cap of 150: 100 + 150 + 150. Widths that already fit come back untouched.
std::vector<float> fit_columns(std::vector<float> widths, float available) {
    float sum = 0, widest = 0;
    for (float w : widths) sum += w, widest = std::max(widest, w);
    if (sum <= available) return widths;
    float lo = 0, hi = widest;
    for (int step = 0; step < 40; ++step) {
        const float mid = (lo + hi) / 2;
        float capped = 0;
        for (float w : widths) capped += std::min(w, mid);
        // `lo` only takes caps whose total fits, so it is the one used at the end.
        if (capped > available) hi = mid;
        else lo = mid;
    }
    // The minimum of 40 is applied last, so with many narrow columns the total can exceed
    // `available`.
    for (float& w : widths) w = std::max(std::min(w, lo), 40.0f);
    return widths;
}

// The pointers lead into page.headings and must not outlive the page. Fewer than three entries
// give an empty outline.
std::vector<const PageHeading*> page_outline(const HelpPage& page) {
    std::vector<const PageHeading*> out;
    for (const PageHeading& h : page.headings)
        if (h.level == 2 && h.text != "Related topics") out.push_back(&h);
    if (out.size() < 3) out.clear();
    return out;
}

// A page missing from the reading order has no neighbours; one listed twice takes those of its
// first place.
PageNeighbours page_neighbours(const HelpBook& book, std::string_view path) {
    PageNeighbours n;
    auto it = std::find(book.reading_order.begin(), book.reading_order.end(), path);
    if (it == book.reading_order.end()) return n;
    if (it != book.reading_order.begin()) n.previous = *(it - 1);
    if (it + 1 != book.reading_order.end()) n.next = *(it + 1);
    return n;
}

std::string search_count_text(std::size_t hits) {
    if (hits == 0) return "No pages match. Try fewer or shorter words.";
    if (hits == 1) return "1 page";
    return fmt::format("{} pages", hits);
}

}  // namespace quill
