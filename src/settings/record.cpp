/*
 * Writes and reads a text notation for records, lists, maps, tuples, options and enum variants.
 * The writer appends to one output string and the reader moves one position through its text. Both
 * keep a stack of frames for what is open, so calls have to nest: a begin call, a member call
 * before each value in a container, then the matching end. With a layout the writer spreads blocks
 * over lines, and the reader skips that white space. Failures come back as RecordError values,
 * which carry a line and column when they arise in reading.
 */
#include "settings/record.hpp"

#include <unicode/uchar.h>

#include <charconv>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "base/text.hpp"
#include "base/utf8.hpp"

namespace quill {

namespace {

// Deepest nesting of values the writer and the reader accept.
constexpr std::size_t kRecordNestingLimit = 128;

// Decodes one UTF-8 scalar value at `pos`; false (pos unchanged) for an
// invalid, overlong, surrogate or cut sequence.
bool decode_one(std::string_view s, std::size_t& pos, char32_t& out) {
    // Needs `pos` inside `s`. The lead byte gives the length and the top bits, and each further
    // byte adds six: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    const auto b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80) {
        out = b0;
        ++pos;
        return true;
    }
    std::size_t len;
    char32_t c;
    // The least value that needs this many bytes. A smaller result is an overlong form: C0 80
    // would decode to 0, which is below 0x80.
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, c = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, c = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, c = b0 & 0x07, min = 0x10000;
    } else {
        return false;
    }
    // Has to come before the loop, which reads len - 1 bytes after the lead byte.
    if (pos + len > s.size()) return false;
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(s[pos + i]);
        if ((b & 0xC0) != 0x80) return false;
        c = (c << 6) | (b & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    out = c;
    pos += len;
    return true;
}

bool is_xid_start(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_XID_START); }
bool is_xid_continue(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_XID_CONTINUE); }

// Written plainly, these words would read back as values, so identifier_text puts "r#" before
// them.
constexpr std::array<std::string_view, 10> kReserved{"true",   "false",  "Some", "None",   "inf",
                                                     "inff32", "inff64", "NaN",  "NaNf32", "NaNf64"};

bool is_reserved(std::string_view name) {
    for (auto word : kReserved)
        if (word == name) return true;
    return false;
}

// Characters written as \u{…}: controls, private use, white space other than
// the space, combining marks from U+0300 (but U+FF9E, U+FF9F), default
// ignorables, format characters and unassigned code points.
bool needs_unicode_escape(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    if (c < 0x7F) return false;
    const auto u = static_cast<UChar32>(c);
    switch (u_charType(u)) {
        case U_CONTROL_CHAR:
        case U_PRIVATE_USE_CHAR:
        case U_FORMAT_CHAR:
        case U_UNASSIGNED:
        case U_SURROGATE:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
        case U_SPACE_SEPARATOR:
            return true;
        default:
            break;
    }
    if (u_hasBinaryProperty(u, UCHAR_WHITE_SPACE)) return true;
    if (u_hasBinaryProperty(u, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) return true;
    // Such a mark would attach itself to the character before it, even to the opening quote.
    if (c >= 0x300 && c != 0xFF9E && c != 0xFF9F && u_hasBinaryProperty(u, UCHAR_GRAPHEME_EXTEND)) return true;
    return false;
}

constexpr char kHex[] = "0123456789abcdef";

std::string line_column(std::string_view text, std::size_t pos) {
    std::size_t line = 1;
    std::size_t column = 1;
    for (std::size_t i = 0; i < pos && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            ++column;
        }
    }
    return fmt::format("line {}, column {}", line, column);
}

// The writer has no place in a text to name, so the offset is 0. Its messages bring their own full
// stop, whereas the reader's get theirs from error_at.
RecordError write_error(RecordErrorKind kind, std::string message) {
    return RecordError{kind, std::move(message), 0};
}

std::unexpected<RecordError> nesting_error() {
    return std::unexpected(write_error(RecordErrorKind::NestingTooDeep,
                                       fmt::format("The record nests deeper than {} levels.", kRecordNestingLimit)));
}

// check_layout and skip_space share this set, so white space that passes as a layout is also
// skipped on reading.
bool is_layout_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The error for a variant name the enum does not have, listing the names it has.
RecordError unknown_variant(const RecordReader& in, std::string_view found, std::string_view enum_name,
                            const std::string_view* names, std::size_t count) {
    // The error takes the reader's present position, which is why read_unit_variant moves back to
    // the name before it calls this.
    std::string list;
    for (std::size_t i = 0; i < count; ++i) {
        if (i) list += ", ";
        list += names[i];
    }
    return in.error(RecordErrorKind::UnknownVariant,
                    fmt::format("Unknown variant {} of enum {} (expected one of {})", found, enum_name, list));
}

}  // namespace

// --- texts, names and numbers as written -----------------------------------

RecordResult<std::string> identifier_text(std::string_view name) {
    // The refused name goes through utf8_lossy for the message, as it may hold bytes that are not
    // UTF-8.
    auto invalid = [&] {
        return std::unexpected(write_error(RecordErrorKind::InvalidIdentifier,
                                           fmt::format("\"{}\" cannot be written as a name.", utf8_lossy(name))));
    };
    if (name.empty()) return invalid();
    // Stays true while the name could stand without a prefix. "size_2" is written as it is, "2d"
    // and "a-b" become "r#2d" and "r#a-b", and "a b" is refused since a space fits neither form.
    bool plain = true;
    std::size_t pos = 0;
    bool first = true;
    while (pos < name.size()) {
        char32_t c;
        if (!decode_one(name, pos, c)) return invalid();
        const bool cont = is_xid_continue(c);
        if (!cont && c != '.' && c != '+' && c != '-') return invalid();
        if (first ? !(c == '_' || is_xid_start(c)) : !cont) plain = false;
        first = false;
    }
    // A reserved word has a plain shape but still needs the prefix: "true" becomes "r#true", which
    // read_bool does not take for a bool.
    if (plain && !is_reserved(name)) return std::string(name);
    return "r#" + std::string(name);
}

