/*
 * Turns UTF-8 bytes into characters and back, and builds checking, repair, lower-casing, trimming
 * and comparing on top. Reading multi-byte text goes through decode_utf8, which moves the caller's
 * position and so drives the loops here. It reports a bad byte as U+FFFD with a step of one byte,
 * and the functions that must tell bad bytes from a real U+FFFD rely on that step. Lower-casing
 * and character classes beyond ASCII come from ICU. No state is kept between calls.
 */
#include "base/utf8.hpp"

#include "base/text.hpp"

#include <algorithm>

#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace quill {

// `pos` must be below s.size(), since the first byte is read unchecked. Each failure steps one
// byte only, so a valid character right after a broken lead byte is still found.
char32_t decode_utf8(std::string_view s, std::size_t& pos) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char b0 = byte(pos);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    int len = 0;
    char32_t cp = 0;
    // The smallest value that needs this length; anything lower is an overlong form. C0 80 gives
    // 0, below 0x80, and is refused.
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) { len = 2; cp = b0 & 0x1F; min = 0x80; }
    else if ((b0 & 0xF0) == 0xE0) { len = 3; cp = b0 & 0x0F; min = 0x800; }
    else if ((b0 & 0xF8) == 0xF0) { len = 4; cp = b0 & 0x07; min = 0x10000; }
    else { ++pos; return kReplacementChar; }
    if (pos + len > s.size()) { ++pos; return kReplacementChar; }
    for (int i = 1; i < len; ++i) {
        unsigned char b = byte(pos + i);
        if ((b & 0xC0) != 0x80) { ++pos; return kReplacementChar; }
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) { ++pos; return kReplacementChar; }
    pos += len;
    return cp;
}

bool is_valid_utf8(std::string_view s) {
    std::size_t pos = 0;
    while (pos < s.size()) {
        std::size_t before = pos;
        char32_t c = decode_utf8(s, pos);
        // A U+FFFD really in the text (EF BF BD) advances by three bytes, so only a one-byte step
        // means a bad sequence.
        if (c == kReplacementChar && pos - before == 1 && static_cast<unsigned char>(s[before]) >= 0x80) return false;
    }
    return true;
}

// The value isn't checked here; decode_utf8 yields only scalar values, other callers must see to
// that themselves.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) out.push_back(static_cast<char>(c));
    else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string utf8_lossy(std::string_view s) {
    if (is_valid_utf8(s)) return std::string(s);
    std::string out;
    // A bad byte grows to the three bytes of U+FFFD, so the result can be longer than the input.
    out.reserve(s.size() + 8);
    std::size_t pos = 0;
    while (pos < s.size()) append_utf8(out, decode_utf8(s, pos));
    return out;
}

std::string map_valid_runs(std::string_view s, const std::function<std::string(std::string_view)>& change) {
    std::string out;
    out.reserve(s.size());
    // `run` is where the current valid run starts; a bad byte ends it and the next begins right
    // after. `change` is never called with an empty run.
    std::size_t run = 0, pos = 0;
    while (pos < s.size()) {
        const std::size_t before = pos;
        if (decode_utf8(s, pos) != kReplacementChar || pos - before != 1 || static_cast<unsigned char>(s[before]) < 0x80)
            continue;
        if (before > run) out += change(s.substr(run, before - run));
        out += s[before];
        run = pos;
    }
    if (s.size() > run) out += change(s.substr(run));
    return out;
}

namespace {

// A character of a text with the bytes it was read from.
struct Piece {
    char32_t c;
    // A view into the decoded text, which must outlive the piece.
    std::string_view bytes;
};

std::vector<Piece> pieces_of(std::string_view s) {
    std::vector<Piece> out;
    std::size_t pos = 0;
    while (pos < s.size()) {
        const std::size_t before = pos;
        const char32_t c = decode_utf8(s, pos);
        out.push_back({c, s.substr(before, pos - before)});
    }
    return out;
}

}  // namespace

