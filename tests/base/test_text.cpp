/*
 * Checks text helpers at the level of single bytes: trimming, ASCII lower-casing, hex digits,
 * percent escapes and decimal numbers. Tables pair an input with the results wanted, and the loop
 * over them adds the input to the failure message, so the failing row can be told. Strings with a
 * NUL byte inside are built with an explicit length, since a plain literal would end at the NUL.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/text.hpp"

namespace quill {
namespace {

TEST(Text, TrimDropsAsciiSpaceAtTheEnds) {
    struct Case { std::string in, both, front, back; };
    const Case cases[] = {
        {"  a b\t\n", "a b", "a b\t\n", "  a b"},
        {"\r\f\va\v", "a", "a\v", "\r\f\va"},
        {"", "", "", ""},
        {" \t ", "", "", ""},
        {"x", "x", "x", "x"},
        // No-break space (U+00A0) is not ASCII white space.
        {"\xc2\xa0" "a ", "\xc2\xa0" "a", "\xc2\xa0" "a ", "\xc2\xa0" "a"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(trim(c.in), c.both) << '"' << c.in << '"';
        EXPECT_EQ(trim_front(c.in), c.front) << '"' << c.in << '"';
        EXPECT_EQ(trim_back(c.in), c.back) << '"' << c.in << '"';
    }
    // The second argument replaces white space as the set of characters to drop. The slash between
    // a and b stays, and an empty set drops nothing.
    EXPECT_EQ(trim("//a/b//", "/"), "a/b");
    EXPECT_EQ(trim(" a ", ""), " a ");
}

TEST(Text, LowerChangesOnlyAsciiLetters) {
    EXPECT_EQ(lower("ÄBc.TXT[@Z]"), "Äbc.txt[@z]");
    EXPECT_EQ(lower(std::string("A\0B\xff", 4)), std::string("a\0b\xff", 4));
    EXPECT_EQ(lower('@'), '@');
    EXPECT_EQ(lower('['), '[');
}

TEST(Text, HexValueOfEveryByte) {
    for (int i = 0; i < 256; ++i) {
        // Where char is signed, values from 128 up turn negative here. They match none of the
        // ranges below, so -1 stays wanted for them; 'b' gives 98 - 97 + 10 = 11.
        const char c = static_cast<char>(i);
        int want = -1;
        if (c >= '0' && c <= '9') want = c - '0';
        if (c >= 'a' && c <= 'f') want = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') want = c - 'A' + 10;
        EXPECT_EQ(hex_value(c), want) << i;
    }
}

TEST(Text, PercentDecodeKeepsOrRefusesBadEscapes) {
    struct Case { std::string in, kept; std::optional<std::string> strict; };
    // In "%%41" the first % has no two hex digits after it and is kept, then %41 becomes A, giving
    // "%A". The strict form refuses a NUL, escaped or raw, but accepts %ff, which is not valid
    // UTF-8.
    const Case cases[] = {
        {"a%20b%2F", "a b/", "a b/"},
        {"%c3%BC", "\xc3\xbc", "\xc3\xbc"},
        {"%ff", "\xff", "\xff"},
        {"100%", "100%", std::nullopt},
        {"%4", "%4", std::nullopt},
        {"%4g", "%4g", std::nullopt},
        {"%%41", "%A", std::nullopt},
        {"%00", std::string(1, '\0'), std::nullopt},
        {std::string("a\0b", 3), std::string("a\0b", 3), std::nullopt},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(percent_decode(c.in), c.kept) << c.in;
        EXPECT_EQ(percent_decode_strict(c.in), c.strict) << c.in;
    }
    EXPECT_EQ(percent_decode_text("%e2%82%ac%ff"), "\u20AC\uFFFD");
}

TEST(Text, PercentEncodeRoundTripsEveryByte) {
    // A slash is kept by default; the second argument names the characters to keep in its place,
    // so "" encodes the slash too.
    EXPECT_EQ(percent_encode("/a b/ü"), "/a%20b/%C3%BC");
    EXPECT_EQ(percent_encode("a/b", ""), "a%2Fb");
    EXPECT_EQ(percent_encode("a:b@c", ":@"), "a:b@c");
    EXPECT_EQ(percent_encode("-._~%"), "-._~%25");
    std::string every;
    // Starts at 1 because the strict decoder refuses %00, as the table above shows.
    for (int i = 1; i < 256; ++i) every.push_back(static_cast<char>(i));
    EXPECT_EQ(percent_decode(percent_encode(every)), every);
    EXPECT_EQ(percent_decode_strict(percent_encode(every, "")), every);
}

TEST(Text, ParseDecimalTakesTheWholeTextAndRefusesOverflow) {
    struct Case { std::string in; std::optional<std::uint64_t> out; };
    // 18446744073709551615 is the largest 64-bit value, so the next number up must be refused and
    // not wrap round to 0.
    const Case cases[] = {
        {"0", 0},
        {"042", 42},
        {"18446744073709551615", 18446744073709551615ull},
        {"18446744073709551616", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"1 ", std::nullopt},
        {" 1", std::nullopt},
        {"+1", std::nullopt},
        {"-1", std::nullopt},
        {"1e3", std::nullopt},
        {"\xd9\xa3", std::nullopt},  // an Arabic-Indic digit is not 0-9
    };
    for (const Case& c : cases) EXPECT_EQ(parse_decimal(c.in), c.out) << c.in;
    // The second argument is the largest value accepted, itself included.
    EXPECT_EQ(parse_decimal("65535", 65535), 65535u);
    EXPECT_EQ(parse_decimal("65536", 65535), std::nullopt);
    EXPECT_EQ(parse_decimal("7", 5), std::nullopt);
    EXPECT_EQ(parse_decimal("5", 5), 5u);
    EXPECT_EQ(parse_decimal_with_plus("+7"), 7u);
    EXPECT_EQ(parse_decimal_with_plus("7"), 7u);
    EXPECT_EQ(parse_decimal_with_plus("++7"), std::nullopt);
    EXPECT_EQ(parse_decimal_with_plus("+"), std::nullopt);
    EXPECT_EQ(parse_decimal_with_plus("+70000", 65535), std::nullopt);
}

}  // namespace
}  // namespace quill