std::string f32_text(float value) {
    if (std::isnan(value)) return std::signbit(value) ? "-NaN" : "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    const float a = std::fabs(value);
    char buf[64];
    // Without a precision to_chars gives the fewest digits that read back as the same float. It
    // gets the magnitude only; the sign is added from the sign bit, so -0.0 keeps its minus.
    const auto res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific);
    const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    // "d.ddde±XX" → digits and exponent
    const auto e_at = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e_at))
        if (c != '.') digits += c;
    int exponent = 0;
    std::string_view exp_text = sci.substr(e_at + 1);
    // from_chars accepts no leading plus, but to_chars writes one, as in "1e+02".
    if (!exp_text.empty() && exp_text[0] == '+') exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

    std::string out = std::signbit(value) ? "-" : "";
    // Very large and very small magnitudes keep the exponent form: digits "15" with exponent -5
    // give "1.5e-5". Zero is exempt and comes out as "0.0".
    if (a >= 1e16f || (a != 0.0f && a < 1e-4f)) {
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += 'e';
        out += std::to_string(exponent);
        return out;
    }
    if (exponent >= 0) {
        // The number of digits before the point. 1234.5 has digits "12345" and exponent 3, so four
        // go before the point. 100 has digit "1" and exponent 2, so two zeros are appended and
        // ".0" follows.
        const auto whole = static_cast<std::size_t>(exponent) + 1;
        if (digits.size() <= whole) {
            out += digits;
            out.append(whole - digits.size(), '0');
            out += ".0";
        } else {
            out.append(digits, 0, whole);
            out += '.';
            out.append(digits, whole);
        }
    } else {
        // The exponent is negative here: 0.05 has digit "5" and exponent -2, which puts one zero
        // after the point.
        out += "0.";
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
    }
    return out;
}

std::string quoted_text(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t c;
        // decode_one moves `pos` past the character, so its start is kept for copying the original
        // bytes.
        const std::size_t start = pos;
        if (!decode_one(text, pos, c)) {
            // A byte that is not part of a UTF-8 character: kept as \xHH.
            const auto b = static_cast<unsigned char>(text[pos]);
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 15];
            // Only the one bad byte is passed. Decoding starts again at the next, so a valid
            // character right after it is not lost.
            ++pos;
            continue;
        }
        // `continue` goes to the next character of the text; only the default case reaches the
        // escape test below.
        switch (c) {
            case '\\': out += "\\\\"; continue;
            case '"': out += "\\\""; continue;
            case '\'': out += "\\'"; continue;
            case 0: out += "\\0"; continue;
            case '\t': out += "\\t"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            default: break;
        }
        if (needs_unicode_escape(c)) {
            out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        } else {
            out.append(text, start, pos - start);
        }
    }
    out += '"';
    return out;
}

// Anything but white space would end up between the tokens and be read as content. Empty parts
// pass.
RecordStatus check_layout(const RecordLayout& layout) {
    for (const std::string* part : {&layout.line_break, &layout.indent, &layout.separator})
        for (char c : *part)
            if (!is_layout_space(c))
                return std::unexpected(write_error(RecordErrorKind::InvalidLayout,
                                                   "A layout may hold only white space."));
    return {};
}

// --- the writer ------------------------------------------------------------

RecordWriter::RecordWriter(RecordLayout layout) : layout_(std::move(layout)) {}

// Opens a container or an inline pair of brackets and pushes its frame. `size` matters only as
// zero or not: an empty block stays on one line, as "[]", even with a layout.
RecordStatus RecordWriter::open(Kind kind, char open_char, char close_char, std::size_t size) {
    out_ += open_char;
    const bool block = kind == Kind::Record || kind == Kind::List || kind == Kind::Map;
    const bool lines = layout_ && block && size > 0;
    // Counts records, lists and maps only, so a tuple or Some(…) around a record does not push its
    // lines further in.
    if (block) ++depth_;
    frames_.push_back(Frame{kind, close_char, 0, lines});
    // An inline frame holds its one value without a next_item call, so the nesting limit has to be
    // tested here. For the other kinds next_item tests it, which lets an empty container stand one
    // level deeper.
    if (kind == Kind::Inline && frames_.size() > kRecordNestingLimit) return nesting_error();
    if (lines) out_ += layout_->line_break;
    return {};
}

// The kind has to match the innermost open frame, so an end call that skips an inner container
// gives an error and writes nothing.
RecordStatus RecordWriter::close(Kind kind) {
    if (frames_.empty() || frames_.back().kind != kind)
        return std::unexpected(write_error(RecordErrorKind::UnexpectedKind, "A record was closed out of order."));
    // A copy, as the frame is still needed after it leaves the stack.
    const Frame f = frames_.back();
    frames_.pop_back();
    const bool block = kind == Kind::Record || kind == Kind::List || kind == Kind::Map;
    // In the line layout the last member gets a comma too, which the reader allows before a
    // closing bracket.
    if (f.lines && f.count > 0) {
        out_ += ',';
        out_ += layout_->line_break;
    }
    // Goes down before the indent below, so that the closing bracket lines up with the line that
    // opened the block.
    if (block) --depth_;
    if (f.lines && f.count > 0) indent(depth_);
    out_ += f.close;
    return {};
}

