#pragma once
// UTF-8 helpers. Text is UTF-8 std::string throughout; Linux file names are
// bytes and keep the bytes the system gave, so only display turns invalid
// sequences into U+FFFD.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quill {

inline constexpr char32_t kReplacementChar = 0xFFFD;

bool is_valid_utf8(std::string_view text);

// Decodes one scalar value at `pos` and advances it; an invalid or cut
// sequence yields U+FFFD and advances by one byte.
char32_t decode_utf8(std::string_view text, std::size_t& pos);

void append_utf8(std::string& out, char32_t c);

// The text with every invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view text);

// The text with `change` applied to each longest run of valid UTF-8; the
// bytes of invalid sequences between the runs stay as they are.
// map_valid_runs("\xff" "ab", upper) == "\xff" "AB"
std::string map_valid_runs(std::string_view text, const std::function<std::string(std::string_view)>& change);

// An edited text turned back into bytes, when what the user edited was
// utf8_lossy(original): every character the user left as it was (matched
// in order, as the longest sequence the two share) comes back as the bytes
// it was shown for, so a byte that isn't UTF-8 stays that byte; what the
// user typed stays as typed.
// keep_unedited_bytes("\xff" "a.txt", "\uFFFD" "a.pdf") == "\xff" "a.pdf"
std::string keep_unedited_bytes(std::string_view original, std::string_view edited);

// Scalar values of the text (invalid bytes become U+FFFD).
std::u32string to_u32(std::string_view text);
std::string from_u32(std::u32string_view text);

// Full Unicode lower-casing (ICU, root locale); invalid bytes become U+FFFD.
std::string unicode_lower(std::string_view text);

// Lower-casing that keeps every byte where it was, for finding a match in a
// lowered copy and showing it from the text itself: each character takes its
// simple lower-case form where that is as long in UTF-8, else stays as it
// is; other bytes, invalid ones too, are kept.
// lower_in_place_text("Größe ÄB") == "größe äb"
std::string lower_in_place_text(std::string_view text);

bool is_unicode_space(char32_t c);
// Letters and numbers of any script (Alphabetic, or a number of any kind).
bool is_unicode_alnum(char32_t c);

// The text without Unicode white space at either end.
std::string_view trim_unicode(std::string_view text);

// True when every byte is below 0x80.
bool is_ascii(std::string_view text);
// Equal when A-Z and a-z are taken as the same; other bytes must match.
bool ascii_iequal(std::string_view a, std::string_view b);

}  // namespace quill
