#include "app/files/name_filter.hpp"

#include <algorithm>

#include "base/utf8.hpp"
#include "scan/categories.hpp"
#include "scan/scan.hpp"

namespace quill {
namespace {

// The mask text between the two separators: 0 when it is not a valid
// unsigned 16-bit decimal number.
std::uint16_t parse_mask(std::string_view text) {
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    if (text.empty()) return 0;
    std::uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        if (value > 0xFFFF) return 0;
    }
    return static_cast<std::uint16_t>(value);
}

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool ascii_contains_folded(std::string_view hay, std::string_view lowered_needle) {
    if (lowered_needle.size() > hay.size()) return false;
    return std::search(hay.begin(), hay.end(), lowered_needle.begin(), lowered_needle.end(),
                       [](char a, char b) { return fold(a) == b; }) != hay.end();
}

}  // namespace

NameFilter::NameFilter(std::string_view text) {
    std::string_view pattern = text;
    if (!text.empty() && text[0] == '\x01') {
        const std::size_t second = text.find('\x01', 1);
        if (second != std::string_view::npos) {
            mask_ = parse_mask(text.substr(1, second - 1));
            pattern = text.substr(second + 1);
        }
    }
    pattern_ = std::string(trim_unicode(pattern));
    wildcard_ = pattern_.find_first_of("*?") != std::string::npos;
    ascii_ = is_ascii(pattern_);
    lowered_ = ascii_ ? ascii_lower(pattern_) : unicode_lower(pattern_);
}

bool NameFilter::matches(std::string_view name, bool is_dir) const {
    if (mask_ != 0) {
        if (is_dir) return false;
        const unsigned category = static_cast<unsigned>(category_of(name));
        if (category >= 16 || !(mask_ & (1u << category))) return false;
    }
    if (pattern_.empty()) return true;
    if (wildcard_) return wildcard_match(pattern_, name);
    if (ascii_ && is_ascii(name)) return ascii_contains_folded(name, lowered_);
    return unicode_lower(name).find(lowered_) != std::string::npos;
}

bool filter_matches(std::string_view text, std::string_view name, bool is_dir) {
    return NameFilter(text).matches(name, is_dir);
}

std::string filter_with_mask(std::uint16_t mask, std::string_view pattern) {
    if (mask == 0) return std::string(pattern);
    return "\x01" + std::to_string(mask) + "\x01" + std::string(pattern);
}

}  // namespace quill
