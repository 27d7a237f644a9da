#pragma once
// The pane's name filter: a pattern, optionally preceded by a kind mask
// ("\x01{mask}\x01{pattern}") that keeps only files of some categories.
#include <cstdint>
#include <string>
#include <string_view>

namespace quill {

// A filter text read once, for matching many names.
class NameFilter {
public:
    explicit NameFilter(std::string_view text);
    bool matches(std::string_view name, bool is_dir) const;
    // True when it lets every item through.
    bool passes_all() const { return mask_ == 0 && pattern_.empty(); }

private:
    std::uint16_t mask_ = 0;
    std::string pattern_;  // trimmed
    std::string lowered_;  // the pattern lower-cased, for the plain kind
    bool wildcard_ = false;
    bool ascii_ = true;
};

// True when the item passes the filter text: the kind mask (folders fail any
// mask), then a wildcard pattern matching the whole name, or a plain pattern
// found anywhere in it, both ignoring letter case; an empty pattern passes.
bool filter_matches(std::string_view text, std::string_view name, bool is_dir);

// The filter text for a pattern and a kind mask (the pattern alone for 0).
std::string filter_with_mask(std::uint16_t mask, std::string_view pattern);

}  // namespace quill