// Writes what goes between members and must come before each value. With a layout a list of 1 and
// 2 becomes "[", then "1," and "2," on indented lines, then "]"; without one it is "[1,2]".
RecordStatus RecordWriter::next_item() {
    if (frames_.empty())
        return std::unexpected(write_error(RecordErrorKind::UnexpectedKind, "A member was written outside a record."));
    // The member would lie inside this many open frames. The reader's enter() applies the same
    // limit, so nesting accepted here is accepted there.
    if (frames_.size() > kRecordNestingLimit) return nesting_error();
    Frame& f = frames_.back();
    if (f.count > 0) {
        out_ += ',';
        if (f.lines)
            out_ += layout_->line_break;
        else if (layout_ && f.kind == Kind::Tuple)
            out_ += layout_->separator;
    }
    if (f.lines) indent(depth_);
    ++f.count;
    return {};
}

void RecordWriter::indent(std::size_t times) {
    for (std::size_t i = 0; i < times; ++i) out_ += layout_->indent;
}

RecordStatus RecordWriter::begin_record(std::string_view type_name, std::size_t fields) {
    // The type name is checked but not written: a record starts with a bare "(", which the
    // reader's open_named accepts.
    if (auto name = identifier_text(type_name); !name) return std::unexpected(name.error());
    return open(Kind::Record, '(', ')', fields);
}

RecordStatus RecordWriter::field(std::string_view name) {
    // Turned into text and checked before anything is appended, so a bad name leaves the output as
    // it was.
    auto text = identifier_text(name);
    if (!text) return std::unexpected(text.error());
    if (frames_.empty() || frames_.back().kind != Kind::Record)
        return std::unexpected(write_error(RecordErrorKind::UnexpectedKind, "A field was written outside a record."));
    if (auto s = next_item(); !s) return s;
    out_ += *text;
    out_ += ':';
    if (layout_) out_ += layout_->separator;
    return {};
}

RecordStatus RecordWriter::end_record() { return close(Kind::Record); }

RecordStatus RecordWriter::begin_list(std::size_t elements) { return open(Kind::List, '[', ']', elements); }
RecordStatus RecordWriter::element() { return next_item(); }
RecordStatus RecordWriter::end_list() { return close(Kind::List); }

// For each entry the order is entry(), the key, entry_value(), the value.
RecordStatus RecordWriter::begin_map(std::size_t entries) { return open(Kind::Map, '{', '}', entries); }
RecordStatus RecordWriter::entry() { return next_item(); }
RecordStatus RecordWriter::entry_value() {
    out_ += ':';
    if (layout_) out_ += layout_->separator;
    return {};
}
RecordStatus RecordWriter::end_map() { return close(Kind::Map); }

// The size is given as 0 because a tuple stays on one line at any length; next_item puts the
// layout's separator between its members.
RecordStatus RecordWriter::begin_tuple() { return open(Kind::Tuple, '(', ')', 0); }
RecordStatus RecordWriter::member() { return next_item(); }
RecordStatus RecordWriter::end_tuple() { return close(Kind::Tuple); }

// Writes the variant's name alone. The enum's name is only checked for validity, as the reader
// learns the enum from its caller.
RecordStatus RecordWriter::unit_variant(std::string_view enum_name, std::string_view variant) {
    if (auto name = identifier_text(enum_name); !name) return std::unexpected(name.error());
    auto text = identifier_text(variant);
    if (!text) return std::unexpected(text.error());
    out_ += *text;
    return {};
}

RecordStatus RecordWriter::begin_variant(std::string_view enum_name, std::string_view variant) {
    if (auto s = unit_variant(enum_name, variant); !s) return s;
    // The frame takes exactly one value, written straight after this call without a member call,
    // and end_variant closes it.
    return open(Kind::Inline, '(', ')', 1);
}
RecordStatus RecordWriter::end_variant() { return close(Kind::Inline); }

void RecordWriter::none() { out_ += "None"; }
RecordStatus RecordWriter::begin_some() {
    out_ += "Some";
    return open(Kind::Inline, '(', ')', 1);
}
RecordStatus RecordWriter::end_some() { return close(Kind::Inline); }

// Leaves no trace of the type's name in the text: a wrapped 5 is written as "(5)".
RecordStatus RecordWriter::begin_wrapper(std::string_view type_name) {
    if (auto name = identifier_text(type_name); !name) return std::unexpected(name.error());
    return open(Kind::Inline, '(', ')', 1);
}
RecordStatus RecordWriter::end_wrapper() { return close(Kind::Inline); }

void RecordWriter::write_bool(bool value) { out_ += value ? "true" : "false"; }
void RecordWriter::write_u64(std::uint64_t value) { out_ += std::to_string(value); }
void RecordWriter::write_i64(std::int64_t value) { out_ += std::to_string(value); }
void RecordWriter::write_f32(float value) { out_ += f32_text(value); }
void RecordWriter::write_text(std::string_view text) { out_ += quoted_text(text); }

// --- the reader ------------------------------------------------------------

RecordReader::RecordReader(std::string_view text) : text_(text) {
    // The whole text is checked up front, but a constructor cannot return the error. It is kept,
    // and skip_space hands it to whichever read comes first, so later code may step through the
    // bytes without checking them again.
    std::size_t pos = 0;
    while (pos < text_.size()) {
        char32_t c;
        if (!decode_one(text_, pos, c)) {
            checked_utf8_ = std::unexpected(error_at(RecordErrorKind::InvalidUtf8, pos, "The text is not valid UTF-8"));
            break;
        }
    }
}

RecordError RecordReader::error_at(RecordErrorKind kind, std::size_t at, std::string message) const {
    return RecordError{kind, fmt::format("{} at {}.", message, line_column(text_, at)), at};
}

RecordError RecordReader::error(RecordErrorKind kind, std::string message) const {
    return error_at(kind, pos_, std::move(message));
}

