/*
 * Compiles a comma-separated filter text into include and exclude terms and tests file names
 * against them. Pattern::compile cuts the text at unescaped commas, and compile_body turns each
 * piece into either a plain extension test or a token list; the first piece that fails ends the
 * compilation with its message. Pattern::matches chooses how case is ignored, lets exclusions
 * decide first, then asks for one or all of the include terms. When case is ignored, the stored
 * extensions and literals are already lower-cased at compile time, and matching counts on that.
 */
#include "scan/pattern.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cstring>

#include "base/text.hpp"
#include "base/utf8.hpp"

namespace quill {

namespace {

constexpr std::string_view kMsgBangAlone = "“!” needs a pattern after it, e.g. !*preview*";
constexpr std::string_view kMsgBackslashEnd = "“\\” at the end has nothing to make literal";
constexpr std::string_view kMsgTooManyHashes = "At most 18 # in a row";
constexpr std::string_view kMsgFrameUnclosed = "“{frame” has no closing “}”";
constexpr std::string_view kMsgTooManyParts = "{frame} takes at most a range and a width, e.g. {frame:1001-1100:04}";
constexpr std::string_view kMsgRangeFirst = "Put the range before the width, once: {frame:1001-1100:04}";
constexpr std::string_view kMsgOneWidth = "Only one width, e.g. {frame:04}";
constexpr std::string_view kMsgWidthTooLarge = "Width too large";
constexpr std::string_view kMsgWidthBounds = "The width must be between 1 and 18 digits";
constexpr std::string_view kMsgTooLarge = "Frame numbers that large aren't supported";
constexpr std::string_view kMsgTouching =
    "A frame number can't touch another digit; it always takes the whole run of digits";

// Bounds both a run of # and the number in {frame:04}. Two of the messages above spell out 18, so
// they have to change together with this value.
constexpr int kMaxWidth = 18;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Decides which bodies compile_body reads as an extension. A dot, a wildcard, a space or a byte of
// a non-ASCII character fails here, which sends the body to tokenise instead.
bool is_word_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '+' || c == '-' || c == '_' ||
           c == '~';
}

// True for an empty text, so callers that need at least one character test for that themselves.
bool all_of(std::string_view s, bool (*pred)(char)) {
    for (char c : s) {
        if (!pred(c)) return false;
    }
    return true;
}

bool all_digits(std::string_view s) { return !s.empty() && all_of(s, is_digit); }

// Length of the UTF-8 character that starts with this byte.
std::size_t lead_length(char c) {
    // Plain char may be signed; without the cast, bytes from 0x80 up could be negative and every
    // character would seem one byte long. A stray continuation byte counts as a character of its
    // own.
    auto b = static_cast<unsigned char>(c);
    if (b >= 0xF0) return 4;
    if (b >= 0xE0) return 3;
    if (b >= 0xC0) return 2;
    return 1;
}

// Needs pos < name.size(). The cap at the end of the name matters for a character that is cut
// short: match_token_list computes name.size() - pos, which would wrap if pos ever went past the
// end.
std::size_t step_char(std::string_view name, std::size_t pos) {
    return std::min(name.size(), pos + lead_length(name[pos]));
}

// Equality of `len` bytes; with fold, ASCII letters compare ignoring case.
bool bytes_equal(const char* a, const char* b, std::size_t len, bool fold) {
    if (!fold) return std::memcmp(a, b, len) == 0;
    // Blocks of eight bytes: equal blocks need no folding at all.
    std::size_t i = 0;
    for (; i + 8 <= len; i += 8) {
        if (std::memcmp(a + i, b + i, 8) == 0) continue;
        for (std::size_t j = i; j < i + 8; ++j) {
            if (lower(a[j]) != lower(b[j])) return false;
        }
    }
    for (; i < len; ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Digits without leading zeros: 0 gives 1, 1001 gives 4.
std::size_t decimal_digits(std::uint64_t v) {
    std::size_t n = 1;
    while (v >= 10) {
        v /= 10;
        ++n;
    }
    return n;
}

// The format is only known at run time, so fmt checks it then and throws on a mismatch; it may use
// one placeholder, for the part.
std::string quoted(std::string_view format, std::string_view part) {
    return fmt::format(fmt::runtime(format), part);
}

struct Failure {
    std::string message;
};

// Reads the text between "{frame" and "}".
std::expected<PatternToken, Failure> frame_spec(std::string_view spec) {
    // A bare {frame} takes any whole run of digits.
    if (spec.empty()) return PatternToken::frame(std::nullopt, std::nullopt);
    // The caller only hands over a text that starts with ":".
    std::string_view rest = spec.substr(1);
    std::vector<std::string_view> parts;
    // ":1001-1100:04" gives the parts "1001-1100" and "04". A lone ":" gives one empty part, which
    // is refused below because it is neither a range nor a width.
    for (;;) {
        std::size_t colon = rest.find(':');
        parts.push_back(rest.substr(0, colon));
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    if (parts.size() > 2) return std::unexpected(Failure{std::string(kMsgTooManyParts)});

    std::optional<FrameRange> range;
    std::optional<std::uint8_t> width;
    for (std::string_view part : parts) {
        // A dash alone makes the part a range, so something like "a-b" is reported as a bad range,
        // not as a bad width.
        if (part.find('-') != std::string_view::npos) {
            if (range || width) return std::unexpected(Failure{std::string(kMsgRangeFirst)});
            FrameRangeParse parsed = parse_frame_range(part);
            if (std::holds_alternative<NotRange>(parsed))
                return std::unexpected(Failure{quoted("“{}” isn't a range like 1001-1100", part)});
            if (auto* err = std::get_if<std::string>(&parsed)) return std::unexpected(Failure{*err});
            range = std::get<FrameRange>(parsed);
        } else {
            if (!all_digits(part))
                return std::unexpected(Failure{quoted("“{}” isn't a width (04) or a range (1001-1100)", part)});
            if (width) return std::unexpected(Failure{std::string(kMsgOneWidth)});
            std::uint32_t w = 0;
            // Leading zeros are harmless, so "04" reads as 4. A number too big for 32 bits sets ec
            // and gets its own message, before the bounds are looked at.
            auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), w);
            if (ec != std::errc() || end != part.data() + part.size())
                return std::unexpected(Failure{std::string(kMsgWidthTooLarge)});
            if (w == 0 || w > kMaxWidth) return std::unexpected(Failure{std::string(kMsgWidthBounds)});
            width = static_cast<std::uint8_t>(w);
        }
    }
    // Only the first number has to fit. 1001-1100 with width 3 is refused, as 1001 needs four
    // digits; 1-1100 with width 3 is accepted and takes 001 to 999.
    if (range && width && decimal_digits(range->first) > *width)
        return std::unexpected(Failure{fmt::format("{} doesn't fit in {} digits", range->first, *width)});
    return PatternToken::frame(range, width);
}

// True when "{" at `pos` opens a frame token such as {frame:4}.
bool opens_frame(std::string_view body, std::size_t pos) {
    // Counts the bytes behind the brace. "{frame" at the very end still counts as opening a token,
    // so that tokenise can report the missing brace, while "{frames}" stays literal text.
    std::size_t after = body.size() - pos - 1;
    if (after < 5) return false;
    std::string_view word = body.substr(pos + 1, 5);
    if (!bytes_equal(word.data(), "frame", 5, true)) return false;
    if (after == 5) return true;
    char sixth = body[pos + 6];
    return sixth == ':' || sixth == '}';
}

// Ordinary bytes gather in `pending` and become one literal when a special token or the end
// arrives. Inside the switch, `continue` means the input was consumed, while `break` falls through
// to the code below it, which takes the current byte as literal text.
std::expected<std::vector<PatternToken>, Failure> tokenise(std::string_view body, bool case_sensitive) {
    std::vector<PatternToken> tokens;
    std::string pending;
    auto flush = [&] {
        if (pending.empty()) return;
        // The move leaves `pending` in an unspecified state, so the clear() after it is needed in
        // both cases.
        tokens.push_back(PatternToken::literal(case_sensitive ? std::move(pending) : unicode_lower(pending)));
        pending.clear();
    };
    auto emit = [&](PatternToken t) {
        flush();
        tokens.push_back(std::move(t));
    };

    std::size_t i = 0;
    while (i < body.size()) {
        char c = body[i];
        switch (c) {
            case '\\': {
                if (i + 1 >= body.size()) return std::unexpected(Failure{std::string(kMsgBackslashEnd)});
                // Takes the whole UTF-8 character after the backslash, capped at the end of the
                // body. "\*" adds a literal star.
                std::size_t len = lead_length(body[i + 1]);
                len = std::min(len, body.size() - (i + 1));
                pending.append(body.substr(i + 1, len));
                i += 1 + len;
                continue;
            }
            case '#': {
                std::size_t n = 0;
                while (i + n < body.size() && body[i + n] == '#') ++n;
                // "####" gives the same token as {frame:04}: no range, exactly four digits.
                if (n > kMaxWidth) return std::unexpected(Failure{std::string(kMsgTooManyHashes)});
                emit(PatternToken::frame(std::nullopt, static_cast<std::uint8_t>(n)));
                i += n;
                continue;
            }
            case '*': {
                // The literal must go out before the look at tokens.back(). Then "**" collapses
                // into one run, while "*a*" keeps both stars.
                flush();
                if (tokens.empty() || tokens.back().kind != PatternToken::Kind::AnyRun)
                    tokens.push_back(PatternToken::any_run());
                ++i;
                continue;
            }
            case '?':
                emit(PatternToken::any_char());
                ++i;
                continue;
            case '[': {
                std::size_t close = body.find(']', i + 1);
                // A bracket without a partner, or around something that isn't a range such as
                // "[v2]", is literal text. "[9-1]" does read as a range and is an error because it
                // runs backwards.
                if (close == std::string_view::npos) break;
                FrameRangeParse parsed = parse_frame_range(body.substr(i + 1, close - i - 1));
                if (std::holds_alternative<NotRange>(parsed)) break;
                if (auto* err = std::get_if<std::string>(&parsed)) return std::unexpected(Failure{*err});
                emit(PatternToken::frame(std::get<FrameRange>(parsed), std::nullopt));
                i = close + 1;
                continue;
            }
            case '{': {
                if (!opens_frame(body, i)) break;
                std::size_t close = body.find('}', i + 1);
                if (close == std::string_view::npos) return std::unexpected(Failure{std::string(kMsgFrameUnclosed)});
                // i + 6 skips "{frame". opens_frame has seen ":" or "}" there, so the text handed
                // over is empty or starts with ":", as frame_spec requires.
                auto frame = frame_spec(body.substr(i + 6, close - (i + 6)));
                if (!frame) return std::unexpected(frame.error());
                emit(std::move(*frame));
                i = close + 1;
                continue;
            }
            default:
                break;
        }
        pending.push_back(c);
        ++i;
    }
    flush();

    // match_frame only accepts a complete run of digits, so a frame next to another frame or to a
    // literal digit could never match. "v2###" is refused here, "v2_###" is fine. front() and
    // back() are valid because flush never emits an empty `pending`.
    for (std::size_t k = 0; k + 1 < tokens.size(); ++k) {
        const PatternToken& a = tokens[k];
        const PatternToken& b = tokens[k + 1];
        using K = PatternToken::Kind;
        bool touching = (a.kind == K::Frame && b.kind == K::Frame) ||
                        (a.kind == K::Frame && b.kind == K::Literal && is_digit(b.text.front())) ||
                        (a.kind == K::Literal && b.kind == K::Frame && is_digit(a.text.back()));
        if (touching) return std::unexpected(Failure{std::string(kMsgTouching)});
    }
    return tokens;
}

std::string fold_text(std::string_view text, bool case_sensitive) {
    return case_sensitive ? std::string(text) : unicode_lower(text);
}

// Needs a body that isn't empty. "exr" takes names ending in ".exr" and also the name "exr"
// itself; ".exr" and "*.exr" take only the ending. "*.tar.gz" has a second dot, so it becomes a
// star followed by the literal ".tar.gz".
std::expected<PatternTerm, Failure> compile_body(std::string_view body, bool case_sensitive) {
    PatternTerm term;
    if (all_of(body, is_word_byte)) {
        term.kind = PatternTerm::Kind::Extension;
        term.ext = fold_text(body, case_sensitive);
        term.whole_name = true;
        return term;
    }
    std::size_t prefix = 0;
    if (body.size() >= 2 && body.starts_with("*.")) prefix = 2;
    else if (body.starts_with(".")) prefix = 1;
    if (prefix > 0) {
        std::string_view rest = body.substr(prefix);
        if (!rest.empty() && all_of(rest, is_word_byte)) {
            term.kind = PatternTerm::Kind::Extension;
            term.ext = fold_text(rest, case_sensitive);
            term.whole_name = false;
            return term;
        }
    }
    auto tokens = tokenise(body, case_sensitive);
    if (!tokens) return std::unexpected(tokens.error());
    term.kind = PatternTerm::Kind::Tokens;
    term.tokens = std::move(*tokens);
    return term;
}

// Pieces of the text between unescaped commas; backslashes stay in.
std::vector<std::string_view> split_terms(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    bool escaped = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The byte after a backslash is passed over, so "a\,b,c" gives "a\,b" and "c". The
        // backslash is left for tokenise to resolve.
        if (escaped) {
            escaped = false;
        } else if (text[i] == '\\') {
            escaped = true;
        } else if (text[i] == ',') {
            pieces.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

// Moves `pos` past the digits only on success; on failure it stays as it was.
bool match_frame(const PatternToken& tok, std::string_view name, std::size_t& pos) {
    if (pos >= name.size() || !is_digit(name[pos])) return false;
    // Keeps a star from ending inside a number. With "*####", the name "v12345" fails at "1"
    // because the run has five digits, and at "2" because a digit stands before it.
    if (pos > 0 && is_digit(name[pos - 1])) return false;
    std::size_t end = pos;
    while (end < name.size() && is_digit(name[end])) ++end;
    std::string_view run = name.substr(pos, end - pos);
    // The width is exact and counts leading zeros: "####" takes 0042 but neither 42 nor 00042.
    if (tok.width && run.size() != *tok.width) return false;
    if (tok.range) {
        // Drops leading zeros but keeps the last digit, so "000" becomes "0". Up to 19 digits fit
        // in 64 bits whatever their value, hence the limit below.
        std::size_t z = 0;
        while (z + 1 < run.size() && run[z] == '0') ++z;
        std::string_view significant = run.substr(z);
        if (significant.size() > 19) return false;
        auto value = parse_decimal(significant);
        if (!value || *value < tok.range->first || *value > tok.range->last) return false;
    }
    pos = end;
    return true;
}

// Walks tokens and name together and, on a failure, goes back to the latest star and lets it take
// one more character. "a*b" on "abcb": the first b matches but leaves "cb", so the star grows to
// "b", then to "bc", and the last b ends the name. A newer star replaces the older restart point.
bool match_token_list(const std::vector<PatternToken>& tokens, std::string_view name, bool fold) {
    using K = PatternToken::Kind;
    const std::size_t n = tokens.size();
    std::size_t pos = 0;
    std::size_t ti = 0;
    bool have_restart = false;
    std::size_t restart_pos = 0;
    std::size_t restart_ti = 0;

    for (;;) {
        bool ok = true;
        // Tokens used up with name left over is a failure like any other, so that an earlier star
        // can still take more.
        if (ti == n) {
            if (pos == name.size()) return true;
            ok = false;
        } else {
            const PatternToken& tok = tokens[ti];
            switch (tok.kind) {
                case K::Literal:
                    if (name.size() - pos >= tok.text.size() &&
                        bytes_equal(name.data() + pos, tok.text.data(), tok.text.size(), fold)) {
                        pos += tok.text.size();
                        ++ti;
                    } else {
                        ok = false;
                    }
                    break;
                case K::AnyChar:
                    if (pos < name.size()) {
                        pos = step_char(name, pos);
                        ++ti;
                    } else {
                        ok = false;
                    }
                    break;
                case K::Frame:
                    if (match_frame(tok, name, pos)) ++ti;
                    else ok = false;
                    break;
                case K::AnyRun: {
                    std::size_t next = ti;
                    while (next < n && tokens[next].kind == K::AnyRun) ++next;
                    // A star at the end takes whatever is left.
                    if (next == n) return true;
                    have_restart = true;
                    restart_pos = pos;
                    restart_ti = next;
                    ti = next;
                    break;
                }
            }
        }
        if (ok) continue;
        // Without a star there is nothing to retry, and once the star has taken the whole rest
        // there is nothing left to give it.
        if (!have_restart || restart_pos >= name.size()) return false;
        // Steps by whole characters, so the tokens after the star never start in the middle of
        // one.
        restart_pos = step_char(name, restart_pos);
        pos = restart_pos;
        ti = restart_ti;
    }
}

}  // namespace

// Has three outcomes: a range, NotRange when the text doesn't have the form of one, or a message
// when it does but can't be used. tokenise takes NotRange as literal text, frame_spec as an error.
// White space around either number is allowed, "5-5" is a range of one, and "1-2-3" is no range
// because "2-3" isn't all digits.
FrameRangeParse parse_frame_range(std::string_view text) {
    std::size_t dash = text.find('-');
    if (dash == std::string_view::npos) return NotRange{};
    std::string_view a = trim_unicode(text.substr(0, dash));
    std::string_view b = trim_unicode(text.substr(dash + 1));
    if (!all_digits(a) || !all_digits(b)) return NotRange{};
    auto first = parse_decimal(a);
    auto last = parse_decimal(b);
    if (!first || !last) return std::string(kMsgTooLarge);
    if (*last < *first)
        return fmt::format("The range {}-{} runs backwards; write {}-{}", *first, *last, *last, *first);
    return FrameRange{*first, *last};
}

// A text with no terms compiles to a pattern that matches every name. An error carries the whole
// term, including its "!", so it can be shown as typed.
std::expected<Pattern, PatternError> Pattern::compile(std::string_view text, bool case_sensitive, bool match_all) {
    Pattern p;
    p.text = std::string(text);
    p.case_sensitive = case_sensitive;
    p.match_all = match_all;
    for (std::string_view piece : split_terms(text)) {
        std::string_view term = trim_unicode(piece);
        // Empty pieces are ignored, so "exr, ,jpg," has two terms.
        if (term.empty()) continue;
        // Only an unescaped "!" at the front excludes; "\!x" starts with a backslash and is a
        // literal "!x".
        bool exclusion = term.front() == '!';
        std::string_view body = term;
        if (exclusion) {
            body = trim_unicode(body.substr(1));
            // Only leading white space goes; trailing was trimmed with the term.
            if (body.empty())
                return std::unexpected(PatternError{std::string(term), std::string(kMsgBangAlone)});
        }
        auto compiled = compile_body(body, case_sensitive);
        if (!compiled) return std::unexpected(PatternError{std::string(term), std::move(compiled.error().message)});
        (exclusion ? p.exclude : p.include).push_back(std::move(*compiled));
    }
    return p;
}

namespace {

// The test of one term. With `fold` bytes are compared ignoring ASCII case.
bool match_tokens(const PatternTerm& term, std::string_view name, bool fold) {
    if (term.kind == PatternTerm::Kind::Extension) {
        const std::string& ext = term.ext;
        // Strictly shorter, so at is at least 1 and name[at - 1] exists. For "exr" and "a.exr", at
        // is 2 and name[1] is the dot.
        if (ext.size() < name.size()) {
            std::size_t at = name.size() - ext.size();
            if (name[at - 1] == '.' && bytes_equal(name.data() + at, ext.data(), ext.size(), fold)) return true;
        }
        return term.whole_name && ext.size() == name.size() && bytes_equal(name.data(), ext.data(), ext.size(), fold);
    }
    return match_token_list(term.tokens, name, fold);
}

}  // namespace

bool Pattern::matches(std::string_view name) const {
    // Declared out here because `name` may come to view it, so it must outlive the tests below.
    std::string lowered;
    bool fold = false;
    if (!case_sensitive) {
        // An ASCII name is folded byte by byte during the comparison and needs no copy. Any other
        // name is lowered with unicode_lower, the function the terms went through, and then
        // compared exactly.
        if (is_ascii(name)) {
            fold = true;
        } else {
            lowered = unicode_lower(name);
            name = lowered;
        }
    }
    // Exclusions win over includes whatever their order in the text: "exr, !*preview*" refuses
    // "preview.exr".
    for (const PatternTerm& t : exclude) {
        if (match_tokens(t, name, fold)) return false;
    }
    // With exclusions only, every name they don't refuse passes.
    if (include.empty()) return true;
    if (match_all) {
        for (const PatternTerm& t : include) {
            if (!match_tokens(t, name, fold)) return false;
        }
        return true;
    }
    for (const PatternTerm& t : include) {
        if (match_tokens(t, name, fold)) return true;
    }
    return false;
}

// Finds the word being typed at the end of the text and where it starts. "exr, !*.jp" gives offset
// 8 and "jp"; "exr," gives offset 4 and an empty word.
std::optional<CompletionPrefix> completion_prefix(std::string_view text) {
    std::size_t comma = text.rfind(',');
    std::string_view rest = comma == std::string_view::npos ? text : text.substr(comma + 1);
    // Leading white space only.
    std::string_view trimmed = trim_unicode(rest);
    // The pointer difference is the length of the leading white space, which relies on trimmed
    // being a view into rest. When nothing is left after trimming, the end of rest is used
    // instead. Trailing white space stays in and makes the loop below give nothing.
    rest = rest.substr(trimmed.empty() ? rest.size() : static_cast<std::size_t>(trimmed.data() - rest.data()));
    if (rest.starts_with("!")) rest.remove_prefix(1);
    if (rest.size() >= 2 && rest.starts_with("*.")) rest.remove_prefix(2);
    else if (rest.starts_with(".")) rest.remove_prefix(1);
    // One other character, such as a wildcard or a dot inside the word, means there is nothing to
    // complete. The set is narrower than is_word_byte: "+" and "~" are refused here.
    for (char c : rest) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '-' || c == '_';
        if (!ok) return std::nullopt;
    }
    return CompletionPrefix{text.size() - rest.size(), std::string(rest)};
}

}  // namespace quill
