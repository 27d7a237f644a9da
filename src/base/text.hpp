#pragma once
// Small ASCII text helpers: white space, letter case, hex digits, percent
// escapes and decimal numbers. Unicode white space and case live in
// base/utf8 (trim_unicode, unicode_lower).
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quill {

// Space, tab, line feed, carriage return, form feed and vertical tab.
inline constexpr std::string_view kAsciiSpace = " \t\n\r\f\v";

// The text without the given characters (ASCII white space unless told) at either end.
// trim("  a b\t\n") == "a b"; trim("--a-", "-") == "a"
std::string_view trim(std::string_view text, std::string_view chars = kAsciiSpace);
// The same at the front only. trim_front("  a ") == "a "
std::string_view trim_front(std::string_view text, std::string_view chars = kAsciiSpace);
// The same at the end only. trim_back("  a ") == "  a"
std::string_view trim_back(std::string_view text, std::string_view chars = kAsciiSpace);
// Whether the byte is ASCII white space. is_space('\v') is true; is_space('\xa0') is false
constexpr bool is_space(char c) { return kAsciiSpace.find(c) != std::string_view::npos; }

// The letter in lower case, every other byte as it is. lower('Q') == 'q'; lower('\xc3') == '\xc3'
constexpr char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
// A-Z to a-z, every other byte as it is. lower("ÄBc.TXT") == "Äbc.txt"
std::string lower(std::string_view text);

// The value of a hex digit in either case, or -1. hex_value('b') == 11; hex_value('G') == -1
int hex_value(char c);

// "%XX" escapes turned into their bytes; a "%" without two hex digits after it stays.
// percent_decode("a%20b%2F") == "a b/"; percent_decode("100%") == "100%"
std::string percent_decode(std::string_view text);
// The same, refusing a malformed escape and a NUL byte, escaped or not.
// percent_decode_strict("a%20b") == "a b"; percent_decode_strict("a%2") and percent_decode_strict("%00") are none
std::optional<std::string> percent_decode_strict(std::string_view text);
// The same as UTF-8 text: invalid sequences that result become U+FFFD.
// percent_decode_text("%e2%82%ac%ff") == "\u20AC\uFFFD"
std::string percent_decode_text(std::string_view text);
// Every byte but ASCII letters, digits, "-._~" and those in `kept` as "%XX" (upper-case hex).
// percent_encode("/a b/ü") == "/a%20b/%C3%BC"; percent_encode("a/b", "") == "a%2Fb"
std::string percent_encode(std::string_view text, std::string_view kept = "/");

// The whole text as an unsigned decimal number no greater than `max`; none
// for an empty text, anything but the digits 0-9, or a larger number.
// parse_decimal("042") == 42; parse_decimal("18446744073709551616") and parse_decimal("1 ") are none
std::optional<std::uint64_t> parse_decimal(std::string_view text,
                                           std::uint64_t max = std::numeric_limits<std::uint64_t>::max());
// The same after one optional leading "+". parse_decimal_with_plus("+7") == 7; parse_decimal_with_plus("++7") is none
std::optional<std::uint64_t> parse_decimal_with_plus(std::string_view text,
                                                     std::uint64_t max = std::numeric_limits<std::uint64_t>::max());

// Decimal digits with "," between groups of three: group_thousands(1234567) == "1,234,567".
std::string group_thousands(std::uint64_t count);

// The noun for a count: `one` for exactly one, `many` for any other count,
// none included. plural(1, "file", "files") == "file"; plural(0, "file", "files") == "files"
inline std::string_view plural(std::uint64_t count, std::string_view one, std::string_view many) {
    return count == 1 ? one : many;
}

// A count with its noun, the count grouped by three digits: every count a
// text shows goes through this or plural, so it reads "1 file", never
// "1 files". count_text(1, "file", "files") == "1 file"; count_text(1234, "file", "files") == "1,234 files"
std::string count_text(std::uint64_t count, std::string_view one, std::string_view many);

// Appends the line to a list of one entry a line unless some line, trimmed
// (Unicode white space), already equals it; a line holding a carriage return
// or a line feed is refused (it would add more than one entry): false, and
// the list stays. add_line_once(list = "a\n  b ", "b") leaves it as it was
bool add_line_once(std::string& list, std::string_view line);

// The comma-separated items, trimmed, without leading "#", empty ones and
// repeats (ignoring ASCII case) left out; the first spelling stays.
// split_comma_list("#red, Red, , blue") == {"red", "blue"}
std::vector<std::string> split_comma_list(std::string_view text);

}  // namespace quill
