/*
 * Turns a page's markdown into a tree of blocks by passing md4c's events, in order, to one
 * Builder. Inline text gathers as a pending run of spans, which becomes a heading or a table cell
 * when that block ends, and a paragraph when its own block ends or another one interrupts it. Open
 * lists and quotes sit on a stack, and a finished one is popped and added to its parent. The
 * finished tree is then walked for its headings and for its plain text; both walks must visit
 * blocks in the same order, because heading offsets are matched to headings by position.
 */
#include "help/page.hpp"

#include <md4c.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "base/utf8.hpp"

namespace quill {
namespace {

// The named references the pages use; others stay as written.
struct NamedEntity {
    const char* name;
    char32_t code;
};
// decode_entity reads code 0 as "no match", so an entry must not map to 0.
constexpr NamedEntity kNamedEntities[] = {
    {"amp", '&'},       {"lt", '<'},        {"gt", '>'},        {"quot", '"'},       {"apos", '\''},
    {"nbsp", 0xA0},     {"copy", 0xA9},     {"reg", 0xAE},      {"trade", 0x2122},   {"hellip", 0x2026},
    {"mdash", 0x2014},  {"ndash", 0x2013},  {"larr", 0x2190},   {"rarr", 0x2192},    {"uarr", 0x2191},
    {"darr", 0x2193},   {"times", 0xD7},    {"middot", 0xB7},   {"laquo", 0xAB},     {"raquo", 0xBB},
    {"euro", 0x20AC},   {"deg", 0xB0},      {"bull", 0x2022},   {"lsquo", 0x2018},   {"rsquo", 0x2019},
    {"ldquo", 0x201C},  {"rdquo", 0x201D},  {"sect", 0xA7},     {"para", 0xB6},      {"plusmn", 0xB1},
};

// md4c splits an attribute into typed pieces whose offsets end with the attribute's size, so the
// entry at i + 1 exists for each piece the loop visits. For "a&amp;b" the offsets are 0, 1, 6 and
// 7, and the result is "a&b".
std::string attribute_text(const MD_ATTRIBUTE& a) {
    std::string out;
    if (!a.text || a.size == 0) return out;
    for (int i = 0; a.substr_offsets[i] < a.size; ++i) {
        const MD_OFFSET b = a.substr_offsets[i], e = a.substr_offsets[i + 1];
        std::string_view piece(a.text + b, e - b);
        switch (a.substr_types[i]) {
            case MD_TEXT_ENTITY: out += decode_entity(piece); break;
            case MD_TEXT_NULLCHAR: append_utf8(out, kReplacementChar); break;
            default: out.append(piece); break;
        }
    }
    return out;
}

// Leading spaces and tabs are skipped, so " cpp title" gives "cpp"; blank input gives an empty
// string.
std::string first_word(std::string_view s) {
    std::size_t b = 0;
    while (b < s.size() && (s[b] == ' ' || s[b] == '\t')) ++b;
    std::size_t e = b;
    while (e < s.size() && s[e] != ' ' && s[e] != '\t') ++e;
    return std::string(s.substr(b, e - b));
}

// One open level of nesting. `is_list` decides which fields count: `blocks` for the page root or a
// quote, `start` and `items` for a list.
struct Container {
    bool is_list = false;
    Blocks blocks;                           // a block container
    std::optional<std::uint64_t> start;      // a list container
    std::vector<Blocks> items;
};

// Builds the model from md4c's events in their order.
class Builder {
public:
    // The page's root container stays at the bottom of the stack for the whole parse, so
    // stack_.back() is valid in each handler.
    Builder() { stack_.emplace_back(); }

    // Call once, after the last event: the blocks are moved out. The flush keeps inline text that
    // no later block has closed.
    Blocks finish() {
        flush();
        return std::move(stack_.front().blocks);
    }

