#pragma once
// The name order of every list: runs of digits count by their value ("shot2"
// before "shot10") and letters compare without regard to case.
#include <compare>
#include <string_view>

namespace quill {

// A total order over UTF-8 texts that never allocates. ASCII letters fold to
// lower case, other characters compare by their full Unicode lower-case
// mapping and sort after every ASCII character; digit runs compare by
// significant digits, then by the length of the whole run ("1" < "01").
// A byte that is not valid UTF-8 sorts after every character, by its value.
std::strong_ordering natural_cmp(std::string_view a, std::string_view b);

}  // namespace quill
