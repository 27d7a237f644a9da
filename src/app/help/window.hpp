#pragma once
// The help window. Today it shows the name of the page asked for and what
// draws the window; the manual's pages, their tree, history and search come
// with the help book.
#include <optional>
#include <string>
#include <string_view>

namespace quill {

struct HelpState {
    bool open = false;
    std::string page;
    bool hovered = false;  // the pointer was over the help window in the last frame
    bool about_open = false;  // the About window is shown
};

// The Help menu's page entries, in their order; "About Quillaton" follows
// them after a separator.
struct HelpMenuEntry {
    const char* label;
    const char* shortcut;
    const char* page;
};
inline constexpr HelpMenuEntry kHelpMenuEntries[] = {
    {"Help Centre", "F1", "index.md"},
    {"Getting Started", "", "getting-started/quick-start.md"},
    {"Keyboard Shortcuts", "", "reference/keyboard.md"},
    {"Mouse Controls", "", "reference/mouse.md"},
    {"Search and Filter Examples", "", "filtering/examples.md"},
    {"Troubleshooting", "", "troubleshooting/index.md"},
    {"What's New", "", "about/whats-new.md"},
};

// Opens the window at a page ("folder/page.md#heading").
void help_open_page(HelpState& help, std::string_view page);

// Draws the window while it is open; gives the pattern of a "Use in Custom
// filter" press, which this window does not offer yet.
std::optional<std::string> help_window(HelpState& help, const std::string& renderer_text, bool is_admin);

}  // namespace quill