std::string keep_unedited_bytes(std::string_view original, std::string_view edited) {
    // A valid original was shown byte for byte, so there is nothing to restore.
    if (is_valid_utf8(original)) return std::string(edited);
    const std::vector<Piece> a = pieces_of(original), b = pieces_of(edited);
    // What is the same at either end is matched at once; the longest common
    // sequence of the middle is worked out only for a text of name size.
    std::size_t head = 0, tail = 0;
    while (head < a.size() && head < b.size() && a[head].c == b[head].c) ++head;
    while (tail < a.size() - head && tail < b.size() - head && a[a.size() - 1 - tail].c == b[b.size() - 1 - tail].c) ++tail;
    // The tail count stops where the head ended, so no character is matched twice: "aa" edited to
    // "a" gives head 1, tail 0, n 1, m 0.
    const std::size_t n = a.size() - head - tail, m = b.size() - head - tail;
    // About four million cells of four bytes, 16 MiB: a middle of 2047 by 2047 characters just
    // fits. Past that the table stays empty and the whole middle is taken as edited.
    constexpr std::size_t kLargestTable = std::size_t(1) << 22;
    std::vector<std::uint32_t> longest;  // (n + 1) × (m + 1): the common length of a[i…] and b[j…] of the middle
    if (n > 0 && m > 0 && (n + 1) * (m + 1) <= kLargestTable) {
        longest.assign((n + 1) * (m + 1), 0);
        auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return longest[i * (m + 1) + j]; };
        // Filled from the end, because a cell needs its neighbours at i + 1 and j + 1; the extra
        // last row and column stay 0.
        for (std::size_t i = n; i-- > 0;)
            for (std::size_t j = m; j-- > 0;)
                at(i, j) = a[head + i].c == b[head + j].c ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
    }
    std::string out;
    out.reserve(original.size() + edited.size());
    for (std::size_t k = 0; k < head; ++k) out += a[k].bytes;
    std::size_t i = 0, j = 0;
    while (!longest.empty() && i < n && j < m) {
        auto at = [&](std::size_t x, std::size_t y) { return longest[x * (m + 1) + y]; };
        if (a[head + i].c == b[head + j].c) {
            // Equal characters can differ in bytes, as a bad byte and a typed U+FFFD do; the
            // original's bytes win.
            out += a[head + i].bytes;
            ++i, ++j;
        } else if (at(i + 1, j) >= at(i, j + 1)) {
            // The original's character was removed in the edit. On a tie it is dropped first: for
            // "txt" against "pdf" all cells are 0, so i runs to 3 and "pdf" is added below.
            ++i;
        } else {
            out += b[head + j].bytes;
            ++j;
        }
    }
    for (; j < m; ++j) out += b[head + j].bytes;
    for (std::size_t k = a.size() - tail; k < a.size(); ++k) out += a[k].bytes;
    return out;
}

std::u32string to_u32(std::string_view s) {
    std::u32string out;
    // Enough room, as a character takes at least one byte.
    out.reserve(s.size());
    std::size_t pos = 0;
    while (pos < s.size()) out.push_back(decode_utf8(s, pos));
    return out;
}

std::string from_u32(std::u32string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char32_t c : s) append_utf8(out, c);
    return out;
}

std::string unicode_lower(std::string_view s) {
    bool ascii = true;
    for (char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80) { ascii = false; break; }
    }
    if (ascii) return lower(s);
    std::string valid = utf8_lossy(s);
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())));
    // The root locale keeps the result independent of the user's language. The length may change:
    // U+0130 takes two bytes and becomes "i" with a combining dot, three bytes.
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

std::string lower_in_place_text(std::string_view s) {
    std::string out(s);
    std::size_t pos = 0;
    while (pos < s.size()) {
        const std::size_t before = pos;
        if (static_cast<unsigned char>(s[pos]) < 0x80) {
            if (s[pos] >= 'A' && s[pos] <= 'Z') out[pos] = static_cast<char>(s[pos] - 'A' + 'a');
            ++pos;
            continue;
        }
        const char32_t c = decode_utf8(s, pos);
        const auto l = static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
        if (l == c || c == kReplacementChar) continue;
        std::string lowered;
        append_utf8(lowered, l);
        // A form of another length would shift the bytes after it, so the character stays: the
        // Kelvin sign U+212A takes three bytes, its "k" one.
        if (lowered.size() == pos - before) out.replace(before, lowered.size(), lowered);
    }
    return out;
}

bool is_unicode_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

bool is_unicode_alnum(char32_t c) {
    const auto u = static_cast<UChar32>(c);
    if (u_isUAlphabetic(u)) return true;
    const auto t = u_charType(u);
    // Digits aren't Alphabetic, so numbers are asked for by category; this also takes in "²".
    return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}


// The result is a view into `s`; text of white space alone gives an empty one.
std::string_view trim_unicode(std::string_view s) {
    std::size_t start = 0;
    while (start < s.size()) {
        std::size_t p = start;
        char32_t c = decode_utf8(s, p);
        if (!is_unicode_space(c)) break;
        start = p;
    }
    std::size_t end = s.size();
    while (end > start) {
        // step back to the start of the previous scalar value
        std::size_t b = end - 1;
        while (b > start && (static_cast<unsigned char>(s[b]) & 0xC0) == 0x80) --b;
        std::size_t p = b;
        char32_t c = decode_utf8(s, p);
        // Decoding must end exactly at `end`. With a space followed by a stray 0x80, the step back
        // lands on the space, which decodes to one byte short of `end`, so both bytes stay.
        if (p != end || !is_unicode_space(c)) break;
        end = b;
    }
    return s.substr(start, end - start);
}

bool is_ascii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
    // Folding keeps the length, so texts of different sizes can't match.
    if (a.size() != b.size()) return false;
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

}  // namespace quill