// Moves past white space and comments and leaves the position at the next token or the end. The
// public reading calls come through here before they take a token, which is how a UTF-8 error
// stops them.
RecordStatus RecordReader::skip_space() {
    if (!checked_utf8_) return checked_utf8_;
    while (pos_ < text_.size()) {
        const char c = text_[pos_];
        if (is_layout_space(c)) {
            ++pos_;
            continue;
        }
        const std::string_view rest = text_.substr(pos_);
        // These white-space characters take several bytes in UTF-8, so they are matched whole and
        // passed by their byte length.
        if (rest.starts_with("\xC2\x85")) {  // U+0085
            pos_ += 2;
            continue;
        }
        if (rest.starts_with("\xE2\x80\x8E") || rest.starts_with("\xE2\x80\x8F") ||  // U+200E, U+200F
            rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9")) {  // U+2028, U+2029
            pos_ += 3;
            continue;
        }
        if (c != '/') return {};
        if (rest.starts_with("//")) {
            // A line comment on the last line may lack a line break; it then runs to the end of
            // the text.
            const auto end = text_.find('\n', pos_);
            pos_ = end == std::string_view::npos ? text_.size() : end + 1;
            continue;
        }
        if (rest.starts_with("/*")) {
            const std::size_t start = pos_;
            std::size_t depth = 0;
            do {
                // Two bytes are needed for either mark. The error points at where the comment
                // began, since the end of the text would say little.
                if (pos_ + 1 >= text_.size())
                    return std::unexpected(error_at(RecordErrorKind::Syntax, start, "Unclosed comment"));
                if (text_[pos_] == '/' && text_[pos_ + 1] == '*') {
                    ++depth;
                    pos_ += 2;
                } else if (text_[pos_] == '*' && text_[pos_ + 1] == '/') {
                    --depth;
                    pos_ += 2;
                } else {
                    ++pos_;
                }
            } while (depth > 0);
            continue;
        }
        return std::unexpected(error(RecordErrorKind::Syntax, "A \"/\" that starts no comment"));
    }
    return {};
}

bool RecordReader::peek_is(char c) { return pos_ < text_.size() && text_[pos_] == c; }

// Skips space first, so an error points at the token found in place of `c`. `what` is the wording
// for the message.
RecordStatus RecordReader::expect(char c, std::string_view what) {
    if (auto s = skip_space(); !s) return s;
    if (!peek_is(c)) return std::unexpected(error(RecordErrorKind::Syntax, fmt::format("Expected {}", what)));
    ++pos_;
    return {};
}

// Called when a value is about to be read inside the open frames; it changes nothing and only
// tests their number.
RecordStatus RecordReader::enter() {
    if (frames_.size() > kRecordNestingLimit)
        return std::unexpected(error(RecordErrorKind::NestingTooDeep,
                                     fmt::format("The record nests deeper than {} levels", kRecordNestingLimit)));
    return {};
}

// Moves to the next member of the innermost container. True means a member follows, which the
// caller must read or skip before calling again; false means the closing bracket was taken and the
// frame is gone.
RecordResult<bool> RecordReader::next_in(char close) {
    if (frames_.empty() || frames_.back().close != close)
        return std::unexpected(error(RecordErrorKind::Syntax, "A member was read outside its container"));
    if (auto s = skip_space(); !s) return std::unexpected(s.error());
    Frame& f = frames_.back();
    if (!f.first) {
        // A comma is required between members and allowed once after the last: "[1,]" has one
        // member. "[,]" fails in the value read that follows, since no comma is taken before the
        // first member.
        if (peek_is(',')) {
            ++pos_;
            if (auto s = skip_space(); !s) return std::unexpected(s.error());
        } else if (!peek_is(close)) {
            return std::unexpected(error(RecordErrorKind::Syntax, fmt::format("Expected \",\" or \"{}\"", close)));
        }
    }
    f.first = false;
    if (peek_is(close)) {
        ++pos_;
        frames_.pop_back();
        return false;
    }
    if (pos_ >= text_.size())
        return std::unexpected(error(RecordErrorKind::Syntax, fmt::format("Expected \"{}\"", close)));
    // Tested only once a member is known to follow, so an empty container may stand at the limit,
    // as in the writer.
    if (auto s = enter(); !s) return std::unexpected(s.error());
    return true;
}

// Takes a name without skipping space first. `raw` tells whether it was spelled with "r#", and the
// returned name lacks that prefix. On failure the position stays where it was, which lets
// skip_inner try a name and fall back to a value.
RecordResult<std::string> RecordReader::read_name_token(bool& raw) {
    raw = false;
    const std::size_t start = pos_;
    if (text_.substr(pos_).starts_with("r#")) {
        // After "r#" a name may start with a digit and hold ".", "+" and "-", the same characters
        // identifier_text lets through: "r#a-b" gives "a-b".
        std::size_t p = pos_ + 2;
        const std::size_t name_start = p;
        while (p < text_.size()) {
            std::size_t q = p;
            char32_t c;
            if (!decode_one(text_, q, c)) break;
            if (!(is_xid_continue(c) || c == '.' || c == '+' || c == '-')) break;
            p = q;
        }
        if (p == name_start) return std::unexpected(error(RecordErrorKind::Syntax, "Expected a name after \"r#\""));
        raw = true;
        pos_ = p;
        return std::string(text_.substr(name_start, p - name_start));
    }
    std::size_t p = pos_;
    bool first = true;
    while (p < text_.size()) {
        // Decodes with a copy of the position, so the character that ends the name is not taken.
        std::size_t q = p;
        char32_t c;
        if (!decode_one(text_, q, c)) break;
        if (first ? !(c == '_' || is_xid_start(c)) : !is_xid_continue(c)) break;
        first = false;
        p = q;
    }
    if (p == start) return std::unexpected(error(RecordErrorKind::Syntax, "Expected a name"));
    pos_ = p;
    return std::string(text_.substr(start, p - start));
}

