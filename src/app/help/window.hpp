#pragma once
// The help window: one page of the manual at a time, with the page tree or
// search results on the left, Back and Forward, and the About window.
// Every help entry point of the program ends in `help_open_page`.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/help/render.hpp"
#include "help/book.hpp"

namespace quill {
namespace gui {
struct Frame;
}

struct HelpState {
    std::vector<HelpLoc> back;     // most recent last
    std::vector<HelpLoc> forward;  // most recent last
    std::string search;
    std::shared_ptr<const HelpBook> book;  // loaded when first needed
    std::optional<HelpLoc> current;
    TextureCache pictures;
    bool open = false;
    bool about_open = false;
    bool scroll_request = false;
    int scroll_frames = 0;  // frames the scroll asked for has been applied in
    // What the last frame drew: the help window and the About window, and
    // whether it made a scroll that the next frame shows.
    bool drawn_open = false;
    bool drawn_about = false;
    bool scrolled = false;
    bool focus_search = false;
    bool hovered = false;  // the pointer was over the help window in the last frame
    // The address of the last opening, as it was asked for (before an
    // unknown page falls back to the first page).
    std::string last_request;
    float nav_width = 250;  // the side panel's width
    // Where the last frame drew the page's headings and pieces (links,
    // markers, buttons), on screen; for pointer tools and tests.
    std::vector<std::pair<std::string, Rect>> last_headings;
    std::vector<DrawnPiece> last_drawn;
    std::vector<DrawnPiece> last_side;  // the side panel's rows: tree or results
    DrawnPiece last_search_count;       // the count line above the results
    Rect last_page_view;  // the page's scroll area
    // The book's source: the manual unless a test gives its own.
    std::function<HelpBook()> load_book;
    // The last search and its hits: the book never changes, so a query
    // gives the same hits every frame.
    std::string cached_query;
    const HelpBook* cached_book = nullptr;
    std::vector<SearchHit> cached_hits;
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

// What the About window shows of the running program.
struct RendererInfo {
    std::string renderer;  // what draws the window
    bool administrator = false;
};

const HelpBook& help_book(HelpState& help);

// Opens the window at an address ("folder/page.md#heading"); a page the
// book lacks opens the first page. Empties the search.
void help_open_page(HelpState& help, std::string_view address);
// Makes a place current, recording the one before on the Back list.
void help_go_to(HelpState& help, HelpLoc place);
enum class HelpStep { Back, Forward };
void help_step(HelpState& help, HelpStep step);

// Draws the About window and the help window; gives the pattern of a "Use
// in Custom filter" press.
std::optional<std::string> help_window(HelpState& help, gui::Frame& frame, const RendererInfo& info);

// Whether the windows need another frame to show what was asked of them
// (opened, closed or scrolled since they were drawn): the program sleeps
// until an input arrives unless a frame asks for the next one.
bool help_wants_frame(const HelpState& help);

// The About window's facts.
std::string about_system_text();  // "linux (x86_64)"
std::string about_details_line(const RendererInfo& info);
// The settings folder as shown: the storage folder, or "(none)".
std::string about_settings_folder(const std::optional<std::string>& folder);

}  // namespace quill
