#pragma once
// The Custom name filter of the filter bar. Today it keeps the pattern
// being typed and the saved record; compiling it and applying it to the map
// come with the filter bar.
#include <optional>
#include <string>

#include "saved/custom.hpp"

namespace quill {

struct CustomFilter {
    std::string text;  // the pattern being typed
    CustomPrefs prefs;
    std::optional<std::string> error;
    bool show_request = false;
    bool focus_request = false;
    bool focused = false;  // the input had the keyboard focus in the last frame
};

// Puts a pattern into the Custom filter's box.
void set_custom_filter(CustomFilter& custom, const std::string& pattern);

}  // namespace quill
