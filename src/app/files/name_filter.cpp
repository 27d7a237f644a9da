/*
 * Decodes a filter text once into a mask, a trimmed pattern and a few flags, then tests names
 * against them. The mask is checked first, then the pattern by wildcard, by ASCII bytes or by
 * Unicode lower-casing. filter_with_mask writes the same form that the constructor reads, so the
 * two have to change together.
 */
#include "app/files/name_filter.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "scan/categories.hpp"
#include "scan/scan.hpp"

namespace quill {
namespace {

// The mask text between the two separators: 0 when it is not a valid
// unsigned 16-bit decimal number.
std::uint16_t parse_mask(std::string_view text) {
    // A result of 0 means no mask, so a bad number lets every kind through.
    return static_cast<std::uint16_t>(parse_decimal_with_plus(text, 0xFFFF).value_or(0));
}

bool ascii_contains_folded(std::string_view hay, std::string_view lowered_needle) {
    if (lowered_needle.size() > hay.size()) return false;
    return std::search(hay.begin(), hay.end(), lowered_needle.begin(), lowered_needle.end(),
                       [](char a, char b) { return lower(a) == b; }) != hay.end();
}

}  // namespace

NameFilter::NameFilter(std::string_view text) {
    std::string_view pattern = text;
    if (!text.empty() && text[0] == '\x01') {
        // "\x01" "5" "\x01" "abc" gives mask 5 and pattern "abc". Without a second separator the
        // whole text is the pattern.
        const std::size_t second = text.find('\x01', 1);
        if (second != std::string_view::npos) {
            mask_ = parse_mask(text.substr(1, second - 1));
            pattern = text.substr(second + 1);
        }
    }
    pattern_ = std::string(trim_unicode(pattern));
    wildcard_ = pattern_.find_first_of("*?") != std::string::npos;
    ascii_ = is_ascii(pattern_);
    lowered_ = ascii_ ? lower(pattern_) : unicode_lower(pattern_);
}

bool NameFilter::matches(std::string_view name, bool is_dir) const {
    if (mask_ != 0) {
        if (is_dir) return false;
        const unsigned category = static_cast<unsigned>(category_of(name));
        // Each category is one bit: mask 5 keeps categories 0 and 2. A category beyond the mask's
        // 16 bits fails.
        if (category >= 16 || !(mask_ & (1u << category))) return false;
    }
    if (pattern_.empty()) return true;
    if (wildcard_) return wildcard_match(pattern_, name);
    if (ascii_ && is_ascii(name)) return ascii_contains_folded(name, lowered_);
    return unicode_lower(name).find(lowered_) != std::string::npos;
}

bool filter_matches(std::string_view text, std::string_view name, bool is_dir) {
    // Decodes the text on every call; loops over many names should keep one NameFilter.
    return NameFilter(text).matches(name, is_dir);
}

std::string filter_with_mask(std::uint16_t mask, std::string_view pattern) {
    if (mask == 0) return std::string(pattern);
    return "\x01" + std::to_string(mask) + "\x01" + std::string(pattern);
}

}  // namespace quill
