#pragma once
// The file manager over the scan tree inside Storage Analysis. Today it
// keeps only the layout choice; its lists, tabs and selection come with the
// scan browser.
#include <cstdint>

namespace quill {

enum class BrowserLayout : std::uint8_t { List, Icons, Columns, Tree };

struct Browser {
    BrowserLayout layout = BrowserLayout::List;
};

}  // namespace quill