RecordResult<std::string> RecordReader::read_identifier() {
    if (auto s = skip_space(); !s) return std::unexpected(s.error());
    bool raw;
    return read_name_token(raw);
}

// "(" with an optional type name before it, which must be `type_name`.
RecordStatus RecordReader::open_named(std::string_view type_name, std::string_view what) {
    if (auto s = skip_space(); !s) return s;
    if (!peek_is('(')) {
        // Kept because the name has been passed by the time it is compared, and the error should
        // point at its start.
        const std::size_t at = pos_;
        bool raw;
        auto name = read_name_token(raw);
        if (!name || *name != type_name)
            return std::unexpected(error_at(RecordErrorKind::UnexpectedKind, at, fmt::format("Expected {}", what)));
        if (auto s = skip_space(); !s) return s;
        if (!peek_is('(')) return std::unexpected(error(RecordErrorKind::Syntax, fmt::format("Expected {}", what)));
    }
    ++pos_;
    // The closing bracket and "no member read yet", the state next_in works from.
    frames_.push_back(Frame{')', true});
    return {};
}

RecordStatus RecordReader::begin_record(std::string_view type_name) {
    return open_named(type_name, fmt::format("the {} record", type_name));
}

// Gives the field's name with the position after its ":", or nothing once the record is closed.
// The caller then reads the value or passes over it with skip_value; otherwise the next call finds
// no comma.
RecordResult<std::optional<std::string>> RecordReader::next_field() {
    auto more = next_in(')');
    if (!more) return std::unexpected(more.error());
    if (!*more) return std::optional<std::string>{};
    bool raw;
    auto name = read_name_token(raw);
    if (!name) return std::unexpected(error(RecordErrorKind::Syntax, "Expected a field name"));
    if (auto s = expect(':', "\":\" after a field name"); !s) return std::unexpected(s.error());
    return std::optional<std::string>(std::move(*name));
}

// Shared by lists, tuples and maps, which differ only in brackets and wording. Another opening
// token is UnexpectedKind and is not taken.
RecordStatus RecordReader::open_container(char open_char, char close_char, std::string_view what) {
    if (auto s = skip_space(); !s) return s;
    if (!peek_is(open_char)) return std::unexpected(error(RecordErrorKind::UnexpectedKind, fmt::format("Expected {}", what)));
    ++pos_;
    frames_.push_back(Frame{close_char, true});
    return {};
}

RecordStatus RecordReader::begin_list() { return open_container('[', ']', "a list"); }
RecordResult<bool> RecordReader::next_element() { return next_in(']'); }

RecordStatus RecordReader::begin_tuple() { return open_container('(', ')', "a tuple"); }
RecordResult<bool> RecordReader::next_member() { return next_in(')'); }

RecordStatus RecordReader::begin_map() { return open_container('{', '}', "a map"); }
// After true the caller reads the key, calls entry_value, then reads the value.
RecordResult<bool> RecordReader::next_entry() { return next_in('}'); }
RecordStatus RecordReader::entry_value() { return expect(':', "\":\" after a map key"); }

// False means None, with nothing left to close. True means Some with its bracket open: read one
// value, then call end_some.
RecordResult<bool> RecordReader::begin_option() {
    if (auto s = skip_space(); !s) return std::unexpected(s.error());
    const std::size_t at = pos_;
    bool raw;
    auto name = read_name_token(raw);
    if (name && *name == "None") return false;
    if (!name || *name != "Some")
        return std::unexpected(error_at(RecordErrorKind::UnexpectedKind, at, "Expected None or Some(…)"));
    if (auto s = expect('(', "\"(\" after Some"); !s) return std::unexpected(s.error());
    frames_.push_back(Frame{')', true});
    if (auto s = enter(); !s) return std::unexpected(s.error());
    return true;
}

RecordStatus RecordReader::end_some() { return end_wrapper(); }

// Gives the variant's index in `names`, not its text. If the variant carries data,
// begin_variant_content comes next.
RecordResult<std::size_t> RecordReader::read_unit_variant(std::string_view enum_name, const std::string_view* names,
                                                          std::size_t count) {
    if (auto s = skip_space(); !s) return std::unexpected(s.error());
    const std::size_t at = pos_;
    bool raw;
    auto name = read_name_token(raw);
    if (!name) {
        return std::unexpected(
            error_at(RecordErrorKind::UnexpectedKind, at, fmt::format("Expected a variant of enum {}", enum_name)));
    }
    for (std::size_t i = 0; i < count; ++i)
        if (names[i] == *name) return i;
    // Set back so that the error, which uses the present position, points at the unknown name.
    pos_ = at;
    return std::unexpected(unknown_variant(*this, *name, enum_name, names, count));
}

// Pushes the frame and tests the limit at once, because a variant's single value is read without
// next_in.
RecordStatus RecordReader::begin_variant_content() {
    if (auto s = expect('(', "\"(\" after the variant's name"); !s) return s;
    frames_.push_back(Frame{')', true});
    return enter();
}
RecordStatus RecordReader::end_variant() { return end_wrapper(); }

RecordStatus RecordReader::begin_wrapper(std::string_view type_name) {
    if (auto s = open_named(type_name, type_name); !s) return s;
    return enter();
}

// Closes any of the one-value brackets: Some(…), a variant's data or a wrapper. The value has to
// be read by then, as only space may come before the ")".
RecordStatus RecordReader::end_wrapper() {
    if (auto s = expect(')', "\")\""); !s) return s;
    if (!frames_.empty()) frames_.pop_back();
    return {};
}