    void enter_block(MD_BLOCKTYPE type, void* detail) {
        // Until the code block is left, its content is raw text and must not open other blocks.
        if (in_code_) return;
        switch (type) {
            // Items of a tight list get no paragraph events, so their text may still be pending
            // when the next block starts. In "- a" with a nested "- b", flushing puts the
            // paragraph "a" into the item ahead of the inner list.
            case MD_BLOCK_P: flush(); break;
            case MD_BLOCK_H:
                flush();
                // Levels 5 and 6 are stored as 4, the deepest level the model knows.
                level_ = static_cast<std::uint8_t>(std::min<unsigned>(static_cast<MD_BLOCK_H_DETAIL*>(detail)->level, 4));
                break;
            case MD_BLOCK_QUOTE:
                flush();
                stack_.emplace_back();
                break;
            case MD_BLOCK_CODE: {
                flush();
                in_code_ = true;
                code_text_.clear();
                const auto* d = static_cast<MD_BLOCK_CODE_DETAIL*>(detail);
                // An indented code block has no fence character and so no info string to read a
                // language from.
                code_language_ = d->fence_char ? first_word(attribute_text(d->info)) : std::string();
                break;
            }
            case MD_BLOCK_UL:
            case MD_BLOCK_OL: {
                flush();
                Container list;
                list.is_list = true;
                // A bullet list leaves `start` empty, which is how the model tells it from a
                // numbered one.
                if (type == MD_BLOCK_OL) list.start = static_cast<MD_BLOCK_OL_DETAIL*>(detail)->start;
                stack_.push_back(std::move(list));
                break;
            }
            case MD_BLOCK_LI:
                flush();
                // The item is opened even if nothing follows, so an empty bullet still appears in
                // the list.
                if (stack_.back().is_list) stack_.back().items.emplace_back();
                break;
            case MD_BLOCK_HR: push(Block{.kind = BlockKind::Rule}); break;
            case MD_BLOCK_TABLE:
                flush();
                in_table_ = true;
                table_ = Block{.kind = BlockKind::Table};
                break;
            case MD_BLOCK_THEAD:
                in_head_ = true;
                row_.clear();
                break;
            case MD_BLOCK_TR: row_.clear(); break;
            case MD_BLOCK_TH:
            // Each cell starts with an empty run, so that text cannot leak in from what came
            // before.
            case MD_BLOCK_TD: pending_.clear(); break;
            default: break;  // the document, the table body, raw HTML
        }
    }

    void leave_block(MD_BLOCKTYPE type, void*) {
        if (in_code_) {
            if (type != MD_BLOCK_CODE) return;
            in_code_ = false;
            // The code text ends with the line end of its last line. Only one is removed: "a\n\n"
            // keeps its blank line as "a\n".
            if (!code_text_.empty() && code_text_.back() == '\n') code_text_.pop_back();
            push(Block{.kind = BlockKind::Code, .language = std::move(code_language_), .text = std::move(code_text_)});
            code_language_.clear();
            code_text_.clear();
            return;
        }
        switch (type) {
            case MD_BLOCK_P: flush(); break;
            case MD_BLOCK_H: {
                // The anchor has to be worked out before the spans are moved into the heading.
                std::string joined = spans_text(pending_);
                std::string anchor = heading_anchor(trim_unicode(joined));
                Block h{.kind = BlockKind::Heading, .spans = std::move(pending_), .anchor = std::move(anchor),
                        .level = level_ ? *level_ : std::uint8_t{2}};
                pending_.clear();
                level_.reset();
                push(std::move(h));
                break;
            }
            case MD_BLOCK_QUOTE: {
                flush();
                // The root container must never be popped, since push and finish rely on it.
                if (stack_.size() < 2) break;
                // Popping comes before push, so that the finished quote lands in its parent and
                // not in itself.
                Container c = std::move(stack_.back());
                stack_.pop_back();
                if (!c.is_list) push(Block{.kind = BlockKind::Quote, .blocks = std::move(c.blocks)});
                break;
            }
            case MD_BLOCK_UL:
            case MD_BLOCK_OL: {
                flush();
                if (stack_.size() < 2) break;
                Container c = std::move(stack_.back());
                stack_.pop_back();
                if (c.is_list) push(Block{.kind = BlockKind::List, .start = c.start, .items = std::move(c.items)});
                break;
            }
            case MD_BLOCK_LI: flush(); break;
            case MD_BLOCK_TH:
            case MD_BLOCK_TD:
                // An empty cell is stored as an empty run, which keeps later cells in their
                // columns.
                row_.push_back(std::move(pending_));
                pending_.clear();
                break;
            case MD_BLOCK_THEAD:
                table_.header = std::move(row_);
                row_.clear();
                in_head_ = false;
                break;
            case MD_BLOCK_TR:
                // The head's row becomes the header when the head ends.
                if (!in_head_) {
                    table_.rows.push_back(std::move(row_));
                    row_.clear();
                }
                break;
            case MD_BLOCK_TABLE:
                in_table_ = false;
                push(std::move(table_));
                table_ = Block{};
                break;
            default: break;
        }
    }

