#pragma once
// What a Files or Remote list draws per item and around its items: the
// Details rows (with group headings), the Icons cells, the rows of a
// Columns side column, the one routine that turns the pointer's actions on
// an item into the pane's requests, the three right-click menus, the empty,
// waiting and failed states, the colours of the lists, the layout glyphs and
// the Show button. Everything here only draws and fills `PaneRequests`; the
// requests are applied once the pane is drawn.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/files/arrangement.hpp"
#include "app/files/entry_order.hpp"
#include "fsys/listing_sources.hpp"
#include "app/commands/pane_requests.hpp"
#include "base/colour.hpp"
#include "base/geometry.hpp"
#include "fsys/marks.hpp"
#include "gui/widgets.hpp"
#include "saved/enums.hpp"
#include "saved/places.hpp"
#include "scan/scan.hpp"

struct ImDrawList;

namespace quill {

struct FilesEnv;
struct Tab;
struct FilesPanes;
struct Thumbs;
namespace gui {
class IconCache;
}

// --- the list colours ---------------------------------------------------------

// The colours the lists draw with, by theme.
struct ListColours {
    Rgba background, stripe, heading_line, hover, accent, text, weak_text, selected_text;
    Rgba selection_fill;        // while the pane holds the keyboard focus
    Rgba selection_fill_blurred;  // otherwise
    Rgba selection(bool focused) const { return focused ? selection_fill : selection_fill_blurred; }
};
ListColours list_colours(bool dark);
// A colour packed as the toolkit's draw lists take it.
std::uint32_t packed_colour(Rgba colour);
// The colours of the theme in force.
ListColours current_list_colours();

// --- colour marks, tags and notes ---------------------------------------------

// The mark of an item by its full path, or none.
using MarkLookup = std::function<const Mark*(std::string_view path)>;

// The seven mark colours; an index above 6 is Grey.
Rgba mark_colour(std::uint8_t index);
// The colour dot on an icon rectangle (nothing when the mark has no colour).
void paint_mark_dot(ImDrawList& draw, const Rect& icon, const Mark& mark, Rgba ring);
// Paints the tags as "#{}" pills and then "📝" for a note, from `left`,
// centred on `centre_y`; returns the width used.
float paint_tags_and_note(ImDrawList& draw, float left, float centre_y, const Mark& mark, Rgba colour);
// The hover text of a mark in the Icons layout: "{tags}\n{note}", the tags
// alone without a note; empty for a mark with neither.
std::string mark_hover_text(const Mark& mark);

// --- the row context and item interaction ---------------------------------

// A folder item registered in this frame as a place to drop onto.
struct DropTarget {
    Response response;
    std::string path;
};

// What every item of a list shares in one frame.
struct RowContext {
    std::string folder;                               // the shown folder
    const std::vector<UserApp>* programs = nullptr;   // the Open With programs
    const FolderSizes* scan_sizes = nullptr;          // the tab's sizes from the last scan, or none
    const Tab* tab = nullptr;
    const EntryList* listing = nullptr;
    MarkLookup marks;                                 // empty: no marks
    bool two_panes = false;
    bool clipboard_full = false;
    // Whether a path lies on a network mount (for "Copy Network Path").
    std::function<bool(std::string_view path)> on_network_mount;
};

// The row context of pane `pane`'s current tab, built once a frame.
RowContext row_context(const FilesEnv& app, std::size_t pane);

// Handles the pointer's actions on the item drawn last (a row, a cell or a
// strip picture) whose listing index is `index`: selection and opening
// requests, a middle-click's new tab, the folder facts as hover text, the
// drag of the item or of the selection, the drop target of a folder and the
// right-click menu.
void row_interaction(const RowContext& context, std::uint32_t index, bool is_favourite, PaneRequests& out,
                     std::vector<DropTarget>& drops);

// The sizes of `folder`'s child folders in a scan of `root_path`: empty
// unless the folder lies in the scanned tree (every component found by
// exact name).
FolderSizes scan_sizes(const ScanNode& root, std::string_view root_path, std::string_view folder);

// The hover text of a scanned folder: "{}: {} in {} files (from the last scan)".
std::string folder_facts_text(std::string_view name, std::uint64_t bytes, std::uint64_t files);

// --- Details rows ---------------------------------------------------------------

// What the rows and cells of one list read in a frame, besides the row context.
struct ListDrawContext {
    RowContext rows;
    std::vector<ListColumn> columns;  // Name first
    ListColours colours;
    float row_height = 26.0f;
    bool stripes = true;
    bool focused = false;         // the pane holds the keyboard focus
    bool columns_layout = false;  // the current folder's column of the Columns layout
    gui::IconCache* icons = nullptr;
    // The colour of an extension in the analysis, none when it has none.
    std::function<std::optional<Rgba>(std::string_view extension)> extension_colour;
    std::function<bool(std::string_view path)> is_favourite;
    // Icons layout.
    Thumbs* thumbs = nullptr;
    float icon_size = 96.0f;
    unsigned cells_per_row = 1;
    float cell_width = 116.0f;
    float cell_height = 148.0f;
    // Strong text and warnings, from the toolkit's theme.
    Rgba strong_text{255, 255, 255, 255};
    Rgba warning{255, 143, 0, 255};
};

// The draw context of pane `pane` (colours by theme, the row height of the
// density choice, the stripes setting, the icon size); the caller sets the
// columns and the grid.
ListDrawContext list_draw_context(FilesEnv& app, std::size_t pane, bool focused);

// What a row of a grouped Details list is.
struct RowSlot {
    bool heading = false;
    std::size_t group = 0;     // a heading's group
    std::size_t position = 0;  // an item's display position
    bool operator==(const RowSlot&) const = default;
};
RowSlot row_slot(const std::vector<GroupHeading>& groups, std::size_t row);
// The number of items under group `group`.
std::size_t group_item_count(const std::vector<GroupHeading>& groups, std::size_t group, std::size_t order_length);

// The cell texts of a Details row.
std::string_view item_extension(const FolderEntry& entry);
std::string sequence_suffix_text(const SequenceRow& row);  // "  1001–1240  ⚠ 3 missing"
std::string type_cell_text(const FolderEntry& entry, const SequenceRow* sequence);
std::string size_cell_text(const FolderEntry& entry, const SequenceRow* sequence, const FolderSizes* scan_sizes);
std::string date_cell_text(const FolderEntry& entry, const SequenceRow* sequence);
// A name as it is drawn: invalid UTF-8 as U+FFFD, control characters
// shown as their pictures ("␊", "␛"); the entry keeps its bytes.
std::string drawn_name(std::string_view name);
// A label (a drawn name) at `size` points, cut in its middle with "…"
// where it is wider than `room`, so that both its ends show.
std::string fitted_label(const std::string& label, float size, float room);

// --- painting shared by the layouts ----------------------------------------------

// The tint of a generic icon: grey for hidden items, else the extension's
// colour in the analysis (as written, then lower-cased), else grey.
Rgba icon_tint(const std::function<std::optional<Rgba>(std::string_view)>& colour_of, const FolderEntry& entry);
// The system icon (or, without one or when `system_icon` is false, the
// built-in one) of the entry in the box.
void paint_item_icon(gui::IconCache* icons, ImDrawList& draw, const Rect& box, const FolderEntry& entry, Rgba tint,
                     bool system_icon);
// The open ">" of a folder row at the right edge.
void paint_chevron(ImDrawList& draw, float right, float mid, Rgba colour);
float text_width(float size, std::string_view text);
// Paints a label left-aligned at x, centred on `mid`; returns its width.
float paint_text(ImDrawList& draw, float size, float x, float mid, Rgba colour, const std::string& text);

// Draws the rows first..end of the Details list into the current scroll
// area; `hovered` becomes the listing index under the pointer.
void details_rows(const ListDrawContext& context, std::size_t first, std::size_t end, PaneRequests& out,
                  std::vector<DropTarget>& drops, std::optional<std::uint32_t>& hovered);

// --- Icons cells ------------------------------------------------------------------

// Whether an icon of this square size is the system's (at most 48 points) or
// the built-in one.
bool system_icon_fits(float icon_size);
// The picture's scale in an icon square of `size`: the fit, at most 2.
float thumbnail_scale(float width, float height, float size);
// The name text of a cell: for a sequence "{}\n{} frames".
std::string cell_name_text(const FolderEntry& entry, const SequenceRow* sequence);
// Up to two lines of `text` within `width` at this font size, broken
// anywhere in a word, the second cut with "…".
std::vector<std::string> wrap_two_lines(std::string_view text, float width, float font_size);

void icon_cells(const ListDrawContext& context, std::size_t first, std::size_t end, PaneRequests& out,
                std::vector<DropTarget>& drops, std::optional<std::uint32_t>& hovered);

// --- Columns side-column rows --------------------------------------------------------

struct ColumnRowsContext {
    std::string folder;
    const EntryList* entries = nullptr;
    const DisplayOrder* order = nullptr;
    std::optional<std::string> highlight;
    ListColours colours;
    float row_height = 26.0f;
    gui::IconCache* icons = nullptr;
    std::function<std::optional<Rgba>(std::string_view extension)> extension_colour;
};
void column_rows(const ColumnRowsContext& context, std::size_t first, std::size_t end, PaneRequests& out,
                 std::vector<DropTarget>& drops);

// --- menus ------------------------------------------------------------------------

// What the item menu is drawn for.
struct ItemMenuFacts {
    std::uint64_t count = 1;
    bool has_colour = false;
    std::uint8_t colour = 0;
    bool is_folder = false;
    bool is_sequence = false;
    bool is_favourite = false;
    bool two_panes = false;
    bool can_paste = false;
    bool is_archive = false;
    bool in_archive = false;
    bool on_server = false;
    bool on_sftp = false;
    bool network_mount = false;  // the item lies on a network mount
    bool operator==(const ItemMenuFacts&) const = default;
};

// One line of the item menu. Submenus stand for the entries their own
// drawing adds.
struct FilesMenuEntry {
    enum class Kind : std::uint8_t { Command, Separator, OpenWith, Colour, TagsAndNote, Favourite, Analyse };
    Kind kind = Kind::Command;
    std::string label;
    std::string shortcut;
    bool enabled = true;
    FilesCommand command;
    bool operator==(const FilesMenuEntry&) const = default;
};
std::vector<FilesMenuEntry> item_menu_entries(const ItemMenuFacts& facts);
// The facts of the item at listing index `index` of the row context.
ItemMenuFacts item_facts(const RowContext& context, std::uint32_t index, bool selected, bool is_favourite);

// One entry: a click stores its command in `slot`.
void menu_command_item(bool enabled, std::string_view label, std::string_view shortcut, FilesCommand command,
                       std::optional<FilesCommand>& slot);
// The item menu's body inside an open popup: the command chosen, if any.
std::optional<FilesCommand> files_item_menu(const ItemMenuFacts& facts, const std::vector<UserApp>& programs,
                                            std::string_view extension);

// The facts the background menu is drawn from.
struct BackgroundMenuFacts {
    std::string folder;
    bool clipboard_full = false;
    std::optional<std::string> undo_text;  // the last undo record's description
    std::optional<std::string> redo_text;
    bool busy = false;  // another file operation runs
    bool is_favourite = false;
};
enum class UndoRequest : std::uint8_t { None, Undo, Redo };
// The menu of empty space in a list (inside an open popup): commands go into
// `out`, the New choice into `out.new_item`; Undo and Redo are returned.
UndoRequest list_background_menu(FilesEnv& app, const BackgroundMenuFacts& facts, PaneRequests& out);
// The menu of a folder part of the path bar (inside an open popup).
void folder_item_menu(const std::string& folder, bool two_panes, bool is_favourite, PaneRequests& out);

// --- empty, waiting and failed lists --------------------------------------------------

inline constexpr double kSlowReadSeconds = 2.0;

struct EmptyListContext {
    Rgba background, weak_text;
    bool done = false;
    bool slow = false;
    std::string folder;
    std::optional<std::string> error;
    std::size_t listing_count = 0;
    std::string filter_text;
    std::uint16_t kinds = 0;
    bool searching = false;  // the list holds a subfolder search's finds
};
enum class ListState : std::uint8_t { Reading, Waiting, Failed, NoMatch, OnlyHidden, Empty };
ListState list_state(const EmptyListContext& context);
// The one-line message of a done state ("This folder is empty", …); empty
// for the others.
std::string_view list_state_message(ListState state);

// The context of pane `pane`'s current tab, `now` on the steady clock.
EmptyListContext empty_list_context(const FilesEnv& app, std::size_t pane);

void empty_list_message(const EmptyListContext& context, PaneRequests& out);
Rgba empty_glyph_colour(Rgba background, Rgba weak_text);
void empty_state_glyph(Rgba background, Rgba weak_text, std::string_view glyph);
void load_error_buttons(const std::string& folder, PaneRequests& out);

struct ColumnRead {
    bool done = false;
    std::optional<std::string> error;
    std::size_t count = 0;
};
void column_empty_message(const ColumnRead& read, Rgba weak_text);

// Leaves the folder pane `pane` is still reading: to the newest Back entry,
// else to the parent place (the drives page from a root). The reader is
// dropped (its stop flag set), never waited for.
void dismiss_reading(FilesPanes& files, std::size_t pane);

// --- layout glyphs and the Show button ------------------------------------------------

void layout_glyph(FView layout, ImDrawList& draw, const Rect& rect, Rgba colour);
// The Show button; the picker's new mask goes into `request`. True while
// the picker is open.
bool kinds_button(std::string_view label, std::uint16_t mask, std::optional<std::uint16_t>& request);

}  // namespace quill