RecordResult<bool> RecordReader::read_bool() {
    if (auto s = skip_space(); !s) return std::unexpected(s.error());
    const std::size_t at = pos_;
    bool raw;
    auto name = read_name_token(raw);
    // A raw spelling does not count: "r#true" is a name that happens to be that word.
    if (name && !raw && *name == "true") return true;
    if (name && !raw && *name == "false") return false;
    return std::unexpected(error_at(RecordErrorKind::UnexpectedKind, at, "Expected true or false"));
}

// Takes the whole run of letters, digits, "_" and "." rather than just the valid part, so that
// "12ab" is refused as one token instead of reading as 12 with "ab" left over.
RecordResult<std::string> RecordReader::read_number_token() {
    if (auto s = skip_space(); !s) return std::unexpected(s.error());
    const std::size_t start = pos_;
    std::size_t p = pos_;
    if (p < text_.size() && (text_[p] == '-' || text_[p] == '+')) ++p;
    while (p < text_.size()) {
        const char c = text_[p];
        const bool word = is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '.';
        // A sign inside the token belongs to it only straight after an "e" in something that
        // starts with a digit, as in "1e-5" or "-2.5E+3".
        const bool exp_sign = (c == '-' || c == '+') && p > start && (text_[p - 1] == 'e' || text_[p - 1] == 'E') &&
                              is_ascii_digit(text_[start + (text_[start] == '-' || text_[start] == '+' ? 1 : 0)]);
        if (!word && !exp_sign) break;
        ++p;
    }
    if (p == start) return std::unexpected(error(RecordErrorKind::UnexpectedKind, "Expected a number"));
    pos_ = p;
    return std::string(text_.substr(start, p - start));
}

RecordResult<std::uint64_t> RecordReader::read_u64(std::uint64_t max) {
    if (auto s = skip_space(); !s) return std::unexpected(s.error());
    const std::size_t start = pos_;
    auto token = read_number_token();
    if (!token) return std::unexpected(token.error());
    std::string_view t = *token;
    // from_chars takes no minus for an unsigned type, so it is removed and judged below: "-0"
    // reads as 0, and "-5" is reported as out of range rather than as no integer.
    const bool negative = !t.empty() && t[0] == '-';
    if (negative) t.remove_prefix(1);
    std::uint64_t value = 0;
    const auto res = std::from_chars(t.data(), t.data() + t.size(), value);
    // On overflow from_chars still moves past all the digits, so a number that is merely too big
    // passes this test and gets the range message from the next one.
    if (t.empty() || res.ptr != t.data() + t.size() || (res.ec != std::errc() && res.ec != std::errc::result_out_of_range))
        return std::unexpected(error_at(RecordErrorKind::UnexpectedKind, start, "Expected an unsigned integer"));
    // With max 255, "300" parses but is refused here. `*token` still has the minus for the
    // message.
    if (res.ec == std::errc::result_out_of_range || value > max || (negative && value != 0)) {
        return std::unexpected(error_at(RecordErrorKind::UnexpectedKind, start,
                                        fmt::format("The number {} is out of range (0 to {})", *token, max)));
    }
    return value;
}

// from_chars reads the minus itself here. Both bounds are inclusive, and a value beyond 64 bits
// gets the same message as one outside them.
RecordResult<std::int64_t> RecordReader::read_i64(std::int64_t min, std::int64_t max) {
    if (auto s = skip_space(); !s) return std::unexpected(s.error());
    const std::size_t start = pos_;
    auto token = read_number_token();
    if (!token) return std::unexpected(token.error());
    const std::string_view t = *token;
    std::int64_t value = 0;
    const auto res = std::from_chars(t.data(), t.data() + t.size(), value);
    if (res.ptr != t.data() + t.size() || (res.ec != std::errc() && res.ec != std::errc::result_out_of_range))
        return std::unexpected(error_at(RecordErrorKind::UnexpectedKind, start, "Expected an integer"));
    if (res.ec == std::errc::result_out_of_range || value < min || value > max) {
        return std::unexpected(error_at(RecordErrorKind::UnexpectedKind, start,
                                        fmt::format("The number {} is out of range ({} to {})", t, min, max)));
    }
    return value;
}

RecordResult<float> RecordReader::read_f32() {
    if (auto s = skip_space(); !s) return std::unexpected(s.error());
    const std::size_t start = pos_;
    auto token = read_number_token();
    if (!token) return std::unexpected(token.error());
    std::string_view t = *token;
    const bool negative = !t.empty() && t[0] == '-';
    std::string_view body = t;
    if (!body.empty() && (body[0] == '-' || body[0] == '+')) body.remove_prefix(1);
    if (body == "inf" || body == "inff32")
        return negative ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    if (body == "NaN" || body == "NaNf32") {
        // Negating sets the sign bit, so the "-NaN" that f32_text writes is read back with its
        // sign.
        const float nan = std::numeric_limits<float>::quiet_NaN();
        return negative ? -nan : nan;
    }
    // from_chars would also take spellings such as "infinity" or "nan". Only the forms matched
    // above are allowed, so the rest must start with a digit or a point.
    if (body.empty() || !(is_ascii_digit(body[0]) || body[0] == '.'))
        return std::unexpected(error_at(RecordErrorKind::UnexpectedKind, start, "Expected a number"));
    float value = 0;
    const auto res = std::from_chars(t.data() + (t[0] == '+' ? 1 : 0), t.data() + t.size(), value);
    if (res.ptr != t.data() + t.size() || (res.ec != std::errc() && res.ec != std::errc::result_out_of_range))
        return std::unexpected(error_at(RecordErrorKind::UnexpectedKind, start, "Expected a number"));
    // "1e50" is well formed but beyond a float's range, so it is an error and does not become
    // infinity.
    if (res.ec == std::errc::result_out_of_range)
        return std::unexpected(
            error_at(RecordErrorKind::UnexpectedKind, start, fmt::format("The number {} does not fit a float", t)));
    return value;
}

