#pragma once
// The bar above a pane's tabs: Back, Forward, Up and Refresh, the path bar
// (the place as clickable parts that turns into a typed path on a click of
// its empty space, Ctrl+L, Alt+D or F4) and the filter box. The parts come
// from `breadcrumb`; a narrow bar drops them from the left behind "…".
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/pane_requests.hpp"
#include "saved/panes.hpp"

namespace quill {

struct FilesEnv;
struct FilesPanes;

struct BreadcrumbPart {
    std::string label;
    std::optional<Location> place;  // none: the Computer view's part
    bool operator==(const BreadcrumbPart&) const = default;
};

// "🖳 This PC" first, then the drive or server, then each folder.
std::vector<BreadcrumbPart> breadcrumb(const Location& place);

// The index of the first part shown when parts of the given widths (their
// label's width + 16) share `width`: parts go from the left while the total
// exceeds width − 40 and more than one remains.
std::size_t first_shown_part(const std::vector<float>& part_widths, float width);

// The pane bar's widths for a row `row` wide: the path's (0: left out),
// the filter box's (0: only its buttons) and the room kept for the
// filter's buttons.
struct PaneBarWidths {
    float path = 0;
    float filter = 0;
    float buttons = 0;
    bool operator==(const PaneBarWidths&) const = default;
};
PaneBarWidths pane_bar_widths(float row, bool searching_with_text);

// Where the path and the filter go: beside Back, Forward, Up and Refresh
// (`beside_buttons` left of the row) while the path fits there, else on a
// second row of their own `whole_row` wide. `row` is the room they share.
struct PaneBarLayout {
    PaneBarWidths widths;
    float row = 0;
    bool second_row = false;
    bool operator==(const PaneBarLayout&) const = default;
};
PaneBarLayout pane_bar_layout(float beside_buttons, float whole_row, bool searching_with_text);

// Back, Forward, Up and Refresh for the focused tab.
void nav_buttons(bool can_back, bool can_forward, const std::optional<Location>& above, FilesPanes& files);

// The pane bar of the focused pane `pane` over the row left in the window;
// the place a part click chose, if any.
std::optional<Location> pane_bar(FilesEnv& app, std::size_t pane, bool focused, PaneRequests& requests);

// The path bar in an area `width` wide.
std::optional<Location> path_bar(FilesEnv& app, float width, PaneRequests& requests);

// Starts typing a path in the focused pane.
void begin_path_typing(FilesEnv& app);

// The toolbar's Sites button: opens the Site Manager on the site of the
// server shown, or on a new site.
void sites_button(FilesEnv& app);

}  // namespace quill