    void enter_span(MD_SPANTYPE type, void* detail) {
        // Styles and links inside a picture's caption are ignored. leave_span skips the same
        // events, so the counters stay balanced.
        if (in_code_ || image_) return;
        switch (type) {
            case MD_SPAN_EM: ++emphasis_; break;
            case MD_SPAN_STRONG: ++strong_; break;
            // Links are kept on a stack, and text takes the innermost one.
            case MD_SPAN_A: links_.push_back(attribute_text(static_cast<MD_SPAN_A_DETAIL*>(detail)->href)); break;
            case MD_SPAN_IMG:
                image_ = true;
                image_source_ = attribute_text(static_cast<MD_SPAN_IMG_DETAIL*>(detail)->src);
                image_alt_.clear();
                break;
            default: break;  // inline code comes as code text; strikethrough is dropped
        }
    }

    void leave_span(MD_SPANTYPE type, void*) {
        if (in_code_) return;
        if (image_) {
            if (type != MD_SPAN_IMG) return;
            image_ = false;
            // A picture becomes a block of its own unless visible text precedes it in the run.
            // "See ![key](k.png)" stays one paragraph reading "See key", while two pictures with a
            // space between them become two Image blocks.
            const bool in_running_text = std::any_of(pending_.begin(), pending_.end(), [](const Span& s) {
                return !trim_unicode(s.text).empty();
            });
            if (in_running_text) {
                pending_.push_back(Span{.text = std::move(image_alt_)});
            } else {
                // Only blank spans can be left here; they are dropped so that they don't form an
                // empty paragraph later.
                pending_.clear();
                push(Block{.kind = BlockKind::Image, .source = std::move(image_source_), .alt = std::move(image_alt_)});
            }
            image_source_.clear();
            image_alt_.clear();
            return;
        }
        switch (type) {
            case MD_SPAN_EM: if (emphasis_ > 0) --emphasis_; break;
            case MD_SPAN_STRONG: if (strong_ > 0) --strong_; break;
            case MD_SPAN_A: if (!links_.empty()) links_.pop_back(); break;
            default: break;
        }
    }

    // Outside code a hard break becomes a line end and a soft break a space. Raw HTML is dropped.
    // Code, caption and running text then go to separate buffers.
    void text(MD_TEXTTYPE type, std::string_view t) {
        std::string piece;
        switch (type) {
            case MD_TEXT_NULLCHAR: append_utf8(piece, kReplacementChar); break;
            case MD_TEXT_ENTITY: piece = decode_entity(t); break;
            case MD_TEXT_BR: piece = in_code_ ? std::string(t) : "\n"; break;
            case MD_TEXT_SOFTBR: piece = in_code_ ? std::string(t) : " "; break;
            case MD_TEXT_HTML: return;
            default: piece = std::string(t); break;
        }
        if (in_code_) {
            code_text_ += piece;
            return;
        }
        if (image_) {
            if (type == MD_TEXT_NORMAL || type == MD_TEXT_CODE || type == MD_TEXT_ENTITY ||
                type == MD_TEXT_NULLCHAR)
                image_alt_ += piece;
            return;
        }
        // Each event makes its own span, and neighbours of equal style are not merged: "a&amp;b"
        // becomes the three spans "a", "&" and "b".
        pending_.push_back(Span{.text = std::move(piece),
                                .link = links_.empty() ? std::nullopt : std::optional<std::string>(links_.back()),
                                .strong = strong_ > 0,
                                .emphasis = emphasis_ > 0,
                                .code = type == MD_TEXT_CODE});
    }

private:
    // Adds a finished block to the innermost open container, which for a list means its last item.
    // A list without an item gets one first, so back() has something to refer to.
    void push(Block b) {
        Container& c = stack_.back();
        if (!c.is_list) {
            c.blocks.push_back(std::move(b));
            return;
        }
        if (c.items.empty()) c.items.emplace_back();
        c.items.back().push_back(std::move(b));
    }