// Expects the position on the opening quote, which read_text has checked. Bytes other than a
// backslash or the closing quote are copied as they are, so a text may run over several lines.
RecordResult<std::string> RecordReader::read_quoted() {
    const std::size_t start = pos_;
    ++pos_;  // the opening quote
    std::string out;
    for (;;) {
        if (pos_ >= text_.size()) return std::unexpected(error_at(RecordErrorKind::Syntax, start, "Unclosed text"));
        const char c = text_[pos_];
        if (c == '"') {
            ++pos_;
            return out;
        }
        if (c != '\\') {
            out += c;
            ++pos_;
            continue;
        }
        // Errors in an escape point at its backslash, while an unclosed text points at its opening
        // quote.
        const std::size_t esc = pos_;
        if (pos_ + 1 >= text_.size()) return std::unexpected(error_at(RecordErrorKind::Syntax, start, "Unclosed text"));
        const char e = text_[pos_ + 1];
        pos_ += 2;
        switch (e) {
            case '"': out += '"'; break;
            case '\'': out += '\''; break;
            case '\\': out += '\\'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case '0': out += '\0'; break;
            case 'x': {
                // One byte; a run of them may spell a UTF-8 character or keep
                // bytes that are not UTF-8 (file names), as the writer does.
                const int hi = pos_ < text_.size() ? hex_value(text_[pos_]) : -1;
                const int lo = pos_ + 1 < text_.size() ? hex_value(text_[pos_ + 1]) : -1;
                if (hi < 0 || lo < 0)
                    return std::unexpected(error_at(RecordErrorKind::Syntax, esc, "Expected two hexadecimal digits after \\x"));
                // "\xff" gives 15 * 16 + 15 = 255. The result may therefore not be UTF-8, though
                // the file's own text is.
                out += static_cast<char>(hi * 16 + lo);
                pos_ += 2;
                break;
            }
            case 'u': {
                if (!peek_is('{')) return std::unexpected(error_at(RecordErrorKind::Syntax, esc, "Expected \"{\" after \\u"));
                ++pos_;
                std::uint32_t value = 0;
                std::size_t digits = 0;
                // Stopping at six digits keeps the value within 24 bits, so it cannot overflow. A
                // seventh digit is then found where "}" should be and gives an error.
                while (pos_ < text_.size() && hex_value(text_[pos_]) >= 0 && digits < 6) {
                    value = value * 16 + static_cast<std::uint32_t>(hex_value(text_[pos_]));
                    ++pos_;
                    ++digits;
                }
                if (digits == 0 || !peek_is('}'))
                    return std::unexpected(error_at(RecordErrorKind::Syntax, esc, "Expected one to six hexadecimal digits in \\u{…}"));
                ++pos_;
                // Surrogates and values above the last code point have no UTF-8 form, so they are
                // refused before append_utf8.
                if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
                    return std::unexpected(error_at(RecordErrorKind::Syntax, esc, "\\u{…} names no Unicode character"));
                append_utf8(out, static_cast<char32_t>(value));
                break;
            }
            default:
                return std::unexpected(error_at(RecordErrorKind::Syntax, esc, "Unknown escape in a text"));
        }
    }
}

// Takes r"…" with any number of "#" around it, from the "r" on. Backslashes mean nothing special
// inside.
RecordResult<std::string> RecordReader::read_raw_text() {
    const std::size_t start = pos_;
    ++pos_;  // r
    std::size_t hashes = 0;
    while (peek_is('#')) {
        ++hashes;
        ++pos_;
    }
    if (!peek_is('"')) return std::unexpected(error_at(RecordErrorKind::Syntax, start, "Expected a raw text"));
    ++pos_;
    // The text ends only at a quote followed by as many "#" as opened it: r##"a"#b"## holds a"#b.
    const std::string closing = "\"" + std::string(hashes, '#');
    const auto end = text_.find(closing, pos_);
    if (end == std::string_view::npos) return std::unexpected(error_at(RecordErrorKind::Syntax, start, "Unclosed raw text"));
    std::string out(text_.substr(pos_, end - pos_));
    pos_ = end + closing.size();
    return out;
}

namespace {
// Tells a raw text from a raw name, as both may begin with "r#". What comes after the last "#"
// decides: a quote in r#"a"#, a letter in r#a.
bool starts_raw_text(std::string_view rest) {
    if (rest.empty() || rest[0] != 'r') return false;
    std::size_t i = 1;
    while (i < rest.size() && rest[i] == '#') ++i;
    return i < rest.size() && rest[i] == '"';
}
}  // namespace

RecordResult<std::string> RecordReader::read_text() {
    if (auto s = skip_space(); !s) return std::unexpected(s.error());
    if (peek_is('"')) return read_quoted();
    if (starts_raw_text(text_.substr(pos_))) return read_raw_text();
    return std::unexpected(error(RecordErrorKind::UnexpectedKind, "Expected a text"));
}

// Lets a caller choose by the next byte without taking it; only the space before it is passed. At
// the end of the text it gives '\0'.
RecordResult<char> RecordReader::peek() {
    if (auto s = skip_space(); !s) return std::unexpected(s.error());
    return pos_ < text_.size() ? text_[pos_] : '\0';
}

// Passes over a value the caller has no use for, such as that of an unknown field. The count
// starts from the open frames, so the limit covers the nesting already entered.
RecordStatus RecordReader::skip_value() { return skip_inner(frames_.size()); }

