#pragma once
// The scan browser on screen: tab strip, toolbar with crumbs, the List,
// Icons, Columns and Tree layouts, the status line, and the commands on the
// selection and paste that its requests lead to.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/browser/browser.hpp"

namespace quill {

namespace gui {
struct Frame;
}

// The List layout's columns for a body `width` wide: Size 84, Share 112 (a
// bar, then its "100.0%" right-aligned kShareGap before Kind),
// Kind 130, Items 72 and Last change 132, dropping Items, then Kind, then
// Share, then Last change while fewer than 220 points are left; Name takes
// the rest, at least 160.
struct BrowserColumns {
    float name = 0, size = 0, share = 0, kind = 0, items = 0, last_change = 0;
    bool operator==(const BrowserColumns&) const = default;
};
BrowserColumns browser_list_columns(float width);
// The gap after a share's text, before the Kind column.
inline constexpr float kShareGap = 8.0f;
// The share bar's width in a Share column `column` wide, in the current font:
// the widest share text fits after it.
float share_bar_width(float column);
// Icons per row of a body `width` wide.
std::size_t browser_icon_columns(float width);

// The status line of the current folder.
std::string browser_status_text(const BrowserEnv& app);

// Runs an item command on the clicked item, or on every selected item when
// the clicked one is among them (delete, copy, cut and copy path act on all
// of them; rename, properties and the rest on the clicked item).
void command_on_selection(BrowserEnv& app, const NodePath& item, ItemCommand command);
// Pastes the internal clipboard into a folder: a cut is forgotten once
// pasted, even when the paste is refused; a copy stays.
void paste_into(BrowserEnv& app, const std::string& folder);
// What a paste of the system clipboard's text does: the internal clipboard
// when the text is its own or empty, else a copy of the existing absolute
// paths the text lists (all lines must be such paths); a sentence when it
// takes nothing.
void paste_from_text(BrowserEnv& app, std::string_view text);

// Before the item keys of Storage Analysis: while the browser has the keys,
// Enter on a selected folder opens it in the browser, and with several
// items selected the item keys act on all of them.
void browser_item_keys(BrowserEnv& app, gui::Frame& frame);

// The browser inside the Storage Analysis panel above the map.
void browser_body(BrowserEnv& app, gui::Frame& frame);
// The height of the browser's panel that shows `rows` rows of its list
// under its bars (0 while no list was drawn yet).
float browser_height_for_rows(const Browser& b, int rows);

}  // namespace quill
