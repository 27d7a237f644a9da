/*
 * Walks two names in step, choosing at each position between three comparisons: whole digit runs,
 * folded ASCII bytes, or the lower-case mappings of two decoded characters. The ASCII path needs
 * neither decoding nor ICU, so those run only where a non-ASCII byte turns up on either side. The
 * first difference decides; with none, the name that ends first sorts first.
 */
#include "base/natural_order.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include "base/utf8.hpp"

namespace quill {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_byte(char c) { return static_cast<unsigned char>(c) < 0x80; }
char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The full lower-case mapping of one character: at most three code points
// in practice; `count` tells how many.
struct Lowered {
    char32_t cps[8];
    int count = 0;
};

Lowered lower_full(char32_t c) {
    Lowered out;
    UChar src[2];
    int32_t src_len = 0;
    // ICU takes UTF-16, so a character above U+FFFF goes in as a surrogate pair: U+10400 becomes
    // 0xD801, 0xDC00.
    if (c >= 0x10000) {
        src[0] = static_cast<UChar>(0xD800 + ((c - 0x10000) >> 10));
        src[1] = static_cast<UChar>(0xDC00 + ((c - 0x10000) & 0x3FF));
        src_len = 2;
    } else {
        src[0] = static_cast<UChar>(c);
        src_len = 1;
    }
    UChar dest[16];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = u_strToLower(dest, 16, src, src_len, "", &status);
    // A character ICU can't map stands for itself, so the result holds at least one code point.
    if (U_FAILURE(status) || n <= 0) {
        out.cps[0] = c;
        out.count = 1;
        return out;
    }
    for (int32_t i = 0; i < n && out.count < 8;) {
        char32_t cp = dest[i++];
        if (cp >= 0xD800 && cp < 0xDC00 && i < n) cp = 0x10000 + ((cp - 0xD800) << 10) + (dest[i++] - 0xDC00);
        out.cps[out.count++] = cp;
    }
    return out;
}

// The next character's lower-case mapping. A byte that starts no valid
// UTF-8 sequence stands for itself, above every character, so names that
// differ only in such bytes still compare unequal and the order stays total.
Lowered lower_at(std::string_view s, std::size_t& pos) {
    const std::size_t start = pos;
    const char32_t c = decode_utf8(s, pos);
    // Guarantees progress; without it the loop in natural_cmp could stay at one position.
    if (pos <= start) pos = start + 1;
    // A genuine U+FFFD takes three bytes in UTF-8, so a replacement one byte long marks a bad
    // byte; 0xFF becomes 0x1100FF, past the last code point 0x10FFFF.
    if (c == kReplacementChar && pos - start == 1 && !is_ascii_byte(s[start])) {
        Lowered raw;
        raw.cps[0] = 0x110000 + static_cast<unsigned char>(s[start]);
        raw.count = 1;
        return raw;
    }
    return lower_full(c);
}

}  // namespace

std::strong_ordering natural_cmp(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    for (;;) {
        if (i >= a.size()) return j >= b.size() ? std::strong_ordering::equal : std::strong_ordering::less;
        if (j >= b.size()) return std::strong_ordering::greater;
        const char ca = a[i], cb = b[j];
        if (is_digit(ca) && is_digit(cb)) {
            std::size_t ea = i, eb = j;
            while (ea < a.size() && is_digit(a[ea])) ++ea;
            while (eb < b.size() && is_digit(b[eb])) ++eb;
            std::size_t sa = i, sb = j;
            while (sa < ea && a[sa] == '0') ++sa;
            while (sb < eb && b[sb] == '0') ++sb;
            // Without leading zeros the longer run is the larger number, and equal lengths compare
            // as text. Nothing is converted, so a run of any length can't overflow. "shot2"
            // against "shot10" is 1 digit against 2: less.
            if (ea - sa != eb - sb) return ea - sa < eb - sb ? std::strong_ordering::less : std::strong_ordering::greater;
            if (auto c = a.substr(sa, ea - sa).compare(b.substr(sb, eb - sb)); c != 0)
                return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
            // Equal values: "007" sorts after "07", 3 characters against 2, before anything that
            // follows is looked at.
            if (ea - i != eb - j) return ea - i < eb - j ? std::strong_ordering::less : std::strong_ordering::greater;
            i = ea;
            j = eb;
            continue;
        }
        if (is_ascii_byte(ca) && is_ascii_byte(cb)) {
            const auto fa = static_cast<unsigned char>(fold(ca)), fb = static_cast<unsigned char>(fold(cb));
            if (fa != fb) return fa <=> fb;
            ++i;
            ++j;
            continue;
        }
        std::size_t ni = i, nj = j;
        const Lowered la = lower_at(a, ni);
        const Lowered lb = lower_at(b, nj);
        const int n = la.count < lb.count ? la.count : lb.count;
        for (int k = 0; k < n; ++k)
            if (la.cps[k] != lb.cps[k]) return la.cps[k] < lb.cps[k] ? std::strong_ordering::less : std::strong_ordering::greater;
        // One mapping can begin the other: U+0130 gives "i" and U+0307, so it sorts after a plain
        // "i".
        if (la.count != lb.count) return la.count <=> lb.count;
        i = ni;
        j = nj;
    }
}

}  // namespace quill