// One value of any shape at nesting level `depth`.
RecordStatus RecordReader::skip_inner(std::size_t depth) {
    // skip_inner pushes no frames and counts in `depth` instead. The limit also bounds its
    // recursion, so a deeply nested text cannot exhaust the stack.
    if (depth > kRecordNestingLimit)
        return std::unexpected(error(RecordErrorKind::NestingTooDeep,
                                     fmt::format("The record nests deeper than {} levels", kRecordNestingLimit)));
    if (auto s = skip_space(); !s) return s;
    if (pos_ >= text_.size()) return std::unexpected(error(RecordErrorKind::Syntax, "Expected a value"));
    const char c = text_[pos_];
    const std::string_view rest = text_.substr(pos_);

    // The members of (…), […] or {…}: values, "name: value" fields in (…),
    // "key: value" entries in {…}; commas between, one allowed at the end.
    auto group = [&](char close) -> RecordStatus {
        // The opening bracket, which the caller has seen but not taken.
        ++pos_;
        bool first = true;
        for (;;) {
            if (auto s = skip_space(); !s) return s;
            if (peek_is(close)) {
                ++pos_;
                return {};
            }
            // The comma is dealt with from the second member on. If the group closes right after
            // one, it was the trailing comma.
            if (!first) {
                if (!peek_is(','))
                    return std::unexpected(error(RecordErrorKind::Syntax, fmt::format("Expected \",\" or \"{}\"", close)));
                ++pos_;
                if (auto s = skip_space(); !s) return s;
                if (peek_is(close)) {
                    ++pos_;
                    return {};
                }
            }
            first = false;
            // Brackets alone do not tell a record from a tuple, so each member is tried as a name.
            // In "(a: 1)" the ":" confirms a field and skipping goes on at 1; in "(Some(3), 4)"
            // none follows, and the position goes back to read Some(3) as a value.
            if (close == ')') {
                // A field name and ":"? Otherwise a tuple member.
                const std::size_t mark = pos_;
                bool raw;
                if (!starts_raw_text(text_.substr(pos_)) && read_name_token(raw)) {
                    if (auto s = skip_space(); !s) return s;
                    if (peek_is(':')) {
                        ++pos_;
                    } else {
                        pos_ = mark;
                    }
                } else {
                    pos_ = mark;
                }
            }
            if (auto s = skip_inner(depth + 1); !s) return s;
            // What was just skipped was the key, which may be a value of any shape; its own value
            // follows the ":".
            if (close == '}') {
                if (auto s = expect(':', "\":\" after a map key"); !s) return s;
                if (auto s = skip_inner(depth + 1); !s) return s;
            }
        }
    };

    if (c == '(') return group(')');
    if (c == '[') return group(']');
    if (c == '{') return group('}');
    if (c == '"') {
        auto t = read_quoted();
        if (!t) return std::unexpected(t.error());
        return {};
    }
    if (starts_raw_text(rest)) {
        auto t = read_raw_text();
        if (!t) return std::unexpected(t.error());
        return {};
    }
    // "-inf" and "-NaN" come this way because of their sign; without one they are passed as bare
    // names further down.
    if (is_ascii_digit(c) || c == '-' || c == '+' || c == '.') {
        const std::size_t at = pos_;
        auto token = read_number_token();
        if (!token) return std::unexpected(token.error());
        std::string_view t = *token;
        if (t[0] == '-' || t[0] == '+') t.remove_prefix(1);
        if (t == "inf" || t == "NaN" || t == "inff32" || t == "NaNf32" || t == "inff64" || t == "NaNf64") return {};
        double value = 0;
        const auto res = std::from_chars(t.data(), t.data() + t.size(), value);
        // The number is thrown away, so only its form counts and one too large for a double is
        // accepted as well.
        if (!t.empty() && res.ptr == t.data() + t.size() &&
            (res.ec == std::errc() || res.ec == std::errc::result_out_of_range))
            return {};
        return std::unexpected(error_at(RecordErrorKind::Syntax, at, "Expected a number"));
    }
    bool raw;
    auto name = read_name_token(raw);
    if (!name) return std::unexpected(error(RecordErrorKind::Syntax, "Expected a value"));
    // Space may stand between a name and its bracket. A name without a bracket is a whole value,
    // such as true, None or a variant without data, and is not checked against any list.
    if (auto s = skip_space(); !s) return s;
    if (peek_is('(')) return group(')');  // Some(…), a variant with data, a named record
    return {};
}

// To be called after the outermost value: only white space and comments may be left in the text.
RecordStatus RecordReader::finish() {
    if (auto s = skip_space(); !s) return s;
    if (pos_ < text_.size())
        return std::unexpected(error(RecordErrorKind::TrailingCharacters, "Unexpected text after the record"));
    return {};
}

namespace record_detail {

// Placed where the reader stands, so it points at the repeated field only if raised before its
// value is read.
RecordError repeated_field(const RecordReader& in, std::string_view field, std::string_view record) {
    return in.error(RecordErrorKind::RepeatedField, fmt::format("The field {} occurs twice in the {} record", field, record));
}

RecordError repeated_key(const RecordReader& in, std::string_view key) {
    // A long key is cut, on a character boundary, for the message.
    constexpr std::size_t kShown = 60;
    // The cut may fall inside a character, so bytes are dropped until the first one left out is no
    // continuation byte. If a three-byte character starts at byte 58, the cut moves from 60 to 58.
    std::string shown(key.substr(0, kShown));
    if (key.size() > kShown) {
        while (!shown.empty() && (static_cast<unsigned char>(key[shown.size()]) & 0xC0) == 0x80) shown.pop_back();
        shown += "…";
    }
    return in.error(RecordErrorKind::RepeatedKey,
                    shown.empty() ? std::string("A key occurs twice in a map")
                                  : fmt::format("The key {} occurs twice in a map", shown));
}

// A missing field has no place of its own, so the error gives the reader's position at the time of
// the call.
RecordError missing_field(const RecordReader& in, std::string_view field, std::string_view record) {
    return in.error(RecordErrorKind::MissingField, fmt::format("The {} record lacks its field {}", record, field));
}

}  // namespace record_detail

}  // namespace quill