    // Turns the pending run into a paragraph. With nothing pending it does nothing, so handlers
    // may call it freely, even twice in a row.
    void flush() {
        if (pending_.empty()) return;
        Block p{.kind = BlockKind::Paragraph, .spans = std::move(pending_)};
        // A moved-from vector has no promised content, so it is cleared before it is used again.
        pending_.clear();
        push(std::move(p));
    }

    Spans pending_;
    std::vector<Container> stack_;
    // Counters and not flags, because emphasis can be nested: the inner end must not switch off
    // the outer style.
    int strong_ = 0, emphasis_ = 0;
    std::vector<std::string> links_;
    // Set only while a heading is open.
    std::optional<std::uint8_t> level_;
    bool in_code_ = false;
    std::string code_language_, code_text_;
    bool image_ = false;
    std::string image_source_, image_alt_;
    bool in_table_ = false, in_head_ = false;
    Block table_;
    std::vector<Spans> row_;
};

// md4c calls plain C functions and hands back the user pointer given to md_parse, here the
// Builder. Returning 0 lets the parse go on; any other value would stop it.
int on_enter_block(MD_BLOCKTYPE t, void* d, void* u) {
    static_cast<Builder*>(u)->enter_block(t, d);
    return 0;
}
int on_leave_block(MD_BLOCKTYPE t, void* d, void* u) {
    static_cast<Builder*>(u)->leave_block(t, d);
    return 0;
}
int on_enter_span(MD_SPANTYPE t, void* d, void* u) {
    static_cast<Builder*>(u)->enter_span(t, d);
    return 0;
}
int on_leave_span(MD_SPANTYPE t, void* d, void* u) {
    static_cast<Builder*>(u)->leave_span(t, d);
    return 0;
}
int on_text(MD_TEXTTYPE t, const MD_CHAR* text, MD_SIZE size, void* u) {
    static_cast<Builder*>(u)->text(t, std::string_view(text, size));
    return 0;
}

// Goes into list items and quotes in document order. A change to this order must be made in
// `plain` as well, or offsets would point at the wrong headings.
void collect(const Blocks& blocks, std::vector<PageHeading>& out) {
    for (const Block& b : blocks) {
        switch (b.kind) {
            case BlockKind::Heading: out.push_back({spans_text(b.spans), b.level, b.anchor}); break;
            case BlockKind::List:
                for (const Blocks& item : b.items) collect(item, out);
                break;
            case BlockKind::Quote: collect(b.blocks, out); break;
            default: break;
        }
    }
}

// Appends to `out` and recurses with the same string, so offsets count from the start of the whole
// page. A paragraph "Hi" followed by a heading gives that heading the offset 3.
void plain(const Blocks& blocks, std::string& out, std::vector<std::size_t>* heading_offsets) {
    for (const Block& b : blocks) {
        switch (b.kind) {
            case BlockKind::Heading:
                // Taken before the text is added, so that it marks the heading's first byte.
                if (heading_offsets) heading_offsets->push_back(out.size());
                out += spans_text(b.spans);
                out += '\n';
                break;
            case BlockKind::Paragraph:
                out += spans_text(b.spans);
                out += '\n';
                break;
            case BlockKind::Code:
                out += b.text;
                out += '\n';
                break;
            case BlockKind::Image:
                out += b.alt;
                out += '\n';
                break;
            case BlockKind::Table: {
                const auto row_text = [&](const std::vector<Spans>& cells) {
                    // The mark after each cell keeps neighbours apart: cells "a" and "b" don't
                    // read as the word "ab".
                    for (const Spans& cell : cells) out += spans_text(cell), out += kCellEnd;
                    out += '\n';
                };
                row_text(b.header);
                for (const auto& row : b.rows) row_text(row);
                break;
            }
            case BlockKind::List:
                for (const Blocks& item : b.items) plain(item, out, heading_offsets);
                break;
            case BlockKind::Quote: plain(b.blocks, out, heading_offsets); break;
            case BlockKind::Rule: break;
        }
    }
}

}  // namespace

std::string decode_entity(std::string_view e) {
    // The shortest reference has one character between "&" and ";", so body[0] below exists.
    if (e.size() < 3 || e.front() != '&' || e.back() != ';') return std::string(e);
    std::string_view body = e.substr(1, e.size() - 2);
    char32_t code = 0;
    if (body[0] == '#') {
        const bool hex = body.size() > 1 && (body[1] == 'x' || body[1] == 'X');
        // strtoul needs a terminated string, which a view doesn't promise. "&#x41;" leaves the
        // digits "41", read in base 16 as 65, the letter A.
        std::string digits(body.substr(hex ? 2 : 1));
        if (digits.empty()) return std::string(e);
        char* end = nullptr;
        const unsigned long v = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
        // Stopping before the end means a stray character, as in "&#12z;", and the text is
        // returned as written. A number too large for strtoul comes back as its maximum and is
        // caught by the range check below.
        if (*end != '\0') return std::string(e);
        // Zero, surrogates and numbers past Unicode read as the replacement character.
        code = (v == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) ? kReplacementChar : static_cast<char32_t>(v);
    } else {
        for (const NamedEntity& n : kNamedEntities)
            if (body == n.name) code = n.code;
        if (code == 0) return std::string(e);
    }
    std::string out;
    append_utf8(out, code);
    return out;
}

// Nothing is put between the spans, since the spaces are already in their texts.
std::string spans_text(const Spans& spans) {
    std::string out;
    for (const Span& s : spans) out += s.text;
    return out;
}

Blocks parse_help_page(std::string_view markdown) {
    Builder builder;
    MD_PARSER parser{};
    parser.abi_version = 0;
    // With strikethrough on, the marks in "~~old~~" are consumed and the Builder ignores the span,
    // leaving "old".
    parser.flags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH;
    parser.enter_block = on_enter_block;
    parser.leave_block = on_leave_block;
    parser.enter_span = on_enter_span;
    parser.leave_span = on_leave_span;
    parser.text = on_text;
    // md_parse runs the callbacks before it returns, so the local Builder outlives their use of
    // it.
    md_parse(markdown.data(), static_cast<MD_SIZE>(markdown.size()), &parser, &builder);
    return builder.finish();
}

std::vector<PageHeading> collect_headings(const Blocks& blocks) {
    std::vector<PageHeading> out;
    collect(blocks, out);
    return out;
}

std::string page_plain_text(const Blocks& blocks, std::vector<std::size_t>* heading_offsets) {
    std::string out;
    plain(blocks, out, heading_offsets);
    return out;
}

// White space is replaced character by character, not run by run: "Save & Load" loses its "&" but
// keeps both spaces, giving "save--load". Links to headings must be written to match.
std::string heading_anchor(std::string_view text) {
    std::string_view t = trim_unicode(text);
    std::string out;
    std::size_t pos = 0;
    while (pos < t.size()) {
        // decode_utf8 moves `pos` past the character, which is what advances the loop.
        const char32_t c = decode_utf8(t, pos);
        if (c == '-' || c == '_') {
            out += static_cast<char>(c);
        } else if (c >= 'A' && c <= 'Z') {
            out += static_cast<char>(c - 'A' + 'a');
        } else if (is_unicode_space(c)) {
            out += '-';
        } else if (is_unicode_alnum(c)) {
            // Letters outside A to Z keep their case.
            append_utf8(out, c);
        }
    }
    return out;
}

}  // namespace quill
