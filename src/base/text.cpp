/*
 * Trims text, converts percent escapes and decimal numbers, and keeps small lists in strings,
 * working byte by byte except where Unicode blanks or UTF-8 validity matter. The strict parsers
 * report bad input as an empty optional, while percent_decode copies it through. Views returned by
 * the trims point into the caller's text.
 */
#include "base/text.hpp"

#include "base/utf8.hpp"

namespace quill {

std::string_view trim_front(std::string_view text, std::string_view chars) {
    const std::size_t first = text.find_first_not_of(chars);
    // Nothing found means the text is empty or made up of chars alone.
    return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

std::string_view trim_back(std::string_view text, std::string_view chars) {
    const std::size_t last = text.find_last_not_of(chars);
    return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

std::string_view trim(std::string_view text, std::string_view chars) { return trim_back(trim_front(text, chars), chars); }

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = lower(c);
    return out;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escape cut short or with a non-hex digit is copied as it stands. Decoded bytes aren't
        // read again: "%2541" gives "%41".
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex_value(text[i + 1]);
            const int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

// Escapes are decoded before the UTF-8 check, since one character may span several: "%C3%A9" is a
// single U+00E9.
std::string percent_decode_text(std::string_view text) { return utf8_lossy(percent_decode(text)); }

std::optional<std::string> percent_decode_strict(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            if (text[i] == '\0') return std::nullopt;
            out.push_back(text[i]);
            continue;
        }
        const int high = i + 1 < text.size() ? hex_value(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
        // A digit missing at the end arrives as -1 and fails too. "%00" is refused like a raw NUL
        // above, so a returned text never holds one.
        if (high < 0 || low < 0 || (high == 0 && low == 0)) return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return out;
}

std::string percent_encode(std::string_view text, std::string_view kept) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Unsigned, so a byte from 0x80 up still gives indexes 0 to 15 into kHex: 0xC3 becomes
        // "%C3".
        const auto u = static_cast<unsigned char>(c);
        const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~';
        // A NUL is escaped even if kept lists it, and a '%' becomes "%25" unless kept holds it.
        if (plain || (c != '\0' && kept.find(c) != std::string_view::npos)) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[u >> 4]);
            out.push_back(kHex[u & 15]);
        }
    }
    return out;
}

std::optional<std::uint64_t> parse_decimal(std::string_view text, std::uint64_t max) {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, so value never overflows or passes max: with max 255, "256"
        // stops at value 25, as (255 - 6) / 10 is 24. Checking digit first keeps the subtraction
        // from wrapping.
        if (digit > max || value > (max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<std::uint64_t> parse_decimal_with_plus(std::string_view text, std::uint64_t max) {
    // One sign goes at most; "+" alone leaves an empty text, which parse_decimal refuses.
    if (text.starts_with('+')) text.remove_prefix(1);
    return parse_decimal(text, max);
}

// Appends line unless a trimmed entry already equals it; true means the list holds it, whether or
// not it changed.
bool add_line_once(std::string& list, std::string_view line) {
    // A break inside the line would make several entries of it.
    if (line.find_first_of("\r\n") != std::string_view::npos) return false;
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t end = list.find('\n', start);
        std::string_view entry = std::string_view(list).substr(start, end == std::string::npos ? end : end - start);
        if (!entry.empty() && entry.back() == '\r') entry.remove_suffix(1);
        if (trim_unicode(entry) == line) return true;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    // Closes a last line that has no break, or the new text would join it: "a" and "b" give
    // "a\nb", with no break added at the end.
    if (!list.empty() && list.back() != '\n') list += '\n';
    list += line;
    return true;
}

std::vector<std::string> split_comma_list(std::string_view text) {
    std::vector<std::string> kept;
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = text.find(',', start);
        std::string_view piece = trim_unicode(text.substr(start, comma == std::string_view::npos ? comma : comma - start));
        while (!piece.empty() && piece.front() == '#') piece.remove_prefix(1);
        // Blanks may follow the '#', so the piece is trimmed again: "# cats" gives "cats".
        piece = trim_unicode(piece);
        // Empty pieces drop out as repeats do, and the first spelling stays: "#Cats, cats,,dogs"
        // gives "Cats" and "dogs".
        bool repeat = piece.empty();
        for (const auto& k : kept)
            if (!repeat && ascii_iequal(k, piece)) repeat = true;
        if (!repeat) kept.emplace_back(piece);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return kept;
}

std::string group_thousands(std::uint64_t count) {
    const std::string digits = std::to_string(count);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits left are a multiple of three: 1234567 has 6 left at i =
        // 1 and 3 at i = 4, giving "1,234,567".
        if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

std::string count_text(std::uint64_t count, std::string_view one, std::string_view many) {
    std::string out = group_thousands(count);
    out += ' ';
    out += plural(count, one, many);
    return out;
}

}  // namespace quill
